#!/usr/bin/env bash
# The cost of the "_Verified" copy: the same list verified by orvalis-cli against mailsim with the
# copy off and with it on (--verified-copy, invalid rows dropped whole), runs alternating, round
# after round. The list is a CSV of N addresses (1 000 000 by default) spread over 1000 domains
# whose servers answer at once; 30 % of the domains know no mailbox but postmaster, so 30 % of the
# addresses are invalid. Each copy is checked line by line against the list without its invalid
# rows. Prints each run's wall time, CPU and peak memory, the medians and the ratios on / off of
# the wall time (goal: at most 1.10) and of the CPU time. Needs root (ports 53 and 25 of
# 127.88.202.x-127.88.205.x).
#
#   bash bench/bench_copia_verificata.sh [--build DIR] [--addresses N | N] [--rounds R] [--keep]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/funzioni_comuni.sh

build=build
indirizzi=1000000
giri=2
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --addresses) indirizzi=$2; shift 2 ;;
    --rounds) giri=$2; shift 2 ;;
    --keep) conserva_lavoro=1; shift ;;
    -h|--help) Aiuto; exit 0 ;;
    [0-9]*) indirizzi=$1; shift ;;
    *) Errore "unknown option $1 (see --help)" ;;
  esac
done
[[ $indirizzi =~ ^[1-9][0-9]*$ ]] || Errore "--addresses must be a positive whole number"
[[ $giri =~ ^[1-9][0-9]*$ ]] || Errore "--rounds must be a positive whole number"

Prepara_Banco
work=$(mktemp -d /tmp/orvalis-bench-copia.XXXXXX)
domini=1000

# Domain k: its server 127.88.(202 + k / 250).(k % 250 + 2); unknown mailboxes when k % 10 < 3.
awk -v n="$indirizzi" -v d="$domini" -v lista="$work/lista.csv" -v attesa="$work/attesa.csv" '
BEGIN {
  for (i = 0; i < n; i++) {
    k = i % d
    riga = sprintf("utente%d@dominio%04d.bench\r\n", i, k)
    printf "%s", riga > lista
    if (k % 10 >= 3) printf "%s", riga > attesa
  }
}'
awk -v d="$domini" '
BEGIN {
  print "dns 127.88.202.1"
  for (k = 0; k < d; k++)
    printf "[domain dominio%04d.bench]\nmx 10 127.88.%d.%d\n", k, 202 + int(k / 250), k % 250 + 2
  for (k = 0; k < d; k++) {
    printf "[server 127.88.%d.%d]\nname mx.dominio%04d.bench\n", 202 + int(k / 250), k % 250 + 2, k
    if (k % 10 < 3) printf "accept postmaster@dominio%04d.bench\n", k
  }
}' > "$work/rete.scn"

Scrivi_Impostazioni "$work/programma" 127.88.202.1 2000 2 200
# The copy's settings: invalid rows dropped whole, a fresh copy each run.
sed -i 's/^MailingList_Delete_Ivalid_Addresses = 0/MailingList_Delete_Ivalid_Addresses = 1/' \
  "$work/programma/GlobalSetting.dat"
Avvia_Mailsim "$work/rete.scn" "$work/mailsim.log"

echo "orvalis-cli verify: $indirizzi addresses over $domini domains, 30 % invalid, $giri rounds (files in $work)"
declare -A tempi cpu_modo
Una_Corsa() {
  local modo=$1 giro=$2 opzione=() stato=0
  [ "$modo" = on ] && opzione=(--verified-copy)
  rm -f "$work/lista_Verified.csv"
  local inizio fine
  inizio=$(date +%s.%N)
  Esegui env ORVALIS_INTERNET=1 ORVALIS_ROOT="$work/radice" /usr/bin/time -v -o "$work/time.txt" \
    "$cli" verify --settings "$work/programma/GlobalSetting.dat" "${opzione[@]}" "$work/lista.csv" \
    > "$work/risultati.tsv" 2> "$work/stderr.txt" || stato=$?
  fine=$(date +%s.%N)
  local secondi cpu rss finite controllo=""
  secondi=$(awk -v s="$inizio" -v e="$fine" 'BEGIN { printf "%.1f", e - s }')
  cpu=$(awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { printf "%.1f", u + s }' "$work/time.txt")
  rss=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/time.txt")
  finite=$(awk -F'\t' '$4 != "-"' "$work/risultati.tsv" | wc -l)
  if [ "$modo" = on ]; then
    if cmp -s "$work/lista_Verified.csv" "$work/attesa.csv"; then controllo="copy right"
    else controllo="copy WRONG"; fi
  fi
  printf 'round %d  copy %-3s  %7.1f s  cpu %6.1f s  peak %6.1f MiB  rows final %d of %d  exit %d  %s\n' \
    "$giro" "$modo" "$secondi" "$cpu" "$rss" "$finite" "$indirizzi" "$stato" "$controllo"
  if [ "$stato" = 0 ] && [ "$finite" = "$indirizzi" ] && [ "$controllo" != "copy WRONG" ]; then
    tempi[$modo]="${tempi[$modo]:-} $secondi"
    cpu_modo[$modo]="${cpu_modo[$modo]:-} $cpu"
  fi
}
for ((g = 1; g <= giri; g++)); do
  if ((g % 2)); then Una_Corsa off "$g"; Una_Corsa on "$g"; else Una_Corsa on "$g"; Una_Corsa off "$g"; fi
done
Ferma_Mailsim

# The median; of an even count, the mean of the middle two.
mediana() { tr ' ' '\n' | awk 'NF' | sort -n | awk '{ v[NR] = $1 } END { if (!NR) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
off=$(echo "${tempi[off]:-}" | mediana)
on=$(echo "${tempi[on]:-}" | mediana)
cpu_off=$(echo "${cpu_modo[off]:-}" | mediana)
cpu_on=$(echo "${cpu_modo[on]:-}" | mediana)
echo "medians: copy off $off s (cpu $cpu_off s), copy on $on s (cpu $cpu_on s)"
# On a shared machine the wall time follows whatever else runs; the CPU time of orvalis-cli does not.
awk -v a="$on" -v b="$off" -v ca="$cpu_on" -v cb="$cpu_off" 'BEGIN {
  if (b > 0 && a > 0) printf "on / off, wall time: %.3f (goal at most 1.10: %s)\n", a / b, (a / b <= 1.10 ? "met" : "NOT met")
  if (cb > 0 && ca > 0) printf "on / off, CPU time:  %.3f\n", ca / cb
}'
