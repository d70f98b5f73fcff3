// HTML pages: every table of the page is a table of the source.
#include "platform/File.h"
#include "platform/Testo_Ascii.h"
#include "sources/Lettore_Html.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <gumbo.h>
#include <iterator>
#include <map>
#include <unordered_map>

namespace orvalis {

namespace {

// Larger pages are refused: the parsed tree takes several times the page's size.
constexpr std::size_t Massimo_File_Html = std::size_t{64} << 20;
// The parser's work per tag grows with the depth of open elements, so a page nested thousands deep
// takes minutes. Browsers stop nesting at a few hundred levels; deeper pages are refused.
constexpr int Massimo_Profondita = 512;
// How far into the page a <meta> charset is looked for.
constexpr std::size_t Ricerca_Meta = 65536;

std::string Etichetta_Charset(std::string etichetta) {
    for (auto& c : etichetta)
        c = Minuscola(c);
    // Labels that mean windows-1252 to every browser.
    if (etichetta == "iso-8859-1" || etichetta == "latin1" || etichetta == "us-ascii" ||
        etichetta == "ascii" || etichetta == "iso8859-1" || etichetta == "l1" || etichetta == "cp1252")
        return "windows-1252";
    // A page that calls itself UTF-16 without a byte-order mark is read as UTF-8, as browsers do.
    if (etichetta.rfind("utf-16", 0) == 0) return "utf-8";
    return etichetta;
}

bool Spazio_Html(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// White space runs (no-break spaces included) become one blank; ends trimmed.
std::string Compatta(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    bool spazio = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool nbsp = s[i] == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0';
        if (Spazio_Html(s[i]) || nbsp) {
            spazio = true;
            if (nbsp) ++i;
            continue;
        }
        if (spazio && !r.empty()) r += ' ';
        spazio = false;
        r += s[i];
    }
    return r;
}

bool Elemento(const GumboNode* n, GumboTag tag) {
    return n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == tag;
}

// The text of an element, without the text of tables nested in it. Walked without recursion: the
// depth of a page's tree is the page's to choose.
std::string Testo_Di(const GumboNode* radice) {
    std::string testo;
    std::vector<const GumboNode*> pila{radice};
    while (!pila.empty()) {
        const GumboNode* n = pila.back();
        pila.pop_back();
        switch (n->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            testo += n->v.text.text;
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            if (n != radice && (Elemento(n, GUMBO_TAG_TABLE) || Elemento(n, GUMBO_TAG_SCRIPT) ||
                                Elemento(n, GUMBO_TAG_STYLE)))
                break;
            // Line breaks and block elements separate words on a rendered page; inline ones do not.
            if (Elemento(n, GUMBO_TAG_BR) || Elemento(n, GUMBO_TAG_P) || Elemento(n, GUMBO_TAG_DIV) ||
                Elemento(n, GUMBO_TAG_LI))
                testo += ' ';
            const GumboVector& figli = n->v.element.children;
            for (unsigned k = figli.length; k-- > 0;)
                pila.push_back(static_cast<const GumboNode*>(figli.data[k]));
            break;
        }
        default:
            break;
        }
    }
    return Compatta(testo);
}

// The rows of a table: its own <tr>, directly or inside thead, tbody and tfoot.
std::vector<const GumboNode*> Righe_Di(const GumboNode* tabella) {
    std::vector<const GumboNode*> righe;
    const GumboVector& figli = tabella->v.element.children;
    for (unsigned i = 0; i < figli.length; ++i) {
        const auto* f = static_cast<const GumboNode*>(figli.data[i]);
        if (Elemento(f, GUMBO_TAG_TR))
            righe.push_back(f);
        else if (Elemento(f, GUMBO_TAG_THEAD) || Elemento(f, GUMBO_TAG_TBODY) ||
                 Elemento(f, GUMBO_TAG_TFOOT)) {
            const GumboVector& sotto = f->v.element.children;
            for (unsigned k = 0; k < sotto.length; ++k) {
                const auto* r = static_cast<const GumboNode*>(sotto.data[k]);
                if (Elemento(r, GUMBO_TAG_TR)) righe.push_back(r);
            }
        }
    }
    return righe;
}

bool Nome_Usato(const std::vector<Tabella_Memoria>& tabelle, const std::string& nome) {
    return std::any_of(tabelle.begin(), tabelle.end(), [&](const Tabella_Memoria& t) {
        return Uguale_Senza_Maiuscole(t.Catalogo.Nome, nome);
    });
}

// Where a table's data rows are in the parsed page: each row's <tr> and its cells, in the order of
// the table's rows and columns.
struct Nodi_Tabella {
    std::vector<const GumboNode*> Righe;
    std::vector<std::vector<const GumboNode*>> Celle;
};

Tabella_Memoria Leggi_Tabella(const GumboNode* tabella, Nodi_Tabella* nodi = nullptr) {
    Tabella_Memoria t;
    t.Catalogo.Tipo = "TABLE";
    std::vector<std::string> intestazione;
    bool prima = true;
    std::size_t colonne = 0;
    for (const GumboNode* tr : Righe_Di(tabella)) {
        std::vector<Valore_DB> riga;
        std::vector<const GumboNode*> nodi_celle;
        bool solo_th = true;
        const GumboVector& celle = tr->v.element.children;
        for (unsigned i = 0; i < celle.length; ++i) {
            const auto* c = static_cast<const GumboNode*>(celle.data[i]);
            if (!Elemento(c, GUMBO_TAG_TD) && !Elemento(c, GUMBO_TAG_TH)) continue;
            if (!Elemento(c, GUMBO_TAG_TH)) solo_th = false;
            std::string testo = Testo_Di(c);
            riga.push_back(testo.empty() ? Valore_DB::Null() : Valore_DB::Di(std::move(testo)));
            if (nodi) nodi_celle.push_back(c);
        }
        if (prima && solo_th && !riga.empty()) {
            for (auto& v : riga)
                intestazione.push_back(v.Testo);
        } else {
            colonne = std::max(colonne, riga.size());
            t.Righe.push_back(std::move(riga));
            if (nodi) {
                nodi->Righe.push_back(tr);
                nodi->Celle.push_back(std::move(nodi_celle));
            }
        }
        prima = false;
    }
    colonne = std::max(colonne, intestazione.size());
    for (std::size_t i = 0; i < colonne; ++i) {
        std::string nome = i < intestazione.size() ? intestazione[i] : "";
        if (nome.empty() || Trova_Colonna(t.Catalogo.Colonne, nome) != static_cast<std::size_t>(-1))
            nome = Nome_Colonna_Generico(i);
        t.Catalogo.Colonne.push_back(std::move(nome));
    }
    return t;
}

// How deep the page's elements nest, counted from its tags: start tags of elements that have an
// end tag open a level, end tags close one. Void elements and those whose end tag may be left out
// are not counted, so the count is at most the depth the parser will build.
int Profondita_Stimata(std::string_view s) {
    static const char* const senza_livello[] = {
        "area",    "base",  "br",     "col",    "embed",    "hr",    "img",   "input", "link",
        "meta",    "param", "source", "track",  "wbr",      "p",     "li",    "dt",    "dd",
        "tr",      "td",    "th",     "option", "optgroup", "thead", "tbody", "tfoot", "colgroup",
        "caption", "rb",    "rt",     "rp",     "rtc",      "html",  "head",  "body"};
    int profondita = 0, massima = 0;
    std::size_t i = 0;
    while ((i = s.find('<', i)) != std::string_view::npos) {
        ++i;
        if (s.substr(i, 3) == "!--") {
            const std::size_t fine = s.find("-->", i);
            if (fine == std::string_view::npos) break;
            i = fine + 3;
            continue;
        }
        const bool chiusura = i < s.size() && s[i] == '/';
        if (chiusura) ++i;
        std::size_t e = i;
        while (e < s.size() && std::isalnum(static_cast<unsigned char>(s[e])))
            ++e;
        if (e == i || !std::isalpha(static_cast<unsigned char>(s[i]))) continue;
        std::string nome(s.substr(i, e - i));
        for (auto& c : nome)
            c = Minuscola(c);
        if (std::any_of(std::begin(senza_livello), std::end(senza_livello),
                        [&](const char* n) { return nome == n; }))
            continue;
        if (chiusura) {
            profondita = std::max(0, profondita - 1);
            continue;
        }
        const std::size_t fine_tag = s.find('>', e);
        if (fine_tag != std::string_view::npos && fine_tag > e && s[fine_tag - 1] == '/') continue;
        massima = std::max(massima, ++profondita);
    }
    return massima;
}

} // namespace

