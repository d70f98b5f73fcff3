// orvalis-cli: the verification engine and the address sources without a window, for scripts,
// servers, tests and benchmarks.
#include "common/Condivisi.h"
#include "common/Interfacce.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "engine/Avvio.h"
#include "engine/Esiti.h"
#include "engine/Interfaccia_Verifica.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/ModuloVerificaCompleta.h"
#include "engine/ModuloVerificaSingola.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"
#include "platform/Orologio.h"
#include "sources/Accesso_Dati.h"
#include "sources/Caricamento.h"
#include "sources/Porte_Interfaccia.h"
#include "sources/Tipi_Sorgente.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace orvalis;

namespace {

const char* const Uso =
    "Usage: orvalis-cli COMMAND [OPTIONS] ARGUMENT\n"
    "\n"
    "Commands:\n"
    "  check  [--settings F] [--dns IP] ADDRESS\n"
    "      Verifies one address and prints: outcome, category, mail exchanger, explanation.\n"
    "  verify [--settings F] [--dns IP] [--table T] [--field F] FILE\n"
    "      Loads FILE as the desktop program would, verifies every address and prints one line per\n"
    "      row: row, address, outcome, category, mail exchanger. Ctrl-C suspends the run and still\n"
    "      prints what was reached.\n"
    "  tables FILE\n"
    "      Lists the tables of FILE: name, type, columns.\n"
    "  load   [--table T] [--field F] FILE\n"
    "      Prints the addresses FILE gives, one per line, as they would enter the list.\n"
    "\n"
    "Options:\n"
    "  --settings F  read the settings from F; its folder holds the language files and the logs\n"
    "                (default: the folder of this program and its GlobalSetting.dat)\n"
    "  --dns IP      use the DNS server IP instead of the detected ones\n"
    "  --table T     the table to load, for sources that have several\n"
    "  --field F     the field that holds the addresses\n"
    "  --help        this text\n"
    "\n"
    "Fields are separated by TAB. Category: 0 valid, 1 not verified, 2 invalid, - not finished.\n"
    "Exit status: 0 done, 1 failure (a message says why), 2 wrong usage.\n";

// Message boxes become lines on standard error; questions are answered Yes.
class Messaggi_Console final : public Interfaccia_Messaggi {
public:
    Risposta_Messaggio Mostra(const std::string& Testo, const std::string&, Icona_Messaggio,
                              Pulsanti_Messaggio Pulsanti) override {
        if (Pulsanti == Pulsanti_Messaggio::Ok || Pulsanti == Pulsanti_Messaggio::OkAnnulla) {
            Termina_Barra();
            std::fprintf(stderr, "%s\n", Testo.c_str());
            return Risposta_Messaggio::Ok;
        }
        return Risposta_Messaggio::Si;
    }
    static void Termina_Barra();
};

volatile std::sig_atomic_t interruzione = 0;
bool barra_visibile = false;
bool verifica_in_corso = false;

void Messaggi_Console::Termina_Barra() {
    if (barra_visibile) {
        std::fputs("\r\033[K", stderr);
        barra_visibile = false;
    }
}

// Ctrl-C is noticed where the engine lets window events run, like a click of "Sospendi".
class Pompa_Console final : public Pompa_Eventi {
public:
    void Esegui() override {
        if (interruzione && verifica_in_corso) {
            interruzione = 0;
            if (!Stop_Verifica) Richiedi_Sospensione();
        }
    }
};

class Interfaccia_Console final : public Interfaccia_Verifica, public Osservatore_Finestra {
public:
    void MostraMessaggioTray(const std::string& Testo, const std::string& Titolo, int) override {
        Messaggi_Console::Termina_Barra();
        std::fprintf(stderr, "%s: %s\n", Titolo.c_str(), Testo.c_str());
    }
    void Finestra_Cambiata() override {
        if (!barra || !verifica_in_corso) return;
        const std::uint32_t ora = timeGetTime();
        if (barra_visibile && Ms_Trascorsi(ultima_, ora) < 100) return;
        ultima_ = ora;
        const int totale = std::max(1, FrmStart.Barra_Totale_Max);
        const int fatti = std::min(totale, FrmStart.Barra_Totale_Valore);
        const int larghezza = 30;
        const int pieni = fatti * larghezza / totale;
        std::fprintf(stderr, "\r\033[K[%s%s] %3d%%  %d/%d  in queue %s", std::string(pieni, '#').c_str(),
                     std::string(larghezza - pieni, ' ').c_str(), fatti * 100 / totale, fatti, totale,
                     FrmStart.LblEmailcoda2.c_str());
        barra_visibile = true;
    }
    bool barra = false;

private:
    std::uint32_t ultima_ = 0;
};

struct Opzioni {
    std::string comando, argomento, impostazioni, dns, tabella, campo;
    bool tabella_data = false, campo_dato = false;
};

int Errore_Uso(const std::string& testo) {
    std::fprintf(stderr, "orvalis-cli: %s\nTry 'orvalis-cli --help'.\n", testo.c_str());
    return 2;
}

std::string Assoluto(const std::string& p) {
    std::error_code ec;
    auto a = std::filesystem::absolute(p, ec);
    return ec ? p : a.lexically_normal().string();
}

bool Avvia(const Opzioni& o) {
    Opzioni_Avvio avvio;
    avvio.Controlla_Installazione = false;
    std::string cartella = Cartella_Eseguibile();
    if (!o.impostazioni.empty()) {
        avvio.File_Impostazioni = Assoluto(o.impostazioni);
        cartella = std::filesystem::path(avvio.File_Impostazioni).parent_path().string();
    }
    if (!Avvia_Orvalis(cartella, avvio)) return false;
    if (!o.dns.empty()) {
        GlobalSetting.General_DNS_Mode = 1;
        GlobalSetting.General_DNS1 = o.dns;
    }
    return true;
}

std::string Categoria(int esito, bool finita) {
    if (!finita) return "-";
    return std::to_string(Classifica_Esito(esito));
}

int Comando_Check(const Opzioni& o) {
    if (!Avvia(o)) return 1;
    const Risultato_Verifica_Singola r = Verifica_Singola(o.argomento);
    if (!r.Eseguita) return 1;
    const std::string testo = r.Spiegazione.empty() ? r.Stato : r.Spiegazione;
    std::printf("%d\t%s\t%s\t%s\n", r.Esito, Categoria(r.Esito, r.Esito != Esiti::In_Attesa).c_str(),
                r.ServerMX.c_str(), testo.c_str());
    return 0;
}

bool Carica(const Opzioni& o, std::string& errore) {
    Scelta_Da_Opzioni scelta(o.tabella, o.campo);
    bool caricata = false;
    {
        // The chooser answers from --table and --field for this load only.
        Porte_Interfaccia porte;
        porte.FrmTabelle = &scelta;
        const Guardia_Porte_Interfaccia guardia(porte);
        caricata = Apri_File(Assoluto(o.argomento));
    }
    if (!caricata)
        errore = scelta.Messaggio.empty() ? "nothing was loaded from " + o.argomento : scelta.Messaggio;
    return caricata;
}

int Comando_Verify(const Opzioni& o, Interfaccia_Console& console) {
    if (!std::filesystem::exists(o.argomento)) {
        std::fprintf(stderr, "orvalis-cli: %s: no such file\n", o.argomento.c_str());
        return 1;
    }
    if (!Avvia(o)) return 1;
    std::string errore;
    if (!Carica(o, errore)) {
        Messaggi_Console::Termina_Barra();
        std::fprintf(stderr, "orvalis-cli: %s\n", errore.c_str());
        return 1;
    }
    verifica_in_corso = true;
    VerificaCompleta();
    verifica_in_corso = false;
    console.Finestra_Cambiata();
    Messaggi_Console::Termina_Barra();
    if (Num_Email_Avviate == 0 && ListView1.Conta() > 0) return 1; // refused to start; the message said why

    for (std::int32_t r = 1; r <= ListView1.Conta(); ++r) {
        const bool avviata = r <= Num_Email_Avviate;
        const Stato_Indirizzo s = avviata ? Array_Stato[static_cast<std::size_t>(r)] : Stato_Indirizzo{};
        const bool finita = avviata && s.Fase == Fasi::Finita;
        const int esito = finita ? s.Esito : Esiti::In_Attesa;
        std::printf("%d\t%s\t%d\t%s\t%s\n", r, std::string(ListView1.Testo(r)).c_str(), esito,
                    Categoria(esito, finita).c_str(), std::string(ListView1.Sotto_Voce(r, 1)).c_str());
    }
    std::fflush(stdout);
    if (Stop_Verifica) {
        std::fprintf(stderr, "orvalis-cli: the run was suspended; rows marked '-' were not finished\n");
        return 1;
    }
    return 0;
}

int Comando_Tables(const Opzioni& o) {
    const std::string percorso = Assoluto(o.argomento);
    const std::int32_t tipo = Tipo_Sorgente(percorso);
    const std::string stringa = Stringa_Connessione(tipo, percorso);
    Errore_DB errore;
    auto cnn = stringa.empty() ? nullptr : Apri_Connessione(stringa, errore);
    std::vector<Tabella_Catalogo> tabelle;
    if (!cnn || !cnn->Catalogo(tabelle, errore)) {
        std::fprintf(stderr, "orvalis-cli: %s: %s\n", o.argomento.c_str(),
                     stringa.empty() ? "not a kind of file that holds addresses"
                                     : errore.Descrizione.c_str());
        return 1;
    }
    for (const auto& t : tabelle) {
        std::string colonne;
        for (std::size_t i = 0; i < t.Colonne.size(); ++i)
            colonne += (i ? "," : "") + t.Colonne[i];
        std::printf("%s\t%s\t%s\n", t.Nome.c_str(), t.Tipo.c_str(), colonne.c_str());
    }
    return 0;
}

int Comando_Load(const Opzioni& o) {
    if (!std::filesystem::exists(o.argomento)) {
        std::fprintf(stderr, "orvalis-cli: %s: no such file\n", o.argomento.c_str());
        return 1;
    }
    if (!Avvia(o)) return 1;
    std::string errore;
    if (!Carica(o, errore)) {
        std::fprintf(stderr, "orvalis-cli: %s\n", errore.c_str());
        return 1;
    }
    for (std::int32_t r = 1; r <= ListView1.Conta(); ++r)
        std::printf("%s\n", std::string(ListView1.Testo(r)).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Opzioni o;
    std::vector<std::string> argomenti(argv + 1, argv + argc);
    for (std::size_t i = 0; i < argomenti.size(); ++i) {
        const std::string& a = argomenti[i];
        auto valore = [&](std::string& dove, bool* dato = nullptr) {
            if (i + 1 >= argomenti.size()) return false;
            dove = argomenti[++i];
            if (dato) *dato = true;
            return true;
        };
        if (a == "--help" || a == "-h") {
            std::fputs(Uso, stdout);
            return 0;
        } else if (a == "--settings") {
            if (!valore(o.impostazioni)) return Errore_Uso("--settings needs a file");
        } else if (a == "--dns") {
            if (!valore(o.dns)) return Errore_Uso("--dns needs an address");
        } else if (a == "--table") {
            if (!valore(o.tabella, &o.tabella_data)) return Errore_Uso("--table needs a name");
        } else if (a == "--field") {
            if (!valore(o.campo, &o.campo_dato)) return Errore_Uso("--field needs a name");
        } else if (a.size() > 1 && a[0] == '-') {
            return Errore_Uso("unknown option " + a);
        } else if (o.comando.empty()) {
            o.comando = a;
        } else if (o.argomento.empty()) {
            o.argomento = a;
        } else {
            return Errore_Uso("too many arguments");
        }
    }
    if (o.comando.empty()) return Errore_Uso("no command given");
    if (o.comando != "check" && o.comando != "verify" && o.comando != "tables" && o.comando != "load")
        return Errore_Uso("unknown command " + o.comando);
    if (o.argomento.empty())
        return Errore_Uso(o.comando + " needs " + (o.comando == "check" ? "an address" : "a file"));
    if (o.comando == "check" && (o.tabella_data || o.campo_dato))
        return Errore_Uso("check takes no --table or --field");
    if (o.comando == "tables" && (o.tabella_data || o.campo_dato || !o.dns.empty()))
        return Errore_Uso("tables takes no --table, --field or --dns");

    static Messaggi_Console messaggi;
    static Pompa_Console pompa;
    static Interfaccia_Console console;
    console.barra = isatty(STDERR_FILENO);
    Porte_Interfaccia porte;
    porte.Messaggi = &messaggi;
    porte.Pompa = &pompa;
    porte.Verifica = &console;
    porte.Finestra = &console;
    Installa_Porte_Interfaccia(porte);
    FrmStart.ChkScroll = false;
    std::signal(SIGINT, [](int) { interruzione = 1; });
    std::signal(SIGPIPE, SIG_IGN);

    if (o.comando == "check") return Comando_Check(o);
    if (o.comando == "verify") return Comando_Verify(o, console);
    if (o.comando == "tables") return Comando_Tables(o);
    return Comando_Load(o);
}
