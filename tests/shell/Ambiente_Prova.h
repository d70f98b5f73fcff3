// What the window tests and the screenshot program share: language texts that read "T<n>", a
// program folder of their own, and a small mail network on 127.46.x.y (a DNS server that names
// 127.46.1.N as the exchanger of domain dN.test, and one SMTP server per exchanger).
#pragma once

#include "common/Condivisi.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "engine/Stato_Verifica.h"
#include "tests/engine/Finto_DNS.h"
#include "tests/support/Server_SMTP_Finto.h"
#include "tests/support/Supporto.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace orvalis::prova {

inline void Testi_Numerati() {
    for (int n = 1; n <= Max_Testi_Lingua; ++n)
        TestiLingua[static_cast<std::size_t>(n)] = "T" + std::to_string(n);
}

inline void Impostazioni_Di_Prova() {
    GlobalSetting = Record_GlobalSetting{};
    GlobalSetting.General_DNS_Mode = 1;
    GlobalSetting.General_DNS1 = "127.46.0.1";
    GlobalSetting.General_SMTP_Mode = 1;
    GlobalSetting.General_HELO = "prova.test";
    GlobalSetting.General_MAIL_FROM = "verifica@prova.test";
    GlobalSetting.Performance_Response_Time = 2000;
    GlobalSetting.Performance_Final_TimeOut = 2;
    GlobalSetting.Performance_Max_Email = 50;
    GlobalSetting.Performance_Refresh_Email = 10;
    ::setenv("ORVALIS_INTERNET", "1", 1);
}

class Rete_Di_Prova {
public:
    // Server n answers RCPT TO with Rcpt[n-1]; a domain dN.test beyond them has no exchanger.
    explicit Rete_Di_Prova(const std::vector<std::string>& Rcpt, int Ritardo_Ms = 0) {
        dns_ = std::make_unique<Server_DNS_Finto>("127.46.0.1", [n = Rcpt.size()](const Domanda_DNS& d) {
            // "dN.test": the digits after the "d".
            std::size_t i = 0;
            if (d.Nome.size() > 1 && d.Nome[0] == 'd') i = std::strtoul(d.Nome.c_str() + 1, nullptr, 10);
            if (i < 1 || i > n)
                return std::vector<Invio_DNS>{{Pacchetto::Risposta_A(d).Rcode(3).Dati(), "", 53}};
            return std::vector<Invio_DNS>{
                {Pacchetto::Risposta_A(d).MX(10, "127.46.1." + std::to_string(i)).Dati(), "", 53}};
        });
        for (std::size_t i = 0; i < Rcpt.size(); ++i) {
            Server_SMTP_Finto::Copione c;
            c.Risposte["RCPT"] = Rcpt[i];
            c.Ritardo_Ms = Ritardo_Ms;
            smtp_.push_back(std::make_unique<Server_SMTP_Finto>("127.46.1." + std::to_string(i + 1), c));
        }
    }

    // The command lines server n (from 1) has received so far.
    std::vector<std::string> Comandi(std::size_t Server) { return smtp_.at(Server - 1)->Comandi(); }

private:
    std::unique_ptr<Server_DNS_Finto> dns_;
    std::vector<std::unique_ptr<Server_SMTP_Finto>> smtp_;
};

// A CSV file with one address per line.
inline std::string Scrivi_Lista(const Cartella_Temporanea& C, const std::vector<std::string>& Indirizzi) {
    std::string testo;
    for (const auto& i : Indirizzi)
        testo += i + "\r\n";
    const std::string percorso = C / "lista.csv";
    Scrivi_File(percorso, testo);
    return percorso;
}

} // namespace orvalis::prova
