#!/usr/bin/env bash
# A whole run of orvalis-cli verify over a list that mixes what real lists meet: accepting servers,
# unknown mailboxes, greylisting, silent servers, resets, endless talkers, 200 ms replies, NXDOMAIN,
# SERVFAIL and malformed DNS answers. Reports the wall time, the peak memory (/usr/bin/time -v), the
# peak of open descriptors (sampled from /proc/PID/fd), whether every row has exactly one final
# line, the outcomes of each behaviour and the final time-out used. Needs root (ports 53 and 25).
#
#   bash bench/bench_lista_mista.sh [--build DIR] [--addresses N | N] [--limit S]
#                                   [--response-ms MS] [--final-timeout MIN] [--max-email N] [--keep]
#
# N defaults to 2000 (100000 for the large run). --limit S stops the run after S seconds (SIGTERM:
# the program suspends and prints what it reached) and reports the partial rate; 0, the default,
# lets it finish. The performance settings default to the program's presets (2000 ms, 2 minutes,
# 50), written out explicitly.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/funzioni_comuni.sh

build=build
indirizzi=2000
limite=0
risposta_ms=2000
timeout_finale=2
max_email=50
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --addresses) indirizzi=$2; shift 2 ;;
    --limit) limite=$2; shift 2 ;;
    --response-ms) risposta_ms=$2; shift 2 ;;
    --final-timeout) timeout_finale=$2; shift 2 ;;
    --max-email) max_email=$2; shift 2 ;;
    --keep) conserva_lavoro=1; shift ;;
    -h|--help) Aiuto; exit 0 ;;
    [0-9]*) indirizzi=$1; shift ;;
    *) Errore "unknown option $1 (see --help)" ;;
  esac
done
for v in indirizzi risposta_ms timeout_finale max_email; do
  [[ ${!v} =~ ^[1-9][0-9]*$ ]] || Errore "--${v} must be a positive whole number"
done
[[ $limite =~ ^[0-9]+$ ]] || Errore "--limit must be a whole number of seconds"

Prepara_Banco
work=$(mktemp -d /tmp/orvalis-bench-mista.XXXXXX)

# Ten addresses per domain up to 1000 domains; each behaviour owns a share of every hundred
# domains, and consecutive addresses go to consecutive domains, so the behaviours are interleaved.
domini=$((indirizzi / 10))
[ "$domini" -ge 100 ] || domini=100
[ "$domini" -le 1000 ] || domini=1000

# Classe K: the behaviour of domain K (shares out of 100 domains).
CLASSI='
BEGIN {
  split("accepting:40 unknown:15 greylist:10 silent:5 reset:5 talker:3 slow200:10 nxdomain:5 servfail:4 malformed:3", q, " ")
  c = 0
  for (j = 1; j in q; j++) { split(q[j], p, ":"); for (t = 0; t < p[2]; t++) classe_di[c++] = p[1] }
}
function classe(k) { return classe_di[k % 100] }
function server(k) { return sprintf("127.89.%d.%d", int(k / 200), 10 + k % 200) }
'

awk -v n="$indirizzi" -v d="$domini" -v lista="$work/lista.csv" -v classi="$work/classi.tsv" "$CLASSI"'
END {
  for (i = 0; i < n; i++) {
    k = i % d
    printf "utente%d@dominio%04d.bench\r\n", i, k > lista
    printf "%d\t%s\n", i + 1, classe(k) > classi
  }
}' < /dev/null

# The network: DNS on 127.89.250.1; every domain with a mail server has one of its own. Silent
# servers keep their connections for ten minutes, as a stalled server would.
awk -v d="$domini" "$CLASSI"'
END {
  print "dns 127.89.250.1"
  print "idle-limit 600000"
  for (k = 0; k < d; k++) {
    c = classe(k)
    printf "[domain dominio%04d.bench]\n", k
    if (c == "nxdomain") print "nxdomain"
    else if (c == "servfail") print "servfail"
    else if (c == "malformed") { print (k % 2 ? "pointer-loop" : "truncate 40"); printf "mx 10 %s\n", server(k) }
    else printf "mx 10 %s\n", server(k)
  }
  for (k = 0; k < d; k++) {
    c = classe(k)
    if (c == "nxdomain" || c == "servfail" || c == "malformed") continue
    printf "[server %s]\nname mx.dominio%04d.bench\n", server(k), k
    if (c == "unknown") printf "accept postmaster@dominio%04d.bench\n", k
    else if (c == "greylist") print "greylist 1"
    else if (c == "silent") print (k % 2 ? "silent" : "silent rcpt")
    else if (c == "reset") print (k % 2 ? "reset" : "reset rcpt")
    else if (c == "talker") print "talk 30000"
    else if (c == "slow200") print "delay 200"
  }
}' < /dev/null > "$work/rete.scn"

Scrivi_Impostazioni "$work/programma" 127.89.250.1 "$risposta_ms" "$timeout_finale" "$max_email"
Avvia_Mailsim "$work/rete.scn" "$work/mailsim.log"

echo "orvalis-cli verify: mixed list of $indirizzi addresses over $domini domains (files in $work)"
echo "settings: Performance_Response_Time $risposta_ms ms, Performance_Final_TimeOut $timeout_finale min," \
  "Performance_Max_Email $max_email$([ "$limite" -gt 0 ] && echo ", stopped after $limite s")"

inizio=$(date +%s.%N)
env ORVALIS_INTERNET=1 ORVALIS_ROOT="$work/radice" /usr/bin/time -v -o "$work/time.txt" \
  "$cli" verify --settings "$work/programma/GlobalSetting.dat" "$work/lista.csv" \
  > "$work/risultati.tsv" 2> "$work/stderr.txt" &
tpid=$!
figli+=("$tpid")

