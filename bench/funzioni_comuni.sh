# shellcheck shell=bash
# Shared by the benchmark scripts that run orvalis-cli against mailsim (sourced, not run).
#
# The caller sets `build` (the build folder) and `work` (a temporary folder of its own) and calls
# Prepara_Banco first: it checks the tools, and installs the trap that stops whatever the
# script started (mailsim, orvalis-cli, node) and removes the temporary folder, also on Ctrl-C.

cli=
sim=
sim_pid=
figli=()           # other processes started in the background, stopped on exit
corrente=          # the command Esegui waits for
conserva_lavoro=0  # 1: keep the temporary folder for a look afterwards

Errore() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

# /usr/bin/time -v gives the peak memory; Debian has it in the package "time".
Richiedi_Time() {
  [ -x /usr/bin/time ] && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "/usr/bin/time is missing: installing the Debian package 'time' with apt-get" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q time >&2 || true
  fi
  [ -x /usr/bin/time ] || Errore "/usr/bin/time is missing: install the package 'time' (apt-get install time)"
}

Prepara_Banco() {
  : "${build:?}"
  cli="$build/bin/orvalis-cli"
  sim="$build/tools/mailsim/mailsim"
  [ -x "$cli" ] || Errore "missing $cli: build orvalis-cli first (cmake --build $build)"
  [ -x "$sim" ] || Errore "missing $sim: build mailsim first (cmake --build $build)"
  # mailsim serves DNS on port 53 and SMTP on port 25, and the program talks to port 25 only.
  [ "$(id -u)" = 0 ] || Errore "needs root: mailsim binds ports 53 and 25 of 127.x addresses"
  Richiedi_Time
  trap Pulisci_Banco EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

Ferma_Processo() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill -0 "$pid" 2>/dev/null || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Discendenti PID: every process below PID, the deepest first.
Discendenti() {
  local c
  # shellcheck disable=SC2013 # the file holds pids separated by blanks, not lines
  for c in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    Discendenti "$c"
    echo "$c"
  done
}

# Ferma_Albero PID: stops PID and everything below it. /usr/bin/time passes no signal on to the
# program it measures, so the program is stopped first.
Ferma_Albero() {
  local p
  for p in $(Discendenti "$1") "$1"; do Ferma_Processo "$p"; done
}

# Esegui COMMAND...: runs COMMAND and waits for it. It runs in the background so that the wait can
# be interrupted: a program that handles Ctrl-C itself (orvalis-cli suspends its run) would
# otherwise let the script carry on with the next run.
Esegui() {
  "$@" &
  corrente=$!
  local stato=0
  wait "$corrente" || stato=$?
  corrente=
  return "$stato"
}

Pulisci_Banco() {
  local p
  for p in "$corrente" "${figli[@]}"; do [ -z "$p" ] || Ferma_Albero "$p"; done
  Ferma_Mailsim
  if [ -n "${work:-}" ] && [ -d "$work" ]; then
    if [ "$conserva_lavoro" = 1 ]; then
      echo "files kept in $work" >&2
    else
      rm -rf "$work"
    fi
  fi
}

# Avvia_Mailsim SCENARIO LOG: starts mailsim and waits until every socket is bound. Its descriptor
# limit is raised first, since a large scenario binds one listening socket per server and silent
# servers keep their connections.
Avvia_Mailsim() {
  local scenario=$1 log=$2 pronto
  pronto="$(dirname "$log")/mailsim.pid"
  rm -f "$pronto"
  (
    ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
    exec "$sim" --scenario "$scenario" --log "$log" --ready-file "$pronto" >/dev/null
  ) &
  sim_pid=$!
  for _ in $(seq 400); do
    [ -s "$pronto" ] && return 0
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.05
  done
  Errore "mailsim did not start with $scenario (see $log)"
}

Ferma_Mailsim() {
  Ferma_Processo "$sim_pid"
  sim_pid=
}

# Scrivi_Impostazioni FOLDER DNS RESPONSE_MS FINAL_TIMEOUT_MIN MAX_EMAIL: a settings folder of its
# own for one run (English texts, explicit performance values, the activity log on with the size
# limit the main window sets).
Scrivi_Impostazioni() {
  mkdir -p "$1"
  cp data/Lang_Eng.dat "$1/"
  printf '%s\r\n' \
    "General_DNS_Mode = 1" "General_SMTP_Mode = 1" "General_DNS1 = $2" "General_DNS2 = " \
    "General_HELO = bench.orvalis.test" "General_MAIL_FROM = verifica@bench.orvalis.test" \
    "Performance_Mode = 1" "Performance_Response_Time = $3" "Performance_Final_TimeOut = $4" \
    "Performance_Max_Email = $5" "Performance_Refresh_Email = 10" "Performance_Verify_Type = 0" \
    "MailingList_Create = 0" "MailingList_Delete_Ivalid_Addresses = 0" \
    "MailingList_Delete_Uncertan_Addresses = 0" "MailingList_Delete_Mode = 0" \
    "MailingList_Delete_Only_Field_Mode = 2" "MailingList_Overwrite_Mode = 0" "Language = 1" \
    "Log_Update_Mode = 0" "Log_Max_File_Size = 1000000" > "$1/GlobalSetting.dat"
}

# Figlio_Di PID: the pid of PID's first child (the program /usr/bin/time runs), empty while none.
Figlio_Di() {
  local c
  c=$(cat "/proc/$1/task/$1/children" 2>/dev/null || true)
  echo "${c%% *}"
}

# Descrittori PID: how many descriptors PID holds now (0 once it is gone).
Descrittori() {
  local n
  n=$(find "/proc/$1/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l) || n=0
  echo "$n"
}

# Cpu_Tick PID: user + system CPU of PID so far, in clock ticks. The command name in field 2 may
# hold blanks, so the fields are counted from after its closing parenthesis.
Cpu_Tick() {
  local s
  s=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
  s=${s##*) }
  awk '{ print $12 + $13 }' <<< "$s"
}

# Aiuto: the script's opening comment, as its --help.
Aiuto() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
}
