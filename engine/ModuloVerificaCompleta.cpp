#include "engine/ModuloVerificaCompleta.h"

#include "common/Interfacce.h"
#include "common/Spazi.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "core/Testi.h"
#include "engine/Attesa_Eventi.h"
#include "engine/Barre.h"
#include "engine/Errore_Routine.h"
#include "engine/Esiti.h"
#include "engine/Icone_Colori.h"
#include "engine/Interfaccia_Verifica.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/Messaggio_DNS.h"
#include "engine/ModuloVerificaEmail.h"
#include "engine/Proxy_SOCKS.h"
#include "engine/QueryMX.h"
#include "engine/Ricerche_DNS.h"
#include "engine/Risultati.h"
#include "engine/Sintassi.h"
#include "engine/Socket.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"
#include "platform/Descrittori.h"
#include "platform/Orologio.h"
#include "platform/Rete.h"
#include "platform/Testo_Ascii.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/random.h>
#include <unordered_map>
#include <vector>

namespace orvalis {
namespace {

Interfaccia_Lista_Verificata nessuna_lista;
Interfaccia_Lista_Verificata* lista_verificata = &nessuna_lista;

bool In_Coda(std::int32_t Riga) {
    return Array_Stato[static_cast<std::size_t>(Riga)].Fase < Fasi::Finita;
}

// Whether a row at Indice_MX has tried every exchanger the answer names (an answer that cannot be
// read names none).
bool Esauriti(std::uint8_t Indice_MX, std::span<const std::uint8_t> Risposta) {
    try {
        return Scambiatori_Esauriti(Indice_MX, Numero_MX(Risposta));
    } catch (const std::exception&) {
        return true;
    }
}

void Chiudi_Connessione(Stato_Indirizzo& s) {
    if (s.Socket > 0) {
        std::int32_t errore = 0;
        SockClose(s.Socket, errore);
    }
    s.Socket = 0;
}

} // namespace

Interfaccia_Lista_Verificata& Lista_Verificata() {
    return *lista_verificata;
}
Interfaccia_Lista_Verificata* Imposta_Lista_Verificata(Interfaccia_Lista_Verificata* L) {
    Interfaccia_Lista_Verificata* prima = lista_verificata == &nessuna_lista ? nullptr : lista_verificata;
    lista_verificata = L ? L : &nessuna_lista;
    return prima;
}

std::int32_t Restituisci_Num_Email_In_Coda() {
    try {
        std::int32_t conta = 0;
        for (std::int32_t r = 1; r <= Num_Email_Avviate; ++r)
            if (In_Coda(r)) ++conta;
        return conta;
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("Restituisci_Num_Email_In_Coda", 1, e);
        return 0;
    }
}

std::int32_t Trova_Email_In_Coda(std::int32_t Posizione) {
    try {
        std::int32_t trovate = 0, ultima = 0;
        for (std::int32_t r = 1; r <= Num_Email_Avviate; ++r) {
            if (!In_Coda(r)) continue;
            ++trovate;
            ultima = r;
            if (trovate == Posizione) return r;
        }
        return ultima;
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("Trova_Email_In_Coda", 1, e);
        return 0;
    }
}

namespace {

// ---- The run's loop ------------------------------------------------------------------------------
//
// One wait for the whole run (Attesa_Eventi): every conversation, connect in progress, DNS query
// and closing connection is watched at once, every deadline sits in one heap, and the rows whose
// sockets are ready are visited in queue (row) order. Window events are let run whenever the wait
// returns, after each row taken, and at least every Intervallo_Pompa_Ms while visits go on.
//
// The design counts visits; visits here come when the server writes, or when a visit period has
// passed without the reply awaited, so its counts become times:
// - a visit period is Performance_Response_Time, but at least Attesa_Visita_Minima_Ms: each period
//   a reply is late writes the "not answered yet" line and counts in Tentativi, and the tenth moves
//   the row to its next exchanger, so a server is given 10 periods (at least 10 s) of silence. A
//   short response time thus never makes rows reconnect to servers that are merely slow;
// - the final time-out runs for each row from its first connection: a row still unanswered
//   Performance_Final_TimeOut minutes (at least one visit period) after it is given up with 10. A
//   row waiting for a free connection is waiting on the run, not on a server, and is not given up,
//   unless its exchanger has just let a conversation reach the final time-out: it would wait as long;
// - Performance_Max_Email bounds the rows under way (a lookup, a connection being made, a
//   conversation whose server answers) instead of giving rows up once the intake has ended. A row
//   whose server has let a visit period pass in silence waits in the queue, as in the design, with
//   its connection (bounded by the descriptors) but without a place among those: silent servers
//   cannot hold up the list. Performance_Refresh_Email paces nothing any more.

// Owners of the run's event keys besides the DNS lookups (Chiavi_Ricerche_DNS).
constexpr std::uint8_t Chiavi_Connessione = 2;    // a conversation's socket; number: its descriptor
constexpr std::uint8_t Chiavi_Silenzio = 3;       // a row's visit period; number: the row
constexpr std::uint8_t Chiavi_Timeout_Finale = 4; // a row's final time-out; number: the row
constexpr std::uint8_t Chiavi_Chiusura = 5; // the deadline of one closing after QUIT; number: descriptor
// A probe of a domain for a made-up mailbox (whose socket's events are Chiavi_Connessione's):
constexpr std::uint8_t Chiavi_Sonda_Silenzio = 6; // its visit period; number: the probe
constexpr std::uint8_t Chiavi_Sonda_Scadenza = 7; // its final time-out; number: the probe

constexpr std::uint32_t Attesa_Visita_Minima_Ms = 1000;
// Visit periods a direct connection is given to be made before its exchanger counts as unreachable.
constexpr std::uint8_t Silenzi_Per_Connessione = 3;
// How long a server has to answer QUIT before its connection is closed all the same.
constexpr std::uint32_t Attesa_Chiusura_Minima_Ms = 1000;
constexpr std::uint32_t Attesa_Chiusura_Massima_Ms = 5000;
constexpr std::uint32_t Intervallo_Pompa_Ms = 50;
constexpr std::uint32_t Intervallo_Avanzamento_Ms = 250;
constexpr std::uint32_t Finestra_Velocita_Ms = 5000;
// Descriptors kept free for everything else the program opens (log files, the sources, Qt).
constexpr std::int64_t Riserva_Descrittori = 32;
// Rows taken while their exchanger is busy, per row that may be under way.
constexpr std::int32_t Righe_In_Attesa_Per_Riga_In_Corso = 10;
constexpr std::uint32_t Timeout_Finale_Massimo_Ms = 7u * 24 * 3600 * 1000;
// Domains whose exchangers must all be out of reach before port 25 is said to be blocked.
constexpr std::size_t Domini_Per_Diagnosi_Porta_25 = 5;

// What a row waits for.
enum class Attesa_Riga : std::uint8_t {
    Avvio,         // nothing yet: its exchanger is to be looked up (again)
    Server_MX,     // the MX lookup of its domain
    Indirizzo_MX,  // the address of its exchanger
    Posto,         // a free connection: its exchanger is busy, or no descriptor is left
    Conversazione, // its server
};

// Why a row is visited.
enum class Evento_Riga : std::uint8_t {
    Dati,
    Silenzio,
    Ricerca,
    Posto,
    Timeout_Finale,
    Server_Abbandonato, // its exchanger has just had a conversation reach the final time-out
    Ripresa,
};

struct Riga_In_Volo {
    Attesa_Riga Attende = Attesa_Riga::Avvio;
    std::string Indirizzo, Dominio, Server_MX;
    std::uint32_t IP = 0;
    bool In_Attesa_Server = false;      // parked until its exchanger has room
    bool In_Attesa_Descrittore = false; // parked until a descriptor is free
    bool Muta = false;                  // its server has let a visit period pass without replying
    bool Timeout_Finale_Armato = false;
    std::uint32_t Serie_Connessione = 0, Serie_Silenzio = 0, Serie_Timeout_Finale = 0;
    Conversazione_In_Corso Conversazione;
    // Why the row last moved on to its next exchanger (11 a connection failed, 12 a temporary
    // refusal, 9 the exchanger's name does not resolve; 0 none) and the exchanger it was: when
    // every exchanger has been tried, the row ends so.
    std::uint8_t Fallimento = 0;
    std::string Server_Fallito;
    Evento_Riga Evento = Evento_Riga::Ripresa; // what the visit under way is about
    Ricerca_Conclusa Ricerca;                  // with Evento Ricerca: the lookup that ended
};

struct Visita {
    std::int32_t Riga;
    Evento_Riga Evento;
    std::uint32_t Serie; // the key's serial, for the events that have one
    Ricerca_Conclusa Ricerca;
};

struct Chiusura {
    std::int32_t Socket = 0;
    std::uint32_t IP = 0, Serie = 0;
    std::string Letti;
};

struct Server_Posta {
    std::int32_t Connessioni = 0;            // open, closing ones included: the server counts them all
    std::set<std::int32_t> In_Attesa;        // rows waiting for room, in queue order
    std::set<std::uint32_t> Sonde_In_Attesa; // probes waiting for room, served before the rows
};

// Whether a domain accepts any address, as far as this run knows.
enum class Verdetto_Dominio : std::uint8_t {
    Da_Sondare,    // no valid row in this run yet: the next valid row starts the probe
    In_Sonda,      // its probe is under way
    Accetta_Tutto, // the probe's made-up mailbox was accepted
    Normale,       // the probe's mailbox was refused, or the probe failed: no second probe this run
};

struct Dominio_Sondato {
    Verdetto_Dominio Verdetto = Verdetto_Dominio::Da_Sondare;
    std::vector<std::int32_t> Valide; // valid rows waiting for the verdict
};

// The one extra conversation of a domain: the exchanger that accepted its first valid row is asked
// for a mailbox that cannot exist, over a connection of its own, with the same HELO and MAIL FROM.
struct Sonda {
    std::string Chiave_Dominio; // the domain in lower case, as domini_ knows it
    std::string Indirizzo;      // the made-up address
    std::uint32_t IP = 0;
    Stato_Indirizzo Stato; // the conversation's phase, socket and visits without reply
    Conversazione_In_Corso Conversazione;
    bool In_Attesa_Posto = false;
    bool Scadenza_Armata = false;
    std::uint32_t Serie_Connessione = 0, Serie_Silenzio = 0, Serie_Scadenza = 0;
};

// Lower-case letters and digits from the system's random source: a mailbox nobody has.
std::string Parte_Locale_Casuale() {
    static constexpr char Cifre[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string r;
    unsigned char buf[64];
    while (r.size() < 20) {
        const ssize_t n = getrandom(buf, sizeof buf, 0);
        if (n <= 0) throw std::runtime_error("no random bytes from the system");
        // 252 = 7 * 36: the bytes above are dropped so that every character is as likely.
        for (ssize_t i = 0; i < n && r.size() < 20; ++i)
            if (buf[i] < 252) r += Cifre[buf[i] % 36];
    }
    return r;
}

class Giro_Verifica {
public:
    Giro_Verifica();
    ~Giro_Verifica();

    void Esegui();
    // Closes what is still open: the rows' connections (a stopped run), then the closing ones,
    // which are given their time to say goodbye.
    void Chiudi_Tutto();

    // The parts of one visit of a row (Verifica_Email_ListView).
    Riga_In_Volo& Nuova_Riga(std::int32_t Riga, const std::string& Indirizzo, const std::string& Dominio);
    Riga_In_Volo* Trova(std::int32_t Riga);
    std::uint8_t Prosegui(std::int32_t Riga, Riga_In_Volo& V, std::uint8_t Esito);
    // A row has just been found valid at exchanger IP: its domain is probed once in the run, and
    // the row is marked when the domain accepts any address (now, or when its probe concludes).
    void Dopo_Valida(std::int32_t Riga, const std::string& Dominio, std::uint32_t IP);
    // The row is final: everything of its is let go.
    void Dimentica(std::int32_t Riga);

private:
    bool Puo_Aprire() const;
    std::int32_t In_Corso() const;
    bool Puo_Prendere() const;
    void Prendi_Prossima();
    void Visita_Riga(std::int32_t Riga, Evento_Riga Evento, Ricerca_Conclusa Ricerca = nullptr);
    void Smista(const std::vector<std::uint64_t>& Pronti, const std::vector<std::uint64_t>& Scaduti);
    void Esegui_Visite();
    void Assegna_Posti();
    void Pompa_Se_E_Ora();
    void Aggiorna_Avanzamento(bool Subito);
    void Controlla_Fine_Intake();

    std::uint8_t Cerca_Server_MX(std::int32_t Riga, Riga_In_Volo& V, std::uint8_t Esito);
    std::uint8_t Con_Server_MX(std::int32_t Riga, Riga_In_Volo& V, const Esito_Ricerca_DNS& R,
                               std::uint8_t Esito);
    std::uint8_t Cerca_Indirizzo(std::int32_t Riga, Riga_In_Volo& V);
    std::uint8_t Con_Indirizzo(std::int32_t Riga, Riga_In_Volo& V, const Esito_Ricerca_DNS& R);
    // The row's exchanger failed (Fallimento, Motivo): on to the next one, or the end of the row when
    // every one has been tried.
    std::uint8_t Prossimo_Scambiatore(std::int32_t Riga, Riga_In_Volo& V, std::uint8_t Fallimento,
                                      const std::string& Motivo);
    std::uint8_t Cerca_Posto(std::int32_t Riga, Riga_In_Volo& V);
    std::uint8_t Conversa(std::int32_t Riga, Riga_In_Volo& V, std::uint8_t Esito);

    void Arma_Silenzio(std::int32_t Riga, Riga_In_Volo& V);
    void Lascia_Posto(std::int32_t Riga, Riga_In_Volo& V);
    void Rilascia_Connessione(std::int32_t Riga, Riga_In_Volo& V, Seguito_Connessione Seguito);
    void Rilascia_Tutto(std::int32_t Riga, Riga_In_Volo& V);
    void Evento_Chiusura(int Fd, std::uint32_t Serie, bool Scaduta);
    void Diagnosi_Connessione(const std::string& Dominio, bool Riuscita);
    // What a visit finds before the conversation: its connection made (or not yet) and, through a
    // proxy, the negotiation done, under way, or failed (Motivo and Codice say why).
    enum class Preparazione { Pronta, Attendi, Proxy_Fallito };
    Preparazione Prepara_Conversazione(std::int32_t Socket, Conversazione_In_Corso& C,
                                       Evento_Conversazione Evento, std::uint64_t Chiave,
                                       const std::string& Dominio, std::string& Motivo, int& Codice);
    // The connection through the proxy failed for the row: told once per run, logged for each.
    // A row given up by the final time-out while the proxy still negotiated: the reason is the proxy's.
    void Proxy_Muto_Per_Riga(std::int32_t Riga, const Riga_In_Volo& V);
    std::uint8_t Proxy_Fallito_Per_Riga(std::int32_t Riga, Riga_In_Volo& V, const std::string& Motivo,
                                        int Codice);
    void Chiudi_Connessione_Server(std::int32_t Socket, std::uint32_t IP);
    // Ends a conversation's connection: at once, or once the server has answered QUIT.
    void Congeda(std::int32_t Socket, std::uint32_t IP, std::uint32_t Serie, Seguito_Connessione Seguito,
                 bool Fine_Dati);
    // The start of every connection to an exchanger, a row's or a probe's: a TCP socket and its
    // connect to port 25 of IP, begun without waiting. False when it could not be begun (Socket is
    // INVALID_SOCKET when not even the socket was made; Errore says why).
    bool Apri_Connessione(std::uint32_t IP, Conversazione_In_Corso& C, std::int32_t& Socket,
                          std::int32_t& Errore);

    // The accept-all check.
    void Semina_Domini();
    void Apri_Sonda(std::uint32_t N);
    void Visita_Sonda(std::uint32_t N, Evento_Conversazione Evento);
    void Arma_Silenzio_Sonda(std::uint32_t N, Sonda& S);
    void Concludi_Sonda(std::uint32_t N, bool Accetta_Tutto);
    void Chiudi_Sonda(std::uint32_t N, Sonda& S);

    Attesa_Eventi attesa_;
    std::unique_ptr<Ricerche_DNS> dns_;
    std::unordered_map<std::int32_t, Riga_In_Volo> righe_;
    std::unordered_map<std::uint32_t, Server_Posta> server_;
    std::set<std::uint32_t> server_liberati_;
    std::set<std::int32_t> attesa_descrittori_;
    // The conversations' descriptors, each the row's while it talks, then a closing one's: one
    // watch serves it all along.
    std::unordered_map<int, std::int32_t> righe_per_socket_;
    std::unordered_map<int, Chiusura> chiusure_;
    std::unordered_map<std::string, std::uint32_t> indirizzi_sistema_; // exchangers the system resolver found
    std::vector<Visita> visite_;    // events of rows that came in, for the next round of visits
    std::vector<Visita> in_visita_; // the round of visits under way
    std::size_t prossima_visita_ = 0;
    std::vector<std::int32_t> da_riprendere_;
    std::size_t prossima_ripresa_ = 0;
    Coda_Righe coda_;

    std::uint32_t periodo_visita_ = 0, attesa_chiusura_ = 0, timeout_finale_ = 0;
    std::int64_t descrittori_ = 0;   // the run's sockets may be this many
    std::int32_t socket_aperti_ = 0; // conversations and closing connections
    std::int32_t limite_in_corso_ = 1, limite_in_attesa_ = 1, per_server_ = 1;
    std::int32_t in_attesa_server_ = 0;
    std::int32_t mute_ = 0; // rows whose server is silent: waiting in the queue, not under way
    // The first connections of a run tell whether port 25 can be reached at all: the domains whose
    // first connection could not be made, until one is made or the diagnosis has been given.
    std::set<std::string> domini_irraggiungibili_;
    bool diagnosi_conclusa_ = false;
    // The proxy the connections go through (none: direct), looked up once for the run; when its
    // address cannot be used, every row fails with errore_proxy_.
    Proxy_Risolto proxy_;
    std::string errore_proxy_;
    bool proxy_segnalato_ = false;
    std::unordered_map<std::int32_t, std::string> motivi_proxy_; // a failed row's reason, for its explanation

public:
    // The reason the proxy gave for a row that failed through it ("" for none), taken once.
    std::string Prendi_Motivo_Proxy(std::int32_t Riga) {
        const auto it = motivi_proxy_.find(Riga);
        if (it == motivi_proxy_.end()) return {};
        std::string m = std::move(it->second);
        motivi_proxy_.erase(it);
        return m;
    }

private:
    std::uint32_t serie_ = 0;
    bool intake_finita_ = false, fumetto_mostrato_ = false;
    std::uint32_t ultima_pompa_ = 0, ultimo_avanzamento_ = 0;
    std::deque<std::pair<std::uint32_t, std::int32_t>> campioni_; // (time, rows done)

    bool controllo_accetta_tutto_ = false;
    std::unordered_map<std::string, Dominio_Sondato> domini_; // by the domain in lower case
    std::unordered_map<std::uint32_t, Sonda> sonde_;          // the probes under way, by number
    std::unordered_map<int, std::uint32_t> sonde_per_socket_; // a probe's descriptor: its number
    std::set<std::uint32_t> sonde_attesa_descrittori_;
    std::uint32_t ultima_sonda_ = 0;
};

Giro_Verifica* giro_corrente = nullptr;

} // namespace

void Verifica_Email_ListView(std::int32_t Riga_ListView, int Tipo_Chiamata, std::uint8_t& EsitoVerifica) {
    int passo = 1;
    try {
        const std::int32_t r = Riga_ListView;
        if (r > Num_Email_Totali || Stop_Verifica || !giro_corrente) return;
        const bool completa = GlobalSetting.Performance_Verify_Type == 0;
        Stato_Indirizzo& stato = Array_Stato.at(static_cast<std::size_t>(r));
        Giro_Verifica& giro = *giro_corrente;

        passo = 2;
        ListView1.Imposta_Icona(r, Icone::In_Corso);
        std::string indirizzo, server_mx, dominio;
        std::uint32_t ip = 0;

        if (Tipo_Chiamata == 0) {
            passo = 3;
            indirizzo = std::string(Senza_Blank_Finali(ListView1.Testo(r)));
            ListView1.Imposta_Sotto_Voce(r, 3, Traduci(Testi::Cella_Verifica_In_Corso));
            ListView1.Imposta_Colore_Sotto_Voce(r, 3, Colori_Righe::In_Verifica);
            const bool sintassi = Controlla_Sintassi(indirizzo);
            ClsProgBar_LstView* barra = nullptr;
            if (completa) CreaProgressBar(r, barra);
            if (sintassi) {
                if (completa) {
                    IncrementaProgBar(barra, false);
                    stato.ProgBar = barra;
                }
                ListView1.Imposta_Sotto_Voce(r, 1, Traduci(Testi::Cella_Verifica_In_Corso));
                ListView1.Imposta_Colore_Sotto_Voce(r, 3, Colori_Righe::In_Verifica);
                Riga_In_Volo& v = giro.Nuova_Riga(r, indirizzo, Dominio_Di(indirizzo));
                EsitoVerifica = giro.Prosegui(r, v, EsitoVerifica);
                server_mx = v.Server_MX;
                dominio = v.Dominio;
                ip = v.IP;
            } else {
                EsitoVerifica = Esiti::Sintassi_Errata;
                stato.Fase = Fasi::Finita;
                // A bar made for a row that ends here is let go with the row.
                if (barra && !stato.ProgBar) stato.ProgBar = barra;
            }
        } else {
            passo = 4;
            Riga_In_Volo* v = giro.Trova(r);
            if (!v) return;
            if (!stato.ProgBar && completa) MsgBox("Errore è stato passato un' indice sbagliato");
            indirizzo = v->Indirizzo;
            EsitoVerifica = giro.Prosegui(r, *v, EsitoVerifica);
            server_mx = v->Server_MX;
            dominio = v->Dominio;
            ip = v->IP;
        }

        if (EsitoVerifica == Esiti::In_Attesa) return;

        passo = 7;
        giro.Dimentica(r);
        if (completa) Rimuovi_ProgressBar(stato.ProgBar, r);
        int categoria = -1;
        AggiornaRisultatoListView(r, indirizzo, server_mx, EsitoVerifica, categoria);
        if (const std::string motivo = giro.Prendi_Motivo_Proxy(r); !motivo.empty()) {
            // The proxy's reason explains the row, as it does the single check.
            const std::string spiegazione = Traduci(Testi::Messaggio_Proxy_Fallito) + " " + motivo;
            ListView1.Imposta_Tag_Sotto_Voce(r, 2, spiegazione);
            ListView1.Imposta_Tag_Sotto_Voce(r, 3, spiegazione);
        }
        Aggiorna_Contatori(categoria);
        if (EsitoVerifica == Esiti::Valido && completa) giro.Dopo_Valida(r, dominio, ip);
        if (EsitoVerifica == Esiti::Invio_Fallito)
            ScriviLog(Traduci(Testi::Log_Errore_Invio), Tipo_Log::Semplice);
        if (GlobalSetting.MailingList_Create == 1 && FrmStart.Lista_Verificata_Disattivata == 0 &&
            !FrmStart.Connessione_Lista_Verificata.empty())
            Lista_Verificata().Elimina_Email(EsitoVerifica, r, indirizzo);
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("Verifica_Email_ListView", passo, e);
    }
}

void Richiedi_Sospensione() {
    if (MsgBox(Traduci(Testi::Domanda_Sospendere_Verifica), Icona_Messaggio::Domanda,
               Pulsanti_Messaggio::SiNo) != Risposta_Messaggio::Si)
        return;
    Stop_Verifica = -1;
    FrmStart.CmdInvia_Abilitato = true;
    FrmStart.CmdInvia_Caption = Traduci(Testi::Pulsante_Continua);
    FrmStart.CmdAnnulla_Abilitato = false;
    FrmStart.CmdResetta_Abilitato = true;
    Notifica_Finestra();
}

namespace {

// Every thousand started rows the socket layer is started afresh.
void Rinnova_Socket() {
    std::int32_t errore = 0;
    SockCleanup(errore);
    SockStartup(errore);
}

// A run needs the Internet and a list to verify; false, after telling the user, when one is missing.
bool Verifica_Possibile() {
    if (!Connessione_Internet()) {
        MsgBox(Traduci(Testi::Messaggio_Nessuna_Connessione), Icona_Messaggio::Informazione);
        return false;
    }
    Num_Email_Totali = ListView1.Conta();
    if (Num_Email_Totali == 0) {
        MsgBox(Traduci(Testi::Messaggio_Lista_Vuota), Icona_Messaggio::Informazione);
        return false;
    }
    return true;
}

// The overall bar, the run's values and the buttons as a run starts.
void Inizia_Esecuzione() {
    FrmStart.Barra_Totale_Max = Num_Email_Totali;
    if (Num_Email_Avviate == 0) FrmStart.Barra_Totale_Valore = 0;
    Prepara_Verifica();

    Stop_Verifica = 0;
    FrmStart.CmdAnnulla_Abilitato = true;
    FrmStart.CmdInvia_Abilitato = false;
    FrmStart.CmdResetta_Abilitato = false;
    Notifica_Finestra();
}

// Rows left unfinished (a suspension, possibly in the middle of a conversation) go back to the
// queue: a later run looks their exchanger up again over a new connection. Their connections have
// been closed by the run.
void Rimetti_In_Coda_Le_Incompiute() {
    for (std::int32_t r = 1; r <= Num_Email_Avviate; ++r) {
        Stato_Indirizzo& s = Array_Stato[static_cast<std::size_t>(r)];
        if (s.Fase >= Fasi::Finita) continue;
        Chiudi_Connessione(s);
        s.Fase = Fasi::In_Coda;
        s.Riconnetti = 1;
        if (s.ProgBar) s.ProgBar->Imposta_Value(20);
    }
    FrmStart.LblEmailcoda2 = std::to_string(Restituisci_Num_Email_In_Coda());
}

// The socket layer, the window and the verified copy at the end of a run, completed or suspended.
void Concludi_Esecuzione(bool Sospesa) {
    std::int32_t errore = 0;
    SockCleanup(errore);
    FrmStart.CmdAnnulla_Abilitato = false;
    FrmStart.CmdResetta_Abilitato = true;
    if (Sospesa) {
        Imposta_Stato(Traduci(Testi::Barra_Stato_Verifica_Sospesa));
    } else {
        Imposta_Stato(Traduci(Testi::Verifica_Completata));
        if (!(GlobalSetting.MailingList_Create == 1 && !FrmStart.Connessione_Lista_Verificata.empty()))
            Interfaccia().MostraMessaggioTray(Traduci(Testi::Fumetto_Lista_Verificata),
                                              Traduci(Testi::Verifica_Completata), 25);
    }
    Lista_Verificata().Concludi_Lista_Verificata();
    Notifica_Finestra();
}

} // namespace

namespace {

Giro_Verifica::Giro_Verifica() {
    const auto& g = GlobalSetting;
    periodo_visita_ = std::max<std::uint32_t>(
        Attesa_Visita_Minima_Ms,
        static_cast<std::uint32_t>(std::max<std::int32_t>(0, g.Performance_Response_Time)));
    attesa_chiusura_ = std::clamp(periodo_visita_, Attesa_Chiusura_Minima_Ms, Attesa_Chiusura_Massima_Ms);
    const std::uint64_t finale =
        static_cast<std::uint64_t>(std::max(0, g.Performance_Final_TimeOut)) * 60000u;
    timeout_finale_ = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(periodo_visita_, std::min<std::uint64_t>(finale, Timeout_Finale_Massimo_Ms)));