# Sampling every 0.2 s: descriptors, the descriptor limit the program runs with (it may raise its
# own soft limit), and a line of progress every 30 s.
cpid=
picco_fd=0
limite_fd="?"
fermato=0
fermato_a=0
ultima_riga=0
while kill -0 "$tpid" 2>/dev/null; do
  [ -n "$cpid" ] || cpid=$(Figlio_Di "$tpid")
  if [ -n "$cpid" ] && [ -d "/proc/$cpid" ]; then
    nfd=$(Descrittori "$cpid")
    [ "$nfd" -le "$picco_fd" ] || picco_fd=$nfd
    l=$(awk '/^Max open files/ { print $4 "/" $5 }' "/proc/$cpid/limits" 2>/dev/null || true)
    [ -z "$l" ] || limite_fd=$l
  fi
  trascorso=$(awk -v s="$inizio" -v e="$(date +%s.%N)" 'BEGIN { printf "%d", e - s }')
  if [ "$trascorso" -ge $((ultima_riga + 30)) ]; then
    ultima_riga=$trascorso
    rss=$(awk '/^VmRSS/ { printf "%.0f", $2 / 1024 }' "/proc/$cpid/status" 2>/dev/null || true)
    echo "  ${trascorso} s: ${nfd:-0} descriptors open (peak $picco_fd), RSS ${rss:-?} MiB" >&2
  fi
  if [ "$limite" -gt 0 ] && [ "$fermato" = 0 ] && [ "$trascorso" -ge "$limite" ] && [ -n "$cpid" ]; then
    echo "  ${trascorso} s: time limit reached, asking orvalis-cli to stop (SIGTERM)" >&2
    kill -TERM "$cpid" 2>/dev/null || true
    fermato=1
    fermato_a=$trascorso
  fi
  if [ "$fermato" = 1 ] && [ "$trascorso" -ge $((fermato_a + 120)) ]; then
    echo "  orvalis-cli did not stop within 120 s of SIGTERM: killed" >&2
    kill -KILL "$cpid" 2>/dev/null || true
    fermato=2
  fi
  sleep 0.2
done
stato=0
wait "$tpid" || stato=$?
fine=$(date +%s.%N)
Ferma_Mailsim

secondi=$(awk -v s="$inizio" -v e="$fine" 'BEGIN { printf "%.1f", e - s }')
rss_kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
echo
echo "wall time $secondi s (exit $stato$([ "$fermato" -gt 0 ] && echo ", stopped at the time limit after ${fermato_a} s"))"
echo "peak memory $(awk -v k="${rss_kb:-0}" 'BEGIN { printf "%.1f", k / 1024 }') MiB (max RSS)," \
  "peak descriptors $picco_fd (limit soft/hard $limite_fd)," \
  "final time-out $timeout_finale min ($((timeout_finale * 60)) s)"
grep -v '^orvalis-cli: the run was suspended' "$work/stderr.txt" | sed 's/^/stderr: /' | head -5 || true

# Rows: each row number 1..N exactly once, and whether it is final (category not "-").
awk -F'\t' -v n="$indirizzi" -v s="$secondi" '
  { visti[$1]++; if ($4 != "-") finite++ }
  END {
    for (r = 1; r <= n; r++) { if (!(r in visti)) mancanti++; else if (visti[r] > 1) doppie++ }
    for (r in visti) if (r + 0 < 1 || r + 0 > n) estranee++
    printf "rows: %d of %d final (%.1f rows/s); missing %d, more than one line %d, unknown row numbers %d%s\n",
      finite, n, finite / s, mancanti, doppie, estranee,
      (finite == n && !mancanti && !doppie && !estranee) ? "  -> every row has exactly one final line" : ""
  }' "$work/risultati.tsv"

# Outcomes of each behaviour (outcome code:rows, "-" for rows not finished).
echo "outcomes by behaviour (outcome:rows):"
awk -F'\t' '
  NR == FNR { classe[$1] = $2; next }
  { k = classe[$1]; if (!(k in visto)) { ordine[++n] = k; visto[k] = 1 }; esiti[k, $3 ($4 == "-" ? "-" : "")]++; tutte[k]++ }
  END {
    for (i = 1; i <= n; i++) {
      k = ordine[i]; riga = ""
      for (e = 0; e <= 32; e++) { if ((k SUBSEP e) in esiti) riga = riga " " e ":" esiti[k, e]; if ((k SUBSEP e "-") in esiti) riga = riga " -:" esiti[k, e "-"] }
      printf "  %-10s %6d rows  %s\n", k, tutte[k], riga
    }
  }' "$work/classi.tsv" "$work/risultati.tsv"

conn=$(grep -c ' (connect) ' "$work/mailsim.log" || true)
quit=$(grep -ci ' QUIT -> ' "$work/mailsim.log" || true)
reset=$(grep -c '(connection reset by the client)' "$work/mailsim.log" || true)
dns=$(grep -c '^[0-9:.]* dns ' "$work/mailsim.log" || true)
echo "network: $dns DNS queries, $conn SMTP connections, $quit QUIT received, $reset reset by the client"

# The goals, for a run that was not stopped.
if [ "$fermato" = 0 ]; then
  awk -v s="$secondi" -v t="$timeout_finale" -v n="$indirizzi" -v k="${rss_kb:-0}" 'BEGIN {
    if (n <= 2000) printf "goal: within the final time-out plus a minute (%d s): %s\n", t * 60 + 60, (s <= t * 60 + 60 ? "met" : "NOT met")
    else {
      printf "goal: under 30 minutes: %s; peak memory under 150 MB: %s\n", (s < 1800 ? "met" : "NOT met"), (k * 1024 < 150e6 ? "met" : "NOT met")
    }
  }'
fi
