#!/usr/bin/env bash
# Phones and desktops find the printer: the printer application on a network of two namespaces
# of this machine alone. The suite's own namespace (the printer's side) is joined by a veth pair
# to a second one (the client's side), addresses from TEST-NET-1; each side has a D-Bus daemon
# and an avahi-daemon of its own (their configuration and runtime folders under the suite's
# directory and a private /run), so that nothing reaches the machine's daemons or its network.
# With `listen-hostname=*` the client's side finds the printer with ippfind, resolves its host
# through its own avahi-daemon and prints a PDF to it (the stream checked with qelprint
# inspect), and may not administer it; the machine's own administrator keeps local
# administration with `*` and with a single address (over that address as well), while another
# local account is refused; a loopback-only server is not announced. Cleans up after itself
# (QEL_PRINTER_APP_KEEP=1 keeps the directory).
# needs: root
# sanitizers: also
#
#   scripts/test.d/printer-app-discovery.sh [BUILD_DIR]     (default build/default)
set -euo pipefail

# On the sanitizer build qelprinter runs without its leak check at exit, as printer-app.sh says
# why (PAPPL's main loop never frees its option lists).
if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"; fi

# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"
# shellcheck source=lib/qelprinter.sh
source "$(dirname "$0")/lib/qelprinter.sh"
suite_packages=printer-app
suite_start printer-app-discovery QEL_PRINTER_APP_KEEP "${1:-}" ipptool ippfind avahi-daemon \
  avahi-resolve dbus-daemon nsenter python3 curl runuser
ipp=$root/scripts/test.d/printer-app/ipp
on_failure() {
  local side
  for side in printer client; do
    if [ -f "$work/$side/avahi.log" ]; then
      echo "--- avahi-daemon of the $side's side" >&2
      tail -n 15 "$work/$side/avahi.log" >&2
    fi
  done
  qelprinter_log_tail
}

start=$(date +%s)
qelprinter_setup
# A server beyond loopback speaks TLS with a certificate of its own making, which libcups keeps
# for root in /etc/cups/ssl, as do its clients what they trust: a folder of the suite's own there,
# in the suite's mounts (and so the client's side's, made from them below).
[ -d /etc/cups/ssl ] || fail "no /etc/cups/ssl (scripts/packages/printer-app.txt: cups-daemon)"
mkdir -m 0700 "$work/cups-ssl"
mount --bind "$work/cups-ssl" /etc/cups/ssl || fail "cannot mount a private /etc/cups/ssl"
suite_mounts+=(/etc/cups/ssl)
cp "$build/tools/qelprint/sample.pdf" "$work/docs/sample.pdf"
chmod -R a+rX "$work/docs"

# The client's side: a namespace of its own (network and mounts), held by a process of the
# suite's; `client CMD...` runs a command there.
unshare -n -m --propagation private sleep infinity &
client_holder=$!
suite_pids+=("$client_holder")
client() { nsenter -t "$client_holder" -n -m -- "$@"; }
for _ in $(seq 100); do
  [ "$(readlink "/proc/$client_holder/ns/net")" != "$(readlink /proc/self/ns/net)" ] && break
  sleep 0.05
done
client ip link set lo up || fail "the client's namespace did not come up"
if ! veth_error=$(ip link add qelprinter0 type veth peer name qelclient0 netns "$client_holder" 2>&1); then
  # A kernel built without veth cannot join two namespaces at all: the suite says so and is
  # counted as skipped (exit 77), any other refusal is a failure.
  if [[ $veth_error == *'Unknown device type'* ]]; then
    echo "printer-app-discovery.sh: skipped, this kernel makes no veth pair ($veth_error)"
    exit 77
  fi
  fail "cannot make a veth pair: $veth_error"
fi
ip addr add 192.0.2.1/24 dev qelprinter0
ip link set qelprinter0 up
client ip addr add 192.0.2.2/24 dev qelclient0
client ip link set qelclient0 up
printer_address=192.0.2.1