    // Descriptors: as many as the system allows, less what is open already and a reserve for the
    // rest of the program. A row that finds none left waits for one instead of failing.
    const std::int64_t limite = Alza_Limite_Descrittori();
    const std::int64_t liberi = std::max<std::int64_t>(0, limite - Descrittori_Aperti());
    descrittori_ =
        std::max<std::int64_t>(1, liberi - std::min<std::int64_t>(Riserva_Descrittori, liberi / 2));
    // The rows under way each hold a socket (a query or a conversation); a quarter of the
    // descriptors stays for connections closing after their QUIT.
    limite_in_corso_ = static_cast<std::int32_t>(std::min<std::int64_t>(
        std::max(1, g.Performance_Max_Email), std::max<std::int64_t>(1, descrittori_ * 3 / 4)));
    limite_in_attesa_ = limite_in_corso_ * Righe_In_Attesa_Per_Riga_In_Corso;
    per_server_ = Max_Per_Server();

    dns_ = std::make_unique<Ricerche_DNS>(attesa_, Server_DNS, [this] { return Puo_Aprire(); });
    if (!Risolvi_Proxy(g, proxy_, errore_proxy_) && errore_proxy_.empty())
        errore_proxy_ = "the proxy cannot be used";
    coda_.Ricostruisci(Num_Email_Totali);
    // A resumed run takes up again the rows it left unfinished, before the rows not taken yet.
    for (std::int32_t r = 1; r <= Num_Email_Avviate; ++r)
        if (Array_Stato[static_cast<std::size_t>(r)].Fase != Fasi::Finita) da_riprendere_.push_back(r);
    intake_finita_ = Num_Email_Avviate == Num_Email_Totali;
    ultima_pompa_ = ultimo_avanzamento_ = timeGetTime();
    controllo_accetta_tutto_ = g.Performance_AcceptAll_Check != 0 && g.Performance_Verify_Type == 0;
    Semina_Domini();
    giro_corrente = this;
}

Giro_Verifica::~Giro_Verifica() {
    // Whatever Chiudi_Tutto has not closed (it was never reached) is closed now, without waiting.
    std::int32_t errore = 0;
    for (auto& [riga, v] : righe_) {
        Stato_Indirizzo& s = Array_Stato[static_cast<std::size_t>(riga)];
        if (v.Attende == Attesa_Riga::Conversazione && s.Socket > 0) SockClose(s.Socket, errore);
        s.Socket = 0;
    }
    for (auto& [fd, c] : chiusure_)
        SockClose(c.Socket, errore);
    for (auto& [n, s] : sonde_)
        if (s.Stato.Socket > 0) SockClose(s.Stato.Socket, errore);
    giro_corrente = nullptr;
}

bool Giro_Verifica::Puo_Aprire() const {
    return socket_aperti_ + dns_->Socket_Aperti() < descrittori_;
}

std::int32_t Giro_Verifica::In_Corso() const {
    // A row whose server keeps silent waits in the queue, as the design's queue holds such rows:
    // it keeps its connection (counted with the descriptors) but not a place among the rows the
    // run works on, so silent servers cannot hold up the rest of the list.
    return static_cast<std::int32_t>(righe_.size()) - in_attesa_server_ - mute_;
}

bool Giro_Verifica::Puo_Prendere() const {
    const bool restano = prossima_ripresa_ < da_riprendere_.size() || Num_Email_Avviate < Num_Email_Totali;
    return restano && In_Corso() < limite_in_corso_ && in_attesa_server_ < limite_in_attesa_;
}

Riga_In_Volo& Giro_Verifica::Nuova_Riga(std::int32_t Riga, const std::string& Indirizzo,
                                        const std::string& Dominio) {
    Riga_In_Volo& v = righe_[Riga];
    v = Riga_In_Volo{};
    v.Indirizzo = Indirizzo;
    v.Dominio = Dominio;
    v.Evento = Evento_Riga::Ripresa;
    return v;
}

Riga_In_Volo* Giro_Verifica::Trova(std::int32_t Riga) {
    const auto it = righe_.find(Riga);
    return it == righe_.end() ? nullptr : &it->second;
}

void Giro_Verifica::Dimentica(std::int32_t Riga) {
    if (Riga_In_Volo* v = Trova(Riga)) {
        Rilascia_Tutto(Riga, *v);
        righe_.erase(Riga);
    }
}

// Takes the next row into the run: a row a suspended run left unfinished, or the next one of the
// list.
void Giro_Verifica::Prendi_Prossima() {
    std::uint8_t esito = 0;
    if (prossima_ripresa_ < da_riprendere_.size()) {
        const std::int32_t riga = da_riprendere_[prossima_ripresa_++];
        const std::string indirizzo = std::string(Senza_Blank_Finali(ListView1.Testo(riga)));
        Riga_In_Volo& v = Nuova_Riga(riga, indirizzo, Dominio_Di(indirizzo));
        v.Server_MX = std::string(ListView1.Sotto_Voce(riga, 1));
        // A row a state file queued has no bar yet: it gets one as it is taken.
        Stato_Indirizzo& s = Array_Stato[static_cast<std::size_t>(riga)];
        if (!s.ProgBar && GlobalSetting.Performance_Verify_Type == 0) {
            CreaProgressBar(riga, s.ProgBar);
            IncrementaProgBar(s.ProgBar, false);
        }
        Verifica_Email_ListView(riga, 1, esito);
        coda_.Aggiorna(riga);
        return;
    }
    if (Num_Email_Avviate % 1000 == 0) Rinnova_Socket();
    Array_Stato.push_back(Stato_Indirizzo{});
    ++Num_Email_Avviate;
    Array_Stato.back().Fase = Fasi::In_Coda;
    Array_Stato.back().Esito = Esiti::In_Attesa;
    const std::int32_t riga = Num_Email_Avviate;
    coda_.Aggiorna(riga);
    Verifica_Email_ListView(riga, 0, esito);
    coda_.Aggiorna(riga);
    if (FrmStart.ChkScroll) Interfaccia().Mostra_Riga(riga);
    if (riga == Num_Email_Totali) intake_finita_ = true;
}

// Once every row has been taken, the balloon says so, when rows are still waiting.
void Giro_Verifica::Controlla_Fine_Intake() {
    if (!intake_finita_ || fumetto_mostrato_ || prossima_ripresa_ < da_riprendere_.size()) return;
    fumetto_mostrato_ = true;
    if (coda_.Conta() > 0)
        Interfaccia().MostraMessaggioTray(Traduci(Testi::Fumetto_Indirizzi_Avviati),
                                          Traduci(Testi::Fumetto_Verifica_In_Corso), 5);
}

// ---- A row's way: lookup, address, a free connection, the conversation ----------------------------

std::uint8_t Giro_Verifica::Prosegui(std::int32_t Riga, Riga_In_Volo& V, std::uint8_t Esito) {
    Stato_Indirizzo& stato = Array_Stato.at(static_cast<std::size_t>(Riga));
    const Evento_Riga evento = V.Evento;
    if (evento == Evento_Riga::Timeout_Finale || evento == Evento_Riga::Server_Abbandonato) {
        stato.Fase = Fasi::Abbandonata;
        // The rows waiting for a connection to the same exchanger would wait as long for it: they
        // are given up with this one (and leave its wait at once, so that the connection closing
        // now is given to none of them).
        if (evento == Evento_Riga::Timeout_Finale && V.Attende == Attesa_Riga::Conversazione) {
            const std::set<std::int32_t> in_attesa = server_[V.IP].In_Attesa;
            for (const std::int32_t r : in_attesa) {
                if (Riga_In_Volo* altra = Trova(r)) Lascia_Posto(r, *altra);
                visite_.push_back({r, Evento_Riga::Server_Abbandonato, 0, nullptr});
            }
        }
    }
    if (stato.Fase > Fasi::Finita) {
        // Given up by the final time-out: its connection is of no further use. When its time ran
        // out in the proxy's negotiation (a proxy silent or answering by halves), the proxy is the
        // cause, not the mail server, which was never reached.
        if (evento == Evento_Riga::Timeout_Finale && V.Attende == Attesa_Riga::Conversazione &&
            V.Conversazione.Proxy)
            Proxy_Muto_Per_Riga(Riga, V);
        Rilascia_Tutto(Riga, V);
        return Esiti::Timeout_Finale;
    }
    switch (V.Attende) {
    case Attesa_Riga::Avvio:
        return Cerca_Server_MX(Riga, V, Esito);
    case Attesa_Riga::Server_MX:
        if (evento != Evento_Riga::Ricerca || !V.Ricerca) return Esiti::In_Attesa;
        return Con_Server_MX(Riga, V, *V.Ricerca, Esito);
    case Attesa_Riga::Indirizzo_MX:
        if (evento != Evento_Riga::Ricerca || !V.Ricerca) return Esiti::In_Attesa;
        return Con_Indirizzo(Riga, V, *V.Ricerca);
    case Attesa_Riga::Posto:
        if (evento != Evento_Riga::Posto) return Esiti::In_Attesa;
        return Cerca_Posto(Riga, V);
    case Attesa_Riga::Conversazione:
        if (evento != Evento_Riga::Dati && evento != Evento_Riga::Silenzio) return Esiti::In_Attesa;
        return Conversa(Riga, V, Esito);
    }
    return Esiti::In_Attesa;
}

std::uint8_t Giro_Verifica::Cerca_Server_MX(std::int32_t Riga, Riga_In_Volo& V, std::uint8_t Esito) {
    V.Attende = Attesa_Riga::Server_MX;
    const Ricerca_Conclusa r = dns_->Chiedi(Tipi_Query::MX, V.Dominio, Riga);
    if (!r) return Esiti::In_Attesa;
    return Con_Server_MX(Riga, V, *r, Esito);
}

std::uint8_t Giro_Verifica::Con_Server_MX(std::int32_t Riga, Riga_In_Volo& V, const Esito_Ricerca_DNS& R,
                                          std::uint8_t Esito) {
    // The answer is the row's until the row is done with it, whatever its time to live: the
    // lookup's own reference may go with the visit's.
    const Ricerca_Conclusa risposta = V.Ricerca;
    V.Ricerca.reset();
    V.Server_MX = Registra_Ricerca_MX(V.Dominio, Riga, R.Stato, R.Risposta, Esito);
    Stato_Indirizzo& stato = Array_Stato.at(static_cast<std::size_t>(Riga));
    // A DNS outcome is final; domain and syntax only ends with the lookup.
    if (stato.Fase == Fasi::Finita || GlobalSetting.Performance_Verify_Type != 0) return Esito;
    if (V.Fallimento != 0 && Esauriti(stato.Indice_MX, R.Risposta)) {
        // Every exchanger of the domain has been tried and none could say anything about the
        // mailbox: the row ends with the last one's failure.
        stato.Fase = Fasi::Finita;
        V.Server_MX = V.Server_Fallito;
        return V.Fallimento;
    }
    return Cerca_Indirizzo(Riga, V);
}

std::uint8_t Giro_Verifica::Cerca_Indirizzo(std::int32_t Riga, Riga_In_Volo& V) {
    // A dotted address needs no lookup; a name is looked up with the run's DNS server, in the same
    // wait as everything else.
    const in_addr_t diretto = inet_addr(V.Server_MX.c_str());
    if (diretto != INADDR_NONE) {
        V.IP = diretto;
        return Cerca_Posto(Riga, V);
    }
    V.Attende = Attesa_Riga::Indirizzo_MX;
    const Ricerca_Conclusa r = dns_->Chiedi(Tipi_Query::A, V.Server_MX, Riga);
    if (!r) return Esiti::In_Attesa;
    return Con_Indirizzo(Riga, V, *r);
}

std::uint8_t Giro_Verifica::Con_Indirizzo(std::int32_t Riga, Riga_In_Volo& V, const Esito_Ricerca_DNS& R) {
    const Ricerca_Conclusa risposta = V.Ricerca; // kept while R is read
    V.Ricerca.reset();
    std::optional<std::uint32_t> ip;
    if (R.Stato == 0) {
        try {
            ip = Leggi_A(R.Risposta);
        } catch (const Risposta_DNS_Malformata&) {
        }
    }
    if (!ip) {
        // A name the DNS server does not know may still be known to the system (its hosts file):
        // asked the way the connection always asked, once per name in a run.
        auto it = indirizzi_sistema_.find(V.Server_MX);
        if (it == indirizzi_sistema_.end()) {
            std::int32_t errore = 0;
            it = indirizzi_sistema_.emplace(V.Server_MX, SockResolve(V.Server_MX, errore)).first;
        }
        if (it->second != Indirizzo_Non_Risolto) ip = it->second;
    }
    if (!ip) {
        // A host that does not resolve: the connection cannot be started. Another exchanger of the
        // domain may do.
        return Prossimo_Scambiatore(Riga, V, Esiti::Nessun_Server_MX,
                                    "the mail server's name '" + V.Server_MX + "' does not resolve");
    }
    V.IP = *ip;
    return Cerca_Posto(Riga, V);
}

std::uint8_t Giro_Verifica::Prossimo_Scambiatore(std::int32_t Riga, Riga_In_Volo& V, std::uint8_t Fallimento,
                                                 const std::string& Motivo) {
    Stato_Indirizzo& stato = Array_Stato.at(static_cast<std::size_t>(Riga));
    stato.Prova = std::make_shared<const Prova_Esito>(Prova_Della_Connessione(Motivo));
    V.Fallimento = Fallimento;
    V.Server_Fallito = V.Server_MX;
    Connetti_Al_Prossimo_ServerMX(stato, stato.ProgBar, true);
    V.Attende = Attesa_Riga::Avvio;
    return Cerca_Server_MX(Riga, V, Esiti::In_Attesa);
}

std::uint8_t Giro_Verifica::Cerca_Posto(std::int32_t Riga, Riga_In_Volo& V) {
    Lascia_Posto(Riga, V);
    V.Attende = Attesa_Riga::Posto;
    Server_Posta& server = server_[V.IP];
    if (server.Connessioni >= per_server_) {
        server.In_Attesa.insert(Riga);
        V.In_Attesa_Server = true;
        ++in_attesa_server_;
        return Esiti::In_Attesa;
    }
    if (!Puo_Aprire()) {
        attesa_descrittori_.insert(Riga);
        V.In_Attesa_Descrittore = true;
        return Esiti::In_Attesa;
    }
    Stato_Indirizzo& stato = Array_Stato.at(static_cast<std::size_t>(Riga));
    if (!errore_proxy_.empty()) return Proxy_Fallito_Per_Riga(Riga, V, errore_proxy_, -1);
    std::int32_t errore = 0, socket = INVALID_SOCKET;
    const bool avviata = Apri_Connessione(V.IP, V.Conversazione, socket, errore);
    if (!avviata && socket == INVALID_SOCKET && errore == Errori_Socket::WSAEMFILE &&
        socket_aperti_ + dns_->Socket_Aperti() > 0) {
        // The system has fewer descriptors than counted (others have taken some): the run makes do
        // with what it holds, and the row waits for one of them.
        descrittori_ = socket_aperti_ + dns_->Socket_Aperti();
        attesa_descrittori_.insert(Riga);
        V.In_Attesa_Descrittore = true;
        return Esiti::In_Attesa;
    }
    stato.Riconnetti = 0;
    if (!avviata && proxy_.Attivo && socket != INVALID_SOCKET)
        return Proxy_Fallito_Per_Riga(Riga, V, Motivo_Connessione_Proxy(proxy_, errore), -1);
    if (!avviata) {
        // A failed socket call has closed the socket already. The exchanger cannot be reached
        // (its network is unreachable): another exchanger of the domain may be.
        if (socket != INVALID_SOCKET) Diagnosi_Connessione(V.Dominio, false);
        stato.Socket = 0;
        return Prossimo_Scambiatore(Riga, V, Esiti::Errore_Socket,
                                    errore != 0 ? SockErrorText(errore)
                                                : "the connection could not be started");
    }
    ++socket_aperti_;
    ++server.Connessioni;
    stato.Socket = socket;
    stato.Fase = Fasi::Saluto;
    V.Attende = Attesa_Riga::Conversazione;
    // Only what the server writes is waited for: a connection that fails reports its error as
    // readable, one that is made has nothing to say until the greeting.
    V.Serie_Connessione = ++serie_;
    const int fd = SockDescrittore(socket);
    righe_per_socket_[fd] = Riga;
    attesa_.Osserva_Connessione(
        fd, Chiave_Evento(Chiavi_Connessione, V.Serie_Connessione, static_cast<std::uint32_t>(fd)));
    Arma_Silenzio(Riga, V);
    if (!V.Timeout_Finale_Armato) {
        V.Timeout_Finale_Armato = true;
        V.Serie_Timeout_Finale = ++serie_;
        attesa_.Programma(
            timeGetTime() + timeout_finale_,
            Chiave_Evento(Chiavi_Timeout_Finale, V.Serie_Timeout_Finale, static_cast<std::uint32_t>(Riga)));
    }
    return Esiti::In_Attesa;
}

std::uint8_t Giro_Verifica::Conversa(std::int32_t Riga, Riga_In_Volo& V, std::uint8_t Esito) {
    Stato_Indirizzo& stato = Array_Stato.at(static_cast<std::size_t>(Riga));
    const std::int16_t fase = stato.Fase;
    Evento_Conversazione evento =
        V.Evento == Evento_Riga::Silenzio ? Evento_Conversazione::Silenzio : Evento_Conversazione::Dati;
    {
        const int fd = SockDescrittore(stato.Socket);
        std::string motivo;
        int codice = -1;
        switch (Prepara_Conversazione(
            stato.Socket, V.Conversazione, evento,
            Chiave_Evento(Chiavi_Connessione, V.Serie_Connessione, static_cast<std::uint32_t>(fd)), V.Dominio,
            motivo, codice)) {
        case Preparazione::Attendi:
            return Esiti::In_Attesa;
        case Preparazione::Proxy_Fallito:
            return Proxy_Fallito_Per_Riga(Riga, V, motivo, codice);
        case Preparazione::Pronta:
            break;
        }
    }
    // A direct connection still not made after a few visit periods: the exchanger cannot be
    // reached, the next one is tried.
    if (evento == Evento_Conversazione::Silenzio && !V.Conversazione.Connessa && !V.Conversazione.Ricevuto &&
        !proxy_.Attivo && stato.Tentativi + 1 >= Silenzi_Per_Connessione &&
        SockStatoConnessione(stato.Socket) == Stato_Connessione::In_Corso)
        evento = Evento_Conversazione::Connessione_Scaduta;
    const Seguito_Connessione seguito = Avanza_Verifica_Email(
        stato, GlobalSetting.General_MAIL_FROM, V.Indirizzo, stato.ProgBar, V.Conversazione, evento, Esito);
    if (V.Conversazione.Prova) stato.Prova = V.Conversazione.Prova;
    if (V.Conversazione.Fallimento != 0) {
        V.Fallimento = V.Conversazione.Fallimento;
        V.Server_Fallito = V.Server_MX;
        V.Conversazione.Fallimento = 0;
    }
    const bool muta = seguito == Seguito_Connessione::Aperta && evento == Evento_Conversazione::Silenzio;
    if (muta != V.Muta) {
        V.Muta = muta;
        mute_ += muta ? 1 : -1;
    }
    if (seguito == Seguito_Connessione::Aperta) {
        const int fd = SockDescrittore(stato.Socket);
        // A server that has closed its side has nothing more to say: only its silence is counted.
        if (V.Conversazione.Fine_Dati) attesa_.Smetti(fd);
        // The next period starts with each step (the command just sent) and with each one that passed.
        if (stato.Fase != fase || evento == Evento_Conversazione::Silenzio) Arma_Silenzio(Riga, V);
        return Esiti::In_Attesa;
    }
    Rilascia_Connessione(Riga, V, seguito);
    if (Esito != Esiti::In_Attesa) return Esito;
    // On to the next exchanger: looked up again, over a new connection.
    V.Attende = Attesa_Riga::Avvio;
    return Cerca_Server_MX(Riga, V, Esito);
}

void Giro_Verifica::Arma_Silenzio(std::int32_t Riga, Riga_In_Volo& V) {
    V.Serie_Silenzio = ++serie_;
    attesa_.Programma(timeGetTime() + periodo_visita_,
                      Chiave_Evento(Chiavi_Silenzio, V.Serie_Silenzio, static_cast<std::uint32_t>(Riga)));
}

// Takes the row out of the waits for a free connection.
void Giro_Verifica::Lascia_Posto(std::int32_t Riga, Riga_In_Volo& V) {
    if (V.In_Attesa_Server) {
        server_[V.IP].In_Attesa.erase(Riga);
        V.In_Attesa_Server = false;
        --in_attesa_server_;
    }
    if (V.In_Attesa_Descrittore) {
        attesa_descrittori_.erase(Riga);
        V.In_Attesa_Descrittore = false;
    }
}

void Giro_Verifica::Chiudi_Connessione_Server(std::int32_t Socket, std::uint32_t IP) {
    // Closing the descriptor takes it out of the wait as well.
    std::int32_t errore = 0;
    SockClose(Socket, errore);
    --socket_aperti_;
    --server_[IP].Connessioni;
    server_liberati_.insert(IP);
}

void Giro_Verifica::Rilascia_Connessione(std::int32_t Riga, Riga_In_Volo& V, Seguito_Connessione Seguito) {
    Stato_Indirizzo& stato = Array_Stato.at(static_cast<std::size_t>(Riga));
    if (stato.Socket > 0) {
        righe_per_socket_.erase(SockDescrittore(stato.Socket));
        Congeda(stato.Socket, V.IP, V.Serie_Connessione, Seguito, V.Conversazione.Fine_Dati);
    }
    stato.Socket = 0;
    V.Serie_Connessione = V.Serie_Silenzio = 0;
    V.Attende = Attesa_Riga::Avvio;
}

void Giro_Verifica::Congeda(std::int32_t Socket, std::uint32_t IP, std::uint32_t Serie,
                            Seguito_Connessione Seguito, bool Fine_Dati) {
    if (Seguito == Seguito_Connessione::Chiudi_Dopo_QUIT && !Fine_Dati) {
        // Closed once the server has answered QUIT (or has had its time to): an orderly end at
        // both sides, not a reset. The socket stays watched as it was.
        const int fd = SockDescrittore(Socket);
        chiusure_[fd] = Chiusura{Socket, IP, Serie, {}};
        attesa_.Programma(timeGetTime() + attesa_chiusura_,
                          Chiave_Evento(Chiavi_Chiusura, Serie, static_cast<std::uint32_t>(fd)));
    } else {
        Chiudi_Connessione_Server(Socket, IP);
    }
}

bool Giro_Verifica::Apri_Connessione(std::uint32_t IP, Conversazione_In_Corso& C, std::int32_t& Socket,
                                     std::int32_t& Errore) {
    C = Conversazione_In_Corso{};
    Socket = SockCreateTcp(Errore);
    if (Socket == INVALID_SOCKET) return false;
    if (!proxy_.Attivo) return SockAvviaConnessione(Socket, IP, 25, Errore);
    // Through the proxy: the connection is the proxy's, the exchanger is asked for by address.
    C.Proxy = std::make_unique<Negoziazione_SOCKS5>(IP, 25, proxy_.Utente, proxy_.Password);
    return SockAvviaConnessione(Socket, proxy_.Indirizzo, proxy_.Porta, Errore);
}

namespace {

// Sends the proxy's bytes whole; a fresh connection takes these few bytes at once.
bool Invia_Al_Proxy(std::int32_t Socket, const std::string& Dati, std::string& Motivo) {
    if (Dati.empty()) return true;
    std::int32_t errore = 0;
    const std::int32_t n =
        SockInvia(Socket, std::span(reinterpret_cast<const std::uint8_t*>(Dati.data()), Dati.size()), errore);
    if (n == static_cast<std::int32_t>(Dati.size())) return true;
    Motivo = "the request could not be sent to the proxy" +
             (n == SOCKET_ERROR ? ": " + SockErrorText(errore) : std::string());
    return false;
}

} // namespace

Giro_Verifica::Preparazione
Giro_Verifica::Prepara_Conversazione(std::int32_t Socket, Conversazione_In_Corso& C,
                                     Evento_Conversazione Evento, std::uint64_t Chiave,
                                     const std::string& Dominio, std::string& Motivo, int& Codice) {
    if (!C.Connessa) {
        const Stato_Connessione connessione = SockStatoConnessione(Socket);
        if (connessione == Stato_Connessione::Stabilita) {
            C.Connessa = true;
            Diagnosi_Connessione(Dominio, true);
            // Made: from now on only what the other side writes is waited for.
            attesa_.Osserva(SockDescrittore(Socket), Chiave);
            if (C.Proxy && !Invia_Al_Proxy(Socket, C.Proxy->Da_Inviare(), Motivo))
                return Preparazione::Proxy_Fallito;
            if (C.Proxy) return Preparazione::Attendi;
        } else {
            // Failed, or not made within a visit period: a server that cannot be reached at all.
            Diagnosi_Connessione(Dominio, false);
            if (connessione == Stato_Connessione::In_Corso && Evento == Evento_Conversazione::Dati)
                return Preparazione::Attendi;
            if (C.Proxy && connessione == Stato_Connessione::Fallita) {
                std::string pezzo;
                std::int32_t errore = 0, porta = 0;
                std::uint32_t indirizzo = 0;
                SockRicevi(Socket, 1, pezzo, errore, porta, indirizzo);
                Motivo = Motivo_Connessione_Proxy(proxy_, errore);
                return Preparazione::Proxy_Fallito;
            }
            // A direct connection's failure is read (and judged) by the conversation, as a silence
            // is counted by it.
            return Preparazione::Pronta;
        }
    }
    if (!C.Proxy) return Preparazione::Pronta;
    // The proxy's replies are read no further than they go, so the mail server's greeting stays
    // for the conversation; a proxy's silence is counted as a server's.
    if (Evento == Evento_Conversazione::Silenzio) return Preparazione::Pronta;
    Negoziazione_SOCKS5& n = *C.Proxy;
    while (n.Stato() == Stato_Negoziazione::In_Corso) {
        std::string pezzo;
        std::int32_t errore = 0, porta = 0;
        std::uint32_t indirizzo = 0;
        const std::int32_t letti =
            SockRicevi(Socket, static_cast<std::int32_t>(std::max<std::size_t>(1, n.Byte_Attesi())), pezzo,
                       errore, porta, indirizzo);
        if (letti > 0) {
            n.Ricevuti(pezzo);
            if (n.Stato() == Stato_Negoziazione::In_Corso && !Invia_Al_Proxy(Socket, n.Da_Inviare(), Motivo))
                return Preparazione::Proxy_Fallito;
        } else if (letti == 0) {
            n.Chiuso();
        } else if (errore == Errori_Socket::WSAEWOULDBLOCK) {
            return Preparazione::Attendi;
        } else {
            Motivo = "the connection to the proxy " + proxy_.Nome + " failed: " + SockErrorText(errore);
            return Preparazione::Proxy_Fallito;
        }
    }
    if (n.Stato() == Stato_Negoziazione::Fallita) {
        Motivo = n.Errore();
        Codice = n.Codice_Connect();
        return Preparazione::Proxy_Fallito;
    }
    // Connected through the proxy: the conversation reads the greeting when it comes.
    C.Proxy.reset();
    return Preparazione::Pronta;
}

std::uint8_t Giro_Verifica::Proxy_Fallito_Per_Riga(std::int32_t Riga, Riga_In_Volo& V,
                                                   const std::string& Motivo, int Codice) {
    const std::string testo = Traduci(Testi::Messaggio_Proxy_Fallito) + " " + Motivo;
    ScriviLog(testo + " (" + V.Indirizzo + ")", Tipo_Log::Semplice);
    if (V.Attende == Attesa_Riga::Conversazione) Rilascia_Connessione(Riga, V, Seguito_Connessione::Chiudi);
    // The mail server out of the proxy's reach (refused, its network or host unreachable) is
    // taken as a direct connection to it would be: on to the next exchanger.
    if (Risposta_Del_Server_SOCKS(Codice)) return Prossimo_Scambiatore(Riga, V, Esiti::Errore_Socket, Motivo);
    Array_Stato.at(static_cast<std::size_t>(Riga)).Fase = Fasi::Finita;
    // Any other failure is the proxy's own: it says nothing of the address, which stays not
    // verified (never invalid, which could delete its row from a copy). Told once, and given as
    // the row's explanation.
    if (!proxy_segnalato_) {
        proxy_segnalato_ = true;
        Interfaccia().MostraMessaggioTray(testo, Traduci(Testi::Fumetto_Proxy_Titolo), 30);
    }
    motivi_proxy_[Riga] = Motivo;
    return Esiti::Invio_Fallito;
}

void Giro_Verifica::Proxy_Muto_Per_Riga(std::int32_t Riga, const Riga_In_Volo& V) {
    const std::string motivo =
        "the proxy " + proxy_.Nome +
        (V.Conversazione.Connessa ? " did not complete its negotiation" : " did not accept the connection") +
        " before the final time-out; the mail server was not reached";
    const std::string testo = Traduci(Testi::Messaggio_Proxy_Fallito) + " " + motivo;
    ScriviLog(testo + " (" + V.Indirizzo + ")", Tipo_Log::Semplice);
    if (!proxy_segnalato_) {
        proxy_segnalato_ = true;
        Interfaccia().MostraMessaggioTray(testo, Traduci(Testi::Fumetto_Proxy_Titolo), 30);
    }
    motivi_proxy_[Riga] = motivo;
}

void Giro_Verifica::Rilascia_Tutto(std::int32_t Riga, Riga_In_Volo& V) {
    if (V.Muta) {
        V.Muta = false;
        --mute_;
    }
    if (V.Attende == Attesa_Riga::Conversazione) Rilascia_Connessione(Riga, V, Seguito_Connessione::Chiudi);
    Lascia_Posto(Riga, V);
    dns_->Lascia(Riga);
    V.Attende = Attesa_Riga::Avvio;
    V.Serie_Timeout_Finale = 0;
}

void Giro_Verifica::Evento_Chiusura(int Fd, std::uint32_t Serie, bool Scaduta) {
    const auto it = chiusure_.find(Fd);
    if (it == chiusure_.end() || (it->second.Serie & 0xFFFFFFu) != Serie) return;
    Chiusura& c = it->second;
    bool fine = Scaduta;
    while (!fine) {
        std::string pezzo;
        std::int32_t errore = 0, porta = 0;
        std::uint32_t indirizzo = 0;
        const std::int32_t n = SockRicevi(c.Socket, 2048, pezzo, errore, porta, indirizzo);
        if (n > 0) {
            c.Letti += pezzo;
            // The reply to QUIT: the connection is done with.
            if (Risposta_Completa(c.Letti, false) || c.Letti.size() > 65536) fine = true;
            continue;
        }
        // The server's close, or a failure, or a reply whose last line waits for nothing more. The
        // bytes are all read first, since closing with unread bytes would reset the connection.
        fine = n == 0 || errore != Errori_Socket::WSAEWOULDBLOCK || Risposta_Completa(c.Letti, true);
        break;
    }
    if (!fine) return;
    Chiudi_Connessione_Server(c.Socket, c.IP);
    chiusure_.erase(it);
}

// Outgoing port 25 blocked by the network shows as every exchanger being out of reach while DNS
// answers: when the first connections to the exchangers of several domains all fail or time out,
// before any is made, the user is told once. A run where a few servers are merely down has made
// other connections by then and says nothing.
void Giro_Verifica::Diagnosi_Connessione(const std::string& Dominio, bool Riuscita) {
    // Through a proxy the connections are the proxy's: its failures are told as such.
    if (diagnosi_conclusa_ || proxy_.Attivo || Dominio.empty()) return;
    if (Riuscita) {
        diagnosi_conclusa_ = true;
        return;
    }
    if (!domini_irraggiungibili_.insert(Dominio).second ||
        domini_irraggiungibili_.size() < Domini_Per_Diagnosi_Porta_25)
        return;
    diagnosi_conclusa_ = true;
    domini_irraggiungibili_.clear();
    const std::string testo = Traduci(Testi::Fumetto_Porta_25_Bloccata);
    ScriviLog(testo + "\r\n", Tipo_Log::Intestazione);
    Interfaccia().MostraMessaggioTray(testo, Traduci(Testi::Fumetto_Porta_25_Titolo), 30);
}

// ---- The accept-all check -------------------------------------------------------------------------
//
// A server that answers 250 to every RCPT TO says nothing about the mailbox. After the first valid
// row of a domain, the exchanger that accepted it is asked once for a mailbox that cannot exist;
// when that is accepted too, every valid row of the domain in the run says the domain accepts any
// address. A probe that fails (no connection, silence, an error, a temporary refusal) says
// nothing, and the domain is not probed again in the run.

// The rows a suspended run (or a loaded state file) left valid: a domain already known to accept
// any address is not probed again, and the valid rows of the others are marked with the verdict
// of their domain's probe in this run.
void Giro_Verifica::Semina_Domini() {
    if (!controllo_accetta_tutto_) return;
    for (std::int32_t r = 1; r <= Num_Email_Avviate; ++r) {
        const Stato_Indirizzo& s = Array_Stato[static_cast<std::size_t>(r)];
        if (s.Fase != Fasi::Finita || s.Esito != Esiti::Valido) continue;
        Dominio_Sondato& d =
            domini_[Minuscole(Dominio_Di(std::string(Senza_Blank_Finali(ListView1.Testo(r)))))];
        if (s.Accetta_Tutto)
            d.Verdetto = Verdetto_Dominio::Accetta_Tutto;
        else
            d.Valide.push_back(r);
    }
    for (auto& [chiave, d] : domini_) {
        if (d.Verdetto != Verdetto_Dominio::Accetta_Tutto) continue;
        for (const std::int32_t r : d.Valide)
            Segna_Accetta_Tutto(r);
        d.Valide = {};
    }
}

void Giro_Verifica::Dopo_Valida(std::int32_t Riga, const std::string& Dominio, std::uint32_t IP) {
    if (!controllo_accetta_tutto_) return;
    const std::string chiave = Minuscole(Dominio);
    Dominio_Sondato& d = domini_[chiave];
    switch (d.Verdetto) {
    case Verdetto_Dominio::Accetta_Tutto:
        Segna_Accetta_Tutto(Riga);
        return;
    case Verdetto_Dominio::Normale:
        return;
    case Verdetto_Dominio::In_Sonda:
        d.Valide.push_back(Riga);
        return;
    case Verdetto_Dominio::Da_Sondare:
        break;
    }
    // Made first: a probe that cannot be made leaves the domain as it was.
    std::string indirizzo = Parte_Locale_Casuale() + "@" + Dominio;
    d.Valide.push_back(Riga);
    d.Verdetto = Verdetto_Dominio::In_Sonda;
    const std::uint32_t n = ++ultima_sonda_;
    Sonda& s = sonde_[n];
    s.Chiave_Dominio = chiave;
    s.Indirizzo = std::move(indirizzo);
    s.IP = IP;
    s.Stato.Fase = Fasi::MX_Noto;
    s.Stato.Esito = Esiti::In_Attesa;
    Apri_Sonda(n);
}

// Opens the probe's connection when its exchanger has room and a descriptor is free; else it
// waits for them, ahead of the rows.
void Giro_Verifica::Apri_Sonda(std::uint32_t N) {
    const auto it = sonde_.find(N);
    if (it == sonde_.end()) return;
    Sonda& s = it->second;
    s.In_Attesa_Posto = false;
    Server_Posta& server = server_[s.IP];
    if (server.Connessioni >= per_server_) {
        server.Sonde_In_Attesa.insert(N);
        s.In_Attesa_Posto = true;
        return;
    }
    if (!Puo_Aprire()) {
        sonde_attesa_descrittori_.insert(N);
        s.In_Attesa_Posto = true;
        return;
    }
    std::int32_t errore = 0, socket = INVALID_SOCKET;
    if (!Apri_Connessione(s.IP, s.Conversazione, socket, errore)) {
        if (socket == INVALID_SOCKET && errore == Errori_Socket::WSAEMFILE &&
            socket_aperti_ + dns_->Socket_Aperti() > 0) {
            descrittori_ = socket_aperti_ + dns_->Socket_Aperti();
            sonde_attesa_descrittori_.insert(N);
            s.In_Attesa_Posto = true;
            return;
        }
        Concludi_Sonda(N, false);
        return;
    }
    ++socket_aperti_;
    ++server.Connessioni;
    s.Stato.Socket = socket;
    s.Stato.Fase = Fasi::Saluto;
    s.Serie_Connessione = ++serie_;
    const int fd = SockDescrittore(socket);
    sonde_per_socket_[fd] = N;
    attesa_.Osserva_Connessione(
        fd, Chiave_Evento(Chiavi_Connessione, s.Serie_Connessione, static_cast<std::uint32_t>(fd)));
    Arma_Silenzio_Sonda(N, s);
    if (!s.Scadenza_Armata) {
        s.Scadenza_Armata = true;
        s.Serie_Scadenza = ++serie_;
        attesa_.Programma(timeGetTime() + timeout_finale_,
                          Chiave_Evento(Chiavi_Sonda_Scadenza, s.Serie_Scadenza, N));
    }
}

void Giro_Verifica::Arma_Silenzio_Sonda(std::uint32_t N, Sonda& S) {
    S.Serie_Silenzio = ++serie_;
    attesa_.Programma(timeGetTime() + periodo_visita_,
                      Chiave_Evento(Chiavi_Sonda_Silenzio, S.Serie_Silenzio, N));
}

// One step of the probe's conversation, the same as a row's: its commands and replies are logged
// with the made-up address.
void Giro_Verifica::Visita_Sonda(std::uint32_t N, Evento_Conversazione Evento) {
    const auto it = sonde_.find(N);
    if (it == sonde_.end()) return;
    Sonda& s = it->second;
    const std::int16_t fase = s.Stato.Fase;
    std::uint8_t esito = Esiti::In_Attesa;
    Seguito_Connessione seguito = Seguito_Connessione::Chiudi;
    std::string motivo;
    int codice = -1;
    const int fd = SockDescrittore(s.Stato.Socket);
    switch (Prepara_Conversazione(
        s.Stato.Socket, s.Conversazione, Evento,
        Chiave_Evento(Chiavi_Connessione, s.Serie_Connessione, static_cast<std::uint32_t>(fd)), std::string(),
        motivo, codice)) {
    case Preparazione::Attendi:
        return;
    case Preparazione::Proxy_Fallito: // says nothing of the domain
        sonde_per_socket_.erase(fd);
        Congeda(s.Stato.Socket, s.IP, s.Serie_Connessione, seguito, true);
        s.Stato.Socket = 0;
        Concludi_Sonda(N, false);
        return;
    case Preparazione::Pronta:
        break;
    }
    seguito = Avanza_Verifica_Email(s.Stato, GlobalSetting.General_MAIL_FROM, s.Indirizzo, nullptr,
                                    s.Conversazione, Evento, esito);
    if (seguito == Seguito_Connessione::Aperta) {
        if (s.Conversazione.Fine_Dati) attesa_.Smetti(SockDescrittore(s.Stato.Socket));
        if (s.Stato.Fase != fase || Evento == Evento_Conversazione::Silenzio) Arma_Silenzio_Sonda(N, s);
        return;
    }
    const bool accettata = esito == Esiti::Valido && s.Stato.Fase == Fasi::Finita;
    sonde_per_socket_.erase(SockDescrittore(s.Stato.Socket));
    Congeda(s.Stato.Socket, s.IP, s.Serie_Connessione, seguito, s.Conversazione.Fine_Dati);
    s.Stato.Socket = 0;
    Concludi_Sonda(N, accettata);
}

// Lets the probe's connection or its place in a wait go, without a word to the server.
void Giro_Verifica::Chiudi_Sonda(std::uint32_t N, Sonda& S) {
    if (S.Stato.Socket > 0) {
        sonde_per_socket_.erase(SockDescrittore(S.Stato.Socket));
        Chiudi_Connessione_Server(S.Stato.Socket, S.IP);
        S.Stato.Socket = 0;
    }
    if (S.In_Attesa_Posto) {
        server_[S.IP].Sonde_In_Attesa.erase(N);
        sonde_attesa_descrittori_.erase(N);
        S.In_Attesa_Posto = false;
    }
}

void Giro_Verifica::Concludi_Sonda(std::uint32_t N, bool Accetta_Tutto) {
    const auto it = sonde_.find(N);
    if (it == sonde_.end()) return;
    Dominio_Sondato& d = domini_[it->second.Chiave_Dominio];
    d.Verdetto = Accetta_Tutto ? Verdetto_Dominio::Accetta_Tutto : Verdetto_Dominio::Normale;
    if (Accetta_Tutto)
        for (const std::int32_t r : d.Valide)
            Segna_Accetta_Tutto(r);
    d.Valide = {};
    sonde_.erase(it);
}

// ---- The loop -------------------------------------------------------------------------------------

void Giro_Verifica::Visita_Riga(std::int32_t Riga, Evento_Riga Evento, Ricerca_Conclusa Ricerca) {
    Riga_In_Volo* v = Trova(Riga);
    if (!v) return;
    v->Evento = Evento;
    v->Ricerca = std::move(Ricerca);
    std::uint8_t esito = 0;
    Verifica_Email_ListView(Riga, 1, esito);
    coda_.Aggiorna(Riga);
}

void Giro_Verifica::Smista(const std::vector<std::uint64_t>& Pronti,
                           const std::vector<std::uint64_t>& Scaduti) {
    for (const std::uint64_t k : Pronti) {
        const std::uint8_t proprietario = Proprietario_Chiave(k);
        if (proprietario == Chiavi_Ricerche_DNS) {
            dns_->Evento(k, false);
        } else if (proprietario == Chiavi_Connessione) {
            const auto fd = static_cast<int>(Numero_Chiave(k));
            const auto it = righe_per_socket_.find(fd);
            if (it == righe_per_socket_.end()) {
                const auto sonda = sonde_per_socket_.find(fd);
                if (sonda == sonde_per_socket_.end()) {
                    Evento_Chiusura(fd, Serie_Chiave(k), false);
                } else if (const auto s = sonde_.find(sonda->second);
                           s != sonde_.end() &&
                           (s->second.Serie_Connessione & 0xFFFFFFu) == Serie_Chiave(k)) {
                    Visita_Sonda(sonda->second, Evento_Conversazione::Dati);
                }
                continue;
            }
            const std::int32_t riga = it->second;
            Riga_In_Volo* v = Trova(riga);
            if (!v || k != Chiave_Evento(Chiavi_Connessione, v->Serie_Connessione, Numero_Chiave(k)))
                continue;
            visite_.push_back({riga, Evento_Riga::Dati, v->Serie_Connessione, nullptr});
        }
    }
    for (const std::uint64_t k : Scaduti) {
        const std::uint8_t proprietario = Proprietario_Chiave(k);
        const auto numero = Numero_Chiave(k);
        if (proprietario == Chiavi_Ricerche_DNS) {
            dns_->Evento(k, true);
        } else if (proprietario == Chiavi_Chiusura) {
            Evento_Chiusura(static_cast<int>(numero), Serie_Chiave(k), true);
        } else if (proprietario == Chiavi_Sonda_Silenzio || proprietario == Chiavi_Sonda_Scadenza) {
            const auto it = sonde_.find(numero);
            if (it == sonde_.end()) continue;
            Sonda& s = it->second;
            if (proprietario == Chiavi_Sonda_Silenzio) {
                if (k == Chiave_Evento(proprietario, s.Serie_Silenzio, numero))
                    Visita_Sonda(numero, Evento_Conversazione::Silenzio);
            } else if (k == Chiave_Evento(proprietario, s.Serie_Scadenza, numero)) {
                // As long as a row is given: a probe that has not concluded by then says nothing.
                Chiudi_Sonda(numero, s);
                Concludi_Sonda(numero, false);
            }
        } else if (proprietario == Chiavi_Silenzio || proprietario == Chiavi_Timeout_Finale) {
            const auto riga = static_cast<std::int32_t>(numero);
            Riga_In_Volo* v = Trova(riga);
            if (!v) continue;
            const bool silenzio = proprietario == Chiavi_Silenzio;
            const std::uint32_t serie = silenzio ? v->Serie_Silenzio : v->Serie_Timeout_Finale;
            if (k != Chiave_Evento(proprietario, serie, numero)) continue;
            visite_.push_back(
                {riga, silenzio ? Evento_Riga::Silenzio : Evento_Riga::Timeout_Finale, serie, nullptr});
        }
    }
}

void Giro_Verifica::Pompa_Se_E_Ora() {
    const std::uint32_t ora = timeGetTime();
    if (Ms_Trascorsi(ultima_pompa_, ora) < Intervallo_Pompa_Ms) return;
    ultima_pompa_ = ora;
    DoEvents();
}

// Visits the rows that have something to go on with, in queue order, until none has.
void Giro_Verifica::Esegui_Visite() {
    for (;;) {
        if (prossima_visita_ >= in_visita_.size()) {
            for (auto& [riga, ricerca] : dns_->Prendi_Concluse())
                visite_.push_back({riga, Evento_Riga::Ricerca, 0, std::move(ricerca)});
            Assegna_Posti();
            if (visite_.empty()) return;
            // The round's visits are taken in queue order. They stay members while they are made,
            // so that a fault in one of them (reported by the loop) loses none of the others.
            in_visita_.clear();
            in_visita_.swap(visite_);
            prossima_visita_ = 0;
            std::stable_sort(in_visita_.begin(), in_visita_.end(),
                             [](const Visita& a, const Visita& b) { return a.Riga < b.Riga; });
        }
        while (prossima_visita_ < in_visita_.size()) {
            if (Stop_Verifica) return;
            Visita vis = std::move(in_visita_[prossima_visita_++]);
            Riga_In_Volo* v = Trova(vis.Riga);
            if (!v) continue;
            // An event that a visit before it has made stale (the reply came, the period was set
            // again) is dropped.
            if ((vis.Evento == Evento_Riga::Dati && vis.Serie != v->Serie_Connessione) ||
                (vis.Evento == Evento_Riga::Silenzio && vis.Serie != v->Serie_Silenzio) ||
                (vis.Evento == Evento_Riga::Timeout_Finale && vis.Serie != v->Serie_Timeout_Finale))
                continue;
            Visita_Riga(vis.Riga, vis.Evento, std::move(vis.Ricerca));
            FrmStart.LblEmailcoda2 = std::to_string(coda_.Conta());
            Notifica_Finestra();
            Pompa_Se_E_Ora();
        }
    }
}

// Gives the connections that came free to the rows waiting for them, in queue order: first to the
// rows of the exchangers that have room again, then to the rows that waited for a descriptor.
void Giro_Verifica::Assegna_Posti() {
    while (!server_liberati_.empty()) {
        const std::uint32_t ip = *server_liberati_.begin();
        server_liberati_.erase(server_liberati_.begin());
        Server_Posta& server = server_[ip];
        while (!server.Sonde_In_Attesa.empty() && server.Connessioni < per_server_ && Puo_Aprire()) {
            const std::uint32_t n = *server.Sonde_In_Attesa.begin();
            server.Sonde_In_Attesa.erase(server.Sonde_In_Attesa.begin());
            Apri_Sonda(n);
        }
        while (!server.In_Attesa.empty() && server.Connessioni < per_server_ && Puo_Aprire()) {
            const std::int32_t riga = *server.In_Attesa.begin();
            Riga_In_Volo* v = Trova(riga);
            if (!v) {
                server.In_Attesa.erase(server.In_Attesa.begin());
                continue;
            }
            Lascia_Posto(riga, *v);
            Visita_Riga(riga, Evento_Riga::Posto);
        }
    }
    while (!sonde_attesa_descrittori_.empty() && Puo_Aprire()) {
        const std::uint32_t n = *sonde_attesa_descrittori_.begin();
        sonde_attesa_descrittori_.erase(sonde_attesa_descrittori_.begin());
        Apri_Sonda(n);
    }
    while (!attesa_descrittori_.empty() && Puo_Aprire()) {
        const std::int32_t riga = *attesa_descrittori_.begin();
        Riga_In_Volo* v = Trova(riga);
        if (!v) {
            attesa_descrittori_.erase(attesa_descrittori_.begin());
            continue;
        }
        Lascia_Posto(riga, *v);
        Visita_Riga(riga, Evento_Riga::Posto);
    }
    dns_->Riprova();
}

void Giro_Verifica::Aggiorna_Avanzamento(bool Subito) {
    const std::uint32_t ora = timeGetTime();
    if (!Subito && Ms_Trascorsi(ultimo_avanzamento_, ora) < Intervallo_Avanzamento_Ms) return;
    ultimo_avanzamento_ = ora;
    auto& a = FrmStart.Avanzamento;
    a.Fatte = FrmStart.Barra_Totale_Valore;
    a.In_Corso = std::max<std::int32_t>(
        0, static_cast<std::int32_t>(righe_.size() - attesa_descrittori_.size()) - in_attesa_server_);
    a.In_Attesa = std::max(0, Num_Email_Totali - a.Fatte - a.In_Corso);
    // The rate over the last few seconds, so that it says how the run goes now.
    campioni_.emplace_back(ora, a.Fatte);
    while (campioni_.size() > 1 && Ms_Trascorsi(campioni_.front().first, ora) > Finestra_Velocita_Ms)
        campioni_.pop_front();
    const std::uint32_t durata = Ms_Trascorsi(campioni_.front().first, ora);
    a.Al_Secondo = durata > 0 ? (a.Fatte - campioni_.front().second) * 1000.0 / durata : 0.0;
    char velocita[32];
    std::snprintf(velocita, sizeof velocita, a.Al_Secondo < 10 ? "%.1f" : "%.0f", a.Al_Secondo);
    Imposta_Stato(Traduci(Testi::Barra_Stato_Verificati) + " " + std::to_string(a.Fatte) + "/" +
                  std::to_string(Num_Email_Totali) + "   " + Traduci(Testi::Barra_Stato_In_Corso) + " " +
                  std::to_string(a.In_Corso) + "   " + Traduci(Testi::Barra_Stato_In_Attesa) + " " +
                  std::to_string(a.In_Attesa) + "   " + Traduci(Testi::Barra_Stato_Al_Secondo) + " " +
                  velocita);
}

void Giro_Verifica::Esegui() {
    std::vector<std::uint64_t> pronti;
    std::vector<std::uint64_t> scaduti;
    campioni_.emplace_back(timeGetTime(), FrmStart.Barra_Totale_Valore);
    Aggiorna_Avanzamento(true);
    // The steps as an error report names them: 4 a turn of the run (rows taken, the wait, the
    // visits), 5 what the window is told after it.
    int passo = 4;
    for (;;) {
        try {
            passo = 4;
            // Rows are taken while the run may hold more; the window gets its turn after each.
            while (!Stop_Verifica && Puo_Prendere()) {
                Prendi_Prossima();
                Esegui_Visite();
                FrmStart.LblEmailcoda2 = std::to_string(coda_.Conta());
                Notifica_Finestra();
                ultima_pompa_ = timeGetTime();
                DoEvents();
            }
            if (Stop_Verifica) break;
            Controlla_Fine_Intake();
            const bool restano =
                prossima_ripresa_ < da_riprendere_.size() || Num_Email_Avviate < Num_Email_Totali;
            // A probe under way still has rows to mark: the run waits for its conversation.
            if (!restano && righe_.empty() && sonde_.empty()) break;

            const bool da_fare =
                dns_->Ci_Sono_Concluse() || !visite_.empty() || prossima_visita_ < in_visita_.size();
            attesa_.Attendi(da_fare ? 0 : Intervallo_Pompa_Ms, pronti, scaduti);
            ultima_pompa_ = timeGetTime();
            DoEvents();
            if (Stop_Verifica) break;
            Smista(pronti, scaduti);
            Esegui_Visite();
            if (Stop_Verifica) break;

            passo = 5;
            FrmStart.LblEmailcoda2 = std::to_string(coda_.Conta());
            Aggiorna_Avanzamento(false);
        } catch (const std::exception& e) {
            // A fault in one turn is reported and the run goes on with the next one, as a row's
            // visit does with its own faults.
            Segnala_Errore_Routine("VerificaCompleta", passo, e);
            if (Stop_Verifica) break;
        }
    }
    FrmStart.LblEmailcoda2 = std::to_string(coda_.Conta());
    Notifica_Finestra();
}

void Giro_Verifica::Chiudi_Tutto() {
    // Rows left unfinished by a stop: their connections are closed without a word, as the design
    // drops them; the next run starts them anew.
    for (auto& [riga, v] : righe_)
        Rilascia_Tutto(riga, v);
    righe_.clear();
    // Probes under way are dropped unheard: nothing is marked from them.
    for (auto& [n, s] : sonde_)
        Chiudi_Sonda(n, s);
    sonde_.clear();
    // Connections that have said QUIT get their time to be answered.
    std::vector<std::uint64_t> pronti;
    std::vector<std::uint64_t> scaduti;
    while (!chiusure_.empty()) {
        attesa_.Attendi(Intervallo_Pompa_Ms, pronti, scaduti);
        for (const std::uint64_t k : pronti)
            if (Proprietario_Chiave(k) == Chiavi_Connessione)
                Evento_Chiusura(static_cast<int>(Numero_Chiave(k)), Serie_Chiave(k), false);
        for (const std::uint64_t k : scaduti)
            if (Proprietario_Chiave(k) == Chiavi_Chiusura)
                Evento_Chiusura(static_cast<int>(Numero_Chiave(k)), Serie_Chiave(k), true);
        DoEvents();
    }
}

} // namespace

void VerificaCompleta() {
    // A second run started from inside the first one's wait would take the first one's rows.
    if (Verifica_In_Corso()) return;
    const Guardia_Verifica_In_Corso guardia;
    int passo = 1;
    bool iniziata = false;
    try {
        if (!Verifica_Possibile()) return;
        passo = 2;
        iniziata = true;
        Inizia_Esecuzione();

        Lista_Verificata().Prepara_Lista_Verificata();
        Array_Stato.reserve(static_cast<std::size_t>(Num_Email_Totali) + 1);
        // The loop reports a fault of one of its turns itself and goes on with the next; what
        // arrives here is a run that could not be set up (no descriptor left for its wait).
        Giro_Verifica giro;
        giro.Esegui();
        giro.Chiudi_Tutto();
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("VerificaCompleta", passo, e);
    }

    // The run ends the same way whatever happened above: unfinished rows back in the queue, the
    // buttons and the verified copy brought to their end-of-run state.
    if (!iniziata) return;
    passo = 6;
    try {
        const bool sospesa = Stop_Verifica != 0;
        Rimetti_In_Coda_Le_Incompiute();
        Concludi_Esecuzione(sospesa);
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("VerificaCompleta", passo, e);
    }
}

} // namespace orvalis
