#include "engine/Risultati.h"

#include "core/Lingua.h"
#include "engine/Errore_Routine.h"
#include "engine/Esiti.h"
#include "engine/Icone_Colori.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"

namespace orvalis {
namespace {

const std::string& T(std::int16_t n) {
    return Traduci(n);
}
std::string Tra_Apici(const std::string& s) {
    return " '" + s + "' ";
}

std::string Parte_Locale(const std::string& Indirizzo, const std::string& Dominio) {
    if (Indirizzo == Dominio) return {};
    const std::string coda = "@" + Dominio;
    if (Indirizzo.size() >= coda.size() &&
        Indirizzo.compare(Indirizzo.size() - coda.size(), coda.size(), coda) == 0)
        return Indirizzo.substr(0, Indirizzo.size() - coda.size());
    return Indirizzo;
}

} // namespace

std::string Dominio_Di(const std::string& Indirizzo) {
    const auto chiocciola = Indirizzo.find('@');
    return chiocciola == std::string::npos ? Indirizzo : Indirizzo.substr(chiocciola + 1);
}

void Testi_Esito(int Esito, const std::string& Indirizzo, const std::string& Dominio, std::string& Stato,
                 std::string& Spiegazione) {
    const std::string locale = Parte_Locale(Indirizzo, Dominio);
    Stato.clear();
    Spiegazione.clear();
    switch (Esito) {
    case 0:
        Stato = "OK";
        Spiegazione = T(112) + Tra_Apici(Indirizzo) + T(113);
        break;
    case 2:
        Stato = "User '" + locale + "' " + T(100);
        Spiegazione = T(101) + Tra_Apici(Dominio) + T(102) + Tra_Apici(locale) + T(103);
        break;
    case 3:
        Stato = T(104) + Tra_Apici(Dominio) + T(105);
        Spiegazione = T(101) + Tra_Apici(Dominio) + T(106);
        break;
    case 4:
        Stato = T(107);
        Spiegazione = T(108);
        break;
    case 8:
        Stato = T(109);
        Spiegazione = T(110);
        break;
    case 9:
        Stato = T(128);
        Spiegazione = T(129);
        break;
    case 10:
        Stato = T(114);
        Spiegazione = T(115);
        break;
    case 11:
        Stato = T(111);
        break;
    case 12:
        Stato = T(116);
        Spiegazione = T(117);
        break;
    case 13:
        Stato = T(118);
        Spiegazione = T(118);
        break;
    case 14:
        Stato = T(119);
        break;
    case 15:
        Stato = T(122);
        Spiegazione = T(123);
        break;
    case 16:
        Stato = T(124);
        Spiegazione = T(125);
        break;
    case 17:
        Stato = T(120);
        Spiegazione = T(121);
        break;
    case 18:
        Stato = T(126);
        Spiegazione = T(127);
        break;
    case 19:
    case 31:
    case 32:
        Stato = T(130);
        Spiegazione = T(131);
        break;
    case 30:
        Spiegazione = T(132);
        break;
    default:
        break;
    }
}

std::string Nota_Esito(int Esito) {
    switch (Esito) {
    case 0:
        return T(90);
    case 18:
    case 19:
    case 32:
        return T(92);
    case 30:
        return T(93);
    default:
        return T(Classifica_Esito(Esito) == Categorie::Non_Verificata ? 91 : 94);
    }
}

void AggiornaRisultatoListView(std::int32_t Riga, const std::string& Indirizzo, const std::string& ServerMX,
                               int Esito, int& Categoria) {
    int passo = 1;
    try {
        const std::string dominio = Dominio_Di(Indirizzo);

        passo = 2;
        std::string colonna_mx = ServerMX, tooltip_mx;
        switch (Esito) {
        case 0:
            tooltip_mx = T(83);
            break;
        case 3:
            colonna_mx = T(174);
            tooltip_mx = T(78) + Tra_Apici(Indirizzo) + T(79) + Tra_Apici(dominio) + T(80);
            break;
        case 4:
            colonna_mx = T(75);
            tooltip_mx = T(76) + Tra_Apici(Indirizzo) + T(77);
            break;
        case 9:
            colonna_mx = ServerMX.empty() ? T(81) : std::string(ListView1.Sotto_Voce(Riga, 1));
            tooltip_mx = T(82);
            break;
        case 19:
            colonna_mx = T(86);
            tooltip_mx = T(87);
            break;
        case 31:
            colonna_mx = T(84);
            tooltip_mx = T(85);
            break;
        case 32:
            colonna_mx = T(88);
            tooltip_mx = T(89);
            break;
        default:
            break;
        }
        std::string stato, spiegazione;
        Testi_Esito(Esito, Indirizzo, dominio, stato, spiegazione);

        const std::string nota = Nota_Esito(Esito);
        std::uint8_t icona = 0;
        std::uint32_t colore = 0;
        bool segno = false;
        switch (Esito) {
        case 0:
            Categoria = 0;
            icona = Icone::Valida;
            colore = RGB(0, 130, 255);
            break;
        case 8:
        case 10:
        case 12:
        case 14:
        case 15:
        case 31:
            Categoria = 1;
            icona = Icone::Non_Verificata;
            colore = RGB(255, 0, 0);
            break;
        case 18:
        case 19:
        case 32:
            Categoria = 1;
            icona = Icone::Non_Verificata;
            colore = RGB(0, 255, 0);
            break;
        case 30:
            icona = Icone::In_Corso;
            colore = RGB(0, 0, 0);
            break;
        default:
            Categoria = 2;
            icona = Icone::Invalida;
            colore = RGB(160, 160, 160);
            segno = true;
            break;
        }

        passo = 3;
        ListView1.Imposta_Sotto_Voce(Riga, 1, colonna_mx);
        ListView1.Imposta_Sotto_Voce(Riga, 2, stato);
        ListView1.Imposta_Sotto_Voce(Riga, 3, nota);
        ListView1.Imposta_Tag_Sotto_Voce(Riga, 1, tooltip_mx);
        ListView1.Imposta_Tag_Sotto_Voce(Riga, 2, spiegazione);
        ListView1.Imposta_Tag_Sotto_Voce(Riga, 3, spiegazione);
        ListView1.Imposta_Icona(Riga, icona);
        ListView1.Imposta_Colore_Sotto_Voce(Riga, 2, colore);
        ListView1.Imposta_Colore_Sotto_Voce(Riga, 3, colore);
        ListView1.Imposta_Segno_Invalido(Riga, segno);

        passo = 4;
        Stato_Indirizzo& s = Array_Stato.at(static_cast<std::size_t>(Riga));
        if (Esito != Esiti::In_Attesa) s.Fase = Fasi::Finita;
        s.Esito = static_cast<std::uint8_t>(Esito);
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("AggiornaRisultatoListView", passo, e);
    }
}

void Aggiorna_Contatori(int Categoria) {
    switch (Categoria) {
    case 0:
        FrmStart.LblEmailGood2 = std::to_string(++Email_Valide);
        break;
    case 1:
        FrmStart.lblEmailNotVerify2 = std::to_string(++Email_Non_Verificate);
        break;
    case 2:
        FrmStart.LblEmailInvalide2 = std::to_string(++Email_Invalide);
        break;
    default:
        return;
    }
    ++FrmStart.Barra_Totale_Valore;
    FrmStart.LblEmailVerify2 = std::to_string(std::stoll("0" + FrmStart.LblEmailVerify2) + 1);
    Notifica_Finestra();
}

} // namespace orvalis
