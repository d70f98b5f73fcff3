/*
 * Shared test helpers built on the standard library and POSIX calls: a temporary folder made by
 * mkdtemp and wiped on destruction, whole-file read and write, an IPv4 address builder, a
 * message-box recorder, a scoped environment variable and the lookup of sample files. The guard
 * objects undo in their destructors what their constructors did, so each belongs in the scope of
 * one test. Campioni_Mancanti builds on Percorso_Campione and feeds the skip macro declared beside
 * these helpers.
 */
#include "tests/support/Supporto.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvalis::prova {

Cartella_Temporanea::Cartella_Temporanea() {
    std::string modello = (std::filesystem::temp_directory_path() / "orvalis-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place with a unique suffix, which is why the
    // string's writable buffer is passed.
    if (!mkdtemp(modello.data())) throw std::runtime_error("mkdtemp failed");
    percorso_ = modello + "/";
}

Cartella_Temporanea::~Cartella_Temporanea() {
    std::error_code ec;
    // Owner rights are added back to the top folder first, so remove_all can still list and delete
    // its entries if a test took those rights away; the error_code forms keep the destructor from
    // throwing.
    std::filesystem::permissions(percorso_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(percorso_, ec);
}

std::string Leggi_File(const std::string& percorso) {
    std::ifstream f(percorso, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened gives an empty string rather than an error.
    s << f.rdbuf();
    return s.str();
}

void Scrivi_File(const std::string& percorso, const std::string& contenuto) {
    std::ofstream f(percorso, std::ios::binary | std::ios::trunc);
    f << contenuto;
    // The state is checked after writing, so both a failed open and a failed write throw.
    if (!f) throw std::runtime_error("cannot write " + percorso);
}

sockaddr_in Indirizzo_Socket(const std::string& Testo, std::uint16_t Porta) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Porta);
    // The inet_pton result is ignored: text that is not a dotted IPv4 address leaves sin_addr at
    // the zero set by the value-initialisation above.
    inet_pton(AF_INET, Testo.c_str(), &a.sin_addr);
    return a;
}

Messaggi_Registrati::Messaggi_Registrati() {
    // The recorder hands itself to Imposta_Messaggi for its whole lifetime and hands nullptr back
    // when destroyed.
    Imposta_Messaggi(this);
}
Messaggi_Registrati::~Messaggi_Registrati() {
    Imposta_Messaggi(nullptr);
}

Risposta_Messaggio Messaggi_Registrati::Mostra(const std::string& Testo, const std::string& Titolo,
                                               Icona_Messaggio Icona, Pulsanti_Messaggio Pulsanti) {
    Voci.push_back({Testo, Titolo, Icona, Pulsanti});
    return Risposta;
}

Variabile_Ambiente::Variabile_Ambiente(std::string nome, const std::string& valore) : nome_(std::move(nome)) {
    // Whether the variable existed is kept so the destructor can choose between restoring the old
    // value and removing the variable.
    if (const char* v = std::getenv(nome_.c_str())) {
        c_era_ = true;
        vecchio_ = v;
    }
    setenv(nome_.c_str(), valore.c_str(), 1);
}

Variabile_Ambiente::~Variabile_Ambiente() {
    if (c_era_)
        setenv(nome_.c_str(), vecchio_.c_str(), 1);
    else
        unsetenv(nome_.c_str());
}

std::string Percorso_Campione(const std::string& Nome) {
    return std::string(ORVALIS_FIXTURES_DIR) + "/" + Nome;
}

std::string Campioni_Mancanti(std::initializer_list<std::string> Nomi) {
    for (const auto& nome : Nomi) {
        const std::string percorso = Percorso_Campione(nome);
        std::error_code ec;
        // The error_code form keeps an unreachable path from throwing; the open test then
        // separates a file that is present but unreadable from one that is absent.
        const bool file = std::filesystem::is_regular_file(percorso, ec);
        if (file && std::ifstream(percorso, std::ios::binary)) continue;
        return "sample file " + nome + (file ? " cannot be read at " : " not found at ") + percorso +
               " (the sample files are not beside this copy of the project)";
    }
    // An empty list, or one whose files all open, gives the empty string the skip macro reads as
    // nothing missing.
    return "";
}

} // namespace orvalis::prova
