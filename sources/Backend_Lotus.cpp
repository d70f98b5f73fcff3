// Lotus 1-2-3 workbooks (.wk3 and the other versions libwps knows), read with libwps: every sheet is
// a table named as its sheet, the rows start at the sheet's first row (no header row) and the
// columns are F1, F2, ... up to the sheet's last used column. Text cells come as text (libwps
// converts the file's character set to UTF-8), numbers as the user reads them, dates and times as
// "YYYY-MM-DD" and "HH:MM:SS"; empty cells are null.
//
// libwps is a large parser that was not written for hostile input, so the whole workbook is read
// in a child process (Lettura_Isolata.h) and only the checked stream of its tables comes back.
#include "sources/Backend.h"
#include "sources/Lettura_Isolata.h"

#include <cmath>
#include <cstdio>
#include <librevenge-stream/librevenge-stream.h>
#include <librevenge/librevenge.h>
#include <libwps/libwps.h>
#include <map>
#include <sys/stat.h>

namespace orvalis {

namespace {

// Bounds on what one workbook may hold, well above what any version of 1-2-3 writes (a sheet of
// 65 536 rows by 256 columns at most): rows and columns of a sheet, the text of a cell, and the
// cells of the whole workbook counted as rows by columns of every sheet, empty ones too, since
// each of them becomes a value of the table.
constexpr long Massimo_Righe = 1'048'576;
constexpr long Massimo_Colonne = 1'024;
constexpr std::size_t Massimo_Testo = 65'536;
constexpr std::uint64_t Massimo_Celle = 4'000'000;
constexpr unsigned Secondi_Cpu = 120;

std::string Testo_Numero(double d) {
    char b[64];
    std::snprintf(b, sizeof b, "%.15g", d);
    return b;
}

int Intero(const librevenge::RVNGPropertyList& p, const char* nome, int altrimenti) {
    const librevenge::RVNGProperty* v = p[nome];
    return v ? v->getInt() : altrimenti;
}

// The value of a cell that is not text: a number, a date, a time.
std::string Valore_Cella(const librevenge::RVNGPropertyList& p) {
    const librevenge::RVNGProperty* tipo = p["librevenge:value-type"];
    if (!tipo) return {};
    const std::string t = tipo->getStr().cstr();
    char b[64];
    if (t == "date") {
        const int a = Intero(p, "librevenge:year", 0), m = Intero(p, "librevenge:month", 0),
                  g = Intero(p, "librevenge:day", 0);
        if (a < 1 || a > 9999 || m < 1 || m > 12 || g < 1 || g > 31) return {};
        std::snprintf(b, sizeof b, "%04d-%02d-%02d", a, m, g);
        return b;
    }
    if (t == "time") {
        const int h = Intero(p, "librevenge:hours", 0), m = Intero(p, "librevenge:minutes", 0),
                  s = Intero(p, "librevenge:seconds", 0);
        if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return {};
        std::snprintf(b, sizeof b, "%02d:%02d:%02d", h, m, s);
        return b;
    }
    const librevenge::RVNGProperty* v = p["librevenge:value"];
    if (!v) return {};
    const double d = v->getDouble();
    if (!std::isfinite(d)) return {};
    return Testo_Numero(d);
}

// Keeps the sheets and the text or value of their cells; everything else libwps reports (styles,
// charts, frames, headers) is of no use to a list of addresses.
class Raccoglitore final : public librevenge::RVNGSpreadsheetInterface {
public:
    struct Foglio {
        std::string Nome;
        std::map<std::pair<long, long>, std::string> Celle; // (row, column) -> text
        long Colonne = 0, Righe = 0;
    };
    std::vector<Foglio> Fogli;
    bool Troppo = false;

    void openSheet(const librevenge::RVNGPropertyList& p) override {
        Foglio f;
        const librevenge::RVNGProperty* n = p["librevenge:sheet-name"];
        f.Nome = n ? n->getStr().cstr() : "";
        if (f.Nome.empty()) f.Nome = "Sheet" + std::to_string(Fogli.size() + 1);
        Fogli.push_back(std::move(f));
        riga_ = -1;
    }
    void closeSheet() override {}
    void openSheetRow(const librevenge::RVNGPropertyList& p) override {
        const librevenge::RVNGProperty* r = p["librevenge:row"];
        riga_ = r ? r->getInt() : riga_ + 1;
    }
    void closeSheetRow() override {}
    void openSheetCell(const librevenge::RVNGPropertyList& p) override {
        if (Fogli.empty()) return;
        cella_ = true;
        paragrafo_dopo_ = false;
        riga_cella_ = Intero(p, "librevenge:row", riga_);
        colonna_ = Intero(p, "librevenge:column", -1);
        ripetute_ = Intero(p, "table:number-columns-repeated", 1);
        testo_.clear();
        valore_ = Valore_Cella(p);
    }
    void closeSheetCell() override {
        if (!cella_) return;
        cella_ = false;
        // Text typed in the cell wins over its value: it is what the sheet shows.
        std::string t = testo_.empty() ? valore_ : testo_;
        if (t.empty() || riga_cella_ < 0 || riga_cella_ >= Massimo_Righe || colonna_ < 0) return;
        if (ripetute_ < 1) ripetute_ = 1;
        auto& f = Fogli.back();
        for (long k = 0; k < ripetute_ && colonna_ + k < Massimo_Colonne; ++k) {
            if (f.Celle.size() >= Massimo_Celle) {
                Troppo = true;
                return;
            }
            f.Celle[{riga_cella_, colonna_ + k}] = t;
            f.Colonne = std::max(f.Colonne, colonna_ + k + 1);
            f.Righe = std::max(f.Righe, static_cast<long>(riga_cella_) + 1);
        }
    }
    void insertText(const librevenge::RVNGString& t) override { Aggiungi(t.cstr()); }
    void insertSpace() override { Aggiungi(" "); }
    void insertTab() override { Aggiungi("\t"); }
    void insertLineBreak() override { Aggiungi("\n"); }
    void openParagraph(const librevenge::RVNGPropertyList&) override {
        // A second paragraph of the same cell starts a new line of its text.
        if (cella_ && paragrafo_dopo_) Aggiungi("\n");
        paragrafo_dopo_ = cella_;
    }
    void closeParagraph() override {}

