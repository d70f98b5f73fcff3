// The progress bar drawn inside a list row while that row is verified. The engine keeps its value;
// the desktop program draws it in the row's "Stato" cell.
#pragma once

#include <cstdint>

namespace orvalis {

class ClsProgBar_LstView {
public:
    std::int32_t Riga() const { return riga_; }
    int Value() const { return valore_; }
    void Imposta_Value(int Valore);
    // Takes the bar off its row: it is no longer drawn.
    void Clear();

private:
    friend ClsProgBar_LstView* Nuova_Barra(std::int32_t);
    std::int32_t riga_ = 0;
    int valore_ = 0;
};

// Told about every change of a row bar, so a view can draw it.
class Osservatore_Barre {
public:
    virtual ~Osservatore_Barre() = default;
    virtual void Barra_Cambiata(const ClsProgBar_LstView& Barra) = 0;
    virtual void Barra_Rimossa(std::int32_t Riga) = 0;
};
// nullptr: nobody is told. Returns the one replaced. Front ends install it through
// sources/Porte_Interfaccia.h.
Osservatore_Barre* Imposta_Osservatore_Barre(Osservatore_Barre* O);

// A new bar for a row (above 0), at value 0.
void CreaProgressBar(std::int32_t Riga, ClsProgBar_LstView*& Barra);
// To 100 when Pieno, else up by one step of 20.
void IncrementaProgBar(ClsProgBar_LstView* Barra, bool Pieno);
// Clears and releases the bar and takes it off the row's state.
void Rimuovi_ProgressBar(ClsProgBar_LstView*& Barra, std::int32_t Riga);
// Every bar released (the list was emptied).
void Scarica_Barre_Riga();
// Bars alive now (for tests and the benchmarks).
std::size_t Barre_Attive();

} // namespace orvalis
