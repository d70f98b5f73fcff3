// The one place where a front end wires itself to the layers below: every port through which the
// window-free code reaches a user interface, in one record installed with one call. The desktop
// program, orvalis-cli, the tests and the benchmarks all go through here; the small setters of the
// lower layers (which cannot include upwards) are called only from here and from the tests of those
// layers themselves.
//
// A member says what to do with its port:
//   left empty (std::nullopt, as a new record has it)  the port is left as it is;
//   nullptr                                            the port goes back to its built-in default;
//   an implementation                                  the port is served by it.
// So a front end names only the ports it serves, and a window can put its own ports on top of what
// the program installed without knowing the rest. An implementation must outlive its installation.
//
// Adding a port: a member here, documented like the others, and one line in
// Installa_Porte_Interfaccia.
//
// Not ports of a front end, so not here: the detections of the system's DNS servers and of the HELO
// and MAIL FROM values the settings reader calls (core/Impostazioni.h), which the engine's start-up
// installs itself (Installa_Rilevatori_Rete) before the settings are read; the observers of the
// address list, which each view attaches and detaches on its own (ListView1.Aggiungi_Osservatore).
#pragma once

#include "common/Interfacce.h"

#include <optional>

namespace orvalis {

class Interfaccia_Verifica;
class Osservatore_Finestra;
class Osservatore_Barre;
class Interfaccia_Lista_Verificata;
class Interfaccia_FrmTabelle;

struct Porte_Interfaccia {
    // Message boxes and questions (MsgBox). Built-in: the text on standard error, questions get
    // their first button. Served by the desktop program (Messaggi_Qt, for its whole run), orvalis-cli
    // (lines on standard error, questions answered Yes) and the tests (Messaggi_Registrati).
    std::optional<Interfaccia_Messaggi*> Messaggi;
    // Lets pending window events run while the engine waits (DoEvents). Built-in: does nothing.
    // Served by the desktop program (Pompa_Qt), orvalis-cli (Ctrl-C asks the run to stop) and tests
    // that act in the middle of a run.
    std::optional<Pompa_Eventi*> Pompa;
    // Called where the program must end (a missing language file) before the process exits; it may
    // throw to unwind instead. Built-in: none, the process exits. Served by the tests only.
    std::optional<Gestore_Terminazione> Terminazione;
    // What a run asks of the window besides its values: the notification balloon, keeping the new
    // row in view, the hourglass pointer. Built-in: balloon texts on standard error, nothing else.
    // Served by the main window while it exists (Finestra_Start) and orvalis-cli.
    std::optional<Interfaccia_Verifica*> Verifica;
    // Told whenever the main window's record (FrmStart: status line, counters, overall bar, run
    // commands) changes and when every row progress bar is gone. Built-in: nobody is told. Served
    // by the main window while it exists and orvalis-cli (its progress line).
    std::optional<Osservatore_Finestra*> Finestra;
    // Told about every change of a row's progress bar. Built-in: nobody is told. Served by the
    // model of the main window's list while the window exists.
    std::optional<Osservatore_Barre*> Barre;
    // Keeps the verified copy of the loaded list up to date during a run. Built-in: no copy is kept.
    // Served by the desktop program and orvalis-cli (Copia_Verificata, sources/Lista_Verificata.h,
    // for their whole run) and the tests.
    std::optional<Interfaccia_Lista_Verificata*> Lista_Verificata;
    // The table and field chooser of "Apri File" for sources with several. Built-in: a
    // Scelta_Da_Opzioni without options, which cancels and says why. Served by the main window's
    // chooser (FrmTabelle_Qt) while the window exists, by orvalis-cli (--table and --field) and the
    // tests and benchmarks (Scelta_Da_Opzioni) for one load.
    std::optional<Interfaccia_FrmTabelle*> FrmTabelle;
};

// Installs the ports Porte names (see above) and returns what they held before, nullptr for a
// built-in default, with the other members empty: installing the answer undoes this installation.
Porte_Interfaccia Installa_Porte_Interfaccia(const Porte_Interfaccia& Porte);

// Installs a set for its own lifetime and then puts back exactly what those ports held before.
// Guards must end in the reverse order of their start, as scopes do.
class Guardia_Porte_Interfaccia {
public:
    explicit Guardia_Porte_Interfaccia(const Porte_Interfaccia& Porte)
        : prima_(Installa_Porte_Interfaccia(Porte)) {}
    ~Guardia_Porte_Interfaccia() { Installa_Porte_Interfaccia(prima_); }
    Guardia_Porte_Interfaccia(const Guardia_Porte_Interfaccia&) = delete;
    Guardia_Porte_Interfaccia& operator=(const Guardia_Porte_Interfaccia&) = delete;

private:
    Porte_Interfaccia prima_;
};

} // namespace orvalis
