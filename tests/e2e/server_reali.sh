#!/usr/bin/env bash
# Starts dnsmasq and Postfix from the configuration the end-to-end test wrote into DIR, prints
# "PRONTO" once both listen, then stops both when its standard input closes (the test is over, or
# died) or after LIMITE seconds, whichever comes first.
#
# Usage: server_reali.sh DIR [LIMITE]
#   DIR/dnsmasq.conf  dnsmasq's whole configuration; it runs as a daemon with pid-file DIR/dnsmasq.pid
#   DIR/postfix/      Postfix's main.cf and master.cf; queue_directory is DIR/coda, maillog_file
#                     DIR/maillog
#
# The test runs this script as the first process of a PID namespace of its own, so however the
# script ends, the kernel ends every server process with it.
set -u
export PATH=/usr/sbin:/sbin:/usr/bin:/bin
dir=$1
limite=${2:-120}

for programma in dnsmasq postfix; do
  if ! command -v "$programma" >/dev/null; then
    echo "MANCANTE: $programma is not installed (Debian packages dnsmasq-base and postfix; see scripts/deps)"
    exit 2
  fi
done
if ! id postfix >/dev/null 2>&1; then
  echo "MANCANTE: the postfix user does not exist (install the Debian package postfix)"
  exit 2
fi

ferma() {
  if [ -f "$dir/coda/pid/master.pid" ]; then
    postfix -c "$dir/postfix" stop >/dev/null 2>&1
  fi
  if [ -f "$dir/dnsmasq.pid" ]; then
    kill "$(cat "$dir/dnsmasq.pid")" 2>/dev/null
  fi
}
trap 'ferma; exit 0' TERM INT HUP

# dnsmasq binds its socket before it detaches, so once this returns it answers.
if ! dnsmasq --conf-file="$dir/dnsmasq.conf" 2>&1; then
  echo "ERRORE: dnsmasq did not start"
  exit 3
fi

# Postfix's queue folder must exist and belong to root; postfix start makes what lies below it
# and its data folder, owned by its own user.
mkdir -p "$dir/coda"
chmod 755 "$dir"
# "start" waits until the master has opened every listener.
if ! postfix -c "$dir/postfix" start >/dev/null 2>&1; then
  echo "ERRORE: postfix did not start; its log:"
  tail -n 20 "$dir/maillog" 2>/dev/null
  ferma
  exit 3
fi

echo PRONTO
read -r -t "$limite" _
ferma
exit 0