std::string Charset_Html(std::string_view Dati) {
    if (Dati.substr(0, 3) == "\xEF\xBB\xBF") return "utf-8";
    if (Dati.substr(0, 2) == "\xFF\xFE") return "utf-16le";
    if (Dati.substr(0, 2) == "\xFE\xFF") return "utf-16be";
    std::string inizio(Dati.substr(0, Ricerca_Meta));
    for (auto& c : inizio)
        c = Minuscola(c);
    std::size_t i = 0;
    while ((i = inizio.find("<meta", i)) != std::string::npos) {
        const std::size_t fine = inizio.find('>', i);
        const std::string_view tag =
            std::string_view(inizio).substr(i, (fine == std::string::npos ? inizio.size() : fine) - i);
        i += 5;
        const std::size_t c = tag.find("charset");
        if (c == std::string_view::npos) continue;
        std::size_t k = c + 7;
        while (k < tag.size() && (Spazio_Html(tag[k]) || tag[k] == '=' || tag[k] == '"' || tag[k] == '\''))
            ++k;
        std::size_t e = k;
        while (e < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[e])) || tag[e] == '-' ||
                                  tag[e] == '_' || tag[e] == '.' || tag[e] == ':'))
            ++e;
        if (e > k) return Etichetta_Charset(std::string(tag.substr(k, e - k)));
    }
    return "";
}

