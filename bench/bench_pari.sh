#!/usr/bin/env bash
# Side by side on the same list and the same simulated network: orvalis-cli verify against the npm
# verifiers deep-email-validator and email-deep-validator, each at 10, 50 and 200 checks in flight.
# Two networks: servers that answer at once, and servers that answer every reply (the greeting
# included) after 50 ms. Runs alternate (orvalis, peer, peer, ..., then again) and every run's
# results are checked, so a fast wrong run does not count. Needs root (ports 53 and 25), node >= 20
# and npm; the npm packages are installed into a cache folder outside the repository.
#
#   bash bench/bench_pari.sh [--build DIR] [--addresses N] [--domains N] [--rounds N]
#                            [--concurrency "10 50 200"] [--networks "instant slow50"]
#                            [--response-ms MS] [--max-email N] [--run-limit S] [--keep]
#
# The list: N addresses (10 000) spread evenly over the domains (100); every tenth one is a mailbox
# its server refuses with 550 "User unknown", the others exist. Each domain has one MX record that
# names its exchanger as a dotted 127.x address, so nobody needs a further lookup.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/funzioni_comuni.sh

build=build
indirizzi=10000
domini=100
giri=3
concorrenze="10 50 200"
reti="instant slow50"
risposta_ms=1000
max_email=200
limite_corsa=1800
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --addresses) indirizzi=$2; shift 2 ;;
    --domains) domini=$2; shift 2 ;;
    --rounds) giri=$2; shift 2 ;;
    --concurrency) concorrenze=$2; shift 2 ;;
    --networks) reti=$2; shift 2 ;;
    --response-ms) risposta_ms=$2; shift 2 ;;
    --max-email) max_email=$2; shift 2 ;;
    --run-limit) limite_corsa=$2; shift 2 ;;
    --keep) conserva_lavoro=1; shift ;;
    -h|--help) Aiuto; exit 0 ;;
    *) Errore "unknown option $1 (see --help)" ;;
  esac
done
for v in indirizzi domini giri risposta_ms max_email limite_corsa; do
  [[ ${!v} =~ ^[1-9][0-9]*$ ]] || Errore "--${v} must be a positive whole number"
done
for r in $reti; do [[ $r == instant || $r == slow50 ]] || Errore "unknown network $r (instant, slow50)"; done

Prepara_Banco
command -v node >/dev/null || Errore "node is missing (node 20 or later: apt-get install nodejs)"
command -v npm >/dev/null || Errore "npm is missing (apt-get install npm)"
node_maggiore=$(node -p 'process.versions.node.split(".")[0]')
[ "$node_maggiore" -ge 20 ] || Errore "node $(node --version) is too old: deep-email-validator needs node 20 or later"

# The peers, installed once into a cache folder outside the repository.
cache_npm="${XDG_CACHE_HOME:-$HOME/.cache}/orvalis-bench/npm"
moduli="$cache_npm/node_modules"
if [ ! -f "$moduli/deep-email-validator/package.json" ] || [ ! -f "$moduli/email-deep-validator/package.json" ]; then
  echo "installing deep-email-validator and email-deep-validator into $cache_npm" >&2
  mkdir -p "$cache_npm"
  npm install --prefix "$cache_npm" --no-audit --no-fund --loglevel=error \
    deep-email-validator email-deep-validator >&2 || Errore "npm install failed"
fi
versione() { node -p "require('$moduli/$1/package.json').version"; }

work=$(mktemp -d /tmp/orvalis-bench-pari.XXXXXX)

# The list (CR LF lines, as a CSV from a spreadsheet would have) and each address's expected verdict.
awk -v n="$indirizzi" -v d="$domini" 'BEGIN {
  for (i = 0; i < n; i++) {
    dom = sprintf("dominio%03d.bench", i % d)
    if (i % 10 == 9) printf "assente%d@%s\r\n", i, dom; else printf "utente%d@%s\r\n", i, dom
  }
}' > "$work/lista.csv"
attesi_invalidi=$(grep -c '^assente' "$work/lista.csv" || true)
attesi_validi=$((indirizzi - attesi_invalidi))

