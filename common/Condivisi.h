// Values every program of the suite shares.
#pragma once

#include <string>

namespace orvalis {

// The folder of the running program, with a trailing separator. Settings, language and log files
// live here. Set once by each program's entry routine before any file is read.
extern std::string CartellaProgramma;

// The folder of a running executable (from /proc/self/exe), with a trailing separator.
std::string Cartella_Eseguibile();

} // namespace orvalis
