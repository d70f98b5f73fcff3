/*
 * Tests how FrmGlobalSetting reads and writes GlobalSetting.dat into the shared GlobalSetting
 * record, its dialog controls and its log, then the proxy address parser, the language chosen from
 * the locale and the saving of the language line alone. Each fixture test runs in its own
 * temporary folder set as CartellaProgramma, with a one-line Italian language file and fake DNS
 * and sender detectors that count their calls. Most tests write a file, open it with
 * OpenFileGlobal and compare the record, the controls, the bytes SaveFileGlobal writes back, or
 * the lines the log keeps in Lavagna. GlobalSetting is global, so every test starts from an empty
 * record and TearDown empties it again.
 */
#include "common/Condivisi.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "tests/support/Supporto.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvalis {
namespace {

// Fixture shared by the settings tests: the temporary folder, the two detection counters and the
// helpers that write, read and locate the settings file.
class Impostazioni : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes the settings file, the language file and the log files land in this test's
        // temporary folder; the log test below reads LogFile1.txt there.
        CartellaProgramma = dir.Percorso();
        // Text 1 of the Italian file is "Uno", after its five-digit number; a record with Language
        // = 0 selects this file, which FileAutomaticoScrittoERiletto checks.
        prova::Scrivi_File(dir / "Lang_Ita.dat", "00001Uno\r\n");
        GlobalSetting = {};
        // Gives the log a size limit of 100 from the start, as a read file with that line would,
        // instead of the 0 of an empty record.
        GlobalSetting.Log_Max_File_Size = 100;
        // Fixed addresses in place of real detection, with each call counted, so a test can tell
        // whether and how often the reading asked for detection.
        Imposta_Rilevatore_DNS([this](std::string& p, std::string& s) {
            ++rilevazioni_dns;
            p = "10.1.1.1";
            s = "10.2.2.2";
        });
        Imposta_Rilevatore_Mittente([this](std::string& h, std::string& m) {
            ++rilevazioni_smtp;
            h = "host.example.org";
            m = "example.org";
        });
    }
    // The detectors capture this, so they are removed before the fixture is destroyed; the record
    // is emptied for the next test.
    void TearDown() override {
        Imposta_Rilevatore_DNS(nullptr);
        Imposta_Rilevatore_Mittente(nullptr);
        GlobalSetting = {};
    }
    std::string Percorso() const { return dir / "GlobalSetting.dat"; }
    // Writes the content, opens it with both the keep-controls and the record-only flags off, and
    // returns whether any control changed; a failed read is marked as a test failure but the test
    // goes on.
    bool Leggi(FrmGlobalSetting& frm, const std::string& contenuto) {
        prova::Scrivi_File(Percorso(), contenuto);
        bool modificati = false;
        EXPECT_TRUE(frm.OpenFileGlobal(Percorso(), modificati, false, false));
        return modificati;
    }

    prova::Cartella_Temporanea dir;
    int rilevazioni_dns = 0;
    int rilevazioni_smtp = 0;
};

// The exact bytes the writer puts for a dialog with every option group automatic: 22 CR LF lines
// in a fixed order, the automatic modes' addresses and performance values left empty, the
// accept-all check last. Other tests also read it as input.
const char* const File_Automatico = "General_DNS_Mode = 0\r\n"
                                    "General_SMTP_Mode = 0\r\n"
                                    "General_DNS1 = \r\n"
                                    "General_DNS2 = \r\n"
                                    "General_HELO = \r\n"
                                    "General_MAIL_FROM = \r\n"
                                    "Performance_Mode = 0\r\n"
                                    "Performance_Response_Time = \r\n"
                                    "Performance_Final_TimeOut = \r\n"
                                    "Performance_Max_Email = \r\n"
                                    "Performance_Refresh_Email = \r\n"
                                    "Performance_Verify_Type = 0\r\n"
                                    "MailingList_Create = 0\r\n"
                                    "MailingList_Delete_Ivalid_Addresses = 0\r\n"
                                    "MailingList_Delete_Uncertan_Addresses = 0\r\n"
                                    "MailingList_Delete_Mode = 0\r\n"
                                    "MailingList_Delete_Only_Field_Mode = 2\r\n"
                                    "MailingList_Overwrite_Mode = 0\r\n"
                                    "Language = 0\r\n"
                                    "Log_Update_Mode = 0\r\n"
                                    "Log_Max_File_Size = 100\r\n"
                                    "Performance_AcceptAll_Check = 1\r\n";

