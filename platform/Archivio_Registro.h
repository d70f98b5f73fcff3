// The text form of one root key of the registry store, and its tree in memory.
//
// The file is meant to be read and, at a pinch, mended by hand:
//
//   ORVALIS-REGISTRY 1
//   []
//   [SOFTWARE]
//   [SOFTWARE\Microsoft\Windows\CurrentVersion]
//   "ProgramFilesDir" 1 "/opt\0"
//   "Versione" 4 "\x01\x00\x00\x00"
//
// The first line names the format. Each "[path]" line starts a key, given by its full path from
// the root ("[]" is the root itself); a key's parent always comes before it, and keys and values
// appear in the order they were created. A key name never holds a backslash, so in a path only
// "%HH" escapes occur (for '%' and control bytes). Each value line is the quoted name, the type
// number in decimal and the quoted raw bytes. Inside quotes, the backslash escapes \\ \" \0 \t
// \n \r and \xHH stand for bytes; other control bytes are always escaped. Bytes from 0x80 up are
// written as they are everywhere, so UTF-8 text stays readable. Empty lines and lines starting with '#' are
// ignored, lines end with CR LF or LF. Anything else makes the whole file damaged: it is refused, never
// guessed at.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

struct Valore_Registro {
    std::string Nome;
    std::uint32_t Tipo = 0;
    std::string Dati; // raw bytes
};

struct Chiave_Registro {
    std::string Nome;
    std::vector<Valore_Registro> Valori;
    std::vector<std::unique_ptr<Chiave_Registro>> Sottochiavi;

    // Lookups ignore the case of ASCII letters; nullptr when absent.
    Chiave_Registro* Trova_Sottochiave(std::string_view Nome_Cercato) const;
    Valore_Registro* Trova_Valore(std::string_view Nome_Cercato);
    bool operator==(const Chiave_Registro& Altra) const;
};

// Reads a store file. On success the tree is in Radice (replacing what was there) and the result
// is true; on a damaged text the result is false, Radice is left empty and Errore says where.
bool Leggi_Archivio_Registro(std::string_view Testo, Chiave_Registro& Radice, std::string& Errore);

// Writes the tree in the form Leggi_Archivio_Registro reads back to an equal tree.
std::string Scrivi_Archivio_Registro(const Chiave_Registro& Radice);

} // namespace orvalis