# Starts a D-Bus system bus and an avahi-daemon for one side (RUN runs a command there), named
# NAME on the link LINK; waits until the avahi-daemon has its host name.
start_side() {
  local side=$1 name=$2 link=$3 run=$4 dir=$work/$1
  mkdir -p "$dir"
  cat >"$dir/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
  cat >"$dir/avahi-daemon.conf" <<EOF
[server]
host-name=$name
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=$link
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
EOF
  # avahi-daemon's pid file and socket are in /run/avahi-daemon: a /run of the side's own.
  $run mount -t tmpfs -o mode=0755 qel-run /run || fail "$side: cannot mount a private /run"
  $run mkdir /run/avahi-daemon
  $run dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile >"$dir/bus.log" 2>&1 &
  suite_pids+=($!)
  for _ in $(seq 200); do [ -S "$dir/bus" ] && break; sleep 0.05; done
  [ -S "$dir/bus" ] || fail "$side: the D-Bus daemon did not start: $(tail -n 2 "$dir/bus.log")"
  $run env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/bus" avahi-daemon -f "$dir/avahi-daemon.conf" \
    --no-drop-root --no-chroot --no-rlimits --no-proc-title >"$dir/avahi.log" 2>&1 &
  suite_pids+=($!)
  for _ in $(seq 600); do
    grep -q 'Server startup complete' "$dir/avahi.log" && return 0
    sleep 0.05
  done
  fail "$side: avahi-daemon did not start: $(tail -n 3 "$dir/avahi.log")"
}
# The printer's side is the suite's own namespace, whose mounts are its own already.
start_side printer qelprinter-side qelprinter0 ""
start_side client qelclient-side qelclient0 client
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/printer/bus
client_bus=unix:path=$work/client/bus
echo "ok   two namespaces joined by a veth pair, an avahi-daemon on each side"

# The services named NAME the client's side finds in one browse with ippfind: one line
# "HOST PORT RESOURCE" for each.
browse() {
  client env DBUS_SYSTEM_BUS_ADDRESS="$client_bus" timeout 30 ippfind -T 5 _ipp._tcp \
    --name "^$1\$" --exec echo '{service_hostname}' '{service_port}' '{txt_rp}' \; \
    2>>"$work/ippfind.err" || true
}

# Browses until the printer NAME is found (its line on stdout) or BOUND seconds have passed.
find_printer() {
  local deadline found
  deadline=$(($(date +%s) + $2))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    found=$(browse "$1")
    if [ -n "$found" ]; then
      echo "$found"
      return 0
    fi
  done
  return 1
}

# Browses until a browse no longer finds the printer NAME, within BOUND seconds (a withdrawn
# announcement stays in a cache for a second).
printer_gone() {
  local deadline
  deadline=$(($(date +%s) + $2))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    [ -z "$(browse "$1")" ] && return 0
  done
  return 1
}

# A privileged request (Pause-Printer, then Resume-Printer) to PRINTER_URI as the account
# USER, run by RUN: the status of the Pause-Printer on stdout.
pause_status() {
  local uri=$1 user=$2 run=${3:-}
  {
    for op in Pause-Printer Resume-Printer; do
      printf '{\n NAME "%s"\n OPERATION %s\n GROUP operation-attributes-tag\n' "$op" "$op"
      printf ' ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n'
      printf ' ATTR uri printer-uri $uri\n ATTR name requesting-user-name %s\n}\n' "$user"
    done
  } >"$work/pause-$user.test"
  chmod a+r "$work/pause-$user.test"
  { $run runuser -u "$user" -- ipptool -tv "$uri" "$work/pause-$user.test" 2>&1 || true; } |
    sed -n 's/.*status-code = \([a-z-]*\).*/\1/p' |
    head -n 1
}

# Print-Job of the sample PDF as the user "phone", job name $name.
cat >"$work/print.test" <<'EOF'
{
  NAME "Print-Job from the other machine"
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name phone
  ATTR mimeMediaType document-format application/pdf
  ATTR name job-name $name
  FILE $filename
  STATUS successful-ok
  DISPLAY job-id
}
EOF

# The job's state when it ends, asked at URI.
wait_job() {
  local uri=$1 id=$2 out= state=
  for _ in $(seq 1200); do
    out=$(ipptool -t -d jobid="$id" "$uri" "$ipp/job-state.test" 2>/dev/null || true)
    state=$(sed -n 's/.*job-state (enum) = *\([a-z-]*\).*/\1/p' <<<"$out" | head -n 1)
    case $state in completed|aborted|canceled) echo "$state"; return 0 ;; esac
    sleep 0.1
  done
  fail "job $id did not end (state: ${state:-unknown})"
}

