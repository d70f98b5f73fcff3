/*
 * Stores an address list built for millions of rows. Each row is a fixed 48-byte record in blocks
 * of Righe_Per_Blocco, and address texts are packed into large chunks. Sub-item and tag texts are
 * stored once in Testi_Condivisi and named by number, and colours are byte indexes into a palette
 * of at most 256. Rows are numbered from 1, and every setter ends in Cambiata so each observer
 * hears of the change. Rows added between Inizia_Aggiunte and Fine_Aggiunte are announced as one
 * range when the outermost batch ends. Rows given a derivation get their second sub-item and
 * tooltips from the shared callback until a setter stores them.
 */
#include "engine/Lista_Indirizzi.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

namespace orvalis {

// ---- Shared texts --------------------------------------------------------------------------------
// Every distinct cell text is stored once and named by a number; 0 is the empty text.
struct Lista_Indirizzi::Testi_Condivisi {
    // Chunk size for stored texts; a longer text gets a chunk of exactly its own length.
    static constexpr std::size_t Dimensione_Pezzo = 1 << 20;

    // Number n's text is testi[n]; slot 0 holds the empty view, so number 0 always reads as empty.
    std::vector<std::string_view> testi{std::string_view{}};
    // The index: open addressing over a flat table, each slot the upper half of the text's hash
    // and its number (0: a free slot, as no stored text is number 0). Results name texts that hold
    // the row's address, so a list of a million rows stores millions of texts: a table of nodes
    // would cost a cache miss and an allocation for each.
    std::vector<std::uint64_t> tavola;
    std::vector<std::unique_ptr<char[]>> pezzi;
    // libero is the room left at the end of the last chunk, whose full size is dimensione_ultimo;
    // the next text goes at dimensione_ultimo - libero.
    std::size_t libero = 0, dimensione_ultimo = 0;
    // Bytes of every chunk allocated, as Memoria_Usata reports them.
    std::size_t memoria = 0;

    // The upper half of the hash both places a text, through its low bits under the mask, and
    // rejects most mismatches before any text is compared.
    static std::uint32_t Impronta(std::string_view s) {
        return static_cast<std::uint32_t>(std::hash<std::string_view>{}(s) >> 32);
    }

    void Ingrandisci() {
        // The table starts at 1024 slots and doubles, so its size stays a power of two and a mask
        // replaces a modulo. Each entry is reinserted by linear probing from its fingerprint.
        std::vector<std::uint64_t> nuova(std::max<std::size_t>(1024, tavola.size() * 2), 0);
        const std::size_t maschera = nuova.size() - 1;
        for (const std::uint64_t v : tavola) {
            if (v == 0) continue;
            std::size_t i = (v >> 32) & maschera;
            while (nuova[i] != 0)
                i = (i + 1) & maschera;
            nuova[i] = v;
        }
        tavola.swap(nuova);
    }

