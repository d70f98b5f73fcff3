// Reading a file with a library that cannot be trusted on damaged input: the library runs in a
// child process that sends tables back through a pipe. Whatever the library does there (a fault, a
// read outside its buffers, an endless loop), this process only ever sees a stream it checks, and
// a child that dies, stops or says too little becomes an Errore_DB.
#pragma once

#include "sources/Backend.h"

#include <functional>
#include <string>
#include <vector>

namespace orvalis {

// What the reading function in the child hands out. Every call may write to the pipe.
class Uscita_Isolata {
public:
    explicit Uscita_Isolata(int Fd) : fd_(Fd) {}
    // Starts a table: its catalog entry; its rows follow.
    void Tabella(const Tabella_Catalogo& T);
    void Riga(const std::vector<Valore_DB>& Valori);
    // Ends the reading with a failure; the parent reports it as it is.
    void Errore(const Errore_DB& E);
    // Sends what is buffered.
    void Svuota();

private:
    void Testo(const std::string& s);
    void U32(std::uint32_t v);
    int fd_;
    std::string buffer_;
};

// The same calls into memory, for readers run in this process (the fuzz targets): a failure is
// thrown as the Errore_DB.
struct Uscita_Diretta {
    std::vector<Tabella_Memoria>& Tabelle;
    void Tabella(const Tabella_Catalogo& T) { Tabelle.push_back({T, {}}); }
    void Riga(const std::vector<Valore_DB>& Valori) {
        if (!Tabelle.empty()) Tabelle.back().Righe.push_back(Valori);
    }
    [[noreturn]] void Errore(const Errore_DB& E) { throw E; }
};

struct Limiti_Isolati {
    // CPU seconds the child may use: a last guard against a library that loops on a damaged file.
    unsigned Secondi_Cpu = 600;
};

// Runs Leggi in a child process and collects the tables it sends. False with Errore when the child
// reported a failure, died, or its stream was damaged; Percorso names the file in the messages.
bool Leggi_Isolato(const std::string& Percorso, const std::function<void(Uscita_Isolata&)>& Leggi,
                   std::vector<Tabella_Memoria>& Tabelle, Errore_DB& Errore, Limiti_Isolati Limiti = {});

} // namespace orvalis
