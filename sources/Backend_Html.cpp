// HTML pages: every table of the page is a table of the source.
#include "platform/Testo_Ascii.h"
#include "sources/Lettore_Html.h"

#include <algorithm>
#include <cctype>
#include <gumbo.h>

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

Tabella_Memoria Leggi_Tabella(const GumboNode* tabella) {
    Tabella_Memoria t;
    t.Catalogo.Tipo = "TABLE";
    std::vector<std::string> intestazione;
    bool prima = true;
    std::size_t colonne = 0;
    for (const GumboNode* tr : Righe_Di(tabella)) {
        std::vector<Valore_DB> riga;
        bool solo_th = true;
        const GumboVector& celle = tr->v.element.children;
        for (unsigned i = 0; i < celle.length; ++i) {
            const auto* c = static_cast<const GumboNode*>(celle.data[i]);
            if (!Elemento(c, GUMBO_TAG_TD) && !Elemento(c, GUMBO_TAG_TH)) continue;
            if (!Elemento(c, GUMBO_TAG_TH)) solo_th = false;
            std::string testo = Testo_Di(c);
            riga.push_back(testo.empty() ? Valore_DB::Null() : Valore_DB::Di(std::move(testo)));
        }
        if (prima && solo_th && !riga.empty()) {
            for (auto& v : riga)
                intestazione.push_back(v.Testo);
        } else {
            colonne = std::max(colonne, riga.size());
            t.Righe.push_back(std::move(riga));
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

bool Leggi_Tabelle_Html(std::string_view Dati, std::vector<Tabella_Memoria>& Tabelle, Errore_DB& Errore) {
    Tabelle.clear();
    const std::string testo = Html_In_Utf8(Dati);
    if (Profondita_Stimata(testo) > Massimo_Profondita) {
        Errore = Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto,
                                 "The page nests its elements more than " +
                                     std::to_string(Massimo_Profondita) + " levels deep.");
        return false;
    }
    GumboOptions opzioni = kGumboDefaultOptions;
    opzioni.max_errors = 0; // the page's mistakes are not kept: a hostile page has millions
    GumboOutput* uscita = gumbo_parse_with_options(&opzioni, testo.data(), testo.size());
    if (!uscita) {
        Errore = Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto, "The page could not be read as HTML.");
        return false;
    }
    std::vector<const GumboNode*> pila{uscita->root};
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
        }
        const GumboVector& figli = n->v.element.children;
        for (unsigned k = figli.length; k-- > 0;)
            pila.push_back(static_cast<const GumboNode*>(figli.data[k]));
    }
    gumbo_destroy_output(&opzioni, uscita);
    return true;
}

std::unique_ptr<Connessione_DB> Apri_Html(const Parametri_Connessione& P, Errore_DB& Errore) {
    std::string dati;
    if (!Leggi_File_Intero(P.Origine, Massimo_File_Html, dati, Errore)) return nullptr;
    std::vector<Tabella_Memoria> tabelle;
    if (!Leggi_Tabelle_Html(dati, tabelle, Errore)) return nullptr;
    return std::make_unique<Connessione_Memoria>(std::move(tabelle));
}

} // namespace orvalis
