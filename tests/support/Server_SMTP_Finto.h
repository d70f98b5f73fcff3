// A scripted SMTP server on a loopback address and port 25, in threads of the test process: one that
// accepts, and one per connection, so clients are served side by side as a real server serves them.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvalis::prova {

class Server_SMTP_Finto {
public:
    struct Copione {
        std::string Saluto = "220 finto.example ESMTP\r\n"; // empty: never greets
        // Reply per command word ("HELO", "MAIL", "RCPT", "QUIT"); a missing word gets "250 ok",
        // an empty reply means silence.
        std::map<std::string, std::string> Risposte;
        int Ritardo_Ms = 0; // before every reply, greeting included
        // Within a reply (greeting included) each '\f' is a pause of this long, not sent: the
        // bytes before it go out on their own, as a reply split over several TCP segments.
        int Pausa_Pezzi_Ms = 0;
        bool Chiudi_Subito = false;    // accept, then close at once
        bool Parla_Senza_Fine = false; // after the greeting, send bytes until the client goes
        // After its reply to QUIT, keep the connection and see how the client ends it (Chiusure).
        bool Attendi_Chiusura_Del_Client = false;
    };
    // How a client ended a connection after the reply to its QUIT.
    enum class Chiusura { Ordinata, Azzerata, Mai };

    Server_SMTP_Finto(std::string Indirizzo, Copione C);
    ~Server_SMTP_Finto();
    Server_SMTP_Finto(const Server_SMTP_Finto&) = delete;
    Server_SMTP_Finto& operator=(const Server_SMTP_Finto&) = delete;

    // The command lines received so far, without CR LF.
    std::vector<std::string> Comandi();
    int Connessioni() const { return connessioni_; } // accepted so far
    int Aperte() const { return aperte_; }           // accepted and not closed yet
    // The most conversations at any one time. A conversation counts until the server sends its
    // reply to QUIT (or the connection ends), so a client that closes only once it has that reply
    // and then connects again is never counted twice.
    int Massimo_Aperte() const { return massimo_aperte_; }
    // With Attendi_Chiusura_Del_Client: one entry per connection that said QUIT.
    std::vector<Chiusura> Chiusure();

private:
    void Servi();
    void Conversa(int fd, bool& Salutato);

    std::string indirizzo_;
    Copione copione_;
    int ascolto_ = -1;
    std::atomic<bool> fine_{false};
    std::atomic<int> connessioni_{0};
    std::atomic<int> aperte_{0};
    std::atomic<int> in_conversazione_{0};
    std::atomic<int> massimo_aperte_{0};
    std::vector<Chiusura> chiusure_;
    std::mutex mutex_;
    std::vector<std::string> comandi_;
    std::thread filo_;
    std::vector<std::thread> conversazioni_; // touched by filo_ only, until it has ended
};

} // namespace orvalis::prova