    std::uint32_t Numero(std::string_view s) {
        if (s.empty()) return 0;
        // At most two slots in three taken.
        if ((testi.size() + 1) * 3 > tavola.size() * 2) Ingrandisci();
        const std::uint32_t impronta = Impronta(s);
        const std::size_t maschera = tavola.size() - 1;
        std::size_t i = impronta & maschera;
        // A slot with the same fingerprint is compared by text, so a duplicate gets its existing
        // number back and is stored once.
        for (; tavola[i] != 0; i = (i + 1) & maschera)
            if (static_cast<std::uint32_t>(tavola[i] >> 32) == impronta &&
                testi[static_cast<std::uint32_t>(tavola[i])] == s)
                return static_cast<std::uint32_t>(tavola[i]);
        // A text never straddles chunks; the unused tail of the old chunk is left as it is.
        if (pezzi.empty() || libero < s.size()) {
            dimensione_ultimo = std::max(Dimensione_Pezzo, s.size());
            // Every byte of a chunk is written before it is read: no need to clear it first.
            pezzi.push_back(std::make_unique_for_overwrite<char[]>(dimensione_ultimo));
            memoria += dimensione_ultimo;
            libero = dimensione_ultimo;
        }
        char* dest = pezzi.back().get() + (dimensione_ultimo - libero);
        std::memcpy(dest, s.data(), s.size());
        libero -= s.size();
        const auto numero = static_cast<std::uint32_t>(testi.size());
        testi.emplace_back(dest, s.size());
        // i is the free slot the probe stopped at. numero is at least 1, so the stored value is
        // never 0 and the slot no longer reads as free.
        tavola[i] = (std::uint64_t{impronta} << 32) | numero;
        return numero;
    }
};

// ---- Rows ----------------------------------------------------------------------------------------
struct Lista_Indirizzi::Riga_Compatta {
    std::uint32_t pezzo = 0;  // chunk holding the address text
    std::uint32_t inizio = 0; // offset in the chunk
    std::uint32_t lunghezza = 0;
    // Numbers of texts in Testi_Condivisi, for the three sub-items; 0 is empty.
    std::uint32_t sotto_voci[3] = {0, 0, 0};
    std::uint32_t tag_sotto_voci[3] = {0, 0, 0};
    std::uint32_t tag = 0;
    std::uint8_t colori[3] = {0, 0, 0}; // indexes into the palette; 0 = black
    std::uint8_t icona = 0;
    std::uint8_t segno_invalido = 0;
    std::uint8_t tag_derivati = 0; // the tooltips are made by deriva_tag_
};

namespace {
// Address texts are packed into 4 MiB chunks; an address longer than that gets a chunk of exactly
// its length.
constexpr std::uint32_t Dimensione_Pezzo_Testi = 4u << 20;
}

// The palette starts with black at index 0, so a new row's zeroed colori read as black.
Lista_Indirizzi::Lista_Indirizzi() : testi_(std::make_unique<Testi_Condivisi>()), tavolozza_{0} {
    // The per-row cost the list is designed around.
    static_assert(sizeof(Riga_Compatta) == 48);
}
Lista_Indirizzi::~Lista_Indirizzi() = default;

// With N rows per block, row r is block (r-1)/N, slot (r-1)%N. A number outside 1 to the count
// throws out_of_range.
Lista_Indirizzi::Riga_Compatta& Lista_Indirizzi::Riga_(std::int32_t Riga) {
    if (Riga < 1 || Riga > conta_)
        throw std::out_of_range("row " + std::to_string(Riga) + " is not in the list");
    const auto i = static_cast<std::uint32_t>(Riga - 1);
    return blocchi_[i / Righe_Per_Blocco][i % Righe_Per_Blocco];
}

// The const read shares the non-const lookup, which changes nothing.
const Lista_Indirizzi::Riga_Compatta& Lista_Indirizzi::Riga_(std::int32_t Riga) const {
    return const_cast<Lista_Indirizzi*>(this)->Riga_(Riga);
}

std::int32_t Lista_Indirizzi::Aggiungi(std::string_view Testo, std::uint8_t Icona) {
    // Row numbers are int32, so the count stops at INT32_MAX.
    if (conta_ == INT32_MAX) throw std::length_error("the list is full");
    const auto i = static_cast<std::uint32_t>(conta_);
    // A block is allocated only when the count is a multiple of Righe_Per_Blocco, that is, when
    // the last block is full.
    if (i % Righe_Per_Blocco == 0) blocchi_.push_back(std::make_unique<Riga_Compatta[]>(Righe_Per_Blocco));
    Riga_Compatta& r = blocchi_[i / Righe_Per_Blocco][i % Righe_Per_Blocco];
    r = Riga_Compatta{};

    // Lengths are kept in 32 bits, so a longer text is cut to UINT32_MAX bytes.
    const auto lunghezza = static_cast<std::uint32_t>(std::min<std::size_t>(Testo.size(), UINT32_MAX));
    // A text that does not fit the rest of the last chunk opens a new one, sized to hold it whole.
    if (pezzi_.empty() || dimensioni_pezzi_.back() - usato_ultimo_pezzo_ < lunghezza) {
        const std::uint32_t dim = std::max(Dimensione_Pezzo_Testi, lunghezza);
        pezzi_.push_back(std::make_unique_for_overwrite<char[]>(dim));
        dimensioni_pezzi_.push_back(dim);
        usato_ultimo_pezzo_ = 0;
    }
    std::memcpy(pezzi_.back().get() + usato_ultimo_pezzo_, Testo.data(), lunghezza);
    r.pezzo = static_cast<std::uint32_t>(pezzi_.size() - 1);
    r.inizio = usato_ultimo_pezzo_;
    r.lunghezza = lunghezza;
    usato_ultimo_pezzo_ += lunghezza;
    r.icona = Icona;
    ++conta_;

    // Outside a batch each row is announced alone. Inside one, only the first new row is
    // remembered, and Fine_Aggiunte announces the range from it to the count.
    if (aggiunte_in_corso_ == 0) {
        for (auto* o : osservatori_)
            o->Righe_Aggiunte(conta_, conta_);
    } else if (prima_aggiunta_ == 0) {
        prima_aggiunta_ = conta_;
    }
    return conta_;
}

void Lista_Indirizzi::Inizia_Aggiunte() {
    ++aggiunte_in_corso_;
}

void Lista_Indirizzi::Fine_Aggiunte() {
    // Batches nest: only the outermost end announces, and an end with no batch open is ignored.
    if (aggiunte_in_corso_ == 0 || --aggiunte_in_corso_ > 0) return;
    // prima_aggiunta_ is 0 when no row came during the batch, and then observers hear nothing.
    if (prima_aggiunta_ != 0) {
        const std::int32_t prima = prima_aggiunta_;
        prima_aggiunta_ = 0;
        for (auto* o : osservatori_)
            o->Righe_Aggiunte(prima, conta_);
    }
}

void Lista_Indirizzi::Svuota() {
    // shrink_to_fit gives back the memory of a large list instead of keeping its capacity.
    blocchi_.clear();
    blocchi_.shrink_to_fit();
    pezzi_.clear();
    pezzi_.shrink_to_fit();
    dimensioni_pezzi_.clear();
    dimensioni_pezzi_.shrink_to_fit();
    usato_ultimo_pezzo_ = 0;
    // A fresh text store drops every stored text along with the rows that numbered them.
    testi_ = std::make_unique<Testi_Condivisi>();
    // The palette goes back to black alone at index 0.
    tavolozza_.assign(1, 0);
    conta_ = 0;
    prima_aggiunta_ = 0;
    for (auto* o : osservatori_)
        o->Lista_Svuotata();
}

std::string_view Lista_Indirizzi::Testo(std::int32_t Riga) const {
    const Riga_Compatta& r = Riga_(Riga);
    return {pezzi_[r.pezzo].get() + r.inizio, r.lunghezza};
}

namespace {
// Sub-items are numbered 1 to 3 and stored at 0 to 2.
int Controlla_Indice(int Indice) {
    if (Indice < 1 || Indice > 3)
        throw std::out_of_range("sub-item " + std::to_string(Indice) + " does not exist");
    return Indice - 1;
}
} // namespace

std::string_view Lista_Indirizzi::Sotto_Voce(std::int32_t Riga, int Indice) const {
    const Riga_Compatta& r = Riga_(Riga);
    const int i = Controlla_Indice(Indice);
    // Only the second sub-item is derived. Its text lives in stato_derivato_, so the returned view
    // holds only until the next derived read.
    if (r.tag_derivati && deriva_tag_ && i == 1) {
        stato_derivato_ = deriva_tag_(Riga, Indice, false);
        return stato_derivato_;
    }
    return testi_->testi[r.sotto_voci[i]];
}

// A derived row gets stored texts before a setter writes to it, so its other cells keep the
// derived values instead of reading empty.
void Lista_Indirizzi::Materializza(std::int32_t Riga, Riga_Compatta& R) {
    if (!R.tag_derivati) return;
    R.tag_derivati = 0;
    if (!deriva_tag_) return;
    // deriva_tag_ takes the 1-based index, so 2 names the second sub-item stored at 1.
    R.sotto_voci[1] = testi_->Numero(deriva_tag_(Riga, 2, false));
    for (int k = 0; k < 3; ++k)
        R.tag_sotto_voci[k] = testi_->Numero(deriva_tag_(Riga, k + 1, true));
}

void Lista_Indirizzi::Imposta_Sotto_Voce(std::int32_t Riga, int Indice, std::string_view Testo) {
    Riga_Compatta& r = Riga_(Riga);
    const int i = Controlla_Indice(Indice);
    Materializza(Riga, r);
    r.sotto_voci[i] = testi_->Numero(Testo);
    Cambiata(Riga);
}

std::string_view Lista_Indirizzi::Tag_Sotto_Voce(std::int32_t Riga, int Indice) const {
    const Riga_Compatta& r = Riga_(Riga);
    const int i = Controlla_Indice(Indice);
    // Each index has its own buffer in tag_derivati_, so views of different indexes stay valid
    // together until the same index is read again.
    if (r.tag_derivati && deriva_tag_) {
        tag_derivati_[i] = deriva_tag_(Riga, Indice, true);
        return tag_derivati_[i];
    }
    return testi_->testi[r.tag_sotto_voci[i]];
}

void Lista_Indirizzi::Imposta_Tag_Sotto_Voce(std::int32_t Riga, int Indice, std::string_view Testo) {
    Riga_Compatta& r = Riga_(Riga);
    const int i = Controlla_Indice(Indice);
    Materializza(Riga, r);
    r.tag_sotto_voci[i] = testi_->Numero(Testo);
    Cambiata(Riga);
}

// deriva_tag_ is one callback for the whole list: setting it for any row replaces it for every
// derived row.
void Lista_Indirizzi::Deriva_Tag_Sotto_Voci(std::int32_t Riga, Deriva_Tag Derivazione) {
    Riga_Compatta& r = Riga_(Riga);
    deriva_tag_ = Derivazione;
    r.tag_derivati = Derivazione ? 1 : 0;
    // The stored cells that derivation covers are cleared; a null Derivazione leaves them empty.
    r.sotto_voci[1] = 0;
    r.tag_sotto_voci[0] = r.tag_sotto_voci[1] = r.tag_sotto_voci[2] = 0;
    Cambiata(Riga);
}

std::uint32_t Lista_Indirizzi::Colore_Sotto_Voce(std::int32_t Riga, int Indice) const {
    return tavolozza_[Riga_(Riga).colori[Controlla_Indice(Indice)]];
}

void Lista_Indirizzi::Imposta_Colore_Sotto_Voce(std::int32_t Riga, int Indice, std::uint32_t Colore) {
    Riga_Compatta& r = Riga_(Riga);
    const int i = Controlla_Indice(Indice);
    // A linear search is bounded by the palette's 256 entries, as a row keeps only a byte index.
    auto it = std::find(tavolozza_.begin(), tavolozza_.end(), Colore);
    if (it == tavolozza_.end()) {
        if (tavolozza_.size() >= 256) throw std::length_error("too many distinct cell colours");
        tavolozza_.push_back(Colore);
        it = tavolozza_.end() - 1;
    }
    r.colori[i] = static_cast<std::uint8_t>(it - tavolozza_.begin());
    Cambiata(Riga);
}

std::uint8_t Lista_Indirizzi::Icona(std::int32_t Riga) const {
    return Riga_(Riga).icona;
}

void Lista_Indirizzi::Imposta_Icona(std::int32_t Riga, std::uint8_t Icona) {
    Riga_(Riga).icona = Icona;
    Cambiata(Riga);
}

std::string_view Lista_Indirizzi::Tag(std::int32_t Riga) const {
    return testi_->testi[Riga_(Riga).tag];
}

// The text is stored once, so rows with the same tag share one copy.
void Lista_Indirizzi::Imposta_Tag(std::int32_t Riga, std::string_view Testo) {
    Riga_(Riga).tag = testi_->Numero(Testo);
    Cambiata(Riga);
}

bool Lista_Indirizzi::Segno_Invalido(std::int32_t Riga) const {
    return Riga_(Riga).segno_invalido != 0;
}

void Lista_Indirizzi::Imposta_Segno_Invalido(std::int32_t Riga, bool Segno) {
    Riga_(Riga).segno_invalido = Segno ? 1 : 0;
    Cambiata(Riga);
}

// The flag is stored and passed to every observer; the rows are untouched.
void Lista_Indirizzi::Imposta_Visibile(bool Visibile) {
    visibile_ = Visibile;
    for (auto* o : osservatori_)
        o->Visibilita_Cambiata(Visibile);
}

void Lista_Indirizzi::Cambiata(std::int32_t Riga) {
    for (auto* o : osservatori_)
        o->Riga_Cambiata(Riga);
}

// A null or already registered observer is ignored, so each one hears each event once.
void Lista_Indirizzi::Aggiungi_Osservatore(Osservatore_Lista* O) {
    if (O && std::find(osservatori_.begin(), osservatori_.end(), O) == osservatori_.end())
        osservatori_.push_back(O);
}

// Removing an observer that is not registered changes nothing.
void Lista_Indirizzi::Rimuovi_Osservatore(Osservatore_Lista* O) {
    osservatori_.erase(std::remove(osservatori_.begin(), osservatori_.end(), O), osservatori_.end());
}

// Reports the memory held, not the bytes in use: whole blocks, whole chunks and the capacity of
// the text store's vectors.
std::size_t Lista_Indirizzi::Memoria_Usata() const {
    std::size_t byte = blocchi_.size() * Righe_Per_Blocco * sizeof(Riga_Compatta);
    for (auto d : dimensioni_pezzi_)
        byte += d;
    byte += testi_->memoria + testi_->testi.capacity() * sizeof(std::string_view) +
            testi_->tavola.capacity() * sizeof(std::uint64_t);
    return byte;
}

// The list the state files are written from and loaded into.
Lista_Indirizzi ListView1;

} // namespace orvalis
