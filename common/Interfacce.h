// The few things the program asks of its user interface from code that must not know which one
// runs it: message boxes and questions, and letting pending window events run. The desktop program
// installs Qt implementations, orvalis-cli and the tests install their own.
#pragma once

#include <string>

namespace orvalis {

enum class Icona_Messaggio { Nessuna, Critica, Domanda, Esclamazione, Informazione };
// SiNo makes Yes the default button (Enter answers Yes), as every question of the programs does;
// SiNo_Predefinito_No makes it No, for a question before something that cannot be undone.
enum class Pulsanti_Messaggio { Ok, OkAnnulla, SiNo, SiNo_Predefinito_No, SiNoAnnulla };
enum class Risposta_Messaggio { Ok, Annulla, Si, No };

class Interfaccia_Messaggi {
public:
    virtual ~Interfaccia_Messaggi() = default;
    // Shows a message box and waits for the user's answer.
    virtual Risposta_Messaggio Mostra(const std::string& Testo, const std::string& Titolo,
                                      Icona_Messaggio Icona, Pulsanti_Messaggio Pulsanti) = 0;
};

class Pompa_Eventi {
public:
    virtual ~Pompa_Eventi() = default;
    // Lets pending window events run once; must return promptly.
    virtual void Esegui() = 0;
    // Whether the user asked for a long load (a list, a state file) to stop, asked after each
    // Esegui while one goes on (orvalis-cli: a signal). The load then ends as a failure.
    virtual bool Caricamento_Interrotto() { return false; }
};

// The process-wide implementations. Until one is installed, messages go to standard error (and
// questions get their first button) and the pump does nothing. Front ends install them through
// their one wiring point (sources/Porte_Interfaccia.h); each setter here returns what it replaced
// (nullptr: the default), so the one before can be put back.
Interfaccia_Messaggi& Messaggi();
Interfaccia_Messaggi* Imposta_Messaggi(Interfaccia_Messaggi* Nuova); // nullptr restores the default
Pompa_Eventi& Pompa();
Pompa_Eventi* Imposta_Pompa(Pompa_Eventi* Nuova); // nullptr restores the default

// Shorthands used all over the program.
Risposta_Messaggio MsgBox(const std::string& Testo, Icona_Messaggio Icona = Icona_Messaggio::Nessuna,
                          Pulsanti_Messaggio Pulsanti = Pulsanti_Messaggio::Ok,
                          const std::string& Titolo = "Orvalis");
void DoEvents();

// Ends the program where the design says so (a missing prerequisite or language file). Tests and
// embedding front ends install a handler (it may throw to unwind instead); when the handler
// returns, or none is installed, the process exits with the code.
using Gestore_Terminazione = void (*)(int Codice);
Gestore_Terminazione Imposta_Terminazione(Gestore_Terminazione Gestore); // returns the one before
[[noreturn]] void Termina_Programma(int Codice);

} // namespace orvalis
