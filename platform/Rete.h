// What the host tells about its network: its DNS servers and whether it is connected at all.
#pragma once

#include <string>
#include <vector>

namespace orvalis {

// The IPv4 addresses of the "nameserver" lines of /etc/resolv.conf (or of the file named by
// ORVALIS_RESOLV_CONF), in the order they appear; empty when there are none or no file.
std::vector<std::string> Server_DNS_Sistema();

// True when the host has a usable default route, IPv4 (/proc/net/route) or IPv6
// (/proc/net/ipv6_route); ORVALIS_PROC_NET_ROUTE and ORVALIS_PROC_NET_IPV6_ROUTE name other
// files. ORVALIS_INTERNET=0 or 1 gives the answer outright.
bool Connessione_Internet();

} // namespace orvalis
