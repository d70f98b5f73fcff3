/*
 * Checks, before a run starts, every file it will write against the list it reads, the list's
 * files, the verified copy and the other outputs, then whether each can be written. Stesso_File
 * compares two paths by device and inode when both exist, else by canonical path. File_Della_Lista
 * takes a path as the list's when it sits in the list's folder and is named after the list.
 * Controlla_Destinazioni checks each output and each of its companions in turn and returns the
 * first problem as a message.
 */
#include "sources/Destinazioni.h"

#include "platform/File.h"
#include "platform/Testo_Ascii.h"

#include <array>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>

namespace orvalis {

namespace {

namespace fs = std::filesystem;

// Resolves links in the existing part of the path; on any error it falls back to the lexically
// normalised path as given, so "a/./b" still equals "a/b".
std::string Canonico(const std::string& Percorso) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(Percorso, ec), ec);
    return ec ? fs::path(Percorso).lexically_normal().string() : p.string();
}

// Only lowercase digits count, since callers pass extensions through Minuscole first.
bool Esadecimale(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The extensions of the files a table or a database keeps beside it under its own name: dBase
// and FoxPro memos and indexes, Paradox memos, indexes, checks and families, FoxPro database
// containers' memos and indexes, Access lock files.
bool Estensione_Compagna(const std::string& Estensione) {
    // For example "x0a" and "yg5" match the Paradox pattern below, while "xz1" does not.
    static constexpr std::array<std::string_view, 16> note = {"dbt", "fpt", "cdx", "mdx",   "ndx", "ntx",
                                                              "idx", "mb",  "px",  "val",   "tv",  "fam",
                                                              "dct", "dcx", "ldb", "laccdb"};
    const std::string e = Minuscole(Estensione);
    for (const auto n : note)
        if (e == n) return true;
    // Paradox secondary indexes: .X01 ... .XFF, .Y01 ... .YFF, .XG0 ... .YGF.
    return e.size() == 3 && (e[0] == 'x' || e[0] == 'y') &&
           ((Esadecimale(e[1]) && Esadecimale(e[2])) || (e[1] == 'g' && Esadecimale(e[2])));
}

} // namespace

bool Stesso_File(const std::string& A, const std::string& B) {
    struct stat a {
    }, b{};
    // When either path does not exist yet, as with a report not yet made, stat fails and the
    // canonical paths are compared instead.
    if (stat(A.c_str(), &a) == 0 && stat(B.c_str(), &b) == 0)
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return Canonico(A) == Canonico(B);
}

bool File_Della_Lista(const std::string& Lista, const std::string& Percorso) {
    const fs::path lista(Canonico(Lista)), altro(Canonico(Percorso));
    // The folders are compared as files, so two spellings of the same folder still match.
    if (!Stesso_File(lista.parent_path().string(), altro.parent_path().string())) return false;
    const std::string nome = altro.filename().string(), nome_lista = lista.filename().string();
    if (nome == nome_lista + ".accept-all") return true;
    const std::string base = lista.stem().string();
    // For example, with list "Clienti.dbf" the file "CLIENTI.FPT" matches: the stem compares
    // without case and the extension is lowercased before the lookup.
    return nome.size() > base.size() + 1 && nome[base.size()] == '.' &&
           Uguale_Senza_Maiuscole(nome.substr(0, base.size()), base) &&
           Estensione_Compagna(nome.substr(base.size() + 1));
}

std::string Controlla_Destinazioni(const std::string& Lista, const std::string& Copia, bool Stato_In_Lista,
                                   const std::vector<Destinazione_Giro>& Uscite) {
    for (std::size_t i = 0; i < Uscite.size(); ++i) {
        const Destinazione_Giro& u = Uscite[i];
        const std::string chi = u.Nome + " '" + u.Percorso + "'";
        std::vector<std::string> file = {u.Percorso};
        file.insert(file.end(), u.Compagni.begin(), u.Compagni.end());
        // A state output may replace the list only when the list is itself a state file; the
        // checks against the copy and the other outputs still apply.
        const bool stato_su_stato = Stato_In_Lista && u.Nome == "--save-state";
        for (const std::string& f : file) {
            if (!stato_su_stato && Stesso_File(f, Lista))
                return chi + " is the list being read: it would be replaced";
            if (!stato_su_stato && File_Della_Lista(Lista, f))
                return chi + " would replace '" + f + "', a file that belongs to the list '" + Lista + "'";
            if (!Copia.empty() && Stesso_File(f, Copia))
                return chi + " is the verified copy the run writes, '" + Copia + "'";
            for (std::size_t j = 0; j < Uscite.size(); ++j) {
                if (j == i) continue;
                std::vector<std::string> altri = {Uscite[j].Percorso};
                altri.insert(altri.end(), Uscite[j].Compagni.begin(), Uscite[j].Compagni.end());
                for (const std::string& a : altri)
                    if (Stesso_File(f, a))
                        return chi + " and " + Uscite[j].Nome + " '" + Uscite[j].Percorso +
                               "' would write the same file '" + f + "'";
            }
            std::string errore;
            // Whether a file can be written is checked only after every clash test for it has
            // passed.
            if (!Controlla_Destinazione(f, errore)) return chi + " cannot be written: " + errore;
        }
    }
    return {};
}

} // namespace orvalis