std::string Html_In_Utf8(std::string_view Dati) {
    std::string charset = Charset_Html(Dati);
    if (Dati.substr(0, 3) == "\xEF\xBB\xBF")
        Dati.remove_prefix(3);
    else if (charset.rfind("utf-16", 0) == 0 && Dati.size() >= 2)
        Dati.remove_prefix(2);
    if (charset.empty()) charset = Utf8_Valido(Dati) ? "utf-8" : "windows-1252";
    if (charset == "utf-8" || charset == "utf8") return std::string(Dati);
    std::string utf8;
    if (Converti_In_Utf8(Dati, charset.c_str(), utf8)) return utf8;
    // A character set iconv does not know: read the page as browsers read undeclared ones.
    if (Utf8_Valido(Dati)) return std::string(Dati);
    Converti_In_Utf8(Dati, "windows-1252", utf8);
    return utf8;
}

namespace {

// A page parsed by gumbo, whose tree lives as long as this object and the text it was given.
class Pagina_Analizzata {
public:
    Pagina_Analizzata() { opzioni_.max_errors = 0; } // a hostile page has millions of mistakes
    ~Pagina_Analizzata() {
        if (uscita_) gumbo_destroy_output(&opzioni_, uscita_);
    }
    Pagina_Analizzata(const Pagina_Analizzata&) = delete;
    Pagina_Analizzata& operator=(const Pagina_Analizzata&) = delete;

    bool Analizza(const std::string& Testo, Errore_DB& Errore) {
        if (Profondita_Stimata(Testo) > Massimo_Profondita) {
            Errore = Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto,
                                     "The page nests its elements more than " +
                                         std::to_string(Massimo_Profondita) + " levels deep.");
            return false;
        }
        uscita_ = gumbo_parse_with_options(&opzioni_, Testo.data(), Testo.size());
        if (!uscita_) {
            Errore =
                Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto, "The page could not be read as HTML.");
            return false;
        }
        return true;
    }
    const GumboNode* Radice() const { return uscita_->root; }

