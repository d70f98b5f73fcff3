// The address list seen by Qt: a flat table model over the engine's list ListView1, and the
// delegate that draws the row progress bars in the "Stato" column.
//
// The model keeps no copy of a row: every text is read from the list when a cell is painted, so a
// list of millions of rows costs nothing here beyond one integer per row in progress. Rows arrive
// in batches (one insertion per notice of the list), which keeps a load of a million rows to one
// insertion.
#pragma once

#include "engine/Barre.h"
#include "engine/Lista_Indirizzi.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QStyledItemDelegate>
#include <array>
#include <unordered_map>

namespace orvalis::qt {

class Modello_ListView1 final : public QAbstractTableModel,
                                public Osservatore_Lista,
                                public Osservatore_Barre {
    Q_OBJECT
public:
    enum Colonne { Col_Email = 0, Col_ServerMX = 1, Col_Stato = 2, Col_Note = 3 };
    // The value of a row's progress bar, for the delegate.
    static constexpr int Ruolo_Barra = Qt::UserRole + 1;

    explicit Modello_ListView1(Lista_Indirizzi& Lista, QObject* Genitore = nullptr);
    ~Modello_ListView1() override;

    int rowCount(const QModelIndex& Genitore = {}) const override;
    int columnCount(const QModelIndex& Genitore = {}) const override;
    QVariant data(const QModelIndex& Indice, int Ruolo) const override;
    QVariant headerData(int Sezione, Qt::Orientation O, int Ruolo) const override;

    // Column captions; the first two keep their own, the others come from the language table.
    void Imposta_Intestazione(int Colonna, const QString& Testo);

    // The tooltip of a cell: its title (texts 160 to 162) and its text (the sub-item's tag). Both
    // are empty for the first column, outside the rows, and where the row has no tag.
    struct Suggerimento {
        QString Titolo, Testo;
    };
    Suggerimento Suggerimento_Cella(const QModelIndex& Indice) const;

    // The bar of a row (from 1), or -1 when the row has none.
    int Valore_Barra(std::int32_t Riga) const;
    // The reply that decided a finished row, as its tooltip shows it ("" when none did).
    QString Risposta_Riga(std::int32_t Riga) const;

    // The row icons 1, 4, 5, 6, 7, drawn once.
    static QIcon Icona_Riga(std::uint8_t Numero);

    // Osservatore_Lista
    void Righe_Aggiunte(std::int32_t Prima, std::int32_t Ultima) override;
    void Riga_Cambiata(std::int32_t Riga) override;
    void Lista_Svuotata() override;
    void Visibilita_Cambiata(bool Visibile) override;
    // Osservatore_Barre
    void Barra_Cambiata(const ClsProgBar_LstView& Barra) override;
    void Barra_Rimossa(std::int32_t Riga) override;
    // Every bar gone at once (the list was reset).
    void Barre_Rimosse();

signals:
    void Visibilita(bool Visibile);

private:
    Lista_Indirizzi& lista_;
    int righe_ = 0; // rows announced to the views so far
    std::array<QString, 4> intestazioni_;
    std::unordered_map<std::int32_t, int> barre_;
};

// Draws the row's progress bar over the "Stato" cell while the row is in progress: as wide as the
// cell, half its height, centred, hidden once it reaches 100.
class Delegato_Barre final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* P, const QStyleOptionViewItem& Opzioni, const QModelIndex& Indice) const override;
};

} // namespace orvalis::qt
