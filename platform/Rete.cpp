/*
 * Answers two questions about the host's network by reading text files whose paths come from
 * environment variables, or fixed defaults, through Percorso. Server_DNS_Sistema keeps the
 * nameserver lines that parse as IPv4. Connessione_Internet looks for a default route in the IPv4
 * table, then in the IPv6 one. Both route readers skip short lines and share Rotta_Utile's test on
 * the flags and the interface.
 */
#include "platform/Rete.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orvalis {
namespace {

constexpr unsigned long RTF_UP = 0x0001;
constexpr unsigned long RTF_REJECT = 0x0200;

// An unset variable and an empty one both fall back to Predefinito.
std::string Percorso(const char* Variabile, const char* Predefinito) {
    const char* v = std::getenv(Variabile);
    return (v && *v) ? std::string(v) : std::string(Predefinito);
}

// At most 8 hex digits, so the value fits 32 bits; the whole text must be consumed, so "1g" fails.
bool Esadecimale(const std::string& s, unsigned long& Valore) {
    if (s.empty() || s.size() > 8) return false;
    char* fine = nullptr;
    Valore = std::strtoul(s.c_str(), &fine, 16);
    return *fine == '\0';
}

// Empty text is not all zeros, so a missing field never counts as a zero address.
bool Tutti_Zeri(const std::string& s) {
    return !s.empty() && s.find_first_not_of('0') == std::string::npos;
}

// A route that is up, not a blackhole and not on the loopback interface.
bool Rotta_Utile(const std::string& Flags, const std::string& Interfaccia) {
    unsigned long flags = 0;
    return Esadecimale(Flags, flags) && (flags & RTF_UP) && !(flags & RTF_REJECT) && Interfaccia != "lo";
}

// A default route has both Destination and Mask all zeros, e.g. "00000000" and "00000000".
bool Rotta_Predefinita_IPv4(const std::string& File) {
    std::ifstream f(File);
    std::string riga;
    if (!std::getline(f, riga)) return false; // column titles
    while (std::getline(f, riga)) {
        std::istringstream campi(riga);
        std::string interfaccia, destinazione, gateway, flags, refcnt, use, metrica, maschera;
        if (!(campi >> interfaccia >> destinazione >> gateway >> flags >> refcnt >> use >> metrica >>
              maschera))
            continue;
        if (Tutti_Zeri(destinazione) && Tutti_Zeri(maschera) && Rotta_Utile(flags, interfaccia)) return true;
    }
    return false;
}

// This table has no title line; the default route has a 32-digit zero destination and prefix
// length "00".
bool Rotta_Predefinita_IPv6(const std::string& File) {
    std::ifstream f(File);
    std::string riga;
    while (std::getline(f, riga)) {
        std::istringstream campi(riga);
        std::string destinazione, lunghezza, sorgente, lunghezza_sorgente, prossimo, metrica, refcnt, use,
            flags, interfaccia;
        if (!(campi >> destinazione >> lunghezza >> sorgente >> lunghezza_sorgente >> prossimo >> metrica >>
              refcnt >> use >> flags >> interfaccia))
            continue;
        if (destinazione.size() == 32 && Tutti_Zeri(destinazione) && Tutti_Zeri(lunghezza) &&
            Rotta_Utile(flags, interfaccia))
            return true;
    }
    return false;
}

} // namespace

std::vector<std::string> Server_DNS_Sistema() {
    std::vector<std::string> server;
    std::ifstream f(Percorso("ORVALIS_RESOLV_CONF", "/etc/resolv.conf"));
    std::string riga;
    while (std::getline(f, riga)) {
        std::istringstream campi(riga);
        std::string parola, indirizzo;
        if (!(campi >> parola >> indirizzo) || parola != "nameserver") continue;
        in_addr a{};
        // IPv6 nameservers and malformed addresses are dropped.
        if (inet_pton(AF_INET, indirizzo.c_str(), &a) == 1) server.push_back(indirizzo);
    }
    return server;
}

bool Connessione_Internet() {
    // Any other value falls through to the route tables.
    if (const char* forzata = std::getenv("ORVALIS_INTERNET")) {
        if (std::string(forzata) == "1") return true;
        if (std::string(forzata) == "0") return false;
    }
    return Rotta_Predefinita_IPv4(Percorso("ORVALIS_PROC_NET_ROUTE", "/proc/net/route")) ||
           Rotta_Predefinita_IPv6(Percorso("ORVALIS_PROC_NET_IPV6_ROUTE", "/proc/net/ipv6_route"));
}

} // namespace orvalis