private:
    GumboOptions opzioni_ = kGumboDefaultOptions;
    GumboOutput* uscita_ = nullptr;
};

// Every table of a parsed page in document order, and (when asked) the <table> element of each.
void Tabelle_Della_Pagina(const GumboNode* radice, std::vector<Tabella_Memoria>& Tabelle,
                          std::vector<const GumboNode*>* Nodi) {
    std::vector<const GumboNode*> pila{radice};
    std::size_t numero = 0;
    while (!pila.empty()) {
        const GumboNode* n = pila.back();
        pila.pop_back();
        if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE) continue;
        if (Elemento(n, GUMBO_TAG_TABLE)) {
            ++numero;
            Tabella_Memoria t = Leggi_Tabella(n);
            std::string nome;
            const GumboVector& figli = n->v.element.children;
            for (unsigned i = 0; i < figli.length; ++i) {
                const auto* f = static_cast<const GumboNode*>(figli.data[i]);
                if (Elemento(f, GUMBO_TAG_CAPTION)) {
                    nome = Testo_Di(f);
                    break;
                }
            }
            // Two tables of one name could not be told apart: the later one gets its number.
            if (nome.empty() || Nome_Usato(Tabelle, nome)) nome = "Table" + std::to_string(numero);
            while (Nome_Usato(Tabelle, nome))
                nome += "_";
            t.Catalogo.Nome = std::move(nome);
            Tabelle.push_back(std::move(t));
            if (Nodi) Nodi->push_back(n);
        }
        const GumboVector& figli = n->v.element.children;
        for (unsigned k = figli.length; k-- > 0;)
            pila.push_back(static_cast<const GumboNode*>(figli.data[k]));
    }
}

} // namespace

bool Leggi_Tabelle_Html(std::string_view Dati, std::vector<Tabella_Memoria>& Tabelle, Errore_DB& Errore) {
    Tabelle.clear();
    const std::string testo = Html_In_Utf8(Dati);
    Pagina_Analizzata pagina;
    if (!pagina.Analizza(testo, Errore)) return false;
    Tabelle_Della_Pagina(pagina.Radice(), Tabelle, nullptr);
    return true;
}

