// The workbook stream of an Excel 97-2003 workbook (BIFF8) changed record by record: every record
// is kept with its bytes (formats, cell formats, formulas with the values saved with them, merged
// cells, sheet states, names, ...) except the cells of the rows taken out, which go with their
// rows while the rows below move up, and the cells emptied. References to rows that move are moved
// with them: in formulas, shared formulas and names, merged ranges, hyperlinks, page breaks, the
// sheet's dimensions, and the row index (INDEX and DBCELL) Excel keeps, with the offsets of the
// sheets in the workbook.
//
// Rows are taken out only where no value can change because of it: before a copy is made, the
// rows that may be taken out are checked, and a formula or a name that refers to one of them from
// elsewhere (or to a range across one) makes the workbook refuse (with the reason), as does
// anything in the sheet that sits on rows and is not moved here (comments, drawings, conditional
// formats, validations, array formulas, charts).
//
// Everything read from the stream is checked against its length: a damaged stream is an error.
#pragma once

#include "sources/Accesso_Dati.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

// What is changed in one sheet.
struct Modifiche_Foglio {
    // By sheet row from 0: true for the rows taken out. Rows beyond the vector stay.
    std::vector<bool> Righe_Tolte;
    // The cells emptied, by row << 16 | column: an empty cell, or a text of one blank.
    std::map<std::uint32_t, Valore_Svuotato> Celle_Svuotate;
    bool Nessuna() const;
};

class Cartella_Biff8 {
public:
    // Reads the structure of a workbook stream. False, with the reason, when it is not a BIFF8
    // workbook this editor can rewrite (an older format, an encrypted or damaged one).
    bool Leggi(std::string Flusso, Errore_DB& Errore);

    // The index of the worksheet of that name (names compare without regard to ASCII case), or -1.
    int Foglio(const std::string& Nome) const;
    std::size_t Numero_Fogli() const { return fogli_.size(); }

    // Why the rows marked in Candidate (sheet rows from 0) cannot be taken out of sheet Foglio
    // without changing a value or a position elsewhere; empty when they can.
    std::string Motivo_Righe_Fisse(int Foglio, const std::vector<bool>& Candidate) const;
    // Why the cells of column Colonna on the rows marked in Candidate cannot be emptied; empty
    // when they can.
    std::string Motivo_Celle_Fisse(int Foglio, std::uint16_t Colonna,
                                   const std::vector<bool>& Candidate) const;

    // The stream with the changes made. False with Errore when a change cannot be made (what the
    // two questions above refuse is refused here too).
    bool Scrivi(const std::map<int, Modifiche_Foglio>& Modifiche, std::string& Flusso,
                Errore_DB& Errore) const;

    // The number of formula cells of every sheet (for the tests).
    std::size_t Formule() const;

private:
    struct Rec_Biff {
        std::uint16_t Tipo = 0, Lunghezza = 0;
        std::uint32_t Corpo = 0;  // where its body starts in the stream
        std::uint8_t Livello = 0; // 1 in the substream itself, more inside a chart it holds
    };
    struct Sottoflusso {
        std::uint32_t Inizio = 0, Fine = 0; // Fine: just after its EOF
        std::vector<Rec_Biff> Record;
    };
    struct Foglio_Biff {
        std::string Nome;
        std::size_t Record_Boundsheet = 0; // index in the globals
        std::size_t Sottoflusso = 0;       // index in sotto_
        bool Lavoro = false;               // a worksheet (not a chart, macro or module sheet)
    };
    struct Xti {
        std::uint16_t Libro = 0, Primo = 0, Ultimo = 0;
    };

    bool Leggi_Sottoflusso(std::uint32_t Inizio, Sottoflusso& S, Errore_DB& Errore) const;
    std::string_view Corpo(const Rec_Biff& R) const {
        return std::string_view(flusso_).substr(R.Corpo, R.Lunghezza);
    }
    // The sheet a 3-D reference names, or -1 when it names another workbook or several sheets
    // (-2), or none.
    int Foglio_Di_Xti(std::uint16_t Ixti) const;
    int Foglio_Di_Sottoflusso(std::size_t S) const;

    std::string flusso_;
    Sottoflusso globali_;
    std::vector<Sottoflusso> sotto_; // in the order of the stream
    std::vector<Foglio_Biff> fogli_; // in the order of the workbook
    std::vector<Xti> xti_;
    int libro_interno_ = -1;
};

} // namespace orvalis
