/*
 * Loads the chosen language's interface texts into TestiLingua and hands them out by number.
 * RiempiArrayLingua turns GlobalSetting.Language into a file name and reads that file from
 * CartellaProgramma. It then passes the content to Leggi_Testi_Lingua, which fills one slot per
 * line. When there is no file name or the read fails, it shows a critical message and calls
 * Termina_Programma instead. Traduci returns empty text for any slot not yet filled.
 */
#include "core/Lingua.h"

#include "common/Condivisi.h"
#include "common/Interfacce.h"
#include "core/Impostazioni.h"
#include "core/Testi.h"
#include "platform/File.h"

namespace orvalis {

Tabella_Testi TestiLingua;

std::string Nome_File_Lingua(int Language) {
    static const char* const nomi[] = {"Lang_Ita.dat", "Lang_Eng.dat", "Lang_Fra.dat",
                                       "Lang_Deu.dat", "Lang_Esp.dat", "Lang_Chi.dat",
                                       "Lang_Jap.dat", "Lang_Rus.dat", "Lang_Ch2.dat"};
    // The array's index is the Language value, so only 0 to 8 name a file.
    if (Language < 0 || Language > 8) return {};
    return nomi[Language];
}

namespace {

// Byte offset just past the first n characters of UTF-8 text (or its end).
std::size_t Dopo_Caratteri(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    // Each pass steps over one lead byte and then its continuation bytes (10xxxxxx). For "àbcdef"
    // with n = 5, à takes two bytes, so the result is 6.
    while (i < s.size() && n > 0) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            ++i;
        --n;
    }
    return n == 0 ? i : std::string_view::npos;
}

} // namespace

void Leggi_Testi_Lingua(std::string_view Contenuto, Tabella_Testi& Tabella) {
    if (Contenuto.substr(0, 3) == "\xEF\xBB\xBF") Contenuto.remove_prefix(3);
    std::size_t inizio = 0;
    for (int numero = 1; numero <= Max_Testi_Lingua && inizio < Contenuto.size(); ++numero) {
        auto fine = Contenuto.find('\n', inizio);
        std::string_view riga =
            Contenuto.substr(inizio, fine == std::string_view::npos ? std::string_view::npos : fine - inizio);
        inizio = fine == std::string_view::npos ? Contenuto.size() : fine + 1;
        if (!riga.empty() && riga.back() == '\r') riga.remove_suffix(1);

        std::string_view testo;
        // A line shorter than five characters gives npos, which leaves testo empty.
        const std::size_t dopo_prefisso = Dopo_Caratteri(riga, 5);
        if (dopo_prefisso != std::string_view::npos) testo = riga.substr(dopo_prefisso);
        const auto separatore = testo.find("=%!%=");
        // A separator at position 0 leaves the text whole rather than cutting it to nothing.
        if (separatore != std::string_view::npos && separatore > 0) testo = testo.substr(0, separatore);
        // Every line read overwrites its slot, even with empty text. Numbering starts at 1, so
        // slot 0 is never written.
        Tabella[static_cast<std::size_t>(numero)] = std::string(testo);
    }
}

void RiempiArrayLingua() {
    const std::string nome = Nome_File_Lingua(GlobalSetting.Language);
    const std::string percorso = CartellaProgramma + nome;
    std::string contenuto, errore;
    if (nome.empty() || !Leggi_File_Regolare(percorso, contenuto, errore)) {
        // At start-up the table is still empty, and text 262 with it: the message then says in
        // fixed words what is wrong, rather than showing the path alone.
        std::string messaggio;
        if (nome.empty())
            messaggio = "The setting Language = " + std::to_string(GlobalSetting.Language) +
                        " names no language (0 to 8 are known).";
        else if (!Traduci(Testi::Messaggio_File_Lingua_Mancante).empty())
            messaggio = Traduci(Testi::Messaggio_File_Lingua_Mancante) + " '" + percorso;
        else
            messaggio = "The language file '" + percorso +
                        "' (Language = " + std::to_string(GlobalSetting.Language) +
                        ") cannot be read: " + errore + ".";
        MsgBox(messaggio, Icona_Messaggio::Critica);
        Termina_Programma(1);
        return;
    }
    Leggi_Testi_Lingua(contenuto, TestiLingua);
}

const std::string& Traduci(std::int16_t n) {
    static const std::string vuoto;
    // Negative numbers and numbers past the table's last slot give the shared empty string instead
    // of indexing the table.
    if (n < 0 || n > Max_Testi_Lingua) return vuoto;
    return TestiLingua[static_cast<std::size_t>(n)];
}

} // namespace orvalis