TEST_F(Impostazioni, FileAutomaticoScrittoERiletto) {
    FrmGlobalSetting frm;
    // Index 0 of each option group is the automatic choice, which the file shows as mode 0.
    frm.Seleziona_Opzione("OptDnsAutodetect", 0);
    frm.Seleziona_Opzione("OptSmtpAutodetect", 0);
    frm.Seleziona_Opzione("OptPrestazioni", 0);
    ASSERT_TRUE(frm.SaveFileGlobal(Percorso()));
    EXPECT_EQ(prova::Leggi_File(Percorso()), File_Automatico);

    // Reading it leaves the addresses to the detection and the performance values to the presets.
    rilevazioni_dns = rilevazioni_smtp = 0;
    // A new dialog, so that what the reading sets is not left over from the dialog that wrote the
    // file.
    FrmGlobalSetting altro;
    Leggi(altro, File_Automatico);
    EXPECT_EQ(GlobalSetting.General_DNS1, "10.1.1.1");
    EXPECT_EQ(GlobalSetting.General_DNS2, "10.2.2.2");
    EXPECT_EQ(GlobalSetting.General_HELO, "host.example.org");
    EXPECT_EQ(GlobalSetting.General_MAIL_FROM, "example.org");
    // Once for the option, once more at the end of the reading.
    EXPECT_EQ(rilevazioni_dns, 2);
    EXPECT_EQ(rilevazioni_smtp, 2);
    // These four values are the performance presets, the same ones RegoleTraIControlli finds in
    // the boxes once OptPrestazioni(0) is chosen.
    EXPECT_EQ(GlobalSetting.Performance_Response_Time, 2000);
    EXPECT_EQ(GlobalSetting.Performance_Final_TimeOut, 2);
    EXPECT_EQ(GlobalSetting.Performance_Max_Email, 50);
    EXPECT_EQ(GlobalSetting.Performance_Refresh_Email, 10);
    EXPECT_EQ(GlobalSetting.MailingList_Delete_Only_Field_Mode, 2);
    EXPECT_EQ(GlobalSetting.Log_Max_File_Size, 100);
    // In automatic mode the DNS box is disabled yet still shows the detected address.
    EXPECT_FALSE(altro.Utilizzabile("TxtDnsP"));
    EXPECT_EQ(altro.Trova("TxtDnsP")->Testo, "10.1.1.1");
    // Opening the file also loaded the language: Language = 0 picked the Lang_Ita.dat written in
    // SetUp.
    EXPECT_EQ(TestiLingua[1], "Uno");
}

// Performance_Max_Per_Server has no control: it is read whatever Performance_Mode says, its line is
// written only when it differs from the default (so a file that never set it is written as it
// always was), and left unset it is the default.
TEST_F(Impostazioni, MassimoPerServerSoloNelFile) {
    FrmGlobalSetting frm;
    // Performance_Mode 0 applies the presets, yet the per-server maximum from the file is kept.
    Leggi(frm, "Performance_Mode = 0\r\nPerformance_Max_Per_Server = 12\r\n");
    EXPECT_EQ(GlobalSetting.Performance_Max_Per_Server, 12);
    EXPECT_EQ(Max_Per_Server(), 12);
    ASSERT_TRUE(frm.SaveFileGlobal(Percorso()));
    const std::string scritto = prova::Leggi_File(Percorso());
    // The design's 21 lines, the accept-all check's, then this one.
    EXPECT_TRUE(scritto.ends_with("\r\nLog_Max_File_Size = 100\r\nPerformance_AcceptAll_Check = 1\r\n"
                                  "Performance_Max_Per_Server = 12\r\n"))
        << scritto;
    // 23 lines: the 21 of the design, the accept-all check and the per-server maximum.
    EXPECT_EQ(std::count(scritto.begin(), scritto.end(), '\n'), 23);

    // Both the default and 0 leave the line out of the file, and both make Max_Per_Server() return
    // the default.
    for (const std::int32_t valore : {Predefinito_Max_Per_Server, 0}) {
        SCOPED_TRACE(valore);
        GlobalSetting.Performance_Max_Per_Server = valore;
        ASSERT_TRUE(frm.SaveFileGlobal(Percorso()));
        EXPECT_EQ(prova::Leggi_File(Percorso()).find("Performance_Max_Per_Server"), std::string::npos);
        EXPECT_EQ(Max_Per_Server(), Predefinito_Max_Per_Server);
    }
    // Read back, a file without the line leaves the value as it was; an empty value unsets it.
    GlobalSetting.Performance_Max_Per_Server = 7;
    // File_Automatico has no per-server line, so the 7 set just above survives the reading.
    Leggi(frm, File_Automatico);
    EXPECT_EQ(GlobalSetting.Performance_Max_Per_Server, 7);
    Leggi(frm, "Performance_Max_Per_Server = \r\n");
    EXPECT_EQ(Max_Per_Server(), Predefinito_Max_Per_Server);
}

