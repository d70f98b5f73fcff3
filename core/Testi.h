// The interface texts the program shows, named by what they say. Each value is the text's line in
// the language files (data/Lang_*.dat), the same in every language, and is what Traduci takes.
// Texts glued around a value are named by the words they hold ("L'indirizzo" ... "è valido").
#pragma once

namespace orvalis::Testi {

// Dialogs and the About box.
constexpr int Informazioni_Attenzione = 1; // the licence notice (GNU GPL 3 or later, no warranty)
constexpr int Informazioni_Su = 2;         // "Informazioni su" (the program's name follows)
constexpr int Pulsante_Annulla = 9;        // "Annulla"

// The results report form.
constexpr int Titolo_Salva_Risultati = 39;         // "Salva risultati"
constexpr int Formato_Testo = 40;                  // "File di testo (*.txt)"
constexpr int Etichetta_Formato = 41;              // "Formato:"
constexpr int Etichetta_Indirizzi_Da_Salvare = 42; // "Indirizzi da salvare:"
constexpr int Casella_Validi = 43;                 // "Validi"
constexpr int Casella_Non_Validi = 44;             // "Non validi"
constexpr int Casella_Non_Verificati = 45;         // "Non verificati"
constexpr int Casella_Solo_Indirizzi = 170;        // "Solo gli indirizzi (senza stato)"
constexpr int Messaggio_Rapporto_Non_Scritto =
    921;                                   // "Impossibile scrivere il rapporto:" + " 'path' (reason)"
constexpr int Pulsante_OK = 171;           // "OK"
constexpr int Pulsante_Info_Sistema = 172; // "&Info"
constexpr int Informazioni_Versione = 983; // "Versione" (the version number follows)
constexpr int Messaggio_Info_Sistema_Non_Disponibili = 984; // "Le informazioni sul sistema non sono ..."
constexpr int Messaggio_File_Log_Inesistente = 985;         // "Il file di log non esiste."
constexpr int Nome_File_Rapporto = 986;                     // "Rapporto"

// Settings window.
constexpr int Impostazioni_Scheda_Generale = 14;          // "Generale"
constexpr int Impostazioni_Scheda_Prestazioni = 15;       // "Prestazioni"
constexpr int Impostazioni_Rileva_Automaticamente = 16;   // "Rileva Automaticamente (consigliato)"
constexpr int Impostazioni_Configura_Manualmente = 17;    // "Configura Manualmente"
constexpr int Impostazioni_Dns_Primario = 18;             // "DNS primario"
constexpr int Impostazioni_Dns_Secondario = 19;           // "DNS secondario"
constexpr int Impostazioni_Automatiche = 20;              // "Impostazioni Automatiche (consigliato)"
constexpr int Impostazioni_Dominio_Helo = 21;             // "Dominio per HELO"
constexpr int Impostazioni_Dominio_Mail_From = 22;        // "Dominio per MAIL FROM"
constexpr int Impostazioni_Dimensione_Massima = 23;       // "Dimensione massima" (of the log)
constexpr int Impostazioni_Non_Aggiornare_Log = 24;       // "Non aggiornare file di Log ..."
constexpr int Impostazioni_Parametri_Verifica = 25;       // "Parametri di verifica"
constexpr int Impostazioni_Tipo_Verifica = 26;            // "Tipo di verifica"
constexpr int Impostazioni_Di_Default = 27;               // "Impostazioni di Default"
constexpr int Impostazioni_Tempo_Risposta = 28;           // "Tempo di risposta del server"
constexpr int Impostazioni_Millisecondi = 29;             // "(Millisecondi)"
constexpr int Impostazioni_Timeout_Finale = 30;           // "TimeOut finale"
constexpr int Impostazioni_Minuti = 31;                   // "(Minuti)"
constexpr int Impostazioni_Verifica_Coda_Ogni = 32;       // "Verifica E-Mail in coda ogni"
constexpr int Impostazioni_Righe = 33;                    // "(Righe)"
constexpr int Impostazioni_Coda_Massima = 34;             // "E-Mail in coda massime"
constexpr int Impostazioni_Email = 35;                    // "(E-Mail)"
constexpr int Impostazioni_Verifica_Completa = 36;        // "Completa (raccomandata)"
constexpr int Impostazioni_Solo_Dominio_Sintassi = 37;    // "Solo Dominio e sintassi"
constexpr int Impostazioni_Controllo_Accetta_Tutto = 911; // "Segnala i domini che accettano ..."
constexpr int Impostazioni_Valore_Minimo_Uno = 978; // "Il valore deve essere un numero intero ..." + " label"
constexpr int Impostazioni_Scheda_Lista_Verificata = 177; // "Lista verificata"
constexpr int Impostazioni_Lista_Distribuzione = 178;     // "Lista di distribuzione verificata"
constexpr int Impostazioni_Crea_Lista_Verificata = 179;   // "Crea automaticamente la lista ..."
constexpr int Impostazioni_Elimina_Non_Validi = 180;      // "Elimina gli indirizzi non validi"
constexpr int Impostazioni_Elimina_Incerti = 181;         // "Elimina gli indirizzi incerti"
constexpr int Impostazioni_Elimina_Riga = 182;            // "Elimina l'intera riga"
constexpr int Impostazioni_Cancella_Solo_Campo = 183;     // "Cancella solo il valore del campo e-mail"
constexpr int Impostazioni_Valore_Vuoto = 184;            // "Imposta un valore vuoto"
constexpr int Impostazioni_Valore_Null = 185;             // "Imposta il valore Null"
constexpr int Impostazioni_Valore_Spazio = 186;           // "Imposta uno spazio"
constexpr int Impostazioni_Non_Sovrascrivere = 187;       // "Non sovrascrivere una lista verificata ..."
constexpr int Impostazioni_Proxy = 913;                   // "Proxy SOCKS5 (host:porta)"
constexpr int Impostazioni_Proxy_Utente = 914;            // "Utente del proxy"
constexpr int Impostazioni_Proxy_Password = 915;          // "Password del proxy"
constexpr int Impostazioni_Proxy_Nota = 918;              // "La password resta in memoria ..."

// Main window: buttons, counters, menus.
constexpr int Pulsante_Esegui = 47;             // "Esegui"
constexpr int Pulsante_Sospendi = 48;           // "Sospendi"
constexpr int Pulsante_Resetta = 49;            // "Resetta"
constexpr int Pulsante_Esegui_Test = 50;        // "Esegui test"
constexpr int Pulsante_Verifica_Singola = 51;   // "Verifica Singola"
constexpr int Pulsante_Continua = 61;           // "Continua"
constexpr int Indirizzo_Email_Da_Scrivere = 52; // "(indirizzo Email)"
constexpr int Scorrimento_Automatico = 53;      // "Scorrimento automatico"
constexpr int Contatore_Caricate = 54;          // "Email Caricate"
constexpr int Contatore_Verificate = 55;        // "Email Verificate"
constexpr int Contatore_Valide = 56;            // "Email Valide"
constexpr int Contatore_Accetta_Tutto = 910;    // "Di cui accetta-tutto"
constexpr int Contatore_Invalide = 57;          // "Email invalide"
constexpr int Contatore_Non_Verificate = 58;    // "Email Non verificate"
constexpr int Contatore_In_Coda = 59;           // "Email in Coda"
constexpr int Menu_File = 62;                   // "&File"
constexpr int Menu_Visualizza = 63;             // "Visualizza"
constexpr int Menu_Opzioni = 64;                // "Opzioni"
constexpr int Voce_Apri_File = 65;              // "Apri File"
constexpr int Voce_Carica_Stato = 66;           // "Carica Stato"
constexpr int Voce_Salva_Risultati = 67;        // "Salva Risultati"
constexpr int Voce_Salva_Stato = 68;            // "Salva Stato"
constexpr int Voce_Esci = 69;                   // "Esci"
constexpr int Voce_File_Log = 70;               // "File Log"
constexpr int Voce_Finestra_Log = 71;           // "Finestra di Log"
constexpr int Voce_Configura = 72;              // "Configura"
constexpr int Voce_Lingua = 976;                // "Lingua"
constexpr int Messaggio_Impostazioni_Non_Salvate =
    977;                                 // "Non è stato possibile salvare ..." + " 'path' (reason)"
constexpr int Voce_Informazioni_Su = 74; // "Informazioni su"

// The list's column headers; they follow one another in the order of the columns.
constexpr int Intestazione_Server_Mx = 160; // "Server MX (Mail Exchange)"
constexpr int Intestazione_Stato = 161;     // "Stato"
constexpr int Intestazione_Note = 162;      // "Note"

// Status line.
constexpr int Barra_Stato_Pronto = 60;              // "Ready."
constexpr int Barra_Stato_Stato_Salvato = 974;      // "Stato salvato:" + " 'path'"
constexpr int Barra_Stato_Rapporto_Salvato = 975;   // "Rapporto salvato:" + " 'path'"
constexpr int Barra_Stato_Ricerca_Server_Mx = 144;  // "Ricerca del server di posta (MX)..."
constexpr int Verifica_Completata = 150;            // "Verifica completata" (also a balloon title)
constexpr int Barra_Stato_Verifica_Sospesa = 152;   // "Verifica sospesa."
constexpr int Barra_Stato_Connessione_A = 163;      // "Connessione a" (the exchanger follows)
constexpr int Barra_Stato_Verifica_Presso = 164;    // "Verifica presso" (the exchanger follows)
constexpr int Barra_Stato_Verifica_Indirizzo = 175; // "Verifica dell'indirizzo in corso..."
// A batch run's progress: rows done, rows under way, rows waiting to start, and the rate; each
// label is followed by its number.
constexpr int Barra_Stato_Verificati = 904; // "Verificati:"
constexpr int Barra_Stato_In_Corso = 905;   // "In corso:"
constexpr int Barra_Stato_In_Attesa = 906;  // "In attesa:"
constexpr int Barra_Stato_Al_Secondo = 907; // "Indirizzi al secondo:"

// Balloons of the notification area.
constexpr int Fumetto_Indirizzi_Avviati = 148;   // "Tutti gli indirizzi sono stati avviati; ..."
constexpr int Fumetto_Verifica_In_Corso = 149;   // "Verifica in corso"
constexpr int Fumetto_Lista_Verificata = 151;    // "Tutti gli indirizzi della lista sono stati verificati."
constexpr int Fumetto_Orvalis_Pronto = 168;      // "Orvalis è pronto: ..."
constexpr int Fumetto_Benvenuto = 169;           // "Benvenuto"
constexpr int Fumetto_Porta_25_Titolo = 919;     // "Porta 25 irraggiungibile"
constexpr int Fumetto_Porta_25_Bloccata = 922;   // "Nessun server di posta raggiungibile sulla porta 25: ..."
constexpr int Fumetto_Proxy_Titolo = 923;        // "Proxy SOCKS5"
constexpr int Messaggio_Stato_Senza_Copia = 943; // "Un file di stato non ricorda la lista ..."
constexpr int Domanda_Svuota_Celle_Excel = 944;  // "Svuotare invece le celle degli indirizzi ...?"
constexpr int Nota_Casella_Piena = 934;          // "Casella piena": note of a full mailbox
constexpr int Spiegazione_Casella_Piena = 935;   // the mailbox exists but is full: not verified, kept
constexpr int Suggerimento_Risposta_Server = 936; // "Risposta del server di posta": tooltip title

// The verified copy of the list.
constexpr int Lista_Verificata_Creata = 189;         // "La copia verificata della lista è stata creata:"
constexpr int Lista_Verificata_Non_Completata = 190; // "La copia verificata ... non è stata completata:"
constexpr int Lista_Verificata_Ripulita = 191;       // "Gli indirizzi da scartare ... ne sono stati rimossi."
constexpr int Lista_Verificata_Spenta_Durante = 192; // "A causa di un errore è stata disattivata ..."
constexpr int Lista_Verificata_Errore = 193;         // "Errore nella copia verificata della lista. "
constexpr int Lista_Verificata_Non_Piu_Aggiornata = 194; // "La copia è stata disattivata e non verrà ..."
constexpr int Lista_Verificata_Non_Aggiornata = 195;     // "Non è stato possibile aggiornare la copia ..."

// Messages and questions.
constexpr int Messaggio_Nessun_Indirizzo_Nei_Dati = 135; // "I dati scelti non contengono indirizzi e-mail."
constexpr int Rapporto_Stato_Vuoto = 165;          // "In attesa di risposta" (report: empty state column)
constexpr int Messaggio_Stato_Danneggiato = 137;   // "Il file di stato è danneggiato ..." + " 'path'"
constexpr int Messaggio_Non_File_Di_Stato = 140;   // "Il file scelto non è un file di stato della verifica."
constexpr int Stato_Riga = 960;                    // "riga" (before the number of a damaged line)
constexpr int Stato_Riga_Malformata = 961;         // "non è una riga di un file di stato"
constexpr int Stato_Esito_Sconosciuto = 962;       // "l'esito non è uno di quelli ..." (the number follows)
constexpr int Stato_Indirizzo_Non_Valido = 963;    // "l'indirizzo è vuoto o contiene un carattere NUL"
constexpr int Stato_Righe_Scartate = 964;          // "Righe danneggiate escluse dal file di stato"
constexpr int Stato_Troppe_Righe = 965;            // "contiene più righe di quante ..." (the limit follows)
constexpr int Stato_Caricamento_Interrotto = 966;  // "il caricamento è stato interrotto alla riga"
constexpr int Stato_Memoria_Esaurita = 967;        // "la memoria non è sufficiente"
constexpr int Stato_Non_Scrivibile = 968;          // "il file di stato non può essere scritto:" (why)
constexpr int Messaggio_Stato_Gia_Elaborato = 141; // "Tutti gli indirizzi di questo stato sono già ..."
constexpr int Messaggio_Stato_Vuoto = 972;         // "La lista è vuota: non c'è uno stato da salvare."
constexpr int Messaggio_Accetta_Tutto_Mancante =
    973;                                           // "... nessuna riga è segnata. File cercato:" + " 'path'"
constexpr int Domanda_Risultati_Non_Salvati = 971; // "I risultati di questa lista non sono stati salvati ..."
constexpr int Messaggio_Errore_Caricamento = 136;  // "Si è verificato un errore durante il caricamento ..."
constexpr int Domanda_Sospendere_Verifica = 142;   // "Sospendere la verifica in corso?"
constexpr int Messaggio_Nessuna_Connessione = 146; // "Nessuna connessione a Internet rilevata."
constexpr int Messaggio_Lista_Vuota = 147;         // "La lista degli indirizzi è vuota: ..."
constexpr int Messaggio_Scegliere_Tabella_Campo = 156; // "Scegliere una tabella e un campo."
constexpr int Domanda_Lista_Test = 157; // "Il test raccoglie fino a 50 indirizzi ... Continuare?"
constexpr int Messaggio_Nessun_Indirizzo_Test =
    158; // "Nelle cartelle di posta locali non è stato trovato ..."
constexpr int Messaggio_Nessuna_Connessione_Indirizzo =
    159;                            // "Nessuna connessione ...: impossibile verificare l'indirizzo"
constexpr int Domanda_Uscire = 176; // "Uscire da Orvalis?"
constexpr int Messaggio_File_Lingua_Mancante = 262; // "Il file della lingua non è stato trovato:"
constexpr int Messaggio_Log_Non_Scrivibile =
    901; // "Impossibile scrivere il file del log delle attività; ..."
constexpr int Messaggio_Errore_Connessione = 902;  // "Si è verificato un errore durante la connessione ..."
constexpr int Messaggio_Proxy_Non_Valido = 916;    // "L'indirizzo del proxy non è valido ..."
constexpr int Messaggio_Mittente_Non_Valido = 970; // "Il valore non può essere usato per HELO o MAIL FROM:"
constexpr int Messaggio_Proxy_Fallito = 917; // "La connessione attraverso il proxy non è riuscita:" (why)
constexpr int Messaggio_Server_Dns_Inutilizzabile =
    903; // "Il server DNS delle impostazioni non è un indirizzo utilizzabile: ..."
constexpr int Domanda_Nessun_Programma_Per_Il_Log = 920; // "Nessun programma apre il file di log ..."

// Table chooser.
constexpr int Scelta_Tabella_Titolo = 153;  // "Scelta di tabella e campo"
constexpr int Scelta_Tabella_Tabella = 154; // "Tabella:"
constexpr int Scelta_Tabella_Campo = 155;   // "Campo con gli indirizzi e-mail:"
constexpr int Scelta_Tabella_Dati = 173;    // "Dati da caricare"

// Activity log.
constexpr int Log_Caricamento_Indirizzi_Da = 133; // "Caricamento degli indirizzi da" (the path follows)
constexpr int Log_Errore_Invio = 145;             // "Errore: non è stato possibile inviare un comando ..."
constexpr int Log_Nuova_Sezione = 329;            // "Nuova sezione"
constexpr int Log_Lista_Test_Da = 940;            // "Lista di prova dall'archivio di posta" (kind, 'path')
constexpr int Log_Nessun_Archivio_Posta = 941; // "Lista di prova: nessun archivio di posta locale trovato."
constexpr int Log_File_Posta_Illeggibile =
    942;                                    // "Lista di prova interrotta: file non leggibile" ('path' (why))
constexpr int Log_File_Posta_Saltato = 969; // "Lista di prova: file non leggibile, saltato" ('path' (why))
constexpr int Log_Server_Dns_Senza_Risposta =
    908; // "Il server DNS non ha risposto entro il tempo previsto; ..." (its address follows)

// The list's cells while an address is checked, and the Mail Exchange column after it.
constexpr int Cella_Verifica_In_Corso = 143;                  // "Verifica in corso..."
constexpr int Colonna_Mx_Non_Cercato = 75;                    // "Non cercato"
constexpr int Suggerimento_Mx_L_Indirizzo_Sintassi = 76;      // "L'indirizzo"
constexpr int Suggerimento_Mx_Non_Scritto_Correttamente = 77; // "non è scritto correttamente: ..."
constexpr int Suggerimento_Mx_L_Indirizzo_Dominio = 78;       // "L'indirizzo"
constexpr int Suggerimento_Mx_Appartiene_Al_Dominio = 79;     // "appartiene al dominio"
constexpr int Suggerimento_Mx_Che_Non_Esiste = 80;            // "che non esiste"
constexpr int Colonna_Mx_Nessun_Server = 81;                  // "Nessun server MX"
constexpr int Suggerimento_Mx_Nessun_Server = 82;      // "Il dominio non ha un server di posta (MX) ..."
constexpr int Suggerimento_Mx_Server_Trovato = 83;     // "Server di posta del dominio trovato nel DNS"
constexpr int Colonna_Mx_Timeout_Dns = 84;             // "Timeout DNS"
constexpr int Suggerimento_Mx_Timeout_Dns = 85;        // "Il server DNS non ha risposto in tempo"
constexpr int Colonna_Mx_Errore_Dns = 86;              // "Errore DNS"
constexpr int Suggerimento_Mx_Errore_Dns = 87;         // "Il server DNS ha restituito un errore ..."
constexpr int Colonna_Mx_Risposta_Dns_Non_Valida = 88; // "Risposta DNS non valida"
constexpr int Suggerimento_Mx_Risposta_Dns_Non_Valida =
    89;                                             // "Il server DNS non ha dato una risposta utilizzabile"
constexpr int Colonna_Mx_Dominio_Inesistente = 174; // "Dominio inesistente"

// The Note column.
constexpr int Nota_Indirizzo_Valido = 90;       // "Indirizzo valido"
constexpr int Nota_Non_Verificato = 91;         // "Non verificato"
constexpr int Nota_Non_Verificato_Rifiuto = 92; // "Non verificato (rifiuto del server o errore DNS)"
constexpr int Nota_In_Attesa = 93;              // "In attesa del server..."
constexpr int Nota_Indirizzo_Non_Valido = 94;   // "Indirizzo non valido"
// A valid row whose domain accepted a made-up mailbox as well.
constexpr int Nota_Dominio_Accetta_Tutto = 909; // "Indirizzo valido (il dominio accetta qualsiasi ...)"

// The State column and the explanation under it.
constexpr int Stato_Sconosciuto = 100;                  // "sconosciuto" ("User 'x'" before it)
constexpr int Spiegazione_Il_Dominio = 101;             // "Il dominio"
constexpr int Spiegazione_Segnala_Che_La_Casella = 102; // "segnala che la casella"
constexpr int Spiegazione_Non_Esiste = 103;             // "non esiste"
constexpr int Stato_Dominio = 104;                      // "Dominio"
constexpr int Stato_Inesistente = 105;                  // "inesistente"
constexpr int Spiegazione_Non_Esiste_Nel_Dns = 106;     // "non esiste nel DNS"
constexpr int Stato_Sintassi_Non_Valida = 107;          // "Sintassi non valida"
constexpr int Spiegazione_Sintassi_Non_Valida = 108;    // "L'indirizzo non è scritto correttamente ..."
constexpr int Stato_Non_Verificabile = 109;             // "Non verificabile"
constexpr int Spiegazione_Non_Verificabile = 110;       // "Il server di posta non consente di verificare ..."
constexpr int Stato_Errore_Connessione = 111;           // "Errore di connessione"
constexpr int Spiegazione_L_Indirizzo = 112;            // "L'indirizzo"
constexpr int Spiegazione_E_Valido = 113;               // "è valido"
constexpr int Stato_Tempo_Scaduto = 114;                // "Tempo scaduto"
constexpr int Spiegazione_Tempo_Scaduto = 115; // "Il server di posta non ha risposto entro il timeout ..."
constexpr int Stato_Rifiuto_Temporaneo = 116;  // "Rifiuto temporaneo"
constexpr int Spiegazione_Rifiuto_Temporaneo = 117;   // "Il server di posta ha rifiutato temporaneamente ..."
constexpr int Stato_Casella_Piena = 118;              // "Casella piena" (also its explanation)
constexpr int Stato_Risposta_Inattesa = 119;          // "Risposta inattesa dal server"
constexpr int Stato_Parametri_Rifiutati = 120;        // "Parametri rifiutati"
constexpr int Spiegazione_Parametri_Rifiutati = 121;  // "Il server di posta ha respinto l'indirizzo ..."
constexpr int Stato_Errore_Invio = 122;               // "Errore di invio"
constexpr int Spiegazione_Errore_Invio = 123;         // "Non è stato possibile inviare un comando ..."
constexpr int Stato_Spazio_Insufficiente = 124;       // "Spazio insufficiente"
constexpr int Spiegazione_Spazio_Insufficiente = 125; // "Il server di posta non ha spazio sufficiente ..."
constexpr int Stato_Rifiutato_Dal_Server = 126;       // "Rifiutato dal server"
constexpr int Spiegazione_Rifiutato_Dal_Server = 127; // "Il server di posta ha rifiutato la verifica ..."
constexpr int Stato_Server_Non_Raggiungibile = 128;   // "Server di posta non raggiungibile"
constexpr int Spiegazione_Server_Non_Raggiungibile = 129; // "Il dominio non ha un server di posta (MX) ..."
constexpr int Stato_Errore_Dns = 130;                     // "Errore DNS"
constexpr int Spiegazione_Errore_Dns = 131;               // "Il server DNS non ha potuto trovare ..."
constexpr int Spiegazione_In_Attesa = 132;                // "Il server di posta non ha ancora risposto ..."

} // namespace orvalis::Testi
