/*
 * Serves the engine's address list to Qt views as a four-column table without copying rows: data()
 * reads each cell's text, icon, colour, bold mark and tooltip from Lista_Indirizzi on demand,
 * mapping Qt's 0-based rows onto the list's 1-based rows. The model registers itself as a list
 * observer in its constructor and unregisters in its destructor; the list's notices grow righe_,
 * repaint single rows or reset the model. Bar values arrive through Barra_Cambiata and
 * Barra_Rimossa, are kept in barre_ keyed by row, and reach Delegato_Barre through Ruolo_Barra,
 * which it paints over the Stato cell.
 */
#include "shell/Modello_Lista.h"

#include "core/Lingua.h"
#include "core/Testi.h"
#include "engine/Stato_Verifica.h"
#include "shell/Aspetto.h"

#include <QPainter>
#include <QPixmap>

namespace orvalis::qt {

namespace {

// The length is passed explicitly, so the view need not end in a NUL and may hold embedded zero
// bytes.
QString Da_Testo(std::string_view T) {
    return QString::fromUtf8(T.data(), static_cast<qsizetype>(T.size()));
}

// Paints one 16x16 icon on a transparent background; a number outside the five handled cases
// returns the blank transparent pixmap.
QPixmap Disegna_Icona(std::uint8_t Numero) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF cerchio(1.5, 1.5, 13, 13);
    switch (Numero) {
    case Icone::In_Corso: { // a clock face: in progress or waiting for the server
        p.setPen(QPen(QColor(0, 90, 170), 1.4));
        p.setBrush(QColor(220, 235, 255));
        p.drawEllipse(cerchio);
        p.drawLine(QPointF(8, 8), QPointF(8, 4));
        p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
        break;
    }
    case Icone::Caricata: { // a letter: loaded, not verified yet
        p.setPen(QPen(QColor(90, 90, 110), 1.2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 3.5, 13, 9));
        p.drawLine(QPointF(1.5, 3.5), QPointF(8, 9));
        p.drawLine(QPointF(14.5, 3.5), QPointF(8, 9));
        break;
    }
    case Icone::Valida: { // a green tick
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 160, 60));
        p.drawEllipse(cerchio);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(7, 11), QPointF(11.5, 5)}));
        break;
    }
    case Icone::Invalida: { // a red cross
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(210, 40, 40));
        p.drawEllipse(cerchio);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
        break;
    }
    case Icone::Non_Verificata: { // an amber question mark
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(235, 160, 20));
        p.drawEllipse(cerchio);
        QFont f("Arial");
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, "?");
        break;
    }
    default:
        break;
    }
    return pm;
}

} // namespace

QIcon Modello_ListView1::Icona_Riga(std::uint8_t Numero) {
    // Built once on the first call as a function-local static; slots not filled by the loop stay
    // as empty QIcon objects, and every Icone value used as an index must be below 8.
    static const std::array<QIcon, 8> icone = [] {
        std::array<QIcon, 8> a;
        for (std::uint8_t n :
             {Icone::In_Corso, Icone::Caricata, Icone::Valida, Icone::Invalida, Icone::Non_Verificata})
            a[n] = QIcon(Disegna_Icona(n));
        return a;
    }();
    // A number past the array also yields an empty icon, so the view draws no decoration.
    return Numero < icone.size() ? icone[Numero] : QIcon();
}

// The four captions start here and can be replaced one by one through Imposta_Intestazione.
Modello_ListView1::Modello_ListView1(Lista_Indirizzi& Lista, QObject* Genitore)
    : QAbstractTableModel(Genitore),
      lista_(Lista), intestazioni_{"Email", "Server MX (Mail Exchange)", "Stato", "Note"} {
    // Rows already in the list when the model is built are counted at once, with no insertion
    // notice, and only then does the model start hearing of later changes.
    righe_ = lista_.Conta();
    lista_.Aggiungi_Osservatore(this);
}

Modello_ListView1::~Modello_ListView1() {
    // Unregistering keeps the list from calling into a model that no longer exists.
    lista_.Rimuovi_Osservatore(this);
}

int Modello_ListView1::rowCount(const QModelIndex& Genitore) const {
    // A flat table: only the invisible root has children, so any valid parent gets zero rows and
    // columns.
    return Genitore.isValid() ? 0 : righe_;
}

int Modello_ListView1::columnCount(const QModelIndex& Genitore) const {
    return Genitore.isValid() ? 0 : 4;
}

