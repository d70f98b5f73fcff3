/*
 * Saves and reloads the replies that decided finished rows, in a TAB-separated file named after
 * the state file with ".replies" appended. Salva_Risposte writes one line per finished row that
 * holds a Prova, or removes the file when there is none. Carica_Risposte reads the file back line
 * by line through Prossima_Riga. It gives a reply back only to a finished row whose address still
 * equals the line's last field.
 */
#include "engine/Risposte_Stato.h"

#include "engine/Esiti.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/Stato_Verifica.h"
#include "platform/File.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace orvalis {

std::string File_Risposte(const std::string& Percorso_Stato) {
    return Percorso_Stato + ".replies";
}

bool Salva_Risposte(const std::string& Percorso_Stato, std::int32_t Righe, std::string& Errore) {
    std::string testo;
    // The bound is the smaller of Righe and the rows started, since later rows cannot hold a
    // reply. The size check below also guards an Array_Stato shorter than that bound.
    for (std::int32_t r = 1; r <= std::min(Righe, Num_Email_Avviate); ++r) {
        if (static_cast<std::size_t>(r) >= Array_Stato.size()) break;
        const Stato_Indirizzo& s = Array_Stato[static_cast<std::size_t>(r)];
        if (s.Fase < Fasi::Finita || !s.Prova) continue;
        const Prova_Esito& p = *s.Prova;
        ((((((testo += std::to_string(r)) += '\t') += p.Passo) += '\t') += std::to_string(p.Codice)) += '\t');
        (((testo += p.Esteso) += '\t') += p.Testo) += '\t';
        // The address goes last, so on load everything after the fifth TAB is the address and can
        // be compared with the row's current text.
        testo.append(ListView1.Testo(r)) += "\r\n";
    }
    const std::string accanto = File_Risposte(Percorso_Stato);
    // An empty text falls through to removal instead of leaving an empty file.
    if (!testo.empty()) return Scrivi_File_Atomico(accanto, testo, Errore);
    // A missing file (ENOENT) counts as success, since there was nothing to remove.
    if (std::remove(accanto.c_str()) != 0 && errno != ENOENT) {
        // One left from an earlier save would give rows replies this state does not have.
        Errore = "'" + accanto + "' cannot be removed: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool Prossima_Riga(std::string_view Testo, std::size_t& Inizio, std::string_view& Riga) {
    if (Inizio >= Testo.size()) return false;
    std::size_t fine = Testo.find('\n', Inizio);
    if (fine == std::string_view::npos) fine = Testo.size();
    Riga = Testo.substr(Inizio, fine - Inizio);
    // For a last line without LF, Inizio becomes Testo.size()+1, and the check above then ends the
    // walk. A text ending in "\n" yields no trailing empty line.
    Inizio = fine + 1;
    if (!Riga.empty() && Riga.back() == '\r') Riga.remove_suffix(1);
    return true;
}

void Carica_Risposte(const std::string& Percorso_Stato, std::int32_t Righe) {
    std::string testo, errore;
    // If the file is missing or cannot be read, every row stays without a reply and the error text
    // is dropped.
    if (!Leggi_File_Regolare(File_Risposte(Percorso_Stato), testo, errore)) return;
    std::string_view riga;
    for (std::size_t inizio = 0; Prossima_Riga(testo, inizio, riga);) {
        std::vector<std::string_view> campi;
        // Only the first five TABs split fields, so whatever remains in riga, TABs included, is
        // the address.
        for (int k = 0; k < 5; ++k) {
            const std::size_t tab = riga.find('\t');
            if (tab == std::string_view::npos) break;
            campi.push_back(riga.substr(0, tab));
            riga.remove_prefix(tab + 1);
        }
        if (campi.size() != 5) continue;
        long long numero = 0;
        int codice = 0;
        if (std::from_chars(campi[0].data(), campi[0].data() + campi[0].size(), numero).ec != std::errc() ||
            std::from_chars(campi[2].data(), campi[2].data() + campi[2].size(), codice).ec != std::errc())
            continue;
        // Row numbers outside 1..Righe or past Array_Stato are passed over.
        if (numero < 1 || numero > Righe || static_cast<std::size_t>(numero) >= Array_Stato.size()) continue;
        const auto r = static_cast<std::int32_t>(numero);
        Stato_Indirizzo& s = Array_Stato[static_cast<std::size_t>(r)];
        // If the list changed since the save, this check keeps a row from getting the reply of a
        // different address.
        if (s.Fase != Fasi::Finita || ListView1.Testo(r) != riga) continue;
        auto p = std::make_shared<Prova_Esito>();
        // The step and the enhanced code are cut to 16 characters and the text to
        // Lunghezza_Massima_Prova, whatever the file holds.
        p->Passo = std::string(campi[1].substr(0, 16));
        p->Codice = codice;
        p->Esteso = std::string(campi[3].substr(0, 16));
        p->Testo = std::string(campi[4].substr(0, Lunghezza_Massima_Prova));
        s.Prova = std::move(p);
    }
}

} // namespace orvalis
