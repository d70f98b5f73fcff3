// Reply lines that real mail servers sent, each with where it was published, and the outcome the
// program must give for it at its step. Lines keep their words; addresses and IP addresses that the
// sources printed are kept or replaced by documentation ones where the source had redacted them.
// Multi-line replies are written with CR LF between their lines, without the final one.
#pragma once

#include <string>
#include <vector>

namespace orvalis::prova {

// An entry ties one reply, taken from a real server, to the step at which a scripted server gives
// it and to the outcome code the program must report. All fields are plain data: nothing here
// checks that Passo, Esito or Fonte hold meaningful values.
struct Risposta_Reale {
    // Every entry whose step is greeting, helo or mail carries 18 or 12, never 2 or 13. Those
    // replies arrive before any mailbox has been named, so they cannot say anything about it. The
    // pointer refers to a string literal, so it stays valid for the whole program.
    const char* Passo; // mailsim's step: greeting, helo, mail, rcpt
    // In a multi-line reply every line but the last has a hyphen after its code, as in "550-5.1.1"
    // followed by a final "550 5.1.1". Adjacent literals without CR LF are joined into one line,
    // so a break in the source is not a break in the reply. For example, the Microsoft 365 5.7.606
    // entry is a single line.
    std::string Testo;
    // The outcome is not the reply code's class. "450 4.1.1 ... User unknown" carries 2, like the
    // 550 refusals. "550 5.1.2 No such mailbox [MSG0031]" carries 18. Among the temporary replies,
    // greylisting carries 12, "451 Temporary local problem" carries 18 and "452 4.3.2 Connection
    // rate limit exceeded." carries 16. So the expected value cannot be read off the first digit
    // or the enhanced code alone.
    int Esito;
    // Free text naming the server and where the line was published. Some entries add a note in
    // parentheses on why the outcome was chosen, such as the RFC 3463 meaning of X.2.1, or that
    // X.1.2 names the system and not the mailbox.
    const char* Fonte;
};

// The table is a function-local static in an inline function. It is built once, on the first call,
// with the initialisation guarded by the language against concurrent first calls. Every
// translation unit shares the same object, and the returned reference stays valid until the
// program ends.
inline const std::vector<Risposta_Reale>& Risposte_Reali() {
    // Entries are grouped by the section comments, from mailboxes that do not exist through full
    // mailboxes, blocks, temporary replies and replies given before RCPT TO. The Esito of each
    // entry, not the section it sits in, is what holds.
    static const std::vector<Risposta_Reale> r = {
        // ---- Mailboxes that do not exist: invalid ----
        {"rcpt",
         "550-5.1.1 The email account that you tried to reach does not exist. Please try\r\n"
         "550-5.1.1 double-checking the recipient's email address for typos or\r\n"
         "550-5.1.1 unnecessary spaces. Learn more at\r\n"
         "550 5.1.1  https://support.google.com/mail/?p=NoSuchUser s19si71853ejd.408 - gsmtp",
         2, "Gmail, github.com/MISP/MISP/issues/6481"},
        {"rcpt",
         "550 5.1.1 The email account that you tried to reach does not exist. Please try double-checking the "
         "recipient's email address for typos or unnecessary spaces. Learn more at "
         "https://support.google.com/mail/?p=NoSuchUser "
         "i189-20020a6387c6000000b00439495f4eadsor8053548pge.28 - "
         "gsmtp",
         2, "Gmail, github.com/alistapart/AListApart/issues/442"},
        {"rcpt", "550 5.1.1 no such user", 2, "mox, github.com/mjl-/mox/issues/189"},
        {"rcpt", "550 5.1.10 RESOLVER.ADR.RecipientNotFound; Recipient not found by SMTP address lookup", 2,
         "Microsoft 365, coldrelay.com/smtp-errors/550-5-1-10-recipient-not-found-microsoft"},
        {"rcpt", "550 5.5.0 Requested action not taken: mailbox unavailable (S2017062302)", 2,
         "Outlook.com, github.com/MicrosoftDocs/OfficeDocs-Exchange/issues/2836"},
        {"rcpt", "550 5.2.0 No such mailbox", 2,
         "mailcow, github.com/mailcow/mailcow-dockerized/issues/3435"},
        {"rcpt", "550 5.1.6 recipient no longer on server", 2, "github.com/customeros/mailsherpa/issues/19"},
        {"rcpt", "550 #5.1.0 Address rejected.", 2, "github.com/customeros/mailsherpa/issues/19"},
        {"rcpt", "550 5.1.1 recipient rejected. Recipient does not exist", 2,
         "help-atosmartdocs.theaccessgroup.com/en/articles/13791357"},
        {"rcpt", "550 5.2.1 recipient rejected. Mailbox suspended", 2,
         "help-atosmartdocs.theaccessgroup.com/en/articles/13791357 (RFC 3463 X.2.1: mailbox disabled)"},
        {"rcpt",
         "550 5.1.1 <nessuno@example.org>: Recipient address rejected: User unknown in virtual mailbox table",
         2, "Postfix, github.com/goposta/posta/pull/86"},
        {"rcpt",
         "450 4.1.1 <nessuno@example.org>: Recipient address rejected: User unknown in virtual mailbox table",
         2, "Postfix with soft_bounce = yes: the same refusal as 450 (postconf(5), soft_bounce)"},

        // ---- Full mailboxes: they exist, not verified ----
        {"rcpt",
         "552-5.2.2 The email account that you tried to reach is over quota. Please direct\r\n"
         "552-5.2.2 the recipient to\r\n"
         "552 5.2.2 https://support.google.com/mail/?p=OverQuotaPerm q185si3186449oib.206 - gsmtp",
         13, "Gmail, github.com/syrusakbary/validate_email/issues/73"},
        {"rcpt", "452 4.2.2 The email account that you tried to reach is over quota", 13,
         "Gmail, help-atosmartdocs.theaccessgroup.com/en/articles/13791357"},
        {"rcpt", "552 5.2.2 <user@example.org> Quota exceeded (mailbox for user is full)", 13,
         "Dovecot, github.com/chatmail/relay/pull/21"},

        // ---- Blocks of our address, blocklists, reputation: not verified ----
        {"rcpt",
         "550 5.7.606 Access denied, banned sending IP [203.0.113.7]. To request removal from this list "
         "please "
         "visit https://sender.office.com/ and follow the directions. For more information please go to "
         "http://go.microsoft.com/fwlink/?LinkID=526655 (AS16012609)",
         18, "Microsoft 365, github.com/JamBrain/JamBrain/issues/271"},
        {"rcpt",
         "550 5.7.1 Service unavailable, Client host [50.31.49.41] blocked using Spamhaus. To request "
         "removal "
         "from this list see https://www.spamhaus.org/query/ip/50.31.49.41 (AS3130). "
         "[VE1EUR01FT062.eop-EUR01.prod.protection.outlook.com]",
         18, "Microsoft 365, github.com/sendgrid/docs/issues/6275"},
        {"rcpt",
         "550 5.7.1 Mail from IP 50.31.49.41 was rejected due to listing in Spamhaus SBL. For details please "
         "see "
         "http://www.spamhaus.org/query/bl?ip=50.31.49.41",
         18, "iCloud, github.com/sendgrid/docs/issues/6275"},
        {"rcpt",
         "451 4.7.650 The mail server [167.89.12.138] has been temporarily rate limited due to IP "
         "reputation. For "
         "e-mail delivery information, see https://postmaster.live.com (S3113) "
         "[VI1EUR06FT038.eop-eur06.prod.protection.outlook.com]",
         18, "Outlook.com, github.com/sendgrid/docs/issues/6275"},
        {"rcpt",
         "554 5.7.1 Service unavailable; Client host [192.0.2.10] blocked using zen.spamhaus.org; Error: "
         "open "
         "resolver; https://check.spamhaus.org/returnc/pub/46.38.225.230/",
         18, "Postfix with zen.spamhaus.org, github.com/simple-login/app/issues/2675"},
        {"rcpt",
         "550-\"JunkMail rejected - ec2-54-74-157-229.eu-west-1.compute.amazonaws.com\r\n"
         "550-(allid.com.sg) [54.74.157.229]:34032 is in an RBL, see\r\n"
         "550 https://www.spamhaus.org/query/ip/54.74.157.229\"",
         18, "Exim, github.com/getconversio/email-deep-validator/issues/9"},
        {"rcpt",
         "550 Service unavailable; Client host [smtp001.thundermail.com] blocked using Barracuda Reputation; "
         "http://www.barracudanetworks.com/reputation/?r=1&ip=5.60.96.9",
         18, "Barracuda, github.com/thunderbird/mailstrom/issues/162"},
        {"rcpt",
         "553 5.7.1 [BL21] Connections will not be accepted from 192.0.2.1, because the ip is in Spamhaus's "
         "list;",
         18, "Yahoo, github.com/ActiveCampaign/smtp-field-manual/pull/64"},
        {"rcpt", "554 5.7.1 Rejected because Bad IP", 18, "github.com/zone-eu/zone-mta/pull/239"},
        {"rcpt", "550 5.7.1 IP 103.152.79.203 blocked by Vade Threat List (OXSUS001_101)", 18,
         "Vade Secure, github.com/ietf-tools/datatracker/issues/10296"},
        {"rcpt", "550 5.7.26 Your email has been blocked because the sender is unauthenticated.", 18,
         "Gmail, github.com/hmailserver/hmailserver/issues/491"},
        {"rcpt",
         "550 5.7.511 Access denied, banned sender[203.0.113.9]. To request removal from this list, forward "
         "this "
         "message to delist@microsoft.com.",
         18, "Microsoft 365, github.com/MicrosoftDocs/microsoft-365-docs/pull/7619"},
        {"rcpt",
         "550 5.7.513 Service unavailable, Client host [192.0.2.10] blocked by example.com using Customer "
         "Block "
         "list (AS16012607)",
         18, "Microsoft 365, github.com/MicrosoftDocs/OfficeDocs-Exchange/pull/1230"},
        {"rcpt",
         "550-Verification failed for <verifica@example.org>\r\n"
         "550-The mail server could not deliver mail to <verifica@example.org>.  The account or domain may "
         "not "
         "exist, they may be blacklisted, or missing the proper dns entries.\r\n"
         "550 Sender verify failed",
         18, "Exim sender verification, github.com/mailcow/mailcow/issues/775"},
        {"rcpt", "550 5.7.1 Connection refused", 18,
         "help-atosmartdocs.theaccessgroup.com/en/articles/13791357"},
        {"rcpt", "550 5.7.1 Relaying denied", 18,
         "Proofpoint, github.com/ActiveCampaign/smtp-field-manual/pull/54"},
        {"rcpt", "550 5.1.8 <sender@example.com>: Sender address rejected: Domain not found", 18,
         "github.com/ActiveCampaign/smtp-field-manual/pull/54"},
        {"rcpt", "554 <someone@example.org>: Recipient address rejected: Relay access denied", 18,
         "Postfix, antionline.com/showthread.php?p=692064"},
        {"rcpt", "554 5.7.1 <user2@gmail.com>: Recipient address rejected: Access denied", 18,
         "github.com/RainLoop/rainloop-webmail/issues/2018"},
        {"rcpt",
         "550 5.4.1 Recipient address rejected: Access denied. AS(201806281) "
         "[PR2FRA01FT009.eop-fra01.prod.protection.outlook.com]",
         18, "Microsoft 365 edge blocking, github.com/zone-eu/zone-mta/pull/214"},
        {"rcpt",
         "503 This mail server requires authentication when attempting to send to a non-local e-mail "
         "address. "
         "Please check your mail client settings or contact your administrator to verify that the domain or "
         "address is defined for this server.",
         18, "MailEnable, github.com/DigitalRuby/IPBan/issues/260"},
        {"rcpt",
         "550-Requested action not taken: mailbox unavailable\r\n550 Failure sending mail. Try again later",
         18, "GMX, github.com/jstedfast/MailKit/issues/968"},
        {"rcpt", "550 5.1.2 No such mailbox [MSG0031]", 18,
         "Strato, github.com/YunoHost/issues/issues/2684 (X.1.2 names the system, not the mailbox)"},

        // ---- Temporary replies: not verified ----
        {"rcpt",
         "450 4.2.0 <mirabellug@aful.org>: Recipient address rejected: Greylisted, see "
         "http://postgrey.schweikert.ch/help/aful.org.html",
         12, "postgrey, github.com/schweikert/postgrey/issues/84"},
        {"rcpt",
         "450 4.2.1 Message was greylisted, try again in 51 seconds; see "
         "https://forwardemail.net/faq#do-you-have-a-greylist for more information",
         12, "Forward Email, github.com/forwardemail/forwardemail.net/issues/553"},
        {"rcpt",
         "450-4.2.1 The user you are trying to contact is receiving mail at a rate that\r\n"
         "450-4.2.1 prevents additional messages from being delivered. Please resend your\r\n"
         "450 4.2.1 message at a later time.",
         12, "Gmail, github.com/zone-eu/zone-mta/issues/110"},
        {"rcpt", "451 Temporary local problem - please try later", 18,
         "github.com/forwardemail/forwardemail.net/issues/553"},
        {"rcpt", "452 4.3.2 Connection rate limit exceeded.", 16, "github.com/sisimai/p5-sisimai/issues/466"},

        // ---- Said before RCPT TO: nothing about the mailbox ----
        {"greeting", "554 IP address 198.51.100.5 rejected [IP reputation fail]", 18,
         "github.com/sisimai/p5-sisimai/issues/469"},
        {"greeting",
         "553 Mail from 192.0.2.2 not allowed - 5.7.1 [BL23] Connections not accepted from IP addresses on "
         "Spamhaus XBL;",
         18, "Yahoo, github.com/ActiveCampaign/smtp-field-manual/pull/64"},
        {"greeting",
         "421 [IPTS04] Messages from 192.0.2.5 temporarily deferred due to unexpected volume or user "
         "complaints - "
         "4.16.55.1; see https://postmaster.yahooinc.com/error-codes",
         12, "Yahoo, github.com/KumoCorp/kumomta/pull/376"},
        {"helo", "550 Access denied - Invalid HELO name (See RFC2821 4.1.1.1)", 18,
         "github.com/zone-eu/zone-mta/issues/162"},
        {"helo", "501 5.5.4 Invalid command arguments: Invalid domain name", 18,
         "OpenSMTPD, github.com/OpenSMTPD/OpenSMTPD/issues/1054"},
        {"helo",
         "501-5.5.4 Empty HELO/EHLO argument not allowed, closing connection.\r\n"
         "501 5.5.4  https://support.google.com/mail/?p=helo",
         18, "Gmail, github.com/ietf-tools/datatracker/issues/10244"},
        {"mail", "550 Access denied - Invalid HELO name (See RFC2821 4.1.3)", 18,
         "github.com/roundcube/roundcubemail/issues/7316"},
        {"mail",
         "421 4.7.0 [TSS04] Messages from 185.205.69.214 temporarily deferred due to unexpected volume or "
         "user "
         "complaints - 4.16.55.1; see https://postmaster.yahooinc.com/error-codes",
         12, "Yahoo, github.com/tutao/tutanota/issues/7113"},
    };
    // The reference is returned without copying the table.
    return r;
}

} // namespace orvalis::prova
