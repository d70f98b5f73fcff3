#include "engine/Attesa_Eventi.h"

#include "platform/Orologio.h"

#include <algorithm>
#include <cerrno>
#include <sys/epoll.h>
#include <system_error>
#include <unistd.h>

namespace orvalis {

Attesa_Eventi::Attesa_Eventi() {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) throw std::system_error(errno, std::generic_category(), "epoll_create1");
}

Attesa_Eventi::~Attesa_Eventi() {
    if (epoll_ >= 0) close(epoll_);
}

namespace {

void Aggiungi_O_Modifica(int Epoll, int Fd, std::uint32_t Eventi, std::uint64_t Chiave) {
    epoll_event e{};
    e.events = Eventi;
    e.data.u64 = Chiave;
    // Most descriptors are watched once, from when they are made: adding comes first.
    if (epoll_ctl(Epoll, EPOLL_CTL_ADD, Fd, &e) != 0 && errno == EEXIST)
        epoll_ctl(Epoll, EPOLL_CTL_MOD, Fd, &e);
}

} // namespace

void Attesa_Eventi::Osserva(int Fd, std::uint64_t Chiave) {
    Aggiungi_O_Modifica(epoll_, Fd, EPOLLIN, Chiave);
}

void Attesa_Eventi::Osserva_Connessione(int Fd, std::uint64_t Chiave) {
    Aggiungi_O_Modifica(epoll_, Fd, EPOLLIN | EPOLLOUT, Chiave);
}

void Attesa_Eventi::Smetti(int Fd) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, Fd, nullptr);
}

bool Attesa_Eventi::Dopo(const Scadenza& A, const Scadenza& B) {
    // The clock wraps: the order is that of the signed difference, right for deadlines less than
    // 24 days apart.
    const auto d = static_cast<std::int32_t>(A.Quando - B.Quando);
    return d != 0 ? d > 0 : A.Ordine > B.Ordine;
}

void Attesa_Eventi::Programma(std::uint32_t Quando, std::uint64_t Chiave) {
    scadenze_.push_back({Quando, ordine_++, Chiave});
    std::push_heap(scadenze_.begin(), scadenze_.end(), Dopo);
}

std::uint32_t Attesa_Eventi::Fino_Alla_Prossima(std::uint32_t Massimo) const {
    if (scadenze_.empty()) return Massimo;
    const auto d = static_cast<std::int32_t>(scadenze_.front().Quando - timeGetTime());
    return d <= 0 ? 0u : std::min(Massimo, static_cast<std::uint32_t>(d));
}

void Attesa_Eventi::Attendi(std::uint32_t Max_Ms, std::vector<std::uint64_t>& Pronti,
                            std::vector<std::uint64_t>& Scaduti) {
    Pronti.clear();
    Scaduti.clear();
    epoll_event eventi[256];
    const int ms = static_cast<int>(Fino_Alla_Prossima(Max_Ms));
    const int n = epoll_wait(epoll_, eventi, static_cast<int>(std::size(eventi)), ms);
    // An error or hang-up is reported too: its owner finds it out by reading. The event record is
    // packed on some machines, so its key is copied out by value, never referred to in place.
    for (int i = 0; i < n; ++i) {
        const std::uint64_t chiave = eventi[i].data.u64;
        Pronti.push_back(chiave);
    }
    const std::uint32_t ora = timeGetTime();
    while (!scadenze_.empty() && static_cast<std::int32_t>(scadenze_.front().Quando - ora) <= 0) {
        std::pop_heap(scadenze_.begin(), scadenze_.end(), Dopo);
        Scaduti.push_back(scadenze_.back().Chiave);
        scadenze_.pop_back();
    }
}

} // namespace orvalis