namespace {

// ---- The verified copy -------------------------------------------------------------------------
// The page is edited in place: a dropped row's <tr> element is cut out, a cleared cell keeps its
// tags and loses what was between them; every other byte stays as it was. The changes are kept as
// byte ranges of the page and written, all at once and atomically, by Salva_Modifiche.
//
// gumbo reports positions in the UTF-8 text it parsed. A page in a character set of one byte per
// character is converted here byte by byte, remembering where each character came from, so that
// the positions lead back to the page's own bytes; a page in any other set (UTF-16, the Asian
// multi-byte sets) is refused before the run.

// Leads positions of the parsed text back to the page's bytes.
struct Mappa_Posizioni {
    std::size_t Inizio = 0; // bytes before the text (a byte-order mark)
    // For each character whose length changed in the conversion: where it ends in the text, and
    // how many bytes longer the text is than the page up to there.
    std::vector<std::pair<std::size_t, std::size_t>> Salti;
    std::size_t Originale(std::size_t p) const {
        auto it = std::upper_bound(Salti.begin(), Salti.end(), p,
                                   [](std::size_t v, const auto& s) { return v < s.first; });
        return Inizio + p - (it == Salti.begin() ? 0 : std::prev(it)->second);
    }
};

// The page as the reader parses it, with the way back to its bytes. False with the reason when
// the way back cannot be known.
bool Testo_Con_Mappa(std::string_view Dati, std::string& Testo, Mappa_Posizioni& Mappa, std::string& Perche) {
    Testo = Html_In_Utf8(Dati);
    Mappa = {};
    const bool bom = Dati.substr(0, 3) == "\xEF\xBB\xBF";
    if (Testo == Dati.substr(bom ? 3 : 0)) {
        Mappa.Inizio = bom ? 3 : 0;
        return true;
    }
    std::string charset = Charset_Html(Dati);
    if (charset.empty()) charset = "windows-1252"; // not UTF-8, else the text would be the page
    std::string per_byte[256];
    bool uno_a_uno = true;
    for (int b = 0; b < 256 && uno_a_uno; ++b) {
        const std::string c(1, static_cast<char>(b));
        if (!Converti_In_Utf8(c, charset.c_str(), per_byte[b]))
            Converti_In_Utf8(c, "windows-1252", per_byte[b]);
        uno_a_uno = !per_byte[b].empty() && (b >= 0x80 || per_byte[b] == c);
    }
    std::string convertito;
    if (uno_a_uno) {
        convertito.reserve(Testo.size());
        std::size_t in_piu = 0;
        for (const char c : Dati) {
            const std::string& u = per_byte[static_cast<unsigned char>(c)];
            convertito += u;
            if (u.size() != 1) {
                in_piu += u.size() - 1;
                Mappa.Salti.emplace_back(convertito.size(), in_piu);
            }
        }
    }
    if (!uno_a_uno || convertito != Testo) {
        Perche = "the page's character set (" + charset +
                 ") does not keep one byte per character, so the page cannot be edited in place";
        return false;
    }
    return true;
}

bool Tag_Di_Chiusura(const GumboElement& e, std::string_view nome) {
    const std::string_view t(e.original_end_tag.data, e.original_end_tag.length);
    // The parser records the tag that closed an element, which may be another one's (</table>).
    return t.size() > nome.size() + 2 && t[0] == '<' && t[1] == '/' &&
           Uguale_Senza_Maiuscole(t.substr(2, nome.size()), nome) &&
           (t[nome.size() + 2] == '>' || t[nome.size() + 2] == '/' || Spazio_Html(t[nome.size() + 2]));
}

class Connessione_Html final : public Connessione_DB {
public:
    Connessione_Html(std::string percorso, std::string dati, std::vector<Tabella_Memoria> tabelle,
                     bool scrittura)
        : memoria_(std::move(tabelle)), percorso_(std::move(percorso)), dati_(std::move(dati)),
          scrittura_(scrittura) {}

    bool Catalogo(std::vector<Tabella_Catalogo>& Tabelle, Errore_DB& Errore) override {
        return memoria_.Catalogo(Tabelle, Errore);
    }
    std::unique_ptr<Recordset_DB> Apri(const Richiesta_DB& Richiesta, Errore_DB& Errore) override {
        return memoria_.Apri(Richiesta, Errore);
    }

    bool Scrittura_Possibile(const std::string& Tabella, const std::string& Campo, bool Svuota,
                             Errore_DB& Errore) override {
        Tabella_Da_Scrivere t;
        return Prepara(Tabella, Campo, Svuota, t, Errore);
    }

    bool Elimina_Riga(const std::string& Tabella, const std::string& Campo, const Riga_Copia& Riga,
                      Errore_DB& Errore) override {
        return Scrivi(Tabella, Campo, false, Valore_Svuotato::Vuoto, Riga, Errore);
    }

    // Null and '' both leave the cell empty (a page has no null); ' ' leaves one blank in it.
    bool Svuota_Campo(const std::string& Tabella, const std::string& Campo, Valore_Svuotato Nuovo,
                      const Riga_Copia& Riga, Errore_DB& Errore) override {
        return Scrivi(Tabella, Campo, true, Nuovo, Riga, Errore);
    }

    bool Salva_Modifiche(Errore_DB& Errore) override {
        if (!sporca_) return true;
        std::string pagina;
        pagina.reserve(dati_.size());
        std::size_t da = 0;
        for (const auto& [inizio, m] : modifiche_) {
            pagina.append(dati_, da, inizio - da);
            pagina += m.second;
            da = m.first;
        }
        pagina.append(dati_, da, std::string::npos);
        std::string errore;
        if (!Scrivi_File_Atomico(percorso_, pagina, errore)) {
            Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita,
                                     "the page '" + percorso_ + "' could not be written: " + errore);
            return false;
        }
        sporca_ = false;
        return true;
    }

private:
    // A data row of the table in the page's bytes: the whole <tr> element, and what its cell of
    // the address field holds between its tags (Cella false when the row has no such cell).
    struct Riga_Pagina {
        std::size_t Inizio = 0, Fine = 0;
        bool Cella = false;
        std::size_t Da = 0, A = 0;
        Valore_DB Valore;   // the cell's value as the reader gives it
        bool Fatta = false; // already cut out or cleared
    };
    struct Tabella_Da_Scrivere {
        std::string Tabella, Campo;
        bool Svuota = false;
        std::vector<Riga_Pagina> Righe;
    };