// The proxy's lines: written only when set, so a file that never set them is written as it always
// was; read apart though one key starts the other; the password never written.
TEST_F(Impostazioni, ProxySoloQuandoImpostato) {
    FrmGlobalSetting frm;
    Leggi(frm, File_Automatico);
    EXPECT_EQ(GlobalSetting.General_Proxy, "");
    // A password typed in the dialog must not reach the file that is compared byte for byte next.
    frm.Imposta_Testo("TxtProxyPassword", "segreta");
    ASSERT_TRUE(frm.SaveFileGlobal(Percorso()));
    EXPECT_EQ(prova::Leggi_File(Percorso()), File_Automatico);

    // The user line comes first here, while the writer puts General_Proxy before
    // General_Proxy_User; the prefix shared by the two keys must not let one line set the other
    // field.
    Leggi(frm, std::string(File_Automatico) +
                   "General_Proxy_User = bob\r\nGeneral_Proxy = socks.example:1080\r\n");
    EXPECT_EQ(GlobalSetting.General_Proxy, "socks.example:1080");
    EXPECT_EQ(GlobalSetting.General_Proxy_User, "bob");
    EXPECT_EQ(frm.Trova("TxtProxy")->Testo, "socks.example:1080");
    EXPECT_EQ(frm.Trova("TxtProxyUser")->Testo, "bob");
    GlobalSetting.Proxy_Password = "segreta";
    ASSERT_TRUE(frm.SaveFileGlobal(Percorso()));
    const std::string scritto = prova::Leggi_File(Percorso());
    EXPECT_EQ(scritto, std::string(File_Automatico) +
                           "General_Proxy = socks.example:1080\r\nGeneral_Proxy_User = bob\r\n");
    EXPECT_EQ(scritto.find("segreta"), std::string::npos);

    // A file without the lines connects directly again; the password stays the session's.
    Leggi(frm, File_Automatico);
    EXPECT_EQ(GlobalSetting.General_Proxy, "");
    EXPECT_EQ(GlobalSetting.General_Proxy_User, "");
    // The password stays because no file line carries it: it lives only in the record.
    EXPECT_EQ(GlobalSetting.Proxy_Password, "segreta");
    // A value that cannot travel is left out, and said in the log without the line.
    Leggi(frm, "General_Proxy_User = " + std::string(256, 'u') + "\r\nGeneral_Proxy = a\tb:1\r\n");
    EXPECT_EQ(GlobalSetting.General_Proxy_User, "");
    EXPECT_EQ(GlobalSetting.General_Proxy, "");
}

// The accept-all check: on when the file does not say (a file older than it), else as the file
// says, shown by its check box and written back as the box says.
TEST_F(Impostazioni, ControlloAccettaTuttoAccesoSalvoCheIlFileDicaAltro) {
    struct Caso {
        const char* Riga;
        int Atteso;
    };
    const Caso casi[] = {{"", 1},
                         {"Performance_AcceptAll_Check = 0\r\n", 0},
                         {"Performance_AcceptAll_Check = 1\r\n", 1},
                         {"Performance_AcceptAll_Check = x\r\n", 1}};
    for (const auto& c : casi) {
        SCOPED_TRACE(c.Riga);
        FrmGlobalSetting frm;
        // Shows that a missing line sets the check back to 1 rather than keeping a value from
        // before.
        GlobalSetting.Performance_AcceptAll_Check = 7; // a value from an earlier reading
        Leggi(frm, std::string("Performance_Mode = 0\r\n") + c.Riga);
        EXPECT_EQ(GlobalSetting.Performance_AcceptAll_Check, c.Atteso);
        EXPECT_EQ(frm.Trova("ChkAcceptAll")->Valore, c.Atteso);
        ASSERT_TRUE(frm.SaveFileGlobal(Percorso()));
        EXPECT_TRUE(prova::Leggi_File(Percorso())
                        .ends_with("Performance_AcceptAll_Check = " + std::to_string(c.Atteso) + "\r\n"));
    }
    // A dialog that has read no file starts with the check on, and unticking it is what gets
    // written.
    FrmGlobalSetting nuovo;
    EXPECT_EQ(nuovo.Trova("ChkAcceptAll")->Valore, 1);
    nuovo.Imposta_Casella("ChkAcceptAll", 0);
    ASSERT_TRUE(nuovo.SaveFileGlobal(Percorso()));
    EXPECT_TRUE(prova::Leggi_File(Percorso()).ends_with("Performance_AcceptAll_Check = 0\r\n"));
}

TEST_F(Impostazioni, RigheGovernateDalModo) {
    FrmGlobalSetting frm;
    // Order matters: the DNS1 line comes before its mode line, when the fresh record's mode is
    // still 0, so it is dropped; the later manual SMTP mode lets HELO and MAIL FROM through, and
    // with DNS and SMTP both manual at the end, detection is never called.
    Leggi(frm, "General_DNS1 = 9.9.9.9\r\n" // before the mode line: mode still 0, not read
               "General_DNS_Mode = 1\r\n"
               "General_DNS2 = 8.8.4.4\r\n"
               "Performance_Mode = 0\r\n"
               "Performance_Max_Email = 7\r\n" // presets win
               "General_SMTP_Mode = 1\r\n"
               "General_HELO = mio.host\r\n"
               "General_MAIL_FROM = io@mio.dominio\r\n");
    EXPECT_EQ(GlobalSetting.General_DNS_Mode, 1);
    EXPECT_EQ(GlobalSetting.General_DNS1, "");
    EXPECT_EQ(GlobalSetting.General_DNS2, "8.8.4.4");
    EXPECT_EQ(GlobalSetting.Performance_Max_Email, 50);
    EXPECT_EQ(GlobalSetting.General_HELO, "mio.host");
    EXPECT_EQ(GlobalSetting.General_MAIL_FROM, "io@mio.dominio");
    EXPECT_EQ(rilevazioni_dns, 0);
    EXPECT_EQ(rilevazioni_smtp, 0);
    EXPECT_EQ(frm.Trova("TxtHelo")->Testo, "mio.host");
}

