/*
 * Turns a row's outcome into the list's texts, tooltips, icon, colours and invalid mark, records
 * the outcome in the row's state and keeps the category counters. AggiornaRisultatoListView first
 * builds the Mail Exchange texts, the state text with its explanation, and the look with its
 * category. It then writes them with Scrivi_Riga and marks the row in Array_Stato. With derived
 * tags the state text and tooltips are not handed over; instead Tag_Derivato rebuilds them from
 * the row's outcome and text through the same two text functions. Aggiungi_Ai_Contatori bumps the
 * counters and also moves the progress bar and the verified total.
 */
#include "engine/Risultati.h"

#include "core/Lingua.h"
#include "core/Testi.h"
#include "engine/Errore_Routine.h"
#include "engine/Esiti.h"
#include "engine/Icone_Colori.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"

namespace orvalis {
namespace {

const std::string& T(std::int16_t n) {
    return Traduci(n);
}
std::string Tra_Apici(const std::string& s) {
    return " '" + s + "' ";
}

std::string Parte_Locale(const std::string& Indirizzo, const std::string& Dominio) {
    if (Indirizzo == Dominio) return {};
    const std::string coda = "@" + Dominio;
    if (Indirizzo.size() >= coda.size() &&
        Indirizzo.compare(Indirizzo.size() - coda.size(), coda.size(), coda) == 0)
        return Indirizzo.substr(0, Indirizzo.size() - coda.size());
    return Indirizzo;
}

} // namespace

// Only the first "@" splits, so "a@b@c" gives "b@c".
std::string Dominio_Di(const std::string& Indirizzo) {
    const auto chiocciola = Indirizzo.find('@');
    return chiocciola == std::string::npos ? Indirizzo : Indirizzo.substr(chiocciola + 1);
}

void Testi_Esito(int Esito, const std::string& Indirizzo, const std::string& Dominio, std::string& Stato,
                 std::string& Spiegazione) {
    const std::string locale = Parte_Locale(Indirizzo, Dominio);
    // Both outputs are cleared first, so an outcome the switch does not list leaves both empty.
    // Cases that set only one of them leave the other empty.
    Stato.clear();
    Spiegazione.clear();
    switch (Esito) {
    case Esiti::Valido:
        Stato = "OK";
        Spiegazione =
            T(Testi::Spiegazione_L_Indirizzo) + Tra_Apici(Indirizzo) + T(Testi::Spiegazione_E_Valido);
        break;
    case Esiti::Utente_Sconosciuto:
        // This uses the local part, so an address ending in its domain shows only the name before
        // "@".
        Stato = "User '" + locale + "' " + T(Testi::Stato_Sconosciuto);
        Spiegazione = T(Testi::Spiegazione_Il_Dominio) + Tra_Apici(Dominio) +
                      T(Testi::Spiegazione_Segnala_Che_La_Casella) + Tra_Apici(locale) +
                      T(Testi::Spiegazione_Non_Esiste);
        break;
    case Esiti::Dominio_Inesistente:
        Stato = T(Testi::Stato_Dominio) + Tra_Apici(Dominio) + T(Testi::Stato_Inesistente);
        Spiegazione =
            T(Testi::Spiegazione_Il_Dominio) + Tra_Apici(Dominio) + T(Testi::Spiegazione_Non_Esiste_Nel_Dns);
        break;
    case Esiti::Sintassi_Errata:
        Stato = T(Testi::Stato_Sintassi_Non_Valida);
        Spiegazione = T(Testi::Spiegazione_Sintassi_Non_Valida);
        break;
    case Esiti::Riservato:
        Stato = T(Testi::Stato_Non_Verificabile);
        Spiegazione = T(Testi::Spiegazione_Non_Verificabile);
        break;
    case Esiti::Nessun_Server_MX:
        Stato = T(Testi::Stato_Server_Non_Raggiungibile);
        Spiegazione = T(Testi::Spiegazione_Server_Non_Raggiungibile);
        break;
    case Esiti::Timeout_Finale:
        Stato = T(Testi::Stato_Tempo_Scaduto);
        Spiegazione = T(Testi::Spiegazione_Tempo_Scaduto);
        break;
    // No explanation is set for a socket error or, below, an unexpected reply, so their tooltips
    // stay empty.
    case Esiti::Errore_Socket:
        Stato = T(Testi::Stato_Errore_Connessione);
        break;
    case Esiti::Rifiuto_Temporaneo:
        Stato = T(Testi::Stato_Rifiuto_Temporaneo);
        Spiegazione = T(Testi::Spiegazione_Rifiuto_Temporaneo);
        break;
    case Esiti::Risposta_552:
        Stato = T(Testi::Stato_Casella_Piena);
        Spiegazione = T(Testi::Spiegazione_Casella_Piena);
        break;
    case Esiti::Risposta_Inattesa:
        Stato = T(Testi::Stato_Risposta_Inattesa);
        break;
    case Esiti::Invio_Fallito:
        Stato = T(Testi::Stato_Errore_Invio);
        Spiegazione = T(Testi::Spiegazione_Errore_Invio);
        break;
    case Esiti::Risposta_452:
        Stato = T(Testi::Stato_Spazio_Insufficiente);
        Spiegazione = T(Testi::Spiegazione_Spazio_Insufficiente);
        break;
    case Esiti::Risposta_501:
        Stato = T(Testi::Stato_Parametri_Rifiutati);
        Spiegazione = T(Testi::Spiegazione_Parametri_Rifiutati);
        break;
    case Esiti::Rifiuto_Politica:
        Stato = T(Testi::Stato_Rifiutato_Dal_Server);
        Spiegazione = T(Testi::Spiegazione_Rifiutato_Dal_Server);
        break;
    // The three DNS failures share one text here; Testi_Server_MX tells them apart in the Mail
    // Exchange column.
    case Esiti::Errore_DNS:
    case Esiti::Timeout_DNS:
    case Esiti::Altro_Stato_DNS:
        Stato = T(Testi::Stato_Errore_Dns);
        Spiegazione = T(Testi::Spiegazione_Errore_Dns);
        break;
    // A pending row gets only an explanation; its state text stays empty.
    case Esiti::In_Attesa:
        Spiegazione = T(Testi::Spiegazione_In_Attesa);
        break;
    default:
        break;
    }
}

namespace {

// The Mail Exchange column of a row and its tooltip: the exchanger's name unless the outcome says
// why there is none.
void Testi_Server_MX(std::int32_t Riga, const std::string& Indirizzo, const std::string& Dominio,
                     const std::string& ServerMX, int Esito, std::string& Colonna,
                     std::string& Suggerimento) {
    // The column starts as the exchanger passed in. Only the cases below replace it, so a valid
    // row and any unlisted outcome show ServerMX unchanged.
    Colonna = ServerMX;
    Suggerimento.clear();
    switch (Esito) {
    case Esiti::Valido:
        Suggerimento = T(Testi::Suggerimento_Mx_Server_Trovato);
        break;
    case Esiti::Dominio_Inesistente:
        Colonna = T(Testi::Colonna_Mx_Dominio_Inesistente);
        Suggerimento = T(Testi::Suggerimento_Mx_L_Indirizzo_Dominio) + Tra_Apici(Indirizzo) +
                       T(Testi::Suggerimento_Mx_Appartiene_Al_Dominio) + Tra_Apici(Dominio) +
                       T(Testi::Suggerimento_Mx_Che_Non_Esiste);
        break;
    case Esiti::Sintassi_Errata:
        Colonna = T(Testi::Colonna_Mx_Non_Cercato);
        Suggerimento = T(Testi::Suggerimento_Mx_L_Indirizzo_Sintassi) + Tra_Apici(Indirizzo) +
                       T(Testi::Suggerimento_Mx_Non_Scritto_Correttamente);
        break;
    case Esiti::Nessun_Server_MX:
        // When an exchanger name is passed, the column keeps what the row already shows in column
        // 1 rather than ServerMX.
        Colonna = ServerMX.empty() ? T(Testi::Colonna_Mx_Nessun_Server)
                                   : std::string(ListView1.Sotto_Voce(Riga, 1));
        Suggerimento = T(Testi::Suggerimento_Mx_Nessun_Server);
        break;
    case Esiti::Errore_DNS:
        Colonna = T(Testi::Colonna_Mx_Errore_Dns);
        Suggerimento = T(Testi::Suggerimento_Mx_Errore_Dns);
        break;
    case Esiti::Timeout_DNS:
        Colonna = T(Testi::Colonna_Mx_Timeout_Dns);
        Suggerimento = T(Testi::Suggerimento_Mx_Timeout_Dns);
        break;
    case Esiti::Altro_Stato_DNS:
        Colonna = T(Testi::Colonna_Mx_Risposta_Dns_Non_Valida);
        Suggerimento = T(Testi::Suggerimento_Mx_Risposta_Dns_Non_Valida);
        break;
    default:
        break;
    }
}

// How a row shows its outcome beyond the texts: the Note column, the icon, the colour of the State
// and Note columns, and the invalid mark.
struct Aspetto_Esito {
    std::string Nota;
    std::uint8_t Icona = 0;
    std::uint32_t Colore = 0;
    bool Segno = false;
};

// The look of an outcome and, for a final one, its category (Classifica_Esito's). A pending row is
// not final: it is shown as waiting and Categoria keeps what the caller put there.
Aspetto_Esito Aspetto_E_Categoria(int Esito, int& Categoria) {
    Aspetto_Esito a;
    if (Esito == Esiti::In_Attesa) {
        a.Nota = T(Testi::Nota_In_Attesa);
        a.Icona = Icone::In_Corso;
        a.Colore = Colori_Righe::In_Attesa;
        return a;
    }
    Categoria = Classifica_Esito(Esito);
    switch (Categoria) {
    case Categorie::Valida:
        a.Nota = T(Testi::Nota_Indirizzo_Valido);
        a.Icona = Icone::Valida;
        a.Colore = Colori_Righe::Valida;
        break;
    case Categorie::Non_Verificata: {
        // A refusal or a DNS failure reads differently from a server that gave no verdict.
        const bool rifiuto_o_dns =
            Esito == Esiti::Rifiuto_Politica || Esito == Esiti::Errore_DNS || Esito == Esiti::Altro_Stato_DNS;
        // A 552 is tested first, so it takes the full-mailbox note but, outside the refusal-or-DNS
        // group, the plain not-verified colour. Any other not-verified outcome gets the plain
        // note.
        a.Nota = T(Esito == Esiti::Risposta_552 ? Testi::Nota_Casella_Piena
                   : rifiuto_o_dns              ? Testi::Nota_Non_Verificato_Rifiuto
                                                : Testi::Nota_Non_Verificato);
        a.Icona = Icone::Non_Verificata;
        a.Colore = rifiuto_o_dns ? Colori_Righe::Non_Verificata_Rifiuto : Colori_Righe::Non_Verificata;
        break;
    }
    // Any category value other than valid and not verified is shown as invalid, with the mark set.
    default:
        a.Nota = T(Testi::Nota_Indirizzo_Non_Valido);
        a.Icona = Icone::Invalida;
        a.Colore = Colori_Righe::Invalida;
        a.Segno = true;
        break;
    }
    return a;
}

// The tooltips and the state text of a row shown with Tag_Derivati, made from its outcome and
// address when asked for: the same texts Scrivi_Riga would have stored.
std::string Tag_Derivato(std::int32_t Riga, int Indice, bool Tag) {
    // A row past Array_Stato is treated as pending, so it gets the waiting texts.
    const int esito = static_cast<std::size_t>(Riga) < Array_Stato.size()
                          ? Array_Stato[static_cast<std::size_t>(Riga)].Esito
                          : Esiti::In_Attesa;
    const std::string indirizzo(ListView1.Testo(Riga));
    const std::string dominio = Dominio_Di(indirizzo);
    std::string colonna, testo;
    // Column 1's tooltip is the Mail Exchange suggestion, built from the exchanger name the row
    // shows now, as Scrivi_Riga wrote it.
    if (Tag && Indice == 1) {
        Testi_Server_MX(Riga, indirizzo, dominio, std::string(ListView1.Sotto_Voce(Riga, 1)), esito, colonna,
                        testo);
        return testo;
    }
    // For every other column the explanation serves as the tooltip, as Scrivi_Riga stores for
    // columns 2 and 3.
    Testi_Esito(esito, indirizzo, dominio, colonna, testo);
    return Tag ? testo : colonna; // the explanation, or the state text
}

// Writes the texts, tooltips, icon, colours and mark into the row; the explanation is the tooltip
// of both the State and the Note column.
void Scrivi_Riga(std::int32_t Riga, const std::string& Colonna_MX, const std::string& Suggerimento_MX,
                 const std::string& Stato, const std::string& Spiegazione, const Aspetto_Esito& Aspetto,
                 bool Tag_Derivati) {
    ListView1.Imposta_Sotto_Voce(Riga, 1, Colonna_MX);
    // With derived tags, column 2's text is not written here; Tag_Derivato returns it when called
    // with Tag false.
    if (!Tag_Derivati) ListView1.Imposta_Sotto_Voce(Riga, 2, Stato);
    ListView1.Imposta_Sotto_Voce(Riga, 3, Aspetto.Nota);
    if (Tag_Derivati) {
        // Tag_Derivato is handed over instead of the three tooltip texts.
        ListView1.Deriva_Tag_Sotto_Voci(Riga, &Tag_Derivato);
    } else {
        ListView1.Imposta_Tag_Sotto_Voce(Riga, 1, Suggerimento_MX);
        ListView1.Imposta_Tag_Sotto_Voce(Riga, 2, Spiegazione);
        ListView1.Imposta_Tag_Sotto_Voce(Riga, 3, Spiegazione);
    }
    ListView1.Imposta_Icona(Riga, Aspetto.Icona);
    ListView1.Imposta_Colore_Sotto_Voce(Riga, 2, Aspetto.Colore);
    ListView1.Imposta_Colore_Sotto_Voce(Riga, 3, Aspetto.Colore);
    ListView1.Imposta_Segno_Invalido(Riga, Aspetto.Segno);
}

// The row's own record: final unless pending, with its outcome.
void Registra_Esito(std::int32_t Riga, int Esito) {
    // at() throws for a row outside Array_Stato; AggiornaRisultatoListView reports it as step 4.
    Stato_Indirizzo& s = Array_Stato.at(static_cast<std::size_t>(Riga));
    // A pending outcome keeps the row's phase.
    if (Esito != Esiti::In_Attesa) s.Fase = Fasi::Finita;
    s.Esito = static_cast<std::uint8_t>(Esito);
}

} // namespace

std::string Nota_Esito(int Esito) {
    // The value -1 is never read: the category is only needed as an output, and a pending outcome
    // leaves it untouched.
    int categoria = -1;
    return Aspetto_E_Categoria(Esito, categoria).Nota;
}

void AggiornaRisultatoListView(std::int32_t Riga, const std::string& Indirizzo, const std::string& ServerMX,
                               int Esito, int& Categoria, bool Tag_Derivati) {
    // passo records the stage reached, so an exception reports where it happened: 1 domain, 2
    // building texts, 3 writing the row, 4 recording the outcome.
    int passo = 1;
    try {
        const std::string dominio = Dominio_Di(Indirizzo);

        passo = 2;
        std::string colonna_mx, suggerimento_mx;
        Testi_Server_MX(Riga, Indirizzo, dominio, ServerMX, Esito, colonna_mx, suggerimento_mx);
        std::string stato, spiegazione;
        Testi_Esito(Esito, Indirizzo, dominio, stato, spiegazione);
        // Categoria is set here, before the row is written, so it is already changed if a later
        // step throws.
        const Aspetto_Esito aspetto = Aspetto_E_Categoria(Esito, Categoria);

        passo = 3;
        Scrivi_Riga(Riga, colonna_mx, suggerimento_mx, stato, spiegazione, aspetto, Tag_Derivati);

        passo = 4;
        // The outcome is recorded last, so the phase becomes finished only after the row shows its
        // result.
        Registra_Esito(Riga, Esito);
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("AggiornaRisultatoListView", passo, e);
    }
}

void Segna_Accetta_Tutto(std::int32_t Riga, bool Notifica) {
    Stato_Indirizzo& s = Array_Stato.at(static_cast<std::size_t>(Riga));
    // Marking the same row again does nothing, so each row raises the accept-all counter once.
    if (s.Accetta_Tutto) return;
    s.Accetta_Tutto = true;
    ListView1.Imposta_Sotto_Voce(Riga, 3, T(Testi::Nota_Dominio_Accetta_Tutto));
    FrmStart.LblEmailAcceptAll2 = std::to_string(++Email_Accetta_Tutto);
    if (Notifica) Notifica_Finestra();
}

void Aggiorna_Contatori(int Categoria) {
    Aggiungi_Ai_Contatori(Categoria, 1);
}

void Aggiungi_Ai_Contatori(int Categoria, std::int32_t Quante) {
    // Zero or negative counts change nothing and send no notice to the window.
    if (Quante <= 0) return;
    switch (Categoria) {
    case Categorie::Valida:
        FrmStart.LblEmailGood2 = std::to_string(Email_Valide += Quante);
        break;
    case Categorie::Non_Verificata:
        FrmStart.lblEmailNotVerify2 = std::to_string(Email_Non_Verificate += Quante);
        break;
    case Categorie::Invalida:
        FrmStart.LblEmailInvalide2 = std::to_string(Email_Invalide += Quante);
        break;
    default:
        // An unknown category returns before the bar and the total are touched.
        return;
    }
    FrmStart.Barra_Totale_Valore += Quante;
    // The verified total lives only as the label's text: it is parsed, increased and written back.
    // The leading "0" makes an empty label parse as 0; for example "" plus 3 gives "3", and "12"
    // becomes "012", then 15.
    FrmStart.LblEmailVerify2 = std::to_string(std::stoll("0" + FrmStart.LblEmailVerify2) + Quante);
    Notifica_Finestra();
}

} // namespace orvalis
