/*
 * Starts a program with posix_spawn in a new session, optionally in another working folder and
 * with this process's environment, and returns its process number without waiting for it.
 */
#include "platform/Processi.h"

#include <cstring>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace orvalis {

bool Avvia_Programma(const std::string& Programma, const std::vector<std::string>& Argomenti,
                     const std::string& Cartella, int& Pid, std::string& Errore) {
    Pid = 0;
    std::vector<char*> argv;
    // argv[0] is the program's path, followed by Argomenti. The pointers borrow the strings'
    // buffers, which outlive the posix_spawn call.
    argv.push_back(const_cast<char*>(Programma.c_str()));
    for (const std::string& a : Argomenti)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t azioni;
    posix_spawnattr_t attributi;
    posix_spawn_file_actions_init(&azioni);
    posix_spawnattr_init(&attributi);
    // A session of its own: the started program outlives ours and is not stopped with its terminal.
    posix_spawnattr_setflags(&attributi, POSIX_SPAWN_SETSID);
    if (!Cartella.empty()) posix_spawn_file_actions_addchdir_np(&azioni, Cartella.c_str());
    pid_t pid = 0;
    // posix_spawn reports failure through its return value, not through errno, and it uses
    // Programma as a path without searching PATH.
    const int esito = posix_spawn(&pid, Programma.c_str(), &azioni, &attributi, argv.data(), environ);
    posix_spawn_file_actions_destroy(&azioni);
    posix_spawnattr_destroy(&attributi);
    if (esito != 0) {
        Errore = std::strerror(esito);
        return false;
    }
    Pid = pid;
    return true;
}

} // namespace orvalis