for listen in '*' "$printer_address"; do
  server_host=$printer_address
  start_server "$work/devices" -o listen-hostname="$listen"
  if [ "$listen" = '*' ]; then
    "$qelprinter" add -d qel -m qelrender -v "socket://127.0.0.1:$device_port" ||
      fail "listen-hostname=$listen: qelprinter add failed"
  fi
  # The machine's own administrator administers over loopback (where it is listened on) and
  # over the printer's address; another local account and the client's side do not.
  printer_uri=ipp://$printer_address:$port/ipp/print/qel
  uris=("$printer_uri")
  [ "$listen" = '*' ] && uris+=("ipp://localhost:$port/ipp/print/qel")
  for uri in "${uris[@]}"; do
    status=$(pause_status "$uri" root)
    [ "$status" = successful-ok ] ||
      fail "listen-hostname=$listen: root's Pause-Printer at $uri got ${status:-no answer}"
    status=$(pause_status "$uri" nobody)
    [ "$status" = client-error-forbidden ] ||
      fail "listen-hostname=$listen: nobody's Pause-Printer at $uri got ${status:-no answer}"
  done
  status=$(pause_status "$printer_uri" root client)
  [ "$status" = client-error-forbidden ] ||
    fail "listen-hostname=$listen: the client's side's Pause-Printer got ${status:-no answer}"
  # The same on the web page of the server's settings, over TLS (PAPPL sends a browser of
  # anywhere but loopback there).
  for user in root nobody; do
    code=$(runuser -u "$user" -- curl -sk -o /dev/null -w '%{http_code}' \
      "https://$printer_address:$port/config") || true
    [ "$code" = "$([ "$user" = root ] && echo 200 || echo 403)" ] ||
      fail "listen-hostname=$listen: the settings page for $user at $printer_address: HTTP $code"
  done
  echo "ok   listen-hostname=$listen: root administers, nobody and the other machine do not"

  found=$(find_printer qel 60) ||
    fail "listen-hostname=$listen: ippfind did not find the printer: $(tail -n 3 "$work/ippfind.err")"
  read -r host service_port resource <<<"$found"
  [ "$service_port" = "$port" ] && [ "$resource" = ipp/print/qel ] ||
    fail "listen-hostname=$listen: announced port ${service_port:-none}, resource ${resource:-none}"
  address=$(client env DBUS_SYSTEM_BUS_ADDRESS="$client_bus" timeout 30 avahi-resolve -4 -n "$host" |
    cut -f 2) || true
  [ "$address" = "$printer_address" ] ||
    fail "listen-hostname=$listen: $host resolves to '${address:-nothing}', not $printer_address"
  echo "ok   listen-hostname=$listen: ippfind finds $host:$service_port/$resource"

  # The client's side prints to what it found.
  if [ "$listen" = '*' ]; then name=discovered-any; else name=discovered-one; fi
  id=$(client ipptool -t -d name="$name" -f "$work/docs/sample.pdf" \
    "ipp://$address:$service_port/$resource" "$work/print.test" |
    sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p') || true
  [ -n "$id" ] || fail "listen-hostname=$listen: the client's Print-Job got no job"
  ended=$(wait_job "$printer_uri" "$id")
  [ "$ended" = completed ] || fail "listen-hostname=$listen: the client's job $id ended $ended"
  stream=$(grep -la "^@PJL SET FILENAME=$name"$'\r' "$work"/received/job-*.prn | head -n 1) || true
  [ -n "$stream" ] || fail "listen-hostname=$listen: the printer received no stream of $name"
  "$qelprint" inspect --json "$stream" >"$work/out/$name.json" ||
    fail "listen-hostname=$listen: qelprint inspect refuses the stream of $name"
  python3 - "$work/out/$name.json" <<'EOF' || fail "listen-hostname=$listen: the stream of $name"
import json, sys
report = json.load(open(sys.argv[1]))
pages = [p for j in report["jobs"] for d in j["documents"] for p in d["pages"]]
if len(pages) != 5:
    sys.exit(f"{len(pages)} pages, not the sample's 5")
EOF
  echo "ok   listen-hostname=$listen: the client's side prints to it"
  "$qelprinter" shutdown || fail "listen-hostname=$listen: qelprinter shutdown"
  wait "$server_pid" 2>/dev/null || true
  # The announcement goes with the server (so that the next start's is found afresh).
  printer_gone qel 30 ||
    fail "listen-hostname=$listen: the printer is still announced after the server stopped"
done
unset server_host

# A loopback-only server (the default listener) is not announced: nobody beyond the machine
# could reach it. (Another printer and state: the client's side may still hold the last one's
# announcement.)
rm -rf "$work/state"
start_server "$work/devices"
"$qelprinter" add -d quiet -m qelrender -v "socket://127.0.0.1:$device_port" ||
  fail "qelprinter add failed"
if find_printer quiet 10 >/dev/null; then fail "a loopback-only server is announced over DNS-SD"; fi
echo "ok   a loopback-only server is not announced"
"$qelprinter" shutdown || fail "qelprinter shutdown"
wait "$server_pid" 2>/dev/null || true
echo "printer-app-discovery.sh: all discovery tests passed in $(($(date +%s) - start)) s"