    static Errore_DB Non_Modificabile(const std::string& perche) {
        return Errore_DB::Crea(Errori_DB::Non_Supportato, perche);
    }

    // Finds the table and field in the page and where each row and cell is in its bytes; fails
    // when a row or cell the run might change has no tags of its own in the page (the parser
    // supplied them), since there would be nothing to cut out.
    bool Prepara(const std::string& Tabella, const std::string& Campo, bool Svuota, Tabella_Da_Scrivere& t,
                 Errore_DB& Errore) const {
        // A connection for reading does not keep the page; the check before a run reads it again.
        std::string letti;
        if (!scrittura_ && !Leggi_File_Intero(percorso_, Massimo_File_Html, letti, Errore)) return false;
        std::string testo, perche;
        Mappa_Posizioni mappa;
        if (!Testo_Con_Mappa(scrittura_ ? dati_ : letti, testo, mappa, perche)) {
            Errore = Non_Modificabile(perche);
            return false;
        }
        Pagina_Analizzata pagina;
        if (!pagina.Analizza(testo, Errore)) return false;
        std::vector<Tabella_Memoria> tabelle;
        std::vector<const GumboNode*> nodi;
        Tabelle_Della_Pagina(pagina.Radice(), tabelle, &nodi);
        std::size_t i = 0;
        while (i < tabelle.size() && !Uguale_Senza_Maiuscole(tabelle[i].Catalogo.Nome, Tabella))
            ++i;
        if (i == tabelle.size()) {
            Errore = Errore_Tabella_Inesistente(Tabella);
            return false;
        }
        const std::size_t colonna = Trova_Colonna(tabelle[i].Catalogo.Colonne, Campo);
        if (colonna == static_cast<std::size_t>(-1)) {
            Errore = Errore_Campo_Inesistente(Campo);
            return false;
        }
        Nodi_Tabella posizioni;
        const Tabella_Memoria letta = Leggi_Tabella(nodi[i], &posizioni);
        t = {Tabella, Campo, Svuota, {}};
        std::size_t fine_precedente = 0;
        // A cell spanning rows belongs to every row it crosses: cutting out the row that holds it,
        // or one of the rows below it, would move the cells of the other rows out of their
        // columns. Such a table has its field cleared instead.
        if (!Svuota)
            for (std::size_t r = 0; r < posizioni.Celle.size(); ++r)
                for (const GumboNode* c : posizioni.Celle[r])
                    if (const GumboAttribute* a = gumbo_get_attribute(&c->v.element.attributes, "rowspan");
                        a && std::atoi(a->value) > 1) {
                        Errore = Non_Modificabile(
                            "row " + std::to_string(r + 1) +
                            " of the table has a cell spanning several rows, which deleting rows would "
                            "move out of its column; clear the field instead (MailingList_Delete_Mode 1)");
                        return false;
                    }
        for (std::size_t r = 0; r < posizioni.Righe.size(); ++r) {
            const GumboElement& tr = posizioni.Righe[r]->v.element;
            Riga_Pagina riga;
            riga.Inizio = tr.start_pos.offset;
            riga.Fine = tr.end_pos.offset + (Tag_Di_Chiusura(tr, "tr") ? tr.original_end_tag.length : 0);
            if (tr.original_tag.length == 0 || riga.Inizio < fine_precedente ||
                riga.Fine < riga.Inizio + tr.original_tag.length || riga.Fine > testo.size()) {
                Errore = Non_Modificabile("row " + std::to_string(r + 1) +
                                          " of the table has no <tr> tag of its own in the page");
                return false;
            }
            fine_precedente = riga.Fine;
            if (colonna < posizioni.Celle[r].size()) {
                const GumboElement& td = posizioni.Celle[r][colonna]->v.element;
                riga.Cella = true;
                riga.Da = td.start_pos.offset + td.original_tag.length;
                riga.A = td.end_pos.offset;
                if (Svuota && (td.original_tag.length == 0 || riga.Da < riga.Inizio || riga.A < riga.Da ||
                               riga.A > riga.Fine)) {
                    Errore = Non_Modificabile("the cell of row " + std::to_string(r + 1) +
                                              " has no tags of its own in the page");
                    return false;
                }
                riga.Valore = letta.Righe[r][colonna];
            }
            riga.Inizio = mappa.Originale(riga.Inizio);
            riga.Fine = mappa.Originale(riga.Fine);
            riga.Da = mappa.Originale(riga.Da);
            riga.A = mappa.Originale(riga.A);
            t.Righe.push_back(riga);
        }
        return true;
    }

