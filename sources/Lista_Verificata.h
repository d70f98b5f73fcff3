// The verified copy of the loaded list ("_Verified" beside the source): made when a run starts,
// cleaned of the addresses the settings drop as their rows become final, finished when the run
// ends or is suspended. The source file itself is never opened for writing.
//
// Text and CSV copies are rewritten from the address list, as a whole and atomically; not after
// every dropped row (a list of a million rows would be written a million times) but at most once
// per Intervallo_Riscrittura and always when the run ends or is suspended. Other kinds are changed
// through the write side of the database access layer, whose backends that keep changes in memory
// put them on disk on the same rhythm (Salva_Modifiche); a kind or table the layer cannot write is
// refused before the run starts, with the reason in the log, and the run goes on without a copy.
#pragma once

#include "engine/ModuloVerificaCompleta.h"

#include <cstdint>
#include <string>

namespace orvalis {

class Copia_Verificata final : public Interfaccia_Lista_Verificata {
public:
    void Prepara_Lista_Verificata() override;
    void Elimina_Email(std::uint8_t Esito, const std::string& Indirizzo) override;
    void Concludi_Lista_Verificata() override;

    // The shortest time between two rewrites of a text copy (or two saves of a copy kept in
    // memory by its backend) while a run goes on. A rewrite that
    // takes long stretches it, so rewriting never takes more than a tenth of the run.
    std::uint32_t Intervallo_Riscrittura = 2000;
    // Rewrites done since the run started (for the tests and the benchmarks).
    std::uint64_t Riscritture = 0;

private:
    bool Riscrivi_Testo(std::string& Errore);
    // Whole-row mode on an Excel copy: at the end of the run the copy becomes the source without
    // the rows dropped, paired with the list by their place in the sheet.
    bool Finalize_ExcelMailingList();
    void Disattiva_Per_Errore(const std::string& Routine, int Passo, const std::string& Descrizione);
    bool testo_ = false, sporca_ = false;
    // An Excel copy whose rows could not be taken out: its address cells are emptied instead.
    bool campo_excel_ = false;
    std::uint32_t ultima_ = 0, intervallo_ = 2000;
    std::string tabella_, campo_;
};

// True when the row Riga (from 1) is final and the settings drop it from the copy.
bool Riga_Da_Scartare(std::int32_t Riga);

} // namespace orvalis
