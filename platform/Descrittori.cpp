#include "platform/Descrittori.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

namespace orvalis {

std::int64_t Alza_Limite_Descrittori() {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) != 0) return 1024;
    if (l.rlim_cur != RLIM_INFINITY && (l.rlim_max == RLIM_INFINITY || l.rlim_cur < l.rlim_max)) {
        rlimit alzato = l;
        alzato.rlim_cur = l.rlim_max;
        // The kernel may refuse a hard limit it reports (one above fs.nr_open): the soft limit then
        // stays as it was, which is still a limit the run keeps to.
        if (setrlimit(RLIMIT_NOFILE, &alzato) == 0) l = alzato;
    }
    constexpr std::int64_t Massimo = 1 << 30;
    return l.rlim_cur == RLIM_INFINITY ? Massimo : std::min<std::int64_t>(Massimo, l.rlim_cur);
}

std::int64_t Descrittori_Aperti() {
    if (DIR* d = opendir("/proc/self/fd")) {
        std::int64_t n = 0;
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
        return std::max<std::int64_t>(0, n - 1); // the listing's own descriptor
    }
    // Without /proc: ask every descriptor below the limit.
    rlimit l{};
    const std::int64_t fino = getrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur != RLIM_INFINITY
                                  ? std::min<rlim_t>(l.rlim_cur, 65536)
                                  : 65536;
    std::int64_t n = 0;
    for (int fd = 0; fd < fino; ++fd)
        if (fcntl(fd, F_GETFD) != -1) ++n;
    return n;
}

} // namespace orvalis