TEST_F(Impostazioni, CasiDiLettura) {
    struct Caso {
        const char* nome;
        const char* contenuto;
        std::function<void()> verifica;
    };
    // A const alias to the global record, captured by reference in each case's check so it sees
    // the record after that case's reading.
    const auto& g = GlobalSetting;
    const Caso casi[] = {
        {"no blanks around '=' drops two characters", "General_DNS_Mode = 1\r\nGeneral_DNS1=10.0.0.1\r\n",
         [&] { EXPECT_EQ(g.General_DNS1, ".0.0.1"); }},
        {"a value naming another key sets only its own field", "General_Proxy_User = Language = 4\r\n",
         [&] {
             EXPECT_EQ(g.General_Proxy_User, "Language = 4");
             EXPECT_EQ(g.Language, 0);
         }},
        {"a comma ends the record; the rest is a record of its own",
         "General_Proxy_User = a.b,Language = 0,Log_Max_File_Size = 42\r\n",
         [&] {
             EXPECT_EQ(g.General_Proxy_User, "a.b");
             EXPECT_EQ(g.Log_Max_File_Size, 42);
         }},
        {"a quoted record keeps its commas", "\"General_Proxy_User = a,b\"\r\n",
         [&] { EXPECT_EQ(g.General_Proxy_User, "a,b"); }},
        {"duplicate keys: the last wins",
         "Log_Max_File_Size = 10\r\nLog_Max_File_Size = 20\r\nLog_Max_File_Size = 30\n",
         [&] { EXPECT_EQ(g.Log_Max_File_Size, 30); }},
        {"an empty numeric value is 0, an empty text keeps its value",
         "Log_Max_File_Size = \r\nGeneral_SMTP_Mode = 1\r\nGeneral_HELO = x.y\r\nGeneral_HELO = \r\n",
         [&] {
             EXPECT_EQ(g.Log_Max_File_Size, 0);
             EXPECT_EQ(g.General_HELO, "x.y");
         }},
        {"values that are not numbers of the key's range are ignored",
         "Log_Max_File_Size = 64\r\nLog_Max_File_Size = 12abc\r\nLanguage = 300\r\nLanguage = -1\r\n"
         "Performance_Mode = 1\r\nPerformance_Response_Time = 40000\r\n",
         [&] {
             // 12abc and -1 are rejected, and Language 300 is out of range; a 40000 ms response
             // time in manual mode leaves the field at 0 as well.
             EXPECT_EQ(g.Log_Max_File_Size, 64);
             EXPECT_EQ(g.Language, 0);
             EXPECT_EQ(g.Performance_Response_Time, 0);
             int annotate = 0;
             // Lavagna holds the log's lines; only these two ignored lines are searched for, and
             // each must be noted.
             for (const auto& riga : Lavagna)
                 if (riga.find("ignored line 'Language = 300'") != std::string::npos ||
                     riga.find("ignored line 'Log_Max_File_Size = 12abc'") != std::string::npos)
                     ++annotate;
             EXPECT_EQ(annotate, 2);
         }},
        {"keys are case-sensitive", "log_max_file_size = 5\r\nLog_Max_File_Size = 6\r\n",
         [&] { EXPECT_EQ(g.Log_Max_File_Size, 6); }},
        {"a mode of 255 is neither automatic nor manual",
         "General_DNS_Mode = 255\r\nGeneral_DNS1 = 1.1.1.1\r\nPerformance_Mode = "
         "255\r\nPerformance_Max_Email = 9\r\n",
         [&] {
             // Mode 255 is kept as read, but neither the manual DNS line nor the presets apply,
             // and the file's 9 is not taken either, so both fields stay at their empty values.
             EXPECT_EQ(g.General_DNS_Mode, 255);
             EXPECT_EQ(g.General_DNS1, "");
             EXPECT_EQ(g.Performance_Max_Email, 0);
         }},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        // Every case starts from an empty record and a new dialog, so one case's values cannot
        // satisfy another's check.
        GlobalSetting = {};
        FrmGlobalSetting frm;
        Leggi(frm, c.contenuto);
        c.verifica();
    }
}

// One HELO or MAIL FROM value, whether the reading accepts it and, when refused, part of the
// reason the error and the log must give.
struct Caso_Valore_Di_Comando {
    const char* Nome;
    const char* Chiave;
    std::string Valore;
    bool Accettato;
    const char* Motivo; // what the message and the log say about a refused value
};

