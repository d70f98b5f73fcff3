# Turns the text of `orvalis-cli --help` into a manual page (man(7) macros), so the page says what
# the program says and never falls behind it. The help is laid out for this: a usage line, a line
# of description, then sections whose title ends in ":" at the start of a line; in "Commands" and
# "Options" an entry starts two blanks in and its description runs on, further in.
#   orvalis-cli --help | awk -v versione=X.Y.Z -f pagina_manuale.awk > orvalis-cli.1

function roff(s) {
    gsub(/\\/, "\\e", s)
    gsub(/-/, "\\-", s)
    if (s ~ /^[.']/) s = "\\&" s
    return s
}
function testo(s) {
    sub(/^ +/, "", s)
    return roff(s)
}

NR == 1 {
    sub(/^Usage: orvalis-cli */, "")
    sinossi = $0
    next
}
NR == 2 {
    descrizione = $0
    print ".TH ORVALIS\\-CLI 1 \"\" \"orvalis-cli " versione "\" \"User Commands\""
    print ".SH NAME"
    d = descrizione
    sub(/\.$/, "", d)
    print "orvalis\\-cli \\- " roff(tolower(substr(d, 1, 1)) substr(d, 2))
    print ".SH SYNOPSIS"
    print ".B orvalis\\-cli"
    print roff(sinossi)
    print ".SH DESCRIPTION"
    print roff(descrizione)
    next
}
/^$/ { next }
/^[^ ].*:$/ {
    sezione = substr($0, 1, length($0) - 1)
    titolo = toupper(roff(sezione))
    if (index(titolo, " ")) titolo = "\"" titolo "\""
    print ".SH " titolo
    inizio_paragrafo = 1
    next
}
/^  [^ ]/ && (sezione == "Commands" || sezione == "Options") {
    riga = substr($0, 3)
    print ".TP"
    if (sezione == "Commands") {
        spazio = index(riga, " ")
        if (spazio == 0) print ".B " roff(riga)
        else {
            resto = substr(riga, spazio)
            sub(/^ +/, "", resto)
            print "\\fB" roff(substr(riga, 1, spazio - 1)) "\\fR " roff(resto)
        }
    } else {
        # The option and its argument, then two or more blanks, then the description.
        if (match(riga, /   */)) {
            print "\\fB" roff(substr(riga, 1, RSTART - 1)) "\\fR"
            print testo(substr(riga, RSTART + RLENGTH))
        } else {
            print "\\fB" roff(riga) "\\fR"
        }
    }
    next
}
{ print testo($0) }
