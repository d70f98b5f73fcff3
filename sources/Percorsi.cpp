#include "sources/Percorsi.h"

#include "common/Interfacce.h"
#include "common/Spazi.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>

namespace orvalis {
namespace {

bool Inizia_Con_Ftp(const std::string& p) {
    if (p.size() < 3) return false;
    return std::toupper(static_cast<unsigned char>(p[0])) == 'F' &&
           std::toupper(static_cast<unsigned char>(p[1])) == 'T' &&
           std::toupper(static_cast<unsigned char>(p[2])) == 'P';
}

// Wildcard match with "*" (any run) and "?" (any one character), iterative with one backtrack point.
bool Corrisponde(const std::string& modello, const std::string& nome) {
    std::size_t m = 0, n = 0, stella = std::string::npos, ripresa = 0;
    while (n < nome.size()) {
        if (m < modello.size() && (modello[m] == '?' || modello[m] == nome[n])) {
            ++m;
            ++n;
        } else if (m < modello.size() && modello[m] == '*') {
            stella = m++;
            ripresa = n;
        } else if (stella != std::string::npos) {
            m = stella + 1;
            n = ++ripresa;
        } else {
            return false;
        }
    }
    while (m < modello.size() && modello[m] == '*')
        ++m;
    return m == modello.size();
}

} // namespace

int Tipo_Percorso(const std::string& Percorso) {
    if (Percorso.empty()) return -1;
    if (Percorso.rfind("\\\\", 0) == 0) return 1;
    if (Percorso[0] == '/' || Inizia_Con_Ftp(Percorso)) return 2;
    return 0;
}

char Separatore_Del_Percorso(const std::string& Percorso) {
    const int tipo = Tipo_Percorso(Percorso);
    if (tipo == 1) return '\\';
    if (tipo == 2) return '/';
    if (Percorso.size() >= 2 && Percorso[1] == ':') return '\\';
    if (Percorso.find('\\') != std::string::npos && Percorso.find('/') == std::string::npos) return '\\';
    return '/';
}

std::string Cartella_Del_Percorso(const std::string& Percorso) {
    const char sep = Separatore_Del_Percorso(Percorso);
    const auto pos = Percorso.rfind(sep);
    if (pos == std::string::npos || pos == 0) return std::string(1, sep);
    return Percorso.substr(0, pos);
}

std::string Nome_Del_Percorso(const std::string& Percorso) {
    const auto pos = Percorso.rfind(Separatore_Del_Percorso(Percorso));
    if (pos == std::string::npos) return Percorso;
    return Percorso.substr(pos + 1);
}

Esito_Ricerca Cerca_File(const std::string& Modello, Ricerca_File& Dati, bool /*Solo_Verifica*/) {
    DoEvents();
    if (Modello.empty()) {
        if (Dati.Aperta && Dati.Prossimo < Dati.Nomi.size())
            return Esito_Ricerca::Trovato(Dati.Nomi[Dati.Prossimo++]);
        Dati.Chiudi();
        return Esito_Ricerca::Vuoto();
    }

    Dati.Chiudi();
    if (Inizia_Con_Ftp(Modello)) return Esito_Ricerca::Meno_Uno();

    const auto barra = Modello.rfind('/');
    const std::string cartella =
        barra == std::string::npos ? "." : (barra == 0 ? "/" : Modello.substr(0, barra));
    const std::string nome = barra == std::string::npos ? Modello : Modello.substr(barra + 1);
    if (nome.empty()) return Esito_Ricerca::Meno_Uno();

    DIR* d = opendir(cartella.c_str());
    if (!d) return Esito_Ricerca::Meno_Uno();
    while (dirent* voce = readdir(d)) {
        std::string n = voce->d_name;
        if (Corrisponde(nome, n)) Dati.Nomi.emplace_back(Senza_Blank_Finali(n));
    }
    closedir(d);
    if (Dati.Nomi.empty()) return Esito_Ricerca::Meno_Uno();
    std::sort(Dati.Nomi.begin(), Dati.Nomi.end());
    Dati.Aperta = true;
    Dati.Prossimo = 1;
    return Esito_Ricerca::Trovato(Dati.Nomi[0]);
}

bool File_Esiste(const std::string& Percorso) {
    if (Percorso.empty()) return false;
    Ricerca_File r;
    const bool trovato = Cerca_File(Percorso, r, true).Genere == Esito_Ricerca::Tipo::Nome;
    r.Chiudi();
    return trovato;
}

std::string Percorso_Verificato(const std::string& Percorso) {
    const std::string nome = Nome_Del_Percorso(Percorso);
    std::size_t punto = nome.find_last_of('.');
    // A leading dot names a hidden file, not an extension.
    if (punto == std::string::npos || punto == 0) punto = nome.size();
    return Cartella_Del_Percorso(Percorso) + Separatore_Del_Percorso(Percorso) + nome.substr(0, punto) +
           "_Verified" + nome.substr(punto);
}

std::string Percorso_Verificato_Vecchio(const std::string& Percorso) {
    const std::string nome = Nome_Del_Percorso(Percorso);
    const std::size_t taglio = nome.size() >= 4 ? nome.size() - 4 : 0;
    return Cartella_Del_Percorso(Percorso) + Separatore_Del_Percorso(Percorso) + nome.substr(0, taglio) +
           "_Verified" + nome.substr(taglio);
}

} // namespace orvalis