// HELO and MAIL FROM go on the wire as they are read: a HELO that is not a domain name or an
// address literal, a MAIL FROM that is not an address (or empty, the null sender), a control
// character, a value cut by a comma refuse the settings file with a message naming the setting
// (the run never starts on another sender); the refused value is not copied into the log.
TEST_F(Impostazioni, ValoriDiHeloEMailFromCheNonPossonoAndareSulFilo) {
    using namespace std::string_literals;
    const std::string etichetta(63, 'd');
    // Three labels of 63, the longest a label may be, plus one of 61 with three dots: 63*3 + 61 +
    // 3 = 253 characters; adding ".d" below makes 255.
    const std::string dominio_253 =
        etichetta + "." + etichetta + "." + etichetta + "." + std::string(61, 'd');
    const char* non_dominio = "not a domain name or an address literal";
    const char* non_indirizzo = "not an address";
    // The 10 MB HELO is 10 << 20 = 10485760 characters, the number the reason must quote.
    const Caso_Valore_Di_Comando casi[] = {
        {"NUL", "General_HELO", "a\0b.example"s, false, "control character 0x00 at position 2"},
        {"VT", "General_HELO", "a\vb.example", false, "control character 0x0B at position 2"},
        {"ESC", "General_MAIL_FROM", "io@\x1b[31mesempio.test", false,
         "control character 0x1B at position 4"},
        {"TAB in mezzo", "General_MAIL_FROM", "io@a\tb", false, "control character 0x09 at position 5"},
        {"DEL", "General_HELO", "host\x7f", false, "control character 0x7F at position 5"},
        {"HELO di 10 MB", "General_HELO", std::string(10 << 20, 'h'), false,
         "10485760 characters long, more than the 505"},
        {"un comando in coda", "General_MAIL_FROM", "v@probe.test> RCPT TO:<x@y.test", false, non_indirizzo},
        {"una virgola", "General_HELO", "a,b", false, "a comma cuts its value"},
        {"una virgola nel mittente", "General_MAIL_FROM", "io@a.it,x", false, "a comma cuts its value"},
        {"virgolette", "General_HELO", "\"evil.test", false, non_dominio},
        {"spazio", "General_HELO", "evil.test RCPT", false, non_dominio},
        {"etichetta di 64", "General_HELO", std::string(64, 'h') + ".example", false, non_dominio},
        {"lettere oltre l'ASCII", "General_HELO", "posta.caff\xc3\xa8.example", false, non_dominio},
        {"dominio senza chiocciola", "General_MAIL_FROM", "mio.dominio", false, non_indirizzo},
        {"due chiocciole", "General_MAIL_FROM", "a@b@c.it", false, non_indirizzo},
        {"parentesi angolari", "General_MAIL_FROM", "<io@a.it>", false, non_indirizzo},
        {"dominio di 253", "General_HELO", dominio_253, true, ""},
        {"dominio di 255", "General_HELO", dominio_253 + ".d", false, non_dominio},
        {"letterale IPv4", "General_HELO", "[192.0.2.1]", true, ""},
        {"letterale IPv6", "General_HELO", "[IPv6:2001:db8::1]", true, ""},
        {"letterale sbagliato", "General_HELO", "[192.0.2.300]", false, non_dominio},
        {"punto finale", "General_HELO", "mx.example.", true, ""},
        {"indirizzo", "General_MAIL_FROM", "a.b+c_d@sub.example.com", true, ""},
        {"indirizzo con letterale", "General_MAIL_FROM", "io@[192.0.2.1]", true, ""},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.Nome);
        GlobalSetting = {};
        // Empties the log lines, so the check below counts only this case's refusal.
        Azzera_Lavagna();
        FrmGlobalSetting frm;
        const bool helo = std::string(c.Chiave) == "General_HELO";
        // Manual SMTP mode with valid earlier values, then the tested line last, overriding them:
        // an accepted value must end up in the record, while a refused one fails the whole reading
        // rather than leaving the earlier sender in use.
        prova::Scrivi_File(Percorso(),
                           "General_SMTP_Mode = 1\r\nGeneral_HELO = prima.example\r\nGeneral_MAIL_FROM = "
                           "io@prima.example\r\n" +
                               std::string(c.Chiave) + " = " + c.Valore + "\r\n");
        bool modificati = false;
        std::string errore;
        // The fifth argument receives the message that names the refused setting and why.
        const bool letto = frm.OpenFileGlobal(Percorso(), modificati, false, false, &errore);
        EXPECT_EQ(letto, c.Accettato) << errore;
        if (c.Accettato) {
            EXPECT_EQ(helo ? GlobalSetting.General_HELO : GlobalSetting.General_MAIL_FROM, c.Valore);
            continue;
        }
        EXPECT_NE(errore.find(std::string("the setting ") + c.Chiave + " is refused"), std::string::npos)
            << errore;
        EXPECT_NE(errore.find(c.Motivo), std::string::npos) << errore;
        std::vector<std::string> righe;
        for (const auto& riga : Lavagna)
            if (riga.find("is refused") != std::string::npos) righe.push_back(riga);
        // Exactly one refusal line per refused value.
        ASSERT_EQ(righe.size(), 1u);
        // The refused value itself is not copied into the log.
        EXPECT_LT(righe[0].size(), 300u);
        for (char ch : righe[0])
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\r' && ch != '\n');
    }
}

// At start-up the record is empty, so the log's size limit is 0 until its line, the last one the
// writer puts, is read. Complaints about the lines before it go to the log once the whole file is
// read: over two starts, one log file holding every complaint of each start.
TEST_F(Impostazioni, RigheIgnorateAllAvvioInUnSoloFileDiLog) {
    // Two ignored lines stand before Log_Max_File_Size, the line that gives the log its limit.
    const std::string contenuto = "General_DNS_Mode = 0\r\nLanguage = 300\r\nMailingList_Create = si\r\n"
                                  "Log_Update_Mode = 0\r\nLog_Max_File_Size = 100\r\n";
    for (int avvio = 1; avvio <= 2; ++avvio) {
        SCOPED_TRACE(avvio);
        // A start: the log looks for its file afresh, the record is empty.
        Chiudi_Log();
        GlobalSetting = {};
        Azzera_Lavagna();
        FrmGlobalSetting frm;
        Leggi(frm, contenuto);
        EXPECT_EQ(GlobalSetting.Log_Max_File_Size, 100);
    }
    // No second log file: each start's complaints go into LogFile1.txt together, after the limit
    // of 100 has been read.
    EXPECT_FALSE(std::filesystem::exists(dir / "LogFile2.txt"));
    const std::string log = prova::Leggi_File(dir / "LogFile1.txt");
    for (const char* riga : {"ignored line 'Language = 300'", "ignored line 'MailingList_Create = si'"}) {
        std::size_t volte = 0;
        // Counts every occurrence: each complaint appears once per start, so twice over the two
        // starts.
        for (auto p = log.find(riga); p != std::string::npos; p = log.find(riga, p + 1))
            ++volte;
        EXPECT_EQ(volte, 2u) << riga << "\n" << log;
    }
}

