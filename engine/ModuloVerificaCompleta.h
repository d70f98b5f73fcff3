// The batch run over the whole address list: one loop that takes new rows into the run and
// revisits the rows whose servers have not answered yet, until the queue is empty or the user
// suspends it. A suspended run is resumed by starting it again.
#pragma once

#include <cstdint>
#include <string>

namespace orvalis {

// The verified copy of the source list, kept up to date while a run goes on. The sources install
// their implementation; until then nothing is kept.
class Interfaccia_Lista_Verificata {
public:
    virtual ~Interfaccia_Lista_Verificata() = default;
    virtual void Prepara_Lista_Verificata() {}
    virtual void Elimina_Email(std::uint8_t /*Esito*/, const std::string& /*Indirizzo*/) {}
    // Finishes and closes the copy; shows its own message about it when one was kept.
    virtual void Concludi_Lista_Verificata() {}
};
Interfaccia_Lista_Verificata& Lista_Verificata();
void Imposta_Lista_Verificata(Interfaccia_Lista_Verificata* L); // nullptr: keep nothing

// "Esegui": starts or resumes the run.
void VerificaCompleta();
// "Sospendi": asks whether to stop and, on Yes, asks the running loop to stop.
void Richiedi_Sospensione();

// One visit of row Riga: Tipo_Chiamata 0 takes it into the run, 1 revisits it from the queue.
void Verifica_Email_ListView(std::int32_t Riga_ListView, int Tipo_Chiamata, std::uint8_t& EsitoVerifica);

// Rows taken into the run and not finished.
std::int32_t Restituisci_Num_Email_In_Coda();
// The row number of the n-th queued row (from 1); the last queued row when there is no n-th; 0
// when the queue is empty.
std::int32_t Trova_Email_In_Coda(std::int32_t Posizione);

} // namespace orvalis
