// mailsim: a simulated mail network on loopback addresses (DNS over UDP, SMTP over TCP), driven by a
// scenario file. See README.md in this folder.
#include "tools/mailsim/Scenario.h"
#include "tools/mailsim/Server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The descriptor the signal handler writes to. It stays -1 until the simulator is open, so a
// signal that arrives before then writes nothing.
int g_wakeFd = -1;

// The handler calls only write(), which may be called from a signal handler. The single byte goes
// to the simulator's wake descriptor, so whatever waits on it sees activity. The result is
// discarded because a handler has no way to report a failure.
void OnSignal(int) {
    if (g_wakeFd >= 0) {
        ssize_t ignored = write(g_wakeFd, "s", 1);
        (void)ignored;
    }
}

void Usage(FILE* to) {
    std::fputs("usage: mailsim --scenario FILE [--dns ADDR] [--dns-port N] [--smtp-port N]\n"
               "               [--log FILE] [--ready-file FILE]\n"
               "       mailsim --help\n"
               "\n"
               "Serves a simulated mail network on loopback: DNS on UDP port 53 of one 127.x address and\n"
               "SMTP on TCP port 25 of every 127.x address the scenario names.\n"
               "\n"
               "  --scenario FILE    the scenario to serve (format: tools/mailsim/README.md)\n"
               "  --dns ADDR         serve DNS on this 127.x address instead of the scenario's\n"
               "  --dns-port N       UDP port for DNS (default 53, or the scenario's dns-port)\n"
               "  --smtp-port N      TCP port for SMTP (default 25, or the scenario's smtp-port)\n"
               "  --log FILE         log every query and command there instead of standard error\n"
               "  --ready-file FILE  write the process id there once every socket is bound\n"
               "\n"
               "Prints \"mailsim ready\" on standard output when serving; stops on SIGTERM or SIGINT.\n"
               "Exit status: 0 after a clean stop, 1 when a socket cannot be bound, 2 for a bad\n"
               "command line or scenario.\n",
               to);
}

// Accepts only a whole decimal number from 1 to 65535. An empty text fails on !*text, "25x" fails
// on *end, and "0" or "70000" fail the range check. strtol skips leading blanks and takes a sign,
// so " 25" and "+25" pass.
bool PortValue(const char* text, int& out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < 1 || v > 65535) return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    using namespace orvalis::mailsim;
    std::string scenarioPath, dns, logPath, readyFile;
    int dnsPort = 0, smtpPort = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as this option's value. It advances i through the reference
        // capture, so the loop does not read the value again as an option. When the option is the
        // last argument, the program exits with status 2.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "mailsim: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            out = argv[++i];
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--scenario") {
            value(scenarioPath);
        } else if (a == "--dns") {
            value(dns);
        } else if (a == "--log") {
            value(logPath);
        } else if (a == "--ready-file") {
            value(readyFile);
        } else if (a == "--dns-port" || a == "--smtp-port") {
            value(v);
            // Both port options share one check and choose their target by name. A repeated option
            // overwrites the earlier value.
            if (!PortValue(v.c_str(), a == "--dns-port" ? dnsPort : smtpPort)) {
                std::fprintf(stderr, "mailsim: %s: '%s' is not a port number\n", a.c_str(), v.c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr, "mailsim: unknown argument '%s'\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (scenarioPath.empty()) {
        std::fprintf(stderr, "mailsim: --scenario FILE is required\n");
        Usage(stderr);
        return 2;
    }
    Scenario sc;
    ParseResult pr = LoadScenario(scenarioPath, sc);
    if (!pr.ok) {
        std::fprintf(stderr, "mailsim: %s\n", pr.message.c_str());
        return 2;
    }
    if (!dns.empty()) {
        // rfind with position 0 is a prefix test, so only addresses starting with "127." pass, and
        // only once IsDottedIpv4 has accepted the form.
        if (!IsDottedIpv4(dns) || dns.rfind("127.", 0) != 0) {
            std::fprintf(stderr, "mailsim: --dns: '%s' is not a 127.x.y.z loopback address\n", dns.c_str());
            return 2;
        }
        sc.dnsAddress = dns;
    }
    // Zero means the option was not given, since PortValue never yields 0, and the scenario's own
    // port is then kept.
    if (dnsPort) sc.dnsPort = dnsPort;
    if (smtpPort) sc.smtpPort = smtpPort;

    // Hundreds of simultaneous connections need more descriptors than the usual soft limit.
    rlimit rl{};
    // The soft limit is raised to the hard one only when it is lower. A failing setrlimit is
    // ignored and the run goes on with the old limit.
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }

    FILE* log = stderr;
    if (!logPath.empty()) {
        // Opened for appending, so the lines of earlier runs in the same file are kept.
        log = std::fopen(logPath.c_str(), "a");
        if (!log) {
            std::fprintf(stderr, "mailsim: cannot open the log %s: %s\n", logPath.c_str(),
                         std::strerror(errno));
            return 2;
        }
        // One line at a time, so a script can follow the log while the network runs.
        std::setvbuf(log, nullptr, _IOLBF, 0);
    }

    // sc is moved into the simulator, so everything after this reads the scenario through
    // sim.scenario().
    Simulator sim(std::move(sc));
    sim.SetLog(log);
    std::string error;
    if (!sim.Open(error)) {
        std::fprintf(stderr, "mailsim: %s\n", error.c_str());
        return 1;
    }
    // The handlers are installed only after Open has succeeded and g_wakeFd is set. A SIGTERM or
    // SIGINT before this point still has its default effect.
    g_wakeFd = sim.WakeFd();
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // With SIGPIPE ignored, writing to a peer that has closed returns an error instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);

    // The ready file is written only after Open has bound every socket, so its presence means the
    // network can be reached.
    if (!readyFile.empty()) {
        // Written under another name and renamed, so a script never reads half a file.
        std::string tmp = readyFile + ".tmp";
        FILE* f = std::fopen(tmp.c_str(), "w");
        if (!f || std::fprintf(f, "%d\n", static_cast<int>(getpid())) < 0 || std::fclose(f) != 0 ||
            std::rename(tmp.c_str(), readyFile.c_str()) != 0) {
            std::fprintf(stderr, "mailsim: cannot write the ready file %s\n", readyFile.c_str());
            return 1;
        }
    }
    const Scenario& s = sim.scenario();
    size_t listeners = 0;
    // Servers marked refuse or blackhole are left out of the count. For example, a server with two
    // addresses plus a blackhole server with three gives 2.
    for (const auto& srv : s.servers)
        if (!srv.refuse && !srv.blackhole) listeners += srv.addresses.size();
    std::printf("mailsim ready: dns %s:%d, %zu smtp servers on port %d, %zu domains\n", s.dnsAddress.c_str(),
                s.dnsPort, listeners, s.smtpPort, s.domains.size());
    std::fflush(stdout);

    // Blocks while serving; the stop message and cleanup below run once Run returns.
    sim.Run();
    std::fprintf(log, "mailsim stopped\n");
    std::fflush(log);
    if (log != stderr) std::fclose(log);
    // Removed on a clean stop, so a script does not find the process id of a process that has
    // gone.
    if (!readyFile.empty()) std::remove(readyFile.c_str());
    return 0;
}