TEST_F(Impostazioni, Modo255LasciaLaSceltaDelDialogo) {
    FrmGlobalSetting frm;
    Leggi(frm, "General_DNS_Mode = 255\r\n");
    // The dialog's initial choice for this group is 1, and mode 255 leaves it as it is.
    EXPECT_EQ(frm.Return_Opt_Value("OptDnsAutodetect"), 1); // the initial choice stays
    // Control names are found regardless of case, and an unknown name answers 255.
    EXPECT_EQ(frm.Return_Opt_Value("optdnsautodetect"), 1);
    EXPECT_EQ(frm.Return_Opt_Value("NonEsiste"), 255);
    EXPECT_EQ(rilevazioni_dns, 0);
}

TEST_F(Impostazioni, DatiModificatiEStatoUscita) {
    FrmGlobalSetting frm;
    // The first reading changes TxtMaxEmail from its initial value, so it reports a change; the
    // identical second reading does not.
    EXPECT_TRUE(Leggi(frm, "Performance_Mode = 1\r\nPerformance_Max_Email = 80\r\n"));
    EXPECT_EQ(frm.Trova("TxtMaxEmail")->Testo, "80");
    EXPECT_FALSE(Leggi(frm, "Performance_Mode = 1\r\nPerformance_Max_Email = 80\r\n"));

    // With StatoUscitaForm the controls that differ are left alone, the record follows the file.
    prova::Scrivi_File(Percorso(), "Performance_Mode = 1\r\nPerformance_Max_Email = 90\r\nChkLog = 1\r\n");
    bool modificati = false;
    // Keep-controls flag on: the box keeps its 80 while the record takes the file's 90, and the
    // difference is reported as a change.
    ASSERT_TRUE(frm.OpenFileGlobal(Percorso(), modificati, true, false));
    EXPECT_TRUE(modificati);
    EXPECT_EQ(frm.Trova("TxtMaxEmail")->Testo, "80");
    EXPECT_EQ(GlobalSetting.Performance_Max_Email, 90);

    // IgnoraOggetti: the record only.
    prova::Scrivi_File(Percorso(), "Performance_Mode = 1\r\nPerformance_Max_Email = 95\r\n");
    // Record-only flag on: the controls are not touched at all, so nothing is reported as changed.
    ASSERT_TRUE(frm.OpenFileGlobal(Percorso(), modificati, false, true));
    EXPECT_FALSE(modificati);
    EXPECT_EQ(frm.Trova("TxtMaxEmail")->Testo, "80");
    EXPECT_EQ(GlobalSetting.Performance_Max_Email, 95);
}

TEST_F(Impostazioni, RegoleTraIControlli) {
    FrmGlobalSetting frm;
    // Automatic performance: each box shows its preset and is disabled, and so is Label7.
    frm.Seleziona_Opzione("OptPrestazioni", 0);
    for (auto [nome, valore] : {std::pair{"TxtResponseTime", "2000"},
                                {"txtRefreshEmail", "10"},
                                {"TxtFinalTimeout", "2"},
                                {"TxtMaxEmail", "50"}}) {
        EXPECT_EQ(frm.Trova(nome)->Testo, valore);
        EXPECT_FALSE(frm.Utilizzabile(nome));
    }
    EXPECT_FALSE(frm.Utilizzabile("Label7"));
    // Switching to manual enables the boxes and keeps the preset text as the starting value.
    frm.Seleziona_Opzione("OptPrestazioni", 1);
    EXPECT_TRUE(frm.Utilizzabile("TxtMaxEmail"));
    EXPECT_EQ(frm.Trova("TxtMaxEmail")->Testo, "50");

    // The verified-list frames follow the check box; the field-value options also need OptDeleteType(1).
    frm.Imposta_Casella("ChkCreateMailingList", 1);
    EXPECT_TRUE(frm.Utilizzabile("ChkDeleteInvalidAdresses"));
    // The field-value options stay disabled while OptDeleteType is 0, even with the list check box
    // ticked.
    EXPECT_FALSE(frm.Utilizzabile("OptDeleteFieldValueType", 0));
    frm.Seleziona_Opzione("OptDeleteType", 1);
    EXPECT_TRUE(frm.Utilizzabile("OptDeleteFieldValueType", 2));
    frm.Imposta_Casella("ChkCreateMailingList", 0);
    for (const char* n :
         {"ChkDeleteInvalidAdresses", "ChkDeleteUncertainAddress", "FrmInvisible1", "FrmInvisible2"})
        EXPECT_FALSE(frm.Utilizzabile(n)) << n;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(frm.Utilizzabile("OptDeleteFieldValueType", i));
    // ChkOverwrite does not follow the check box: it stays enabled.
    EXPECT_TRUE(frm.Utilizzabile("ChkOverwrite"));
    frm.Seleziona_Opzione("OptDeleteType", 0);
    frm.Imposta_Casella("ChkCreateMailingList", 1);
    EXPECT_FALSE(frm.Utilizzabile("OptDeleteFieldValueType", 1));

    // Key filters and lengths.
    struct Tasto {
        const char* box;
        char tasto;
        bool preso;
    };
    // Number boxes refuse letters and dots, the DNS boxes take digits and dots but not letters,
    // HELO takes a hyphen, and the log size box takes digits.
    for (auto t : {Tasto{"TxtMaxEmail", 'a', false}, Tasto{"TxtResponseTime", '.', false},
                   Tasto{"TxtDnsP", '.', true}, Tasto{"TxtDNSs", '7', true}, Tasto{"TxtDnsP", 'x', false},
                   Tasto{"TxtHelo", '-', true}, Tasto{"txtLog", '5', true}})
        EXPECT_EQ(frm.Digita(t.box, t.tasto), t.preso) << t.box << " '" << t.tasto << "'";
    frm.Imposta_Testo("TxtMaxEmail", "");
    // Typing five digits keeps three, the box's length; a backspace is always taken. The refresh
    // box keeps two of "987".
    for (char c : std::string("12345"))
        frm.Digita("TxtMaxEmail", c);
    EXPECT_EQ(frm.Trova("TxtMaxEmail")->Testo, "123");
    EXPECT_TRUE(frm.Digita("TxtMaxEmail", '\b'));
    EXPECT_EQ(frm.Trova("TxtMaxEmail")->Testo, "12");
    frm.Imposta_Testo("txtRefreshEmail", "");
    for (char c : std::string("987"))
        frm.Digita("txtRefreshEmail", c);
    EXPECT_EQ(frm.Trova("txtRefreshEmail")->Testo, "98");
}