QVariant Modello_ListView1::data(const QModelIndex& Indice, int Ruolo) const {
    // Both bounds are checked because righe_ and the list's own count can differ between notices;
    // an empty QVariant tells the view to draw nothing.
    if (!Indice.isValid() || Indice.row() >= righe_ || Indice.row() >= lista_.Conta()) return {};
    // View row 0 is list row 1.
    const std::int32_t riga = Indice.row() + 1;
    const int colonna = Indice.column();
    switch (Ruolo) {
    case Qt::DisplayRole:
        // Column 0 shows the row's own text; the other columns show the sub-item with the same
        // column number.
        return colonna == Col_Email ? Da_Testo(lista_.Testo(riga))
                                    : Da_Testo(lista_.Sotto_Voce(riga, colonna));
    case Qt::DecorationRole:
        if (colonna == Col_Email) return Icona_Riga(lista_.Icona(riga));
        return {};
    case Qt::ForegroundRole:
        // Only Stato and Note take a colour from the list; the others keep the view's default.
        if (colonna == Col_Stato || colonna == Col_Note)
            return Da_RGB(lista_.Colore_Sotto_Voce(riga, colonna));
        return {};
    case Qt::FontRole:
        // The invalid mark: the whole row in bold.
        if (lista_.Segno_Invalido(riga)) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::ToolTipRole: {
        const Suggerimento s = Suggerimento_Cella(Indice);
        // The title is bold only when both parts exist; e.g. title "Server MX" and text "mx1" give
        // "<b>Server MX</b><br>mx1", while a missing title leaves just the text.
        QString t = s.Testo.isEmpty() || s.Titolo.isEmpty()
                        ? s.Testo
                        : "<b>" + s.Titolo.toHtmlEscaped() + "</b><br>" + s.Testo.toHtmlEscaped();
        // A finished row shows the reply that decided it, whichever cell the pointer rests on.
        const QString risposta = Risposta_Riga(riga);
        // The reply goes after a blank line when a cell tooltip is already there, under its own
        // bold caption.
        if (!risposta.isEmpty())
            t += (t.isEmpty() ? QString() : QStringLiteral("<br><br>")) + "<b>" +
                 QString::fromStdString(Traduci(Testi::Suggerimento_Risposta_Server)).toHtmlEscaped() +
                 "</b><br>" + risposta.toHtmlEscaped();
        // Returning an empty QVariant rather than an empty string makes the view show no tooltip
        // at all.
        if (t.isEmpty()) return {};
        return t;
    }
    case Ruolo_Barra:
        // Every column but Stato answers -1, which the delegate reads as no bar.
        return colonna == Col_Stato ? Valore_Barra(riga) : -1;
    default:
        return {};
    }
}

QVariant Modello_ListView1::headerData(int Sezione, Qt::Orientation O, int Ruolo) const {
    // Only horizontal display captions exist; the vertical header and other roles get nothing.
    if (O != Qt::Horizontal || Ruolo != Qt::DisplayRole || Sezione < 0 || Sezione > 3) return {};
    return intestazioni_[static_cast<std::size_t>(Sezione)];
}

void Modello_ListView1::Imposta_Intestazione(int Colonna, const QString& Testo) {
    if (Colonna < 0 || Colonna > 3) return;
    intestazioni_[static_cast<std::size_t>(Colonna)] = Testo;
    // Tells the views to redraw just this one caption.
    emit headerDataChanged(Qt::Horizontal, Colonna, Colonna);
}

Modello_ListView1::Suggerimento Modello_ListView1::Suggerimento_Cella(const QModelIndex& Indice) const {
    if (!Indice.isValid() || Indice.row() >= righe_ || Indice.row() >= lista_.Conta()) return {};
    const int colonna = Indice.column();
    // The Email column and any column past Note have no cell tooltip.
    if (colonna < Col_ServerMX || colonna > Col_Note) return {};
    const QString testo = Da_Testo(lista_.Tag_Sotto_Voce(Indice.row() + 1, colonna));
    if (testo.isEmpty()) return {};
    // The title's text number is counted from Intestazione_Server_Mx: column 1 uses it as is,
    // column 2 the next, column 3 the one after.
    return {QString::fromStdString(
                Traduci(static_cast<std::int16_t>(Testi::Intestazione_Server_Mx + colonna - Col_ServerMX))),
            testo};
}

QString Modello_ListView1::Risposta_Riga(std::int32_t Riga) const {
    // Array_Stato is indexed by the 1-based row, and only rows up to Num_Email_Avviate have been
    // started.
    if (Riga < 1 || Riga > Num_Email_Avviate || static_cast<std::size_t>(Riga) >= Array_Stato.size())
        return {};
    const Stato_Indirizzo& s = Array_Stato[static_cast<std::size_t>(Riga)];
    // Only a finished row that recorded its trial has a reply to show.
    if (s.Fase != Fasi::Finita || !s.Prova) return {};
    const Prova_Esito& p = *s.Prova;
    std::string t = p.Passo;
    // E.g. Passo "RCPT", Codice 550, Esteso "5.1.1", Testo "User unknown" give "RCPT 550 5.1.1:
    // User unknown"; a code of 0 or less and empty parts are left out.
    if (p.Codice > 0) t += " " + std::to_string(p.Codice);
    if (!p.Esteso.empty()) t += " " + p.Esteso;
    if (!p.Testo.empty()) t += ": " + p.Testo;
    return Da_Testo(t);
}

