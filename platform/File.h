// Whole-file writes that never leave a half-written file behind, and whole-file reads that never
// wait on something that is not a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvalis {

// Whether a file written with File_Atomico can appear at Percorso, without writing it: the path
// is a regular file or does not exist yet (a symbolic link counts as its target), its folder
// exists, and a file can be created there. A folder, a FIFO, a device or a socket in its place is
// refused: renaming over it would put a regular file where it was. On failure Errore says why.
bool Controlla_Destinazione(const std::string& Percorso, std::string& Errore);

// Writes Contenuto to a temporary file beside Percorso, flushes it to disk and renames it over
// Percorso (what Controlla_Destinazione accepts; anything else is refused untouched). On failure the old file
// is untouched, Errore says why, and the result is false.
bool Scrivi_File_Atomico(const std::string& Percorso, const std::string& Contenuto, std::string& Errore);

// Reads a whole regular file of at most Massimo bytes into Contenuto. A folder, a FIFO, a device or
// a socket is refused without being waited on: the file is opened without blocking and judged on
// the opened descriptor, so nothing can be put in its place between the check and the read. On
// failure Errore says why ("it is a folder", the system's text, ...) and the result is false.
bool Leggi_File_Regolare(const std::string& Percorso, std::string& Contenuto, std::string& Errore,
                         std::size_t Massimo = std::size_t{64} << 20);

// Copies the regular file Sorgente to Destinazione, which must not exist yet (as the Windows copy
// told not to overwrite): the new file is written beside its name and linked there only when it is
// complete and flushed, so a failed copy leaves nothing and a file that appeared meanwhile is never
// replaced. On failure Errore says why and the result is false.
bool Copia_File(const std::string& Sorgente, const std::string& Destinazione, std::string& Errore);

// Copies the regular file Sorgente over Destinazione atomically: the copy is written beside
// Destinazione (keeping Destinazione's permissions), flushed and renamed over it, so Destinazione is at
// every moment either the old file or the whole copy. On failure Errore says why, Destinazione is
// untouched and the result is false.
bool Sostituisci_Con_Copia(const std::string& Sorgente, const std::string& Destinazione, std::string& Errore);

// A file written piece by piece that appears under its name only when it is complete: the pieces
// go to a temporary file beside it, and Conferma flushes it to disk and renames it over the name. A
// file never confirmed (an error, a crash, the object going away) leaves the old one untouched and
// no temporary file behind (except after a crash). A symbolic link is followed: its target is
// replaced, the link stays. Only a regular file or a name not taken yet is replaced.
class File_Atomico {
public:
    File_Atomico() = default;
    ~File_Atomico();
    File_Atomico(const File_Atomico&) = delete;
    File_Atomico& operator=(const File_Atomico&) = delete;

    bool Apri(const std::string& Percorso, std::string& Errore);
    // Buffered; false once anything failed (the first failure's text in Errore).
    bool Scrivi(std::string_view Testo, std::string& Errore);
    bool Conferma(std::string& Errore);
    void Abbandona();
    // The system's error number of the last failure (0 when it was none of the system's).
    int Numero_Errore() const { return numero_errore_; }

private:
    bool Svuota(std::string& Errore);
    bool Fallito(std::string& Errore);
    std::string percorso_, temporaneo_, buffer_;
    int fd_ = -1;
    int numero_errore_ = 0;
};

// Crash tests: every write, rename and link of the routines here, and of the writers of the
// verified copy, passes through Punto_Di_Interruzione. After Arma_Interruzione(n) the n-th of them
// ends the process with SIGKILL, as a crash at that moment would; 0 (the default) never.
void Arma_Interruzione(std::uint64_t Quante);
void Punto_Di_Interruzione();

// Reads a regular file line by line, in blocks, whatever its size. Lines end with CR LF, LF or a
// lone CR; the last line needs no end. A folder, a FIFO or a device is refused without waiting.
// A line longer than Massimo_Riga bytes ends the reading as a failure that says so.
class Lettore_Righe {
public:
    Lettore_Righe() = default;
    explicit Lettore_Righe(std::size_t Massimo_Riga) : massimo_riga_(Massimo_Riga) {}
    ~Lettore_Righe();
    Lettore_Righe(const Lettore_Righe&) = delete;
    Lettore_Righe& operator=(const Lettore_Righe&) = delete;

    bool Apri(const std::string& Percorso, std::string& Errore);
    // The next line without its end; false at the end of the file or on a read error (then
    // Errore is set and Fallito() is true).
    bool Prossima(std::string& Riga, std::string& Errore);
    bool Fallito() const { return fallito_; }
    std::uint64_t Letti() const { return letti_; }
    std::uint64_t Dimensione() const { return dimensione_; }

private:
    bool Riempi(std::string& Errore);
    bool Troppo_Lunga(std::string& Errore);
    int fd_ = -1;
    std::string blocco_;
    std::size_t pos_ = 0;
    std::size_t cercato_ = 0; // blocco_ from pos_ up to here holds no line end
    std::size_t massimo_riga_ = static_cast<std::size_t>(-1);
    bool fine_ = false, fallito_ = false, cr_in_sospeso_ = false;
    std::uint64_t letti_ = 0, dimensione_ = 0;
};

} // namespace orvalis
