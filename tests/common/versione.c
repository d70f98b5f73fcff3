/* Nothing but a name with a version for the version reader to find. */
int prova_versione(void) {
    return 6;
}
