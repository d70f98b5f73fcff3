#include "engine/Barre.h"

#include "engine/Errore_Routine.h"
#include "engine/Stato_Verifica.h"

#include <memory>
#include <unordered_map>
#include <utility>

namespace orvalis {
namespace {

Osservatore_Barre* osservatore = nullptr;
// Bars are owned here, by the row they belong to: a bar lives from the row's first visit until the
// row is final, so at any time there are only as many as rows in the queue.
std::unordered_map<ClsProgBar_LstView*, std::unique_ptr<ClsProgBar_LstView>> barre;

} // namespace

Osservatore_Barre* Imposta_Osservatore_Barre(Osservatore_Barre* O) {
    return std::exchange(osservatore, O);
}

void ClsProgBar_LstView::Imposta_Value(int Valore) {
    valore_ = Valore;
    if (osservatore) osservatore->Barra_Cambiata(*this);
}

void ClsProgBar_LstView::Clear() {
    valore_ = 0;
    if (osservatore) osservatore->Barra_Rimossa(riga_);
}

ClsProgBar_LstView* Nuova_Barra(std::int32_t Riga) {
    auto barra = std::make_unique<ClsProgBar_LstView>();
    barra->riga_ = Riga;
    ClsProgBar_LstView* p = barra.get();
    barre.emplace(p, std::move(barra));
    return p;
}

void CreaProgressBar(std::int32_t Riga, ClsProgBar_LstView*& Barra) {
    try {
        if (Riga <= 0) return;
        Barra = Nuova_Barra(Riga);
        if (osservatore) osservatore->Barra_Cambiata(*Barra);
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("CreaProgressBar", 1, e);
    }
}

void IncrementaProgBar(ClsProgBar_LstView* Barra, bool Pieno) {
    try {
        if (!Barra) return;
        Barra->Imposta_Value(Pieno ? 100 : Barra->Value() + 20);
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("IncrementaProgBar", 1, e);
    }
}

void Rimuovi_ProgressBar(ClsProgBar_LstView*& Barra, std::int32_t Riga) {
    if (Barra) {
        Barra->Clear();
        barre.erase(Barra);
    }
    Barra = nullptr;
    if (Riga >= 0 && static_cast<std::size_t>(Riga) < Array_Stato.size()) Array_Stato[Riga].ProgBar = nullptr;
}

void Scarica_Barre_Riga() {
    barre.clear();
    for (auto& s : Array_Stato)
        s.ProgBar = nullptr;
}

std::size_t Barre_Attive() {
    return barre.size();
}

} // namespace orvalis
