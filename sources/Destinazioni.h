// The files a verify or resume run writes, checked before the run starts: none may be the list
// being read, a file that belongs to it, or another output of the same run, and each must be a
// place where a regular file can be made. A run that would destroy a file of the user never starts.
#pragma once

#include <string>
#include <vector>

namespace orvalis {

struct Destinazione_Giro {
    std::string Nome;     // how the user named it, for the message: "--report", "--save-state"
    std::string Percorso; // as given
    // Files written beside it under names of their own (the state file's list of accept-all rows).
    std::vector<std::string> Compagni;
};

// The files a list keeps beside it under its own name: memo and index files of a table, the lock
// file of a database, the accept-all rows of a state file.
bool File_Della_Lista(const std::string& Lista, const std::string& Percorso);

// Whether the two paths name the same file: the same file on disk when both exist, else the same
// path once made absolute with its links resolved.
bool Stesso_File(const std::string& A, const std::string& B);

// "" when every output can be written; else the message that says which cannot and why. Lista is
// the file the run reads; Copia the verified copy the run will write ("" for none). With
// Stato_In_Lista the list is itself a state file, which the state output may replace.
std::string Controlla_Destinazioni(const std::string& Lista, const std::string& Copia, bool Stato_In_Lista,
                                   const std::vector<Destinazione_Giro>& Uscite);

} // namespace orvalis
