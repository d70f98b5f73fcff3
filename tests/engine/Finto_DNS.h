// A scripted DNS server for the tests: a thread serving UDP port 53 of one loopback address, which
// hands every query it gets to the test's script and sends back whatever datagrams the script built,
// from its own address and port or from any other (to play an off-path forger).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvalis::prova {

// IPv4 text to network order, and back.
std::uint32_t Indirizzo(const std::string& Testo);

struct Domanda_DNS {
    std::vector<std::uint8_t> Byte; // the whole query as received
    std::uint16_t ID = 0;
    std::string Nome;
    std::uint16_t Tipo = 0;
    std::uint16_t Porta_Mittente = 0;
};

// A fluent builder of DNS messages. Answers start from a query: same ID and question, flags of a
// recursive answer (QR, RD, RA) and response code 0; records added to a section bump its count.
class Pacchetto {
public:
    static Pacchetto Risposta_A(const Domanda_DNS& D);
    static Pacchetto Vuoto(); // a bare 12-byte header, all zero

    Pacchetto& Id(std::uint16_t ID);
    Pacchetto& Rcode(std::uint8_t Codice);              // keeps the other flag bits
    Pacchetto& Senza_RA();                              // clears recursion-available
    Pacchetto& Conteggio(int Sezione, std::uint16_t N); // 0 QD, 1 AN, 2 NS, 3 AR: overrides a count

    // Records, with the owner name compressed to the question (offset 12) unless one is given.
    Pacchetto& MX(std::uint16_t Preferenza, const std::string& Scambiatore,
                  const std::string& Proprietario = "");
    Pacchetto& CNAME(const std::string& Alias);
    Pacchetto& PTR(const std::string& Nome);
    // A record with raw RDATA in a section (1 AN, 2 NS, 3 AR).
    Pacchetto& Record(int Sezione, std::uint16_t Tipo, const std::vector<std::uint8_t>& RDATA,
                      const std::string& Proprietario = "");

    // Raw writing, for malformed messages.
    Pacchetto& Byte(std::uint8_t B);
    Pacchetto& U16(std::uint16_t V);
    Pacchetto& Nome(const std::string& N); // labels and the final zero
    Pacchetto& Puntatore(std::uint16_t Posizione);
    Pacchetto& Scrivi_U16_A(std::size_t Posizione, std::uint16_t V);
    Pacchetto& Tronca(std::size_t Lunghezza);
    std::size_t Posizione() const { return b_.size(); }

    std::vector<std::uint8_t> Dati() const { return b_; }

private:
    Pacchetto& Incrementa(int Sezione);
    std::vector<std::uint8_t> b_;
};

// The bytes of a name as labels and the final zero.
std::vector<std::uint8_t> Nome_In_Byte(const std::string& N);

struct Invio_DNS {
    std::vector<std::uint8_t> Dati;
    std::string Da_Indirizzo; // empty: the server's own address
    std::uint16_t Da_Porta = 53;
};

class Server_DNS_Finto {
public:
    using Copione = std::function<std::vector<Invio_DNS>(const Domanda_DNS&)>;
    Server_DNS_Finto(const std::string& Indirizzo_Ascolto, Copione C);
    ~Server_DNS_Finto();
    Server_DNS_Finto(const Server_DNS_Finto&) = delete;
    Server_DNS_Finto& operator=(const Server_DNS_Finto&) = delete;

    std::uint32_t Indirizzo() const { return indirizzo_; }
    std::vector<Domanda_DNS> Domande() const;

private:
    void Servi();
    std::string testo_;
    std::uint32_t indirizzo_;
    int fd_ = -1;
    Copione copione_;
    std::atomic<bool> fine_{false};
    mutable std::mutex m_;
    std::vector<Domanda_DNS> domande_;
    std::thread t_;
};

} // namespace orvalis::prova