# Scenario NET DELAY: DNS on 127.88.NET.1, domain k's exchanger on 127.88.NET.(10 + k % 240).
Scenario() {
  local net=$1 ritardo=$2
  awk -v net="$net" -v rit="$ritardo" -v d="$domini" 'BEGIN {
    printf "dns 127.88.%d.1\n", net
    for (k = 0; k < d; k++)
      printf "[domain dominio%03d.bench]\nmx 10 127.88.%d.%d\n", k, net, 10 + k % 240
  }' 
  # One server section per exchanger address, listing the refused mailboxes of every domain it serves.
  awk -F'[@\r]' -v net="$net" -v rit="$ritardo" -v d="$domini" '
    { sub(/^dominio/, "", $2); k = $2 + 0; if ($1 ~ /^assente/) rif[10 + k % 240] = rif[10 + k % 240] sprintf("mailbox %s@dominio%03d.bench 550 5.1.1 <%%m>: Recipient address rejected: User unknown in local recipient table\n", $1, k) }
    END {
      for (s = 10; s < 10 + (d < 240 ? d : 240); s++) {
        printf "[server 127.88.%d.%d]\nname mx%03d.bench\naccept all\n", net, s, s - 10
        if (rit > 0) printf "delay %d\n", rit
        printf "%s", rif[s]
      }
    }' "$work/lista.csv"
}
[ "$domini" -le 240 ] || echo "note: more than 240 domains share 240 exchanger addresses" >&2

declare -A rete_net=([instant]=200 [slow50]=201) rete_ritardo=([instant]=0 [slow50]=50)
for r in $reti; do Scenario "${rete_net[$r]}" "${rete_ritardo[$r]}" > "$work/$r.scn"; done

tempi="$work/tempi.tsv" # network program concurrency round seconds right valid invalid unknown connections quit
: > "$tempi"

# Conta_Mailsim LOG: "connections QUIT" the simulated servers saw in one run.
Conta_Mailsim() {
  local c q
  c=$(grep -c ' (connect) ' "$1" || true)
  q=$(grep -ci ' QUIT -> ' "$1" || true)
  echo "$c $q"
}