int Modello_ListView1::Valore_Barra(std::int32_t Riga) const {
    const auto it = barre_.find(Riga);
    return it == barre_.end() ? -1 : it->second;
}

void Modello_ListView1::Righe_Aggiunte(std::int32_t Prima, std::int32_t Ultima) {
    // The list has grown already; the views hear of every row not announced yet in one go.
    const int dopo = std::max(Ultima, lista_.Conta());
    if (dopo <= righe_) return;
    (void)Prima;
    // Insertion always starts where the views' count stops, which is why Prima is not needed.
    beginInsertRows({}, righe_, dopo - 1);
    righe_ = dopo;
    endInsertRows();
}

void Modello_ListView1::Riga_Cambiata(std::int32_t Riga) {
    if (Riga < 1 || Riga > righe_) return; // not announced yet: it will be painted fresh
    emit dataChanged(index(Riga - 1, 0), index(Riga - 1, 3));
}

void Modello_ListView1::Lista_Svuotata() {
    // A reset rather than a removal: the views drop every row at once and the bars go with them.
    beginResetModel();
    righe_ = 0;
    barre_.clear();
    endResetModel();
}

void Modello_ListView1::Visibilita_Cambiata(bool Visibile) {
    // Re-emits the list's notice as a Qt signal so widgets can connect to it.
    emit Visibilita(Visibile);
}

void Modello_ListView1::Barra_Cambiata(const ClsProgBar_LstView& Barra) {
    // The value is stored even for a row not announced yet, so its bar is there once the row is
    // inserted.
    barre_[Barra.Riga()] = Barra.Value();
    if (Barra.Riga() >= 1 && Barra.Riga() <= righe_) {
        const QModelIndex i = index(Barra.Riga() - 1, Col_Stato);
        // Only the bar role of the Stato cell is reported, so the view need not refetch the texts.
        emit dataChanged(i, i, {Ruolo_Barra});
    }
}

void Modello_ListView1::Barra_Rimossa(std::int32_t Riga) {
    // erase returns the count removed, so nothing is repainted when the row had no bar.
    if (barre_.erase(Riga) && Riga >= 1 && Riga <= righe_) {
        const QModelIndex i = index(Riga - 1, Col_Stato);
        emit dataChanged(i, i, {Ruolo_Barra});
    }
}

void Modello_ListView1::Barre_Rimosse() {
    // With no bars there is nothing to repaint; otherwise the whole Stato column is refreshed in
    // one signal.
    if (barre_.empty()) return;
    barre_.clear();
    if (righe_ > 0) emit dataChanged(index(0, Col_Stato), index(righe_ - 1, Col_Stato), {Ruolo_Barra});
}

void Delegato_Barre::paint(QPainter* P, const QStyleOptionViewItem& Opzioni,
                           const QModelIndex& Indice) const {
    // The normal cell is drawn first and the bar on top of it.
    QStyledItemDelegate::paint(P, Opzioni, Indice);
    if (Indice.column() != Modello_ListView1::Col_Stato) return;
    const int valore = Indice.data(Modello_ListView1::Ruolo_Barra).toInt();
    // -1 (no bar) leaves the cell as drawn, and so does a value of 100 or more.
    if (valore < 0 || valore >= 100) return;
    QRect cella = Opzioni.rect.adjusted(1, 0, -1, 0);
    // E.g. a cell 20 px tall gets a bar 10 px tall starting 5 px down; a very short cell still
    // gets 4 px.
    const int alto = std::max(4, cella.height() / 2);
    const QRect barra(cella.left(), cella.top() + (cella.height() - alto) / 2, cella.width(), alto);
    // save and restore keep the pen set below from leaking into the next cell painted.
    P->save();
    P->fillRect(barra, Qt::white);
    P->setPen(QColor(160, 160, 160));
    P->drawRect(barra.adjusted(0, 0, -1, -1));
    // The fill sits inside the 1 px border: e.g. a bar 102 px wide at value 50 fills (102 - 2) *
    // 50 / 100 = 50 px.
    const int pieno = (barra.width() - 2) * std::clamp(valore, 0, 100) / 100;
    P->fillRect(QRect(barra.left() + 1, barra.top() + 1, pieno, barra.height() - 2), Colori::Barra);
    P->restore();
}

} // namespace orvalis::qt