// Text that reaches a box otherwise than by a key keeps only what its filter admits; the length
// is left to the box, which knows where the text goes.
TEST_F(Impostazioni, TestoFiltratoComeITasti) {
    FrmGlobalSetting frm;
    struct Caso {
        const char* box;
        std::string testo, atteso;
    };
    // Unlike typing, filtering keeps "98765" whole; "fe80::1" keeps only its digits, HELO loses
    // CR, LF, tab and DEL, MAIL FROM keeps UTF-8 bytes but not NUL, and a label or an unknown name
    // gets nothing.
    const Caso casi[] = {
        {"TxtMaxEmail", "1a2b3", "123"},
        {"TxtMaxEmail", "98765", "98765"},
        {"txtLog", " 1.024 KB", "1024"},
        {"TxtDnsP", "10.0.0.1\r\n", "10.0.0.1"},
        {"TxtDNSs", "fe80::1", "801"},
        {"TxtHelo", "mx.a\r\nb.it\t\x7f", "mx.ab.it"},
        {"TxtMailFrom", "posta.caf\xc3\xa8.it", "posta.caf\xc3\xa8.it"},
        {"TxtMailFrom", std::string("a\0b", 3), "ab"},
        {"Label7", "123", ""},
        {"NessunControllo", "123", ""},
    };
    for (const auto& c : casi)
        EXPECT_EQ(frm.Filtra_Testo(c.box, c.testo), c.atteso) << c.box << " '" << c.testo << "'";
    EXPECT_FALSE(frm.Ammesso("TxtHelo", '\n'));
    EXPECT_FALSE(frm.Digita("TxtHelo", '\t'));
    EXPECT_TRUE(frm.Ammesso("TxtDnsP", '.'));
    EXPECT_FALSE(frm.Ammesso("TxtMaxEmail", '.'));
}

TEST_F(Impostazioni, SvuotareIlDNSManualeLasciaIlValorePrecedente) {
    FrmGlobalSetting frm;
    Leggi(frm, "General_DNS_Mode = 1\r\nGeneral_DNS1 = 10.9.9.9\r\n");
    frm.Imposta_Testo("TxtDnsP", "");
    ASSERT_TRUE(frm.SaveFileGlobal(Percorso()));
    EXPECT_NE(prova::Leggi_File(Percorso()).find("General_DNS1 = \r\n"), std::string::npos);
    Leggi(frm, prova::Leggi_File(Percorso()));
    EXPECT_EQ(GlobalSetting.General_DNS1, "10.9.9.9");
}

TEST_F(Impostazioni, ScritturaFallitaLasciaIlFileIntatto) {
    FrmGlobalSetting frm;
    // A folder that does not exist fails the save.
    EXPECT_FALSE(frm.SaveFileGlobal(dir / "manca/GlobalSetting.dat"));
    if (geteuid() == 0) return; // root writes into read-only folders
    prova::Scrivi_File(Percorso(), File_Automatico);
    // A read-only folder must fail the save and leave the old file byte for byte.
    chmod(dir.Percorso().c_str(), 0555);
    EXPECT_FALSE(frm.SaveFileGlobal(Percorso()));
    chmod(dir.Percorso().c_str(), 0755);
    EXPECT_EQ(prova::Leggi_File(Percorso()), File_Automatico);
}

} // namespace
} // namespace orvalis

