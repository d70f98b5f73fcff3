// The one wait of a batch run: every socket the run has open and every deadline it keeps, waited
// on together, so that whatever comes first is handled first and no conversation waits on its
// server while the replies of others lie unread.
#pragma once

#include <cstdint>
#include <vector>

namespace orvalis {

// The keys of events carry their owner in the top byte, a serial number (to tell a stale key from a
// live one) in the next three, and the owner's own number below, so one wait serves them all.
constexpr std::uint64_t Chiave_Evento(std::uint8_t Proprietario, std::uint32_t Serie, std::uint32_t Numero) {
    return static_cast<std::uint64_t>(Proprietario) << 56 |
           static_cast<std::uint64_t>(Serie & 0xFFFFFFu) << 32 | Numero;
}
constexpr std::uint8_t Proprietario_Chiave(std::uint64_t Chiave) {
    return static_cast<std::uint8_t>(Chiave >> 56);
}
constexpr std::uint32_t Serie_Chiave(std::uint64_t Chiave) {
    return static_cast<std::uint32_t>(Chiave >> 32) & 0xFFFFFFu;
}
constexpr std::uint32_t Numero_Chiave(std::uint64_t Chiave) {
    return static_cast<std::uint32_t>(Chiave);
}

class Attesa_Eventi {
public:
    // Throws std::system_error when the system gives no event set (no descriptor left).
    Attesa_Eventi();
    ~Attesa_Eventi();
    Attesa_Eventi(const Attesa_Eventi&) = delete;
    Attesa_Eventi& operator=(const Attesa_Eventi&) = delete;

    // Watches descriptor Fd until it has something to be read: data, its end, or an error (a
    // connection that failed). Its events carry Chiave; called again, it replaces the key.
    void Osserva(int Fd, std::uint64_t Chiave);
    // Watches a connection being made: its events come once it is made (it can be written) or has
    // failed, and whenever it has something to read. Osserva then narrows the watch to reading.
    void Osserva_Connessione(int Fd, std::uint64_t Chiave);
    // Stops watching Fd once it has nothing more to say (a closed descriptor leaves the wait by
    // itself).
    void Smetti(int Fd);

    // A deadline: Chiave comes back from the first wait that returns once the clock of
    // platform/Orologio has reached Quando. Deadlines cannot be withdrawn: their owners tell a
    // stale key from a live one.
    void Programma(std::uint32_t Quando, std::uint64_t Chiave);
    // Milliseconds until the nearest deadline (0 when one has passed), or Massimo when it is
    // further or there is none.
    std::uint32_t Fino_Alla_Prossima(std::uint32_t Massimo) const;

    // Sleeps until a watched socket is ready, the nearest deadline comes or Max_Ms have passed,
    // whichever is first. Pronti gets the keys of the ready sockets, Scaduti those of every
    // deadline reached, earliest first; both are emptied first.
    void Attendi(std::uint32_t Max_Ms, std::vector<std::uint64_t>& Pronti,
                 std::vector<std::uint64_t>& Scaduti);

private:
    struct Scadenza {
        std::uint32_t Quando;
        std::uint64_t Ordine; // equal times keep the order they were set in
        std::uint64_t Chiave;
    };
    static bool Dopo(const Scadenza& A, const Scadenza& B);

    int epoll_ = -1;
    std::vector<Scadenza> scadenze_; // a min-heap by time
    std::uint64_t ordine_ = 0;
};

} // namespace orvalis
