// Test helpers shared by every test folder.
#pragma once

#include "common/Interfacce.h"

#include <cstdint>
#include <initializer_list>
#include <netinet/in.h>
#include <string>
#include <vector>

namespace orvalis::prova {

// A fresh temporary folder, removed with everything in it when the object goes away.
class Cartella_Temporanea {
public:
    Cartella_Temporanea();
    ~Cartella_Temporanea();
    Cartella_Temporanea(const Cartella_Temporanea&) = delete;
    Cartella_Temporanea& operator=(const Cartella_Temporanea&) = delete;
    // The folder path with a trailing separator.
    const std::string& Percorso() const { return percorso_; }
    std::string operator/(const std::string& nome) const { return percorso_ + nome; }

private:
    std::string percorso_;
};

std::string Leggi_File(const std::string& percorso);
void Scrivi_File(const std::string& percorso, const std::string& contenuto);

// The IPv4 socket address of a dotted text (0.0.0.0 when it is none) and a port.
sockaddr_in Indirizzo_Socket(const std::string& Testo, std::uint16_t Porta);

// Records every message box instead of showing it; answers with a chosen reply.
class Messaggi_Registrati final : public Interfaccia_Messaggi {
public:
    struct Voce {
        std::string Testo, Titolo;
        Icona_Messaggio Icona;
        Pulsanti_Messaggio Pulsanti;
    };
    Messaggi_Registrati();
    ~Messaggi_Registrati() override;
    Risposta_Messaggio Mostra(const std::string& Testo, const std::string& Titolo, Icona_Messaggio Icona,
                              Pulsanti_Messaggio Pulsanti) override;
    std::vector<Voce> Voci;
    Risposta_Messaggio Risposta = Risposta_Messaggio::Ok;
};

// Sets an environment variable for the lifetime of the object, then restores it.
class Variabile_Ambiente {
public:
    Variabile_Ambiente(std::string nome, const std::string& valore);
    ~Variabile_Ambiente();
    Variabile_Ambiente(const Variabile_Ambiente&) = delete;
    Variabile_Ambiente& operator=(const Variabile_Ambiente&) = delete;

private:
    std::string nome_;
    bool c_era_ = false;
    std::string vecchio_;
};

// Sample files written by other programs sit in a folder beside the project, which a fresh clone
// may lack. The full path of one of them, Nome relative to that folder ("mdb/delTestV1997.mdb").
std::string Percorso_Campione(const std::string& Nome);
// Empty when every named sample file can be read; otherwise the first one that cannot and the full
// path where it was looked for.
std::string Campioni_Mancanti(std::initializer_list<std::string> Nomi);

} // namespace orvalis::prova

// Skips the running test, saying which file is missing and where it was looked for, unless every
// named sample file can be read.
#define ORVALIS_RICHIEDI_CAMPIONI(...)                                                                       \
    do {                                                                                                     \
        const std::string mancante_ = ::orvalis::prova::Campioni_Mancanti({__VA_ARGS__});                    \
        if (!mancante_.empty()) GTEST_SKIP() << mancante_;                                                   \
    } while (false)
