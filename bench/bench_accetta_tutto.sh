#!/usr/bin/env bash
# What the accept-all check costs a whole run: orvalis-cli verify over 10 000 addresses on 100
# domains against mailsim, with Performance_AcceptAll_Check on and off in alternating runs (on, off,
# on, off...), on servers that answer at once and on servers that answer every command after 50 ms.
# Half the domains accept any mailbox, the other half only the list's (so every domain is probed
# once, and half of them are marked). Prints each run, then the median wall time and CPU time
# (user + sys) of each side and their ratios on / off (goal: at most 1.05). Needs root (ports 53
# and 25 of 127.89.8.x / 127.89.9.x) and /usr/bin/time (package time).
#
#   bash bench/bench_accetta_tutto.sh [--build DIR] [--rounds N] [--addresses N]
#                                     [--networks "instant slow50"] [--keep]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build rounds=5 addresses=10000 keep= networks="instant slow50"
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --addresses) addresses=$2; shift 2 ;;
    --networks) networks=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
domains=100
cli="$build/bin/orvalis-cli"
sim="$build/tools/mailsim/mailsim"
for f in "$cli" "$sim" /usr/bin/time; do
  [ -x "$f" ] || { echo "missing $f (build orvalis-cli and mailsim first)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/orvalis-bench-accetta.XXXXXX)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  [ -n "$keep" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

for ((i = 0; i < addresses; i++)); do
  printf 'utente%d@dominio%03d.bench\r\n' "$i" $((i % domains))
done > "$work/lista.csv"

# scenario NET DELAY: DNS on 127.89.NET.1, domain k's exchanger on 127.89.NET.(k+10); the odd
# domains accept only the list's mailboxes.
scenario() {
  local net=$1 delay=$2 k i
  echo "dns 127.89.$net.1"
  for ((k = 0; k < domains; k++)); do
    printf '[domain dominio%03d.bench]\nmx 10 127.89.%d.%d\n' "$k" "$net" $((k + 10))
  done
  for ((k = 0; k < domains; k++)); do
    printf '[server 127.89.%d.%d]\nname mx%03d.bench\n' "$net" $((k + 10)) "$k"
    if [ "$delay" -gt 0 ]; then printf 'delay %d\n' "$delay"; fi
    if ((k % 2)); then
      printf 'accept'
      for ((i = k; i < addresses; i += domains)); do printf ' utente%d@dominio%03d.bench' "$i" "$k"; done
      printf '\nunknown 550 5.1.1 <%%m>: no such user here\n'
    fi
  done
}

# settings FOLDER DNS RESPONSE_MS CHECK
settings() {
  mkdir -p "$1"
  cp data/Lang_Eng.dat "$1/"
  printf '%s\r\n' \
    "General_DNS_Mode = 1" "General_SMTP_Mode = 1" "General_DNS1 = $2" "General_DNS2 = " \
    "General_HELO = bench.orvalis.test" "General_MAIL_FROM = verifica@bench.orvalis.test" \
    "Performance_Mode = 1" "Performance_Response_Time = $3" "Performance_Final_TimeOut = 5" \
    "Performance_Max_Email = 200" "Performance_Refresh_Email = 10" "Performance_Verify_Type = 0" \
    "Performance_AcceptAll_Check = $4" \
    "MailingList_Create = 0" "MailingList_Delete_Ivalid_Addresses = 0" \
    "MailingList_Delete_Uncertan_Addresses = 0" "MailingList_Delete_Mode = 0" \
    "MailingList_Delete_Only_Field_Mode = 2" "MailingList_Overwrite_Mode = 0" "Language = 1" \
    "Log_Update_Mode = 0" "Log_Max_File_Size = 1000000" > "$1/GlobalSetting.dat"
}

# run NETNAME NET DELAY RESPONSE_MS CHECK ROUND: prints "NETNAME CHECK SECONDS CPU_SECONDS".
run() {
  local name=$1 net=$2 delay=$3 response=$4 check=$5 round=$6 dir="$work/$1-$5-$6"
  mkdir -p "$dir"
  scenario "$net" "$delay" > "$dir/rete.scn"
  settings "$dir/programma" "127.89.$net.1" "$response" "$check"
  "$sim" --scenario "$dir/rete.scn" --log "$dir/mailsim.log" --ready-file "$dir/mailsim.pid" >/dev/null &
  sim_pid=$!
  for _ in $(seq 200); do [ -f "$dir/mailsim.pid" ] && break; sleep 0.05; done
  [ -f "$dir/mailsim.pid" ] || { echo "mailsim did not start for $name" >&2; exit 1; }
  local start end status=0
  start=$(date +%s.%N)
  ORVALIS_INTERNET=1 ORVALIS_ROOT="$dir/radice" /usr/bin/time -f '%U %S' -o "$dir/time.txt" \
    "$cli" verify --format json \
    --settings "$dir/programma/GlobalSetting.dat" "$work/lista.csv" > "$dir/risultati.json" \
    2> "$dir/stderr.txt" || status=$?
  end=$(date +%s.%N)
  kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; sim_pid=
  local rcpt marked valid user sys
  read -r user sys < <(tail -1 "$dir/time.txt")
  rcpt=$(grep -c ' RCPT TO' "$dir/mailsim.log" || true)
  marked=$(grep -c '"accept_all":true' "$dir/risultati.json" || true)
  valid=$(grep -c '"outcome":0,' "$dir/risultati.json" || true)
  awk -v n="$name" -v c="$check" -v s="$start" -v e="$end" -v r="$rcpt" -v m="$marked" -v v="$valid" \
      -v st="$status" -v a="$addresses" -v u="$user" -v y="$sys" 'BEGIN {
    printf "%-8s check %d  %7.2f s  %7.0f addr/s  CPU %.2f s  valid %d  accept-all %d  RCPT %d  exit %d\n",
      n, c, e - s, a / (e - s), u + y, v, m, r, st > "/dev/stderr"
    printf "%s %d %.3f %.3f\n", n, c, e - s, u + y
  }'
}

echo "orvalis-cli verify, $addresses addresses over $domains domains, $rounds rounds (files in $work)" >&2
: > "$work/tempi.txt"
for ((round = 1; round <= rounds; round++)); do
  for net in $networks; do
    for check in 1 0; do
      if [ "$net" = instant ]; then
        run instant 8 0 1000 "$check" "$round" >> "$work/tempi.txt"
      else
        run slow50 9 50 1000 "$check" "$round" >> "$work/tempi.txt"
      fi
    done
  done
done

echo
awk 'function mediana(lista,   v, n, i, j, x) {
    n = split(lista, v, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { x = v[i]; v[i] = v[j]; v[j] = x }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  { t[$1 " " $2] = t[$1 " " $2] " " $3; cpu[$1 " " $2] = cpu[$1 " " $2] " " $4; if (!($1 in visto)) { visto[$1]; reti[++k] = $1 } }
  END {
    for (r = 1; r <= k; r++) {
      net = reti[r]
      printf "%-8s wall: on %.2f s  off %.2f s  on/off %.3f    CPU: on %.2f s  off %.2f s  on/off %.3f   (goal <= 1.05)\n",
        net, mediana(t[net " 1"]), mediana(t[net " 0"]), mediana(t[net " 1"]) / mediana(t[net " 0"]),
        mediana(cpu[net " 1"]), mediana(cpu[net " 0"]), mediana(cpu[net " 1"]) / mediana(cpu[net " 0"])
    }
  }' "$work/tempi.txt"
