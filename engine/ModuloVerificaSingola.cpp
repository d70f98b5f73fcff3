#include "engine/ModuloVerificaSingola.h"

#include "common/Interfacce.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "core/Testi.h"
#include "engine/Errore_Routine.h"
#include "engine/Esiti.h"
#include "engine/Interfaccia_Verifica.h"
#include "engine/ModuloVerificaEmail.h"
#include "engine/Proxy_SOCKS.h"
#include "engine/QueryMX.h"
#include "engine/Risultati.h"
#include "engine/Sintassi.h"
#include "engine/Socket.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"
#include "platform/Rete.h"

namespace orvalis {
namespace {

constexpr std::int16_t Attesa_Verifica_Singola_Ms = 30000;

} // namespace

void Verifica_Singola_SMTP(const std::string& ServerMX, const std::string& MailFrom,
                           const std::string& Indirizzo, std::uint8_t& Esito, std::string* Motivo_Proxy,
                           bool* Irraggiungibile) {
    std::int32_t socket = 0;
    if (Irraggiungibile) *Irraggiungibile = false;
    try {
        std::int32_t errore = 0;
        Imposta_Stato(Traduci(Testi::Barra_Stato_Connessione_A) + " " + ServerMX);
        Proxy_Risolto proxy;
        std::string motivo;
        bool fallita_subito = false, non_risolto = false;
        int codice_connect = -1;
        if (!Risolvi_Proxy(GlobalSetting, proxy, motivo)) {
            fallita_subito = true;
        } else if (proxy.Attivo) {
            // The exchanger is looked up here, never by the proxy: it is asked for an address.
            const std::uint32_t ip = SockResolve(ServerMX, errore);
            if (ip == Indirizzo_Non_Risolto)
                motivo = "the mail server '" + ServerMX + "' cannot be looked up: " + SockErrorText(errore);
            else
                Connetti_Tramite_Proxy(proxy, ip, 25, Attesa_Verifica_Singola_Ms, socket, motivo,
                                       &codice_connect);
            fallita_subito = !motivo.empty();
        } else {
            socket = SockCreateTcp(errore);
            // A connection that fails later shows up as a receive error or as silence in the phase
            // loop. One that failed at once has had its socket closed already: nothing is left to
            // read from, and its failure is the socket error the first receive would have reported.
            const bool avviata = socket != INVALID_SOCKET && SockConnect(socket, ServerMX, 25, errore);
            fallita_subito = socket != INVALID_SOCKET && !avviata && errore != 0;
            // An exchanger whose name does not resolve was never tried: no sign of a blocked port.
            non_risolto = socket != INVALID_SOCKET && !avviata && errore == 0;
        }
        // A direct connection still being made after SockConnect's wait is judged again after the
        // conversation: still not made, or failed before any reply, it was never made.
        const bool diretta = !proxy.Attivo && motivo.empty() && !non_risolto;
        const Stato_Connessione dopo_connect =
            socket > 0 && !fallita_subito ? SockStatoConnessione(socket) : Stato_Connessione::Fallita;
        if (fallita_subito) {
            socket = 0;
            if (!motivo.empty()) {
                ScriviLog(Traduci(Testi::Messaggio_Proxy_Fallito) + " " + motivo + " (" + Indirizzo + ")",
                          Tipo_Log::Semplice);
                if (Motivo_Proxy) *Motivo_Proxy = motivo;
            }
        }
        Imposta_Stato(Traduci(Testi::Barra_Stato_Verifica_Presso) + " " + ServerMX);
        Array_Stato[0].Socket = socket > 0 ? socket : 0;
        Array_Stato[0].Fase = Fasi::Saluto;

        if (fallita_subito && !motivo.empty() && !Risposta_Del_Server_SOCKS(codice_connect)) {
            // The proxy, its address or its conversation failed: that says nothing of the address,
            // which stays not verified (never invalid, which could delete its row from a copy).
            Esito = Esiti::Invio_Fallito;
        } else if (fallita_subito) {
            // Also the mail server out of the proxy's reach, as a direct connection that failed.
            Esito = Esiti::Errore_Socket;
        } else {
            const std::int16_t precedente = GlobalSetting.Performance_Response_Time;
            GlobalSetting.Performance_Response_Time = Attesa_Verifica_Singola_Ms;
            Fasi_Di_Invio_E_Risposta(false, socket > 0 ? socket : 0, 0, MailFrom, Indirizzo, nullptr, Esito);
            GlobalSetting.Performance_Response_Time = precedente;
        }

        if (Irraggiungibile && diretta) {
            const bool senza_risposta = Array_Stato[0].Fase == Fasi::Saluto &&
                                        (Esito == Esiti::Errore_Socket || Esito == Esiti::In_Attesa);
            *Irraggiungibile =
                fallita_subito || dopo_connect == Stato_Connessione::Fallita ||
                (dopo_connect == Stato_Connessione::In_Corso &&
                 (SockStatoConnessione(socket) == Stato_Connessione::In_Corso || senza_risposta));
        }
        if (Esito == Esiti::Rifiuto_Temporaneo) {
            Esito = Esiti::In_Attesa;
            Connetti_Al_Prossimo_ServerMX(0, socket, nullptr);
        } else if (Esito == Esiti::In_Attesa) {
            ++Array_Stato[0].Tentativi;
        }
        if (socket > 0) SockClose(socket, errore);
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("Verifica_Email", 1, e);
        std::int32_t errore = 0;
        if (socket > 0) SockClose(socket, errore);
    }
}

Risultato_Verifica_Singola Verifica_Singola(const std::string& Testo) {
    Risultato_Verifica_Singola r;
    if (!Connessione_Internet()) {
        r.Messaggio = Traduci(Testi::Messaggio_Nessuna_Connessione_Indirizzo);
        MsgBox(r.Messaggio, Icona_Messaggio::Informazione);
        return r;
    }
    r.Eseguita = true;
    Prepara_Verifica();
    const std::string dominio = Dominio_Di(Testo);
    Imposta_Stato(Traduci(Testi::Barra_Stato_Verifica_Indirizzo));
    Interfaccia().Cursore_Occupato(true);
    const std::int16_t stop_precedente = Stop_Verifica;
    Stop_Verifica = 0;

    std::uint8_t esito = 0;
    std::string motivo_proxy;
    if (!Controlla_Sintassi(Testo)) {
        esito = Esiti::Sintassi_Errata;
    } else {
        r.ServerMX = Controlla_ServerMX(dominio, 0, esito);
        if (!r.ServerMX.empty())
            Verifica_Singola_SMTP(r.ServerMX, GlobalSetting.General_MAIL_FROM, Testo, esito, &motivo_proxy,
                                  &r.Server_Irraggiungibile);
        else
            esito = Esiti::Dominio_Inesistente;
    }

    Stop_Verifica = stop_precedente;
    Interfaccia().Cursore_Occupato(false);
    Array_Stato[0] = Stato_Indirizzo{};

    r.Esito = esito;
    Testi_Esito(esito, Testo, dominio, r.Stato, r.Spiegazione);
    if (!motivo_proxy.empty()) r.Spiegazione = Traduci(Testi::Messaggio_Proxy_Fallito) + " " + motivo_proxy;
    // Outcomes without an explanation (a socket error, an unexpected reply) show their state text.
    r.Messaggio = (r.Spiegazione.empty() ? r.Stato : r.Spiegazione) + ".";
    if (r.Server_Irraggiungibile) r.Messaggio += "\n\n" + Traduci(Testi::Fumetto_Porta_25_Bloccata);
    MsgBox(r.Messaggio, Icona_Messaggio::Informazione);
    return r;
}

} // namespace orvalis
