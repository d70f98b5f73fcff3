#!/usr/bin/env bash
# Whole runs of orvalis-cli against mailsim: 10 000 addresses over 100 domains, once with servers
# that answer at once and once with servers that answer each command (the greeting included) after
# 50 ms. Reports addresses per second, CPU seconds of orvalis-cli per 1000 addresses (user + sys)
# and its peak memory (max RSS). Needs root (ports 53 and 25 of 127.88.200.x / 127.88.201.x).
#
#   bash bench/bench_verifica_mailsim.sh [BUILD_DIR] [ADDRESSES]
#
# BUILD_DIR defaults to build; it must hold bin/orvalis-cli and tools/mailsim/mailsim. Each run
# has its own settings folder (English texts) whose activity log is kept for a look afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
addresses=${2:-10000}
domains=100
cli="$build/bin/orvalis-cli"
sim="$build/tools/mailsim/mailsim"
for f in "$cli" "$sim" /usr/bin/time; do
  [ -x "$f" ] || { echo "missing $f (build orvalis-cli and mailsim first; /usr/bin/time from the time package)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/orvalis-bench.XXXXXX)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# The list: addresses spread evenly over the domains, one per line.
for ((i = 0; i < addresses; i++)); do
  printf 'utente%d@dominio%03d.bench\r\n' "$i" $((i % domains))
done > "$work/lista.csv"

# scenario NET DELAY: DNS on 127.88.NET.1, domain k's exchanger on 127.88.NET.(k+10).
scenario() {
  local net=$1 delay=$2 k
  echo "dns 127.88.$net.1"
  for ((k = 0; k < domains; k++)); do
    printf '[domain dominio%03d.bench]\nmx 10 127.88.%d.%d\n' "$k" "$net" $((k + 10))
  done
  for ((k = 0; k < domains; k++)); do
    printf '[server 127.88.%d.%d]\nname mx%03d.bench\n' "$net" $((k + 10)) "$k"
    if [ "$delay" -gt 0 ]; then printf 'delay %d\n' "$delay"; fi
  done
}

# settings FOLDER DNS RESPONSE_MS
settings() {
  mkdir -p "$1"
  cp data/Lang_Eng.dat "$1/"
  printf '%s\r\n' \
    "General_DNS_Mode = 1" "General_SMTP_Mode = 1" "General_DNS1 = $2" "General_DNS2 = " \
    "General_HELO = bench.orvalis.test" "General_MAIL_FROM = verifica@bench.orvalis.test" \
    "Performance_Mode = 1" "Performance_Response_Time = $3" "Performance_Final_TimeOut = 5" \
    "Performance_Max_Email = 100000" "Performance_Refresh_Email = 10" "Performance_Verify_Type = 0" \
    "MailingList_Create = 0" "MailingList_Delete_Ivalid_Addresses = 0" \
    "MailingList_Delete_Uncertan_Addresses = 0" "MailingList_Delete_Mode = 0" \
    "MailingList_Delete_Only_Field_Mode = 2" "MailingList_Overwrite_Mode = 0" "Language = 1" \
    "Log_Update_Mode = 0" "Log_Max_File_Size = 1000000" > "$1/GlobalSetting.dat"
}

# run NAME NET DELAY RESPONSE_MS
run() {
  local name=$1 net=$2 delay=$3 response=$4 dir="$work/$1"
  mkdir -p "$dir"
  scenario "$net" "$delay" > "$dir/rete.scn"
  settings "$dir/programma" "127.88.$net.1" "$response"
  rm -f "$dir/mailsim.pid"
  "$sim" --scenario "$dir/rete.scn" --log "$dir/mailsim.log" --ready-file "$dir/mailsim.pid" >/dev/null &
  sim_pid=$!
  for _ in $(seq 200); do [ -f "$dir/mailsim.pid" ] && break; sleep 0.05; done
  [ -f "$dir/mailsim.pid" ] || { echo "mailsim did not start for $name" >&2; exit 1; }

  local start end status=0
  start=$(date +%s.%N)
  ORVALIS_INTERNET=1 ORVALIS_ROOT="$dir/radice" /usr/bin/time -f '%U %S %M' -o "$dir/time.txt" \
    "$cli" verify --settings "$dir/programma/GlobalSetting.dat" "$work/lista.csv" \
    > "$dir/risultati.tsv" 2> "$dir/stderr.txt" || status=$?
  end=$(date +%s.%N)
  kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; sim_pid=

  local user sys rss
  read -r user sys rss < <(tail -1 "$dir/time.txt")
  local outcomes
  outcomes=$(awk -F'\t' '{ n[$3]++ } END { for (k in n) printf "%s:%d ", k, n[k] }' "$dir/risultati.tsv")
  local connects
  connects=$(grep -c ' (connect) ' "$dir/mailsim.log" || true)
  awk -v name="$name" -v n="$addresses" -v s="$start" -v e="$end" -v u="$user" -v y="$sys" -v m="$rss" \
      -v st="$status" -v o="$outcomes" -v c="$connects" 'BEGIN {
    w = e - s
    printf "%-8s %6d addresses  %8.2f s  %8.1f addr/s  CPU %.3f s per 1000 (user %.2f + sys %.2f)  max RSS %.1f MiB  exit %d\n",
      name, n, w, n / w, (u + y) * 1000 / n, u, y, m / 1024, st
    printf "         outcomes (code:rows) %s  SMTP connections %d\n", o, c
  }'
}

echo "orvalis-cli verify, $addresses addresses over $domains domains (files in $work)"
[ -n "${ONLY_SLOW:-}" ] || run instant 200 0 1000
[ -n "${ONLY_INSTANT:-}" ] || run slow50 201 50 "${SLOW_RESPONSE_MS:-10}"
