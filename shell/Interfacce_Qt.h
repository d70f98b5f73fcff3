// The Qt side of what the engine asks of its user interface: message boxes and questions, the
// event pump it calls while it waits, and the table chooser of "Apri File".
#pragma once

#include "common/Interfacce.h"
#include "sources/Caricamento.h"

#include <functional>

class QWidget;

namespace orvalis::qt {

class Messaggi_Qt final : public Interfaccia_Messaggi {
public:
    Risposta_Messaggio Mostra(const std::string& Testo, const std::string& Titolo, Icona_Messaggio Icona,
                              Pulsanti_Messaggio Pulsanti) override;
};

// Lets pending window events run; a test may add a step of its own after them.
class Pompa_Qt final : public Pompa_Eventi {
public:
    void Esegui() override;
    std::function<void()> Dopo;
};

// FrmTabelle: the two drop-downs of the table and field chooser over its window-free logic.
class FrmTabelle_Qt final : public Interfaccia_FrmTabelle {
public:
    explicit FrmTabelle_Qt(QWidget* Genitore) : genitore_(Genitore) {}
    void Mostra(Logica_FrmTabelle& Form) override;

private:
    QWidget* genitore_;
};

} // namespace orvalis::qt
