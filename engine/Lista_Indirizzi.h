// The rows of the main window's address list, and the observers a view follows them with.
#pragma once

#include "engine/Icone_Colori.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

// At most this many rows are read from one source or state file: the loaders stop there, and a
// backend that reads a table into memory reads no further, as more would only fill memory.
constexpr std::int32_t Massimo_Righe_Sorgente = 10'000'000;

// Told about every change of the list, so a view can follow it.
class Osservatore_Lista {
public:
    virtual ~Osservatore_Lista() = default;
    virtual void Righe_Aggiunte(std::int32_t Prima, std::int32_t Ultima) = 0; // row numbers, inclusive
    virtual void Riga_Cambiata(std::int32_t Riga) = 0;
    virtual void Lista_Svuotata() = 0;
    virtual void Visibilita_Cambiata(bool) {}
};

// The rows of the main window's list, numbered from 1. Built for millions of rows: a row costs a
// fixed 48 bytes plus its address text; the texts of the other cells are shared between rows that
// show the same text (most rows of a run show one of a few dozen texts).
class Lista_Indirizzi {
public:
    Lista_Indirizzi();
    ~Lista_Indirizzi();
    Lista_Indirizzi(const Lista_Indirizzi&) = delete;
    Lista_Indirizzi& operator=(const Lista_Indirizzi&) = delete;

    std::int32_t Conta() const { return conta_; }
    // Appends a row and returns its number. Observers hear of it at once unless inside a batch.
    std::int32_t Aggiungi(std::string_view Testo, std::uint8_t Icona = Icone::Caricata);
    // Rows appended between Inizia_Aggiunte and Fine_Aggiunte are announced in one notice.
    void Inizia_Aggiunte();
    void Fine_Aggiunte();
    void Svuota();

    std::string_view Testo(std::int32_t Riga) const;
    // Sub-items 1 to 3: "Server MX (Mail Exchange)", "Stato", "Note". The view stays valid until the
    // next call for the same sub-item (a derived text, below, is made anew).
    std::string_view Sotto_Voce(std::int32_t Riga, int Indice) const;
    void Imposta_Sotto_Voce(std::int32_t Riga, int Indice, std::string_view Testo);
    // The view stays valid until the next call for the same sub-item (a derived text is made anew).
    std::string_view Tag_Sotto_Voce(std::int32_t Riga, int Indice) const;
    void Imposta_Tag_Sotto_Voce(std::int32_t Riga, int Indice, std::string_view Testo);
    // The row's three tooltips and its "Stato" text are not stored but made by Derivazione when
    // asked for (Tag: a tooltip, else the sub-item): texts that hold the row's address would
    // otherwise cost a text of their own for each of millions of rows. Setting any sub-item or
    // tooltip stores them all from then on.
    using Deriva_Tag = std::string (*)(std::int32_t Riga, int Indice, bool Tag);
    void Deriva_Tag_Sotto_Voci(std::int32_t Riga, Deriva_Tag Derivazione);
    std::uint32_t Colore_Sotto_Voce(std::int32_t Riga, int Indice) const;
    void Imposta_Colore_Sotto_Voce(std::int32_t Riga, int Indice, std::uint32_t Colore);
    std::uint8_t Icona(std::int32_t Riga) const;
    void Imposta_Icona(std::int32_t Riga, std::uint8_t Icona);
    std::string_view Tag(std::int32_t Riga) const;
    void Imposta_Tag(std::int32_t Riga, std::string_view Testo);
    bool Segno_Invalido(std::int32_t Riga) const;
    void Imposta_Segno_Invalido(std::int32_t Riga, bool Segno);

    bool Visibile() const { return visibile_; }
    void Imposta_Visibile(bool Visibile);

    void Aggiungi_Osservatore(Osservatore_Lista* O);
    void Rimuovi_Osservatore(Osservatore_Lista* O);

    // Bytes held by the list (rows, texts, shared texts), for the benchmarks.
    std::size_t Memoria_Usata() const;

private:
    struct Riga_Compatta;
    struct Testi_Condivisi;
    Riga_Compatta& Riga_(std::int32_t Riga);
    const Riga_Compatta& Riga_(std::int32_t Riga) const;
    void Cambiata(std::int32_t Riga);

    static constexpr std::int32_t Righe_Per_Blocco = 1 << 16;
    std::vector<std::unique_ptr<Riga_Compatta[]>> blocchi_;
    std::int32_t conta_ = 0;

    // The address texts, appended to fixed-size chunks so they never move.
    std::vector<std::unique_ptr<char[]>> pezzi_;
    std::vector<std::uint32_t> dimensioni_pezzi_;
    std::uint32_t usato_ultimo_pezzo_ = 0;

    std::unique_ptr<Testi_Condivisi> testi_;
    std::vector<std::uint32_t> tavolozza_;

    void Materializza(std::int32_t Riga, Riga_Compatta& R);
    Deriva_Tag deriva_tag_ = nullptr;
    mutable std::string tag_derivati_[3], stato_derivato_;

    bool visibile_ = true;
    int aggiunte_in_corso_ = 0;
    std::int32_t prima_aggiunta_ = 0;
    std::vector<Osservatore_Lista*> osservatori_;
};

extern Lista_Indirizzi ListView1;

} // namespace orvalis
