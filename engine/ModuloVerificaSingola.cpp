#include "engine/ModuloVerificaSingola.h"

#include "common/Interfacce.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "core/Testi.h"
#include "engine/Errore_Routine.h"
#include "engine/Esiti.h"
#include "engine/Interfaccia_Verifica.h"
#include "engine/Messaggio_DNS.h"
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

constexpr std::int32_t Attesa_Verifica_Singola_Ms = 30000;

} // namespace

void Verifica_Singola_SMTP(const std::string& ServerMX, const std::string& MailFrom,
                           const std::string& Indirizzo, std::uint8_t& Esito, std::string* Motivo_Proxy,
                           bool* Irraggiungibile, std::uint8_t* Fallimento) {
    std::int32_t socket = 0;
    if (Irraggiungibile) *Irraggiungibile = false;
    if (Fallimento) *Fallimento = 0;
    Stato_Indirizzo& stato = Array_Stato[0];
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
            // A connection that fails later shows up in the conversation, which moves on to the
            // next exchanger. One that failed at once has had its socket closed already.
            const bool avviata = socket != INVALID_SOCKET && SockConnect(socket, ServerMX, 25, errore);
            fallita_subito = socket != INVALID_SOCKET && !avviata && errore != 0;
            non_risolto = socket != INVALID_SOCKET && !avviata && errore == 0;
            if (non_risolto) {
                std::int32_t e = 0;
                SockClose(socket, e);
                socket = 0;
            }
        }
        const bool diretta = !proxy.Attivo && motivo.empty();
        if (fallita_subito) {
            socket = 0;
            if (!motivo.empty()) {
                ScriviLog(Traduci(Testi::Messaggio_Proxy_Fallito) + " " + motivo + " (" + Indirizzo + ")",
                          Tipo_Log::Semplice);
                if (Motivo_Proxy) *Motivo_Proxy = motivo;
            }
        }
        Imposta_Stato(Traduci(Testi::Barra_Stato_Verifica_Presso) + " " + ServerMX);
        stato.Socket = socket > 0 ? socket : 0;
        stato.Fase = Fasi::Saluto;

        std::uint8_t fallimento = 0;
        if (fallita_subito && !motivo.empty() && !Risposta_Del_Server_SOCKS(codice_connect)) {
            // The proxy, its address or its conversation failed: that says nothing of the address,
            // which stays not verified (never invalid, which could delete its row from a copy).
            Esito = Esiti::Invio_Fallito;
            stato.Fase = Fasi::Finita;
        } else if (fallita_subito || non_risolto) {
            // Also the mail server out of the proxy's reach: the next exchanger is tried.
            fallimento = non_risolto ? Esiti::Nessun_Server_MX : Esiti::Errore_Socket;
            stato.Prova = std::make_shared<const Prova_Esito>(Prova_Della_Connessione(
                !motivo.empty() ? motivo
                : non_risolto   ? "the mail server's name '" + ServerMX + "' does not resolve"
                                : SockErrorText(errore)));
            Esito = Esiti::In_Attesa;
            Connetti_Al_Prossimo_ServerMX(stato, nullptr, true);
        } else {
            Conversazione_In_Corso c;
            c.Connessa = !diretta;
            Conduci_Verifica_Email(stato, MailFrom, Indirizzo, nullptr, c, Attesa_Verifica_Singola_Ms,
                                   Attesa_Verifica_Singola_Ms, diretta, Esito);
            if (c.Prova) stato.Prova = c.Prova;
            fallimento = c.Fallimento;
        }
        if (Fallimento) *Fallimento = fallimento;
        if (Irraggiungibile) *Irraggiungibile = diretta && !non_risolto && fallimento == Esiti::Errore_Socket;
        if (socket > 0) SockClose(socket, errore);
        stato.Socket = 0;
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("Verifica_Email", 1, e);
        std::int32_t errore = 0;
        if (socket > 0) SockClose(socket, errore);
        stato.Socket = 0;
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
        // The exchangers in turn, as a row of a run tries them: a connection that fails or a
        // temporary refusal moves on to the next one; when every one has been tried the check ends
        // with the last one's failure.
        Array_Stato[0] = Stato_Indirizzo{};
        std::uint8_t fallimento = 0;
        std::string server_fallito;
        for (int tentativo = 0; tentativo <= Indice_MX_Massimo + 1; ++tentativo) {
            std::size_t numero = 0;
            esito = 0;
            r.ServerMX = Controlla_ServerMX(dominio, 0, esito, &numero);
            if (r.ServerMX.empty()) break;
            if (fallimento != 0 && Scambiatori_Esauriti(Array_Stato[0].Indice_MX, numero)) {
                esito = fallimento;
                r.ServerMX = server_fallito;
                break;
            }
            std::uint8_t f = 0;
            bool irraggiungibile = false;
            Verifica_Singola_SMTP(r.ServerMX, GlobalSetting.General_MAIL_FROM, Testo, esito, &motivo_proxy,
                                  &irraggiungibile, &f);
            r.Server_Irraggiungibile = irraggiungibile;
            if (esito != Esiti::In_Attesa || f == 0) break;
            fallimento = f;
            server_fallito = r.ServerMX;
        }
    }

    Stop_Verifica = stop_precedente;
    Interfaccia().Cursore_Occupato(false);
    r.Prova = Array_Stato[0].Prova;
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
