// The verified copy of the loaded list ("_Verified" beside the source): made when a run starts,
// cleaned of the rows the settings drop as they become final, finished when the run ends or is
// suspended. The source file itself is never opened for writing.
//
// A row is dropped by its place in the source (carried from the load, Posizione_Sorgente), never
// by its value, and only when it holds an "@": a title, a total or a note is never dropped.
//
// Text and CSV copies are the source's own bytes less the dropped lines (Copia_Testo.h), written
// as a whole and atomically; not after every dropped row (a list of a million rows would be
// written a million times) but at most once per Intervallo_Riscrittura and always when the run
// ends or is suspended. Other kinds are changed through the write side of the database access
// layer on a working file beside the copy (hidden, its name made from the copy's); the copy itself
// is replaced, atomically, by a snapshot of the working file on the same rhythm and by the working
// file itself at the end, so that a crash at any moment leaves the last complete copy, never a
// damaged one. The leftovers of a crash are removed when the next run on that list starts. A kind
// or table the layer cannot write is refused before the run starts, with the reason in the log,
// and the run goes on without a copy.
#pragma once

#include "engine/ModuloVerificaCompleta.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvalis {

class Copia_Verificata final : public Interfaccia_Lista_Verificata {
public:
    ~Copia_Verificata() override;
    void Prepara_Lista_Verificata() override;
    void Elimina_Email(std::uint8_t Esito, std::int32_t Riga, const std::string& Indirizzo) override;
    void Concludi_Lista_Verificata() override;

    // The shortest time between two rewrites of a text copy (or two saves of a copy kept in
    // memory by its backend) while a run goes on. A rewrite that
    // takes long stretches it, so rewriting never takes more than a tenth of the run.
    std::uint32_t Intervallo_Riscrittura = 2000;
    // Rewrites done since the run started (for the tests and the benchmarks).
    std::uint64_t Riscritture = 0;

private:
    bool Riscrivi_Testo(std::string& Errore);
    // Puts the working files in the copy's place: a snapshot while the run goes on, the files
    // themselves at the end (Finale).
    bool Pubblica(bool Finale, std::string& Errore);
    void Abbandona_Lavoro();
    // Whole-row mode on an Excel copy: at the end of the run the copy becomes the source without
    // the rows dropped, paired with the list by their place in the sheet.
    bool Finalize_ExcelMailingList();
    void Disattiva_Per_Errore(const std::string& Routine, int Passo, const std::string& Descrizione);
    bool testo_ = false, sporca_ = false;
    // An Excel copy whose rows could not be taken out: its address cells are emptied instead.
    bool campo_excel_ = false;
    std::uint32_t ultima_ = 0, intervallo_ = 2000;
    std::string tabella_, campo_;
    // The working files and the copy's files they stand for (the table first, then its companions).
    std::vector<std::pair<std::string, std::string>> lavoro_;
};

// Why the verified copy of the last load or run was refused, switched off or left incomplete;
// empty when it was kept to the end or not asked for. Kept for orvalis-cli's exit status.
const std::string& Motivo_Copia_Incompleta();
void Annota_Copia_Incompleta(const std::string& Motivo);

// True when the row Riga (from 1) is final and the settings drop it from the copy.
bool Riga_Da_Scartare(std::int32_t Riga);

} // namespace orvalis
