#!/usr/bin/env bash
# The CPU orvalis-cli uses while its conversations wait on servers that never answer: a list of
# silent servers (they accept the connection and say nothing), and once the conversations are open
# the program's user + system CPU time is sampled from /proc/PID/stat over a stretch of time and
# reported as a share of one core, with its wake-ups (context switches) per second. Needs root
# (ports 53 and 25).
#
#   bash bench/bench_cpu_attesa.sh [--build DIR] [--conversations N] [--seconds S]
#                                  [--open-wait S] [--response-ms MS] [--keep]
#
# N (1000) addresses, four per domain, each domain with a silent server of its own (so a limit of
# conversations per exchanger of 4 or more still lets all of them open at once);
# Performance_Max_Email is N, the final time-out an hour. The measurement starts when N
# conversations are established, or after --open-wait seconds (120) with however many are open
# then; it lasts --seconds (20). Performance_Response_Time is 5000 ms so that a silence rule of
# ten response times (50 s) does not fall inside the stretch and the figure is of waiting only.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/funzioni_comuni.sh

build=build
conversazioni=1000
secondi=20
attesa_apertura=120
risposta_ms=5000
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --conversations) conversazioni=$2; shift 2 ;;
    --seconds) secondi=$2; shift 2 ;;
    --open-wait) attesa_apertura=$2; shift 2 ;;
    --response-ms) risposta_ms=$2; shift 2 ;;
    --keep) conserva_lavoro=1; shift ;;
    -h|--help) Aiuto; exit 0 ;;
    *) Errore "unknown option $1 (see --help)" ;;
  esac
done
for v in conversazioni secondi attesa_apertura risposta_ms; do
  [[ ${!v} =~ ^[1-9][0-9]*$ ]] || Errore "--${v} must be a positive whole number"
done

Prepara_Banco
work=$(mktemp -d /tmp/orvalis-bench-cpu.XXXXXX)
domini=$(((conversazioni + 3) / 4))

awk -v n="$conversazioni" -v d="$domini" 'BEGIN {
  for (i = 0; i < n; i++) printf "utente%d@muto%04d.bench\r\n", i, i % d
}' > "$work/lista.csv"
awk -v d="$domini" 'BEGIN {
  print "dns 127.90.250.1"
  # A stalled server holds the connection far longer than the measurement.
  print "idle-limit 3600000"
  for (k = 0; k < d; k++) printf "[domain muto%04d.bench]\nmx 10 127.90.%d.%d\n", k, int(k / 200), 10 + k % 200
  for (k = 0; k < d; k++) printf "[server 127.90.%d.%d]\nsilent\n", int(k / 200), 10 + k % 200
}' > "$work/rete.scn"

Scrivi_Impostazioni "$work/programma" 127.90.250.1 "$risposta_ms" 60 "$conversazioni"
Avvia_Mailsim "$work/rete.scn" "$work/mailsim.log"

# Aperte: the program's TCP connections to the silent servers that are established now.
Aperte() {
  ss -Htn state established '( dport = :25 )' dst 127.90.0.0/16 2>/dev/null | wc -l
}

echo "orvalis-cli verify: $conversazioni addresses on silent servers over $domini domains" \
  "(Performance_Response_Time $risposta_ms ms, files in $work)"
ORVALIS_INTERNET=1 ORVALIS_ROOT="$work/radice" \
  "$cli" verify --settings "$work/programma/GlobalSetting.dat" "$work/lista.csv" \
  > "$work/risultati.tsv" 2> "$work/stderr.txt" &
pid=$!
figli+=("$pid")

inizio=$(date +%s.%N)
aperte=0
while kill -0 "$pid" 2>/dev/null; do
  aperte=$(Aperte)
  [ "$aperte" -lt "$conversazioni" ] || break
  passati=$(awk -v s="$inizio" -v e="$(date +%s.%N)" 'BEGIN { printf "%d", e - s }')
  [ "$passati" -lt "$attesa_apertura" ] || break
  sleep 0.5
done
kill -0 "$pid" 2>/dev/null || Errore "orvalis-cli ended before the measurement (see $work/stderr.txt)"
apertura=$(awk -v s="$inizio" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')
echo "$aperte of $conversazioni conversations established after $apertura s; measuring for $secondi s"

tick=$(getconf CLK_TCK)
cambi() { awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { s += $2 } END { print s + 0 }' "/proc/$pid/status"; }
c0=$(Cpu_Tick "$pid")
s0=$(cambi)
t0=$(date +%s.%N)
minime=$aperte
for ((i = 0; i < secondi; i++)); do
  sleep 1
  a=$(Aperte)
  [ "$a" -ge "$minime" ] || minime=$a
done
c1=$(Cpu_Tick "$pid")
s1=$(cambi)
t1=$(date +%s.%N)
fd=$(Descrittori "$pid")
kill -0 "$pid" 2>/dev/null || Errore "orvalis-cli ended during the measurement (see $work/stderr.txt)"

awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$tick" -v s0="$s0" -v s1="$s1" \
    -v a="$(Aperte)" -v m="$minime" -v fd="$fd" 'BEGIN {
  dt = t1 - t0
  printf "CPU %.2f s over %.1f s = %.2f%% of a core (goal under 2%%); %.0f context switches/s\n",
    (c1 - c0) / hz, dt, 100 * (c1 - c0) / hz / dt, (s1 - s0) / dt
  printf "conversations established: %d at the end, %d at the fewest; %d descriptors open\n", a, m, fd
}'

# Stop the run the way a user would; what it reached is printed and not needed here.
kill -TERM "$pid" 2>/dev/null || true
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && echo "orvalis-cli did not stop within 30 s of SIGTERM (killed)" >&2
wait "$pid" 2>/dev/null || true
conn=$(grep -c ' (connect) ' "$work/mailsim.log" || true)
echo "network: $conn SMTP connections made in all"
[ "$minime" -ge "$aperte" ] ||
  echo "note: conversations were closed during the stretch (reconnections or give-ups count in the CPU)"
