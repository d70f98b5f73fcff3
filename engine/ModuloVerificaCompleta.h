// The batch run over the whole address list: one loop that takes new rows into the run and
// revisits the rows whose servers have not answered yet, until the queue is empty or the user
// suspends it. A suspended run is resumed by starting it again.
#pragma once

#include "engine/Esiti.h"
#include "engine/Stato_Verifica.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis {

// The verified copy of the source list, kept up to date while a run goes on. The sources install
// their implementation; until then nothing is kept.
class Interfaccia_Lista_Verificata {
public:
    virtual ~Interfaccia_Lista_Verificata() = default;
    virtual void Prepara_Lista_Verificata() {}
    // Riga: the row of the address list (from 1) that has become final.
    virtual void Elimina_Email(std::uint8_t /*Esito*/, std::int32_t /*Riga*/,
                               const std::string& /*Indirizzo*/) {}
    // Finishes and closes the copy; shows its own message about it when one was kept.
    virtual void Concludi_Lista_Verificata() {}
};
Interfaccia_Lista_Verificata& Lista_Verificata();
// nullptr: keep nothing. Returns the one replaced (nullptr: none was kept). Front ends install it
// through sources/Porte_Interfaccia.h.
Interfaccia_Lista_Verificata* Imposta_Lista_Verificata(Interfaccia_Lista_Verificata* L);

// "Esegui": starts or resumes the run.
void VerificaCompleta();
// "Sospendi": asks whether to stop and, on Yes, asks the running loop to stop.
void Richiedi_Sospensione();

// One visit of row Riga: Tipo_Chiamata 0 takes it into the run, 1 revisits it from the queue.
void Verifica_Email_ListView(std::int32_t Riga_ListView, int Tipo_Chiamata, std::uint8_t& EsitoVerifica);

// Rows taken into the run and not finished.
std::int32_t Restituisci_Num_Email_In_Coda();
// The row number of the n-th queued row (from 1); the last queued row when there is no n-th; 0
// when the queue is empty.
std::int32_t Trova_Email_In_Coda(std::int32_t Posizione);

// The queue of the run: which started rows are unfinished, with their count and the row at a given
// position, both in logarithmic time (a Fenwick tree over the row numbers). Counting the queue by
// walking Array_Stato after every step would make a run of n rows cost n * n.
class Coda_Righe {
public:
    void Ricostruisci(std::int32_t Righe) {
        albero_.assign(static_cast<std::size_t>(Righe) + 1, 0);
        presenti_.assign(static_cast<std::size_t>(Righe) + 1, 0);
        conta_ = 0;
        passo_alto_ = 1;
        while (passo_alto_ * 2 <= Righe)
            passo_alto_ *= 2;
        for (std::int32_t r = 1; r <= Num_Email_Avviate && r <= Righe; ++r)
            Aggiorna(r);
    }
    // Brings the row's membership in line with its Fase.
    void Aggiorna(std::int32_t Riga) {
        if (Riga < 1 || static_cast<std::size_t>(Riga) >= presenti_.size()) return;
        const std::int8_t ora = Array_Stato[static_cast<std::size_t>(Riga)].Fase < Fasi::Finita ? 1 : 0;
        const int delta = ora - presenti_[static_cast<std::size_t>(Riga)];
        if (delta == 0) return;
        presenti_[static_cast<std::size_t>(Riga)] = ora;
        conta_ += delta;
        for (std::size_t i = static_cast<std::size_t>(Riga); i < albero_.size(); i += i & (~i + 1))
            albero_[i] += delta;
    }
    std::int32_t Conta() const { return conta_; }
    // The row of the n-th queued row (n from 1), as Trova_Email_In_Coda answers.
    std::int32_t Riga_Alla_Posizione(std::int32_t n) const {
        if (conta_ == 0) return 0;
        if (n < 1 || n > conta_) n = conta_;
        std::size_t pos = 0;
        std::int32_t resto = n;
        for (std::size_t passo = static_cast<std::size_t>(passo_alto_); passo > 0; passo /= 2) {
            if (pos + passo < albero_.size() && albero_[pos + passo] < resto) {
                pos += passo;
                resto -= albero_[pos];
            }
        }
        return static_cast<std::int32_t>(pos + 1);
    }

private:
    std::vector<std::int32_t> albero_;
    std::vector<std::int8_t> presenti_;
    std::int32_t conta_ = 0;
    std::int32_t passo_alto_ = 1;
};

} // namespace orvalis