# Corsa_Orvalis NETWORK ROUND
Corsa_Orvalis() {
  local rete=$1 giro=$2 dir="$work/$1-orvalis-$2" net=${rete_net[$1]}
  mkdir -p "$dir"
  Scrivi_Impostazioni "$dir/programma" "127.88.$net.1" "$risposta_ms" 5 "$max_email"
  Avvia_Mailsim "$work/$rete.scn" "$dir/mailsim.log"
  local inizio fine stato=0
  inizio=$(date +%s.%N)
  Esegui env ORVALIS_INTERNET=1 ORVALIS_ROOT="$dir/radice" /usr/bin/time -f '%U %S %M' -o "$dir/time.txt" \
    timeout --foreground -k 30 "$limite_corsa" "$cli" verify --settings "$dir/programma/GlobalSetting.dat" "$work/lista.csv" \
    > "$dir/risultati.tsv" 2> "$dir/stderr.txt" || stato=$?
  fine=$(date +%s.%N)
  Ferma_Mailsim
  # Right: every row once, the refused mailboxes outcome 2 (category 2), the others outcome 0.
  local conti
  conti=$(awk -F'\t' -v n="$indirizzi" '
    { visti[$1]++; if ($1 >= 1 && $1 <= n) righe++
      atteso = ($2 ~ /^assente/) ? "2\t2" : "0\t0"
      if ($3 "\t" $4 != atteso) sbagliati++
      if ($4 == "0") v++; else if ($4 == "2") i++; else u++ }
    END { for (r in visti) if (visti[r] != 1) doppi++
          ok = (righe == n && !doppi && !sbagliati)
          printf "%d %d %d %d", ok, v, i, u }' "$dir/risultati.tsv")
  [ "$stato" = 0 ] || conti="0 ${conti#* }"
  printf '%s\torvalis\t%s\t%d\t%.3f\t%s\t%s\n' "$rete" "$max_email" "$giro" \
    "$(awk -v s="$inizio" -v e="$fine" 'BEGIN { print e - s }')" "$(tr ' ' '\t' <<< "$conti")" \
    "$(Conta_Mailsim "$dir/mailsim.log" | tr ' ' '\t')" >> "$tempi"
  Riga_Corsa "$(tail -1 "$tempi")" "$(tail -1 "$dir/time.txt" 2>/dev/null)" "$stato"
  [ "$conserva_lavoro" = 1 ] || rm -f "$dir/mailsim.log"
}

# Corsa_Pari NETWORK PACKAGE CONCURRENCY ROUND
Corsa_Pari() {
  local rete=$1 pacchetto=$2 conc=$3 giro=$4 dir="$work/$1-$2-$3-$4" net=${rete_net[$1]}
  mkdir -p "$dir"
  Avvia_Mailsim "$work/$rete.scn" "$dir/mailsim.log"
  local uscita stato=0
  Esegui /usr/bin/time -f '%U %S %M' -o "$dir/time.txt" timeout --foreground -k 30 "$limite_corsa" \
    node bench/verifica_pari.cjs "$moduli" "$pacchetto" "127.88.$net.1" "$conc" \
    "$work/lista.csv" "$dir/risultati.tsv" > "$dir/uscita.txt" 2> "$dir/stderr.txt" || stato=$?
  Ferma_Mailsim
  uscita=$(cat "$dir/uscita.txt")
  local secondi conti
  secondi=$(awk '{ print $2 }' <<< "$uscita")
  conti=$(awk -F'\t' -v n="$indirizzi" '
    { righe++; atteso = ($1 ~ /^assente/) ? "invalid" : "valid"; if ($2 != atteso) sbagliati++
      if ($2 == "valid") v++; else if ($2 == "invalid") i++; else u++ }
    END { printf "%d %d %d %d", (righe == n && !sbagliati), v, i, u }' "$dir/risultati.tsv" 2>/dev/null || echo "0 0 0 0")
  if [ "$stato" != 0 ] || [ -z "$secondi" ]; then
    conti="0 ${conti#* }"
    secondi=${secondi:-$limite_corsa}
  fi
  printf '%s\t%s\t%s\t%d\t%s\t%s\t%s\n' "$rete" "$pacchetto" "$conc" "$giro" "$secondi" \
    "$(tr ' ' '\t' <<< "$conti")" "$(Conta_Mailsim "$dir/mailsim.log" | tr ' ' '\t')" >> "$tempi"
  Riga_Corsa "$(tail -1 "$tempi")" "$(tail -1 "$dir/time.txt" 2>/dev/null)" "$stato"
  [ "$conserva_lavoro" = 1 ] || rm -f "$dir/mailsim.log"
}

# Riga_Corsa TIMES_LINE "USER SYS RSS_KB" EXIT: one line of progress per run.
Riga_Corsa() {
  awk -F'\t' -v t="$2" -v st="$3" '{
    split(t, x, " ")
    printf "  %-7s %-21s c=%-6s round %d  %8.2f s  valid %d invalid %d unknown %d  %s  CPU %.2f s  RSS %.0f MiB  conn %d QUIT %d%s\n",
      $1, $2, $3, $4, $5, $7, $8, $9, ($6 ? "right" : "WRONG"), x[1] + x[2], x[3] / 1024, $10, $11,
      (st != 0 ? "  exit " st : "")
  }' <<< "$1"
}

echo "orvalis-cli verify vs npm peers: $indirizzi addresses over $domini domains" \
  "($attesi_validi existing mailboxes, $attesi_invalidi refused), $giri rounds"
echo "orvalis: Performance_Max_Email $max_email, Performance_Response_Time $risposta_ms ms;" \
  "peers: deep-email-validator $(versione deep-email-validator), email-deep-validator $(versione email-deep-validator), node $(node --version)"
echo "files in $work"
for rete in $reti; do
  echo "network $rete (every reply after ${rete_ritardo[$rete]} ms):"
  for ((g = 1; g <= giri; g++)); do
    Corsa_Orvalis "$rete" "$g"
    for c in $concorrenze; do
      Corsa_Pari "$rete" deep-email-validator "$c" "$g"
      Corsa_Pari "$rete" email-deep-validator "$c" "$g"
    done
  done
done

# The table: the median of the right runs of each program and concurrency, then the ratios. The
# peers' time counts their pool only (node's start and the package's loading left out); orvalis's
# is the whole process, start and list loading included.
echo
awk -F'\t' -v n="$indirizzi" -v rit_slow=50 -v inflight="$max_email" '
  function mediana(k,   m, i, j, t, a) {
    m = cnt[k]; for (i = 1; i <= m; i++) a[i] = val[k, i]
    for (i = 2; i <= m; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    return (m % 2) ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
  }
  {
    k = $1 SUBSEP $2 SUBSEP $3
    visto_rete[$1] = 1
    if (!(k in tutte)) { ordine[++nk] = k; tutte[k] = 0 }
    tutte[k]++
    if ($6) { val[k, ++cnt[k]] = $5 } else sbagliate[k]++
  }
  END {
    printf "%-8s %-22s %6s %6s %10s %10s %6s\n", "network", "program", "conc", "runs", "median s", "addr/s", "wrong"
    for (i = 1; i <= nk; i++) {
      k = ordine[i]; split(k, p, SUBSEP)
      if (cnt[k]) { med[k] = mediana(k); printf "%-8s %-22s %6s %6d %10.2f %10.0f %6d\n", p[1], p[2], p[3], tutte[k], med[k], n / med[k], sbagliate[k] }
      else printf "%-8s %-22s %6s %6d %10s %10s %6d\n", p[1], p[2], p[3], tutte[k], "-", "-", sbagliate[k]
    }
    print ""
    for (i = 1; i <= nk; i++) {
      k = ordine[i]; split(k, p, SUBSEP)
      if (!(k in med)) continue
      if (p[2] == "orvalis") orv[p[1]] = med[k]
      else {
        if (!(p[1] in pari) || med[k] < pari[p[1]]) { pari[p[1]] = med[k]; chi[p[1]] = p[2] " c=" p[3] }
        if (p[3] == 200 && (!(p[1] in pari200) || med[k] < pari200[p[1]])) { pari200[p[1]] = med[k]; chi200[p[1]] = p[2] }
      }
    }
    for (r in visto_rete) if (!(r in orv)) printf "%s: no right orvalis run, no ratio\n", r
    if (("instant" in orv) && ("instant" in pari))
      printf "instant: orvalis %.2f s, fastest peer %s %.2f s: orvalis is %.2fx the fastest peer (goal >= 1.5x)\n",
        orv["instant"], chi["instant"], pari["instant"], pari["instant"] / orv["instant"]
    if ("slow50" in orv) {
      if ("slow50" in pari200)
        printf "50 ms:   orvalis (Max_Email %d) %.2f s, fastest peer at c=200 %s %.2f s: orvalis is %.2fx (goal >= 1.0x)\n",
          inflight, orv["slow50"], chi200["slow50"], pari200["slow50"], pari200["slow50"] / orv["slow50"]
      # Each address waits for four delayed replies before its verdict is known: the greeting and
      # the replies to HELO, MAIL FROM and RCPT TO (the reply to QUIT comes after the verdict).
      lim = inflight / (4 * rit_slow / 1000)
      printf "50 ms:   limit %d in flight / (4 replies x %d ms) = %.0f addresses/s, %.2f s for %d; orvalis %.1f/s = %.1f%% of it (goal >= 80%%)\n",
        inflight, rit_slow, lim, n / lim, n, n / orv["slow50"], 100 * (n / orv["slow50"]) / lim
    }
  }' "$tempi"