namespace orvalis {
namespace {

TEST(Indirizzo_Proxy, ValidiENonValidi) {
    struct Caso {
        std::string testo;
        bool valido;
        std::string host;
        std::uint16_t porta;
        std::string errore; // a part of the reason
    };
    const std::vector<Caso> casi = {
        {"proxy.example.com:1080", true, "proxy.example.com", 1080, ""},
        {"127.90.1.1:1080", true, "127.90.1.1", 1080, ""},
        {"localhost:1", true, "localhost", 1, ""},
        {"a-b.c9:65535", true, "a-b.c9", 65535, ""},
        {"proxy", false, "", 0, "no port"},
        {"proxy:", false, "", 0, "not a number from 1 to 65535"},
        {"proxy:0", false, "", 0, "not a number from 1 to 65535"},
        {"proxy:65536", false, "", 0, "not a number from 1 to 65535"},
        {"proxy:+80", false, "", 0, "not a number"},
        {"proxy:80x", false, "", 0, "not a number"},
        {":1080", false, "", 0, "host is missing"},
        {"-proxy.example:1080", false, "", 0, "not a host name"},
        {"pro xy:1080", false, "", 0, "not a host name"},
        {"proxy..example:1080", false, "", 0, "not a host name"},
        {"proxy_1:1080", false, "", 0, "not a host name"},
        {"1.2.3:1080", false, "", 0, "not a valid IPv4 address"},
        {"256.1.1.1:1080", false, "", 0, "not a valid IPv4 address"},
        {"[::1]:1080", false, "", 0, "not a host name"},
        {std::string(64, 'a') + ".example:1080", false, "", 0, "not a host name"},
        {std::string(254, 'a') + ":1080", false, "", 0, "longer than 253"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.testo);
        // Host and port start at values no case expects, so a failed parse shows that it clears
        // them to empty and 0.
        std::string host = "x", errore;
        std::uint16_t porta = 9;
        EXPECT_EQ(Leggi_Indirizzo_Proxy(c.testo, host, porta, errore), c.valido) << errore;
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(porta, c.porta);
        if (!c.valido) {
            EXPECT_NE(errore.find(c.errore), std::string::npos) << errore;
        }
    }
}

// The language of a user's first start comes from the locale, the first of LC_ALL, LC_MESSAGES,
// LANG that is set; one of none of the nine gives -1.
TEST(Lingua_Ambiente, DalLocale) {
    struct Caso {
        const char *lc_all, *lc_messages, *lang;
        int lingua;
    };
    // LC_ALL wins over LANG (de gives 3), LC_MESSAGES wins over LANG (fr gives 2); zh_TW and zh_HK
    // give 8, zh_CN 5, while pt_BR and C give -1.
    const Caso casi[] = {
        {"", "", "it_IT.UTF-8", 0}, {"", "", "en_GB.UTF-8", 1},  {"", "", "fr_CA", 2},
        {"", "", "de_AT.UTF-8", 3}, {"", "", "es_ES@euro", 4},   {"", "", "zh_CN.UTF-8", 5},
        {"", "", "ja_JP.UTF-8", 6}, {"", "", "ru_RU.UTF-8", 7},  {"", "", "zh_TW.UTF-8", 8},
        {"", "", "zh_HK", 8},       {"", "", "pt_BR.UTF-8", -1}, {"", "", "C.UTF-8", -1},
        {"de_DE", "", "it_IT", 3},  {"", "fr_FR", "it_IT", 2},   {"", "", "", -1},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(std::string(c.lc_all) + "|" + c.lc_messages + "|" + c.lang);
        const prova::Variabile_Ambiente a("LC_ALL", c.lc_all), m("LC_MESSAGES", c.lc_messages),
            l("LANG", c.lang);
        EXPECT_EQ(Lingua_Da_Ambiente(), c.lingua);
    }
}

// Saving the language changes its line only (added when the file has none), every other byte
// kept; a file that cannot be read is an error and nothing is written.
TEST(Lingua_Ambiente, SalvaSoloLaRigaDellaLingua) {
    prova::Cartella_Temporanea dir;
    const std::string file = dir / "GlobalSetting.dat";
    // The last line has no CR LF, and it must stay without one after the Language line is changed.
    prova::Scrivi_File(file, "General_DNS1 = 1.2.3.4\r\nLanguage = 1\r\nLog_Max_File_Size = 100");
    std::string errore;
    ASSERT_TRUE(Salva_Lingua(file, 3, errore)) << errore;
    EXPECT_EQ(prova::Leggi_File(file), "General_DNS1 = 1.2.3.4\r\nLanguage = 3\r\nLog_Max_File_Size = 100");
    prova::Scrivi_File(file, "General_DNS1 = 1.2.3.4");
    // With no Language line, the save ends the last line with CR LF and appends "Language = 8"
    // with its own CR LF.
    ASSERT_TRUE(Salva_Lingua(file, 8, errore)) << errore;
    EXPECT_EQ(prova::Leggi_File(file), "General_DNS1 = 1.2.3.4\r\nLanguage = 8\r\n");
    // Saving to a missing file fails with a message and does not create the file.
    EXPECT_FALSE(Salva_Lingua(dir / "manca.dat", 2, errore));
    EXPECT_FALSE(errore.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "manca.dat"));
}

} // namespace
} // namespace orvalis