    bool Scrivi(const std::string& Tabella, const std::string& Campo, bool Svuota, Valore_Svuotato Nuovo,
                const Riga_Copia& Riga, Errore_DB& Errore) {
        if (!scrittura_) {
            Errore = Non_Modificabile("the connection was opened for reading only");
            return false;
        }
        // The table is found in the page once, at the run's first statement: a run drops its
        // addresses one by one, and parsing the page for each of them would cost n * n.
        if (!pronta_ || !Uguale_Senza_Maiuscole(tabella_.Tabella, Tabella) ||
            !Uguale_Senza_Maiuscole(tabella_.Campo, Campo) || tabella_.Svuota != Svuota) {
            pronta_ = false;
            if (!modifiche_.empty()) {
                // Positions found on the page as read belong to one table; a second one would
                // need the page parsed again with the first one's changes.
                Errore = Non_Modificabile("the page was already changed in another table or field");
                return false;
            }
            if (!Prepara(Tabella, Campo, Svuota, tabella_, Errore)) return false;
            pronta_ = true;
        }
        if (Riga.Posizione >= tabella_.Righe.size())
            return Riga_Copia_Corrisponde(Valore_DB::Null(), Riga, Errore);
        Riga_Pagina& r = tabella_.Righe[Riga.Posizione];
        if (r.Fatta) return true;
        if (!r.Cella) return Riga_Copia_Corrisponde(Valore_DB::Null(), Riga, Errore);
        if (!Riga_Copia_Corrisponde(r.Valore, Riga, Errore)) return false;
        if (Svuota)
            modifiche_[r.Da] = {r.A, Nuovo == Valore_Svuotato::Spazio ? " " : ""};
        else
            modifiche_[r.Inizio] = {r.Fine, ""};
        r.Fatta = true;
        sporca_ = true;
        return true;
    }

    Connessione_Memoria memoria_;
    std::string percorso_;
    std::string dati_; // the page as read, when opened for writing
    bool scrittura_ = false;
    bool pronta_ = false;
    Tabella_Da_Scrivere tabella_;
    // The changes: where a range of the page's bytes starts -> where it ends and what replaces it.
    std::map<std::size_t, std::pair<std::size_t, std::string>> modifiche_;
    bool sporca_ = false;
};

} // namespace

std::unique_ptr<Connessione_DB> Apri_Html(const Parametri_Connessione& P, Errore_DB& Errore) {
    std::string dati;
    if (!Leggi_File_Intero(P.Origine, Massimo_File_Html, dati, Errore)) return nullptr;
    std::vector<Tabella_Memoria> tabelle;
    if (!Leggi_Tabelle_Html(dati, tabelle, Errore)) return nullptr;
    if (!P.Scrittura) dati.clear();
    return std::make_unique<Connessione_Html>(P.Origine, std::move(dati), std::move(tabelle), P.Scrittura);
}

} // namespace orvalis
