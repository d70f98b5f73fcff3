/*
 * Holds the shared program folder and finds the running executable's folder from the
 * /proc/self/exe link, falling back to "./" when the link cannot be read.
 */
#include "common/Condivisi.h"

#include <filesystem>
#include <system_error>

namespace orvalis {

std::string CartellaProgramma;

std::string Cartella_Eseguibile() {
    std::error_code ec;
    auto percorso = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    std::string cartella = percorso.parent_path().string();
    if (cartella.empty() || cartella.back() != '/') cartella += '/';
    return cartella;
}

} // namespace orvalis