    // Ignored.
    void setDocumentMetaData(const librevenge::RVNGPropertyList&) override {}
    void startDocument(const librevenge::RVNGPropertyList&) override {}
    void endDocument() override {}
    void definePageStyle(const librevenge::RVNGPropertyList&) override {}
    void defineEmbeddedFont(const librevenge::RVNGPropertyList&) override {}
    void openPageSpan(const librevenge::RVNGPropertyList&) override {}
    void closePageSpan() override {}
    void openHeader(const librevenge::RVNGPropertyList&) override { ++fuori_; }
    void closeHeader() override { --fuori_; }
    void openFooter(const librevenge::RVNGPropertyList&) override { ++fuori_; }
    void closeFooter() override { --fuori_; }
    void defineSheetNumberingStyle(const librevenge::RVNGPropertyList&) override {}
    void defineChartStyle(const librevenge::RVNGPropertyList&) override {}
    void openChart(const librevenge::RVNGPropertyList&) override { ++fuori_; }
    void closeChart() override { --fuori_; }
    void openChartTextObject(const librevenge::RVNGPropertyList&) override {}
    void closeChartTextObject() override {}
    void openChartPlotArea(const librevenge::RVNGPropertyList&) override {}
    void closeChartPlotArea() override {}
    void insertChartAxis(const librevenge::RVNGPropertyList&) override {}
    void openChartSerie(const librevenge::RVNGPropertyList&) override {}
    void closeChartSerie() override {}
    void defineParagraphStyle(const librevenge::RVNGPropertyList&) override {}
    void defineCharacterStyle(const librevenge::RVNGPropertyList&) override {}
    void openSpan(const librevenge::RVNGPropertyList&) override {}
    void closeSpan() override {}
    void openLink(const librevenge::RVNGPropertyList&) override {}
    void closeLink() override {}
    void defineSectionStyle(const librevenge::RVNGPropertyList&) override {}
    void openSection(const librevenge::RVNGPropertyList&) override {}
    void closeSection() override {}
    void insertField(const librevenge::RVNGPropertyList&) override {}
    void openOrderedListLevel(const librevenge::RVNGPropertyList&) override {}
    void openUnorderedListLevel(const librevenge::RVNGPropertyList&) override {}
    void closeOrderedListLevel() override {}
    void closeUnorderedListLevel() override {}
    void openListElement(const librevenge::RVNGPropertyList&) override {}
    void closeListElement() override {}
    void openFootnote(const librevenge::RVNGPropertyList&) override { ++fuori_; }
    void closeFootnote() override { --fuori_; }
    void openComment(const librevenge::RVNGPropertyList&) override { ++fuori_; }
    void closeComment() override { --fuori_; }
    void openFrame(const librevenge::RVNGPropertyList&) override { ++fuori_; }
    void closeFrame() override { --fuori_; }
    void insertBinaryObject(const librevenge::RVNGPropertyList&) override {}
    void openTextBox(const librevenge::RVNGPropertyList&) override { ++fuori_; }
    void closeTextBox() override { --fuori_; }
    void openTable(const librevenge::RVNGPropertyList&) override { ++fuori_; }
    void openTableRow(const librevenge::RVNGPropertyList&) override {}
    void closeTableRow() override {}
    void openTableCell(const librevenge::RVNGPropertyList&) override {}
    void closeTableCell() override {}
    void insertCoveredTableCell(const librevenge::RVNGPropertyList&) override {}
    void closeTable() override { --fuori_; }
    void openGroup(const librevenge::RVNGPropertyList&) override {}
    void closeGroup() override {}
    void defineGraphicStyle(const librevenge::RVNGPropertyList&) override {}
    void drawRectangle(const librevenge::RVNGPropertyList&) override {}
    void drawEllipse(const librevenge::RVNGPropertyList&) override {}
    void drawPolygon(const librevenge::RVNGPropertyList&) override {}
    void drawPolyline(const librevenge::RVNGPropertyList&) override {}
    void drawPath(const librevenge::RVNGPropertyList&) override {}
    void drawConnector(const librevenge::RVNGPropertyList&) override {}
    void insertEquation(const librevenge::RVNGPropertyList&) override {}

private:
    // Text counts only inside a cell and outside comments, frames and the like.
    void Aggiungi(const char* t) {
        if (!cella_ || fuori_ != 0 || testo_.size() >= Massimo_Testo) return;
        testo_ += t;
        if (testo_.size() > Massimo_Testo) testo_.resize(Massimo_Testo);
    }
    long riga_ = -1;
    bool cella_ = false, paragrafo_dopo_ = false;
    long riga_cella_ = 0, colonna_ = 0, ripetute_ = 1;
    int fuori_ = 0;
    std::string testo_, valore_;
};

Errore_DB Errore_Formato(const std::string& percorso, const std::string& perche) {
    return Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto,
                           "External table is not in the expected format ('" + percorso + "': " + perche +
                               ").");
}

// The reading functions below hand their tables to an Uscita_Isolata (the pipe of the reading
// child) or to an Uscita_Diretta (memory, when the fuzz targets read in their own process).

// Child: the whole workbook.
template <class Uscita>
void Leggi_Cartella(const std::string& percorso, const std::string& dati, Uscita& uscita) {
    librevenge::RVNGStringStream flusso(reinterpret_cast<const unsigned char*>(dati.data()),
                                        static_cast<unsigned>(dati.size()));
    libwps::WPSKind tipo = libwps::WPS_TEXT;
    libwps::WPSCreator autore = libwps::WPS_MSWORKS;
    bool codifica = false;
    const auto fiducia = libwps::WPSDocument::isFileFormatSupported(&flusso, tipo, autore, codifica);
    if (fiducia == libwps::WPS_CONFIDENCE_NONE || tipo != libwps::WPS_SPREADSHEET)
        uscita.Errore(Errore_Formato(percorso, "not a Lotus 1-2-3 workbook"));
    if (fiducia == libwps::WPS_CONFIDENCE_SUPPORTED_ENCRYPTION)
        uscita.Errore(
            Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto,
                            "Could not decrypt file '" + percorso + "': it is protected by a password."));
    Raccoglitore r;
    const auto esito = libwps::WPSDocument::parse(&flusso, &r, "", "");
    if (esito == libwps::WPS_ENCRYPTION_ERROR)
        uscita.Errore(
            Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto,
                            "Could not decrypt file '" + percorso + "': it is protected by a password."));
    if (esito != libwps::WPS_OK) uscita.Errore(Errore_Formato(percorso, "the workbook is damaged"));
    std::uint64_t celle = 0;
    for (const auto& f : r.Fogli)
        celle += static_cast<std::uint64_t>(f.Righe) * static_cast<std::uint64_t>(f.Colonne);
    if (r.Troppo || celle > Massimo_Celle)
        uscita.Errore(Errore_Formato(percorso, "the workbook holds too many cells"));
    for (const auto& f : r.Fogli) {
        Tabella_Catalogo c{f.Nome, "TABLE", {}};
        for (long k = 0; k < f.Colonne; ++k)
            c.Colonne.push_back(Nome_Colonna_Generico(static_cast<std::size_t>(k)));
        uscita.Tabella(c);
        std::vector<Valore_DB> riga(static_cast<std::size_t>(f.Colonne));
        auto it = f.Celle.begin();
        for (long n = 0; n < f.Righe; ++n) {
            std::fill(riga.begin(), riga.end(), Valore_DB::Null());
            for (; it != f.Celle.end() && it->first.first == n; ++it)
                riga[static_cast<std::size_t>(it->first.second)] = Valore_DB::Di(it->second);
            uscita.Riga(riga);
        }
    }
}

} // namespace

// The reading of a workbook in this process, for the fuzz target only: it must see the faults of
// the library that the child hides. False with Errore when the workbook cannot be read.
bool Leggi_Lotus_Diretto(const std::string& Dati, std::vector<Tabella_Memoria>& Tabelle, Errore_DB& Errore) {
    Uscita_Diretta u{Tabelle};
    try {
        Leggi_Cartella("workbook", Dati, u);
    } catch (const Errore_DB& e) {
        Errore = e;
        return false;
    }
    return true;
}

std::unique_ptr<Connessione_DB> Apri_Lotus(const Parametri_Connessione& P, Errore_DB& Errore) {
    // Lotus workbooks are small; a larger file is not one.
    std::string dati;
    if (!Leggi_File_Intero(P.Origine, 256u << 20, dati, Errore)) return nullptr;
    std::vector<Tabella_Memoria> tabelle;
    if (!Leggi_Isolato(
            P.Origine, [&](Uscita_Isolata& u) { Leggi_Cartella(P.Origine, dati, u); }, tabelle, Errore,
            Limiti_Isolati{Secondi_Cpu}))
        return nullptr;
    return std::make_unique<Connessione_Memoria>(std::move(tabelle));
}

} // namespace orvalis
