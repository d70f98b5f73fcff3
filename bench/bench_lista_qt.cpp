// The address list of the main window with 1 000 000 rows: the time from the end of the load to
// the first painted page, and the time to scroll from the top to the bottom page by page, painting
// every page. Runs on Qt's offscreen platform unless another one is chosen.
#include "core/Lingua.h"
#include "engine/Icone_Colori.h"
#include "engine/Lista_Indirizzi.h"
#include "shell/Finestra_Start.h"
#include "shell/Modello_Lista.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace orvalis;

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int righe = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    qt::Finestra_Start f;
    f.resize(1280, 800);
    f.show();
    QApplication::processEvents();
    QTreeView* vista = f.Lista();

    QElapsedTimer t;
    t.start();
    ListView1.Inizia_Aggiunte();
    for (int i = 0; i < righe; ++i)
        ListView1.Aggiungi("utente" + std::to_string(i) + "@dominio" + std::to_string(i % 977) + ".example");
    // A finished run's look on every tenth row: texts, tags, colours, icons, the invalid mark.
    for (int r = 1; r <= righe; r += 10) {
        ListView1.Imposta_Sotto_Voce(r, 1, "mx.dominio.example");
        ListView1.Imposta_Sotto_Voce(r, 2, "OK");
        ListView1.Imposta_Sotto_Voce(r, 3, "Indirizzo valido");
        ListView1.Imposta_Colore_Sotto_Voce(r, 2, RGB(0, 130, 255));
        ListView1.Imposta_Tag_Sotto_Voce(r, 2, "La casella esiste");
        ListView1.Imposta_Icona(r, Icone::Valida);
        ListView1.Imposta_Segno_Invalido(r + 1 <= righe ? r + 1 : r, true);
    }
    const qint64 caricamento = t.elapsed();

    t.restart();
    ListView1.Fine_Aggiunte();
    vista->viewport()->repaint();
    const qint64 prima_pagina = t.elapsed();

    QScrollBar* barra = vista->verticalScrollBar();
    const int passo = std::max(1, barra->pageStep());
    int pagine = 0;
    t.restart();
    for (int v = 0; v <= barra->maximum(); v += passo) {
        barra->setValue(v);
        vista->viewport()->repaint();
        ++pagine;
    }
    barra->setValue(barra->maximum());
    vista->viewport()->repaint();
    const qint64 scorrimento = t.elapsed();
    const QModelIndex ultima = vista->indexAt(QPoint(5, vista->viewport()->height() - 5));

    std::printf("rows:                         %d\n", f.Modello()->rowCount());
    std::printf("list memory:                  %.1f MB\n",
                static_cast<double>(ListView1.Memoria_Usata()) / 1e6);
    std::printf("filling the list (engine):    %lld ms\n", static_cast<long long>(caricamento));
    std::printf("announce + first page shown:  %lld ms\n", static_cast<long long>(prima_pagina));
    std::printf("top to bottom, page by page:  %lld ms for %d pages (%.3f ms a page)\n",
                static_cast<long long>(scorrimento), pagine, pagine ? double(scorrimento) / pagine : 0.0);
    std::printf("last row painted:             %d\n", ultima.row() + 1);
    return 0;
}
