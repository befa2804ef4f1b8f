#!/usr/bin/env bash
# The printer application on a shared machine, attacked as a local user and an IPP client would:
# qelprinter run by root on a free loopback port with a private state directory and local socket,
# a printer whose device is printer-app/receiver.py (a network printer of our own that keeps every
# job stream), and the account `nobody` (through runuser) as the other user. Who may do what, file:
# devices, a request that nests too deep, the web form's values, raster while another job prints,
# a document of no known format, a cancel that must reach the wire, a raster page that lies about
# its size, and a crash (SIGKILL) in the middle of a job. Cleans up after itself
# (QEL_PRINTER_APP_KEEP=1 keeps the directory).
# needs: root
# sanitizers: also
#
#   scripts/test.d/printer-app-access.sh [BUILD_DIR]     (default build/default)
set -euo pipefail

# As in printer-app.sh: on the sanitizer build memory errors stop qelprinter, the leak check at
# exit is off (PAPPL's main loop and libcups's option lists are never freed when a sub-command
# ends).
if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"; fi

# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"
# shellcheck source=lib/qelprinter.sh
source "$(dirname "$0")/lib/qelprinter.sh"
suite_packages=printer-app
suite_start printer-app-access QEL_PRINTER_APP_KEEP "${1:-}" ipptool python3 gs curl runuser
helpers=$root/scripts/test.d/printer-app
[ -f "$build/tools/qelprint/sample.pdf" ] || fail "no sample.pdf in $build"
on_failure() { qelprinter_log_tail; }

qelprinter_setup
mkdir -p "$work/devices/jobs"
chmod -R a+rX "$work/install" "$work/tmp"

# The other user runs the same program against the same server (its local socket).
as_nobody() { runuser -u nobody -- env TMPDIR="$TMPDIR" SNAP_COMMON="$SNAP_COMMON" "$@"; }

# The state directory is a disk of its own, so that the suite can fill it (400 MiB: the largest
# document the spool takes, 256 MiB, and room for the rest).
mkdir -m 0700 "$work/state"
mount -t tmpfs -o size=400m,mode=0700 qel-state "$work/state" || fail "cannot mount a file system for the state"
suite_mounts+=("$work/state")
start_server "$work/devices"
"$qelprinter" add -d qel -m qelrender -v "socket://127.0.0.1:$device_port" || fail "root cannot add a printer"

# The documents: the sample PDF (five pages), a long PDF that takes seconds to print at
# 1200 x 600 dpi, PWG raster of the sample, and random bytes.
pdf=$work/docs/sample.pdf
cp "$build/tools/qelprint/sample.pdf" "$pdf"
printf '%%!PS\n' >"$work/docs/long.ps"
for _ in $(seq 40); do printf '0.5 setgray 0 0 612 792 rectfill showpage\n' >>"$work/docs/long.ps"; done
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile="$work/docs/long.pdf" "$work/docs/long.ps"
# And one that still prints well after the state is saved: the job the server is killed in.
printf '%%!PS\n' >"$work/docs/longer.ps"
for _ in $(seq 400); do printf '0.5 setgray 0 0 612 792 rectfill showpage\n' >>"$work/docs/longer.ps"; done
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile="$work/docs/longer.pdf" "$work/docs/longer.ps"
gs -q -dNOPAUSE -dBATCH -sDEVICE=pwgraster -r600 -sPAPERSIZE=letter -dcupsColorSpace=18 \
  -dcupsBitsPerColor=8 -dFirstPage=1 -dLastPage=1 -sOutputFile="$work/docs/page.pwg" "$pdf" >/dev/null 2>&1
head -c 20000 /dev/urandom >"$work/docs/noise.bin"
chmod -R a+rX "$work/docs"

# --- IPP through ipptool: ipp OPERATION NAME EXPECT [FILE] [ATTR...] sends OPERATION (job name
# NAME, user alice unless an ATTR names the user) to the printer and prints ipptool's output;
# EXPECT is the status it must get. IPP_AS=nobody sends it as nobody; IPP_DISPLAY names more
# attributes to show.
ipp() {
  local op=$1 name=$2 expect=$3 file=${4:-} user=alice attr
  shift 4 || shift $#
  for attr in "$@"; do [[ $attr == 'name requesting-user-name '* ]] && user=; done
  {
    printf '{\n NAME "%s"\n OPERATION %s\n GROUP operation-attributes-tag\n' "$name" "$op"
    printf ' ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n'
    printf ' ATTR uri printer-uri $uri\n'
    [ -n "$user" ] && printf ' ATTR name requesting-user-name %s\n' "$user"
    for attr in "$@"; do [[ $attr == 'op '* ]] && printf ' ATTR %s\n' "${attr#op }"; done
    case $op in
      Print-Job) printf ' ATTR name job-name "%s"\n GROUP job-attributes-tag\n' "$name" ;;
      Set-Printer-Attributes) printf ' GROUP printer-attributes-tag\n' ;;
    esac
    for attr in "$@"; do [[ $attr == 'op '* ]] || printf ' ATTR %s\n' "$attr"; done
    [ -n "$file" ] && printf ' FILE "%s"\n' "$file"
    printf ' STATUS %s\n DISPLAY job-id\n DISPLAY job-state\n DISPLAY job-state-message\n' "$expect"
    printf ' DISPLAY job-state-reasons\n'
    for attr in ${IPP_DISPLAY:-}; do printf ' DISPLAY %s\n' "$attr"; done
    printf '}\n'
  } >"$work/$name.test"
  chmod a+r "$work/$name.test"
  if [ "${IPP_AS:-}" = nobody ]; then
    as_nobody ipptool -t "$printer_uri" "$work/$name.test"
  else
    ipptool -t "$printer_uri" "$work/$name.test"
  fi
}
job_id() { sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p;T;q'; }
# Print-Job of FILE named NAME (submit NAME FILE [ATTR...]); prints the job's id.
submit() {
  local name=$1 file=$2 out
  shift 2
  out=$(ipp Print-Job "$name" successful-ok "$file" "$@") ||
    fail "$name: Print-Job: $(grep -v '^ *$' <<<"$out" | tail -n 4 | tr '\n' ' ')"
  job_id <<<"$out"
}

# The job's state: "STATE REASONS | MESSAGE".
job_state() {
  local out
  out=$(ipp Get-Job-Attributes state successful-ok "" "op integer job-id $1" 2>/dev/null || true)
  printf '%s %s | %s\n' "$(sed -n 's/.*job-state (enum) = *\([a-z-]*\).*/\1/p' <<<"$out" | head -n 1)" \
    "$(sed -n 's/.*job-state-reasons ([^)]*) = *\(.*\)/\1/p' <<<"$out" | head -n 1)" \
    "$(sed -n 's/.*job-state-message ([^)]*) = *\(.*\)/\1/p' <<<"$out" | head -n 1)"
}
# Waits until job ID ends (completed, aborted or canceled) and prints its job_state.
wait_job() {
  local state
  for _ in $(seq 1200); do
    state=$(job_state "$1")
    case ${state%% *} in completed|aborted|canceled) echo "$state"; return 0 ;; esac
    sleep 0.1
  done
  fail "job $1 did not end ($state)"
}
# Waits until job ID is in STATE.
wait_state() {
  for _ in $(seq 600); do
    [ "$(job_state "$1" | cut -d' ' -f1)" = "$2" ] && return 0
    sleep 0.1
  done
  fail "job $1 never became $2 ($(job_state "$1"))"
}

# The job stream titled NAME (its FILENAME line), moved to $work/out/NAME.prn and checked with
# qelprint inspect into NAME.json; `take_stream NAME cut` takes a stream that was cut off as it is.
take_stream() {
  local name=$1 stream
  for _ in $(seq 900); do
    for stream in "$work"/received/job-*.prn; do
      [ -f "$stream" ] || continue
      if grep -aq "^@PJL SET FILENAME=$1"$'\r' "$stream"; then
        mv "$stream" "$work/out/$name.prn"
        [ "${2:-}" = cut ] && return 0
        "$qelprint" inspect --json "$work/out/$name.prn" >"$work/out/$name.json" ||
          fail "$name: qelprint inspect refuses the job stream"
        return 0
      fi
    done
    sleep 0.1
  done
  fail "$name: the printer received no job stream"
}
# The pages of each document of the stream taken as NAME: "FILENAME:PAGES ...".
pages_of() {
  python3 -c 'import json, sys; r = json.load(open(sys.argv[1])); print(" ".join("%s:%d" % (d["filename"], len(d["pages"])) for j in r["jobs"] for d in j["documents"]))' \
    "$work/out/$1.json"
}
ends_job() { [[ $(tail -c 24 "$1" | tr -d '\r\n\0') == *'@PJL EOJ'$'\x1b''%-12345X' ]]; }
# Waits until the printer is inside a job: bytes of a stream on the wire.
wait_printing() {
  for _ in $(seq 600); do [ -s "$work/received/incoming.part" ] && return 0; sleep 0.05; done
  fail "no job stream reached the printer"
}

start=$(date +%s)

# --- Who may do what: nobody prints, and neither administers the server nor its printers.
as_nobody "$qelprinter" add -d evil -m qelrender -v "socket://127.0.0.1:$device_port" 2>/dev/null &&
  fail "nobody added a printer"
cat >"$work/delete.test" <<EOF
{
  NAME "delete"
  OPERATION Delete-Printer
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri system-uri ipp://localhost:$port/ipp/system
  ATTR integer printer-id 1
  STATUS successful-ok
}
EOF
chmod a+r "$work/delete.test"
as_nobody ipptool -t "ipp://localhost:$port/ipp/system" "$work/delete.test" >/dev/null 2>&1 &&
  fail "nobody deleted a printer"
IPP_AS=nobody ipp Pause-Printer nobody-pause successful-ok >/dev/null 2>&1 && fail "nobody paused the printer"
as_nobody "$qelprinter" shutdown 2>/dev/null && fail "nobody shut the server down"
sleep 1
kill -0 "$server_pid" 2>/dev/null || fail "the server stopped at nobody's shutdown"
[ "$("$qelprinter" printers)" = qel ] || fail "the printers changed: $("$qelprinter" printers)"
echo "ok   nobody: add, delete, pause and shutdown refused"
as_nobody "$qelprinter" submit -d qel -t by-nobody "$pdf" >/dev/null || fail "nobody cannot submit"
take_stream by-nobody
grep -aq $'^@PJL SET USERNAME=nobody\r' "$work/out/by-nobody.prn" || fail "nobody's job is not nobody's"
[ "$(pages_of by-nobody)" = by-nobody:5 ] || fail "nobody's job did not print: $(pages_of by-nobody)"
echo "ok   nobody: submit prints, as nobody"
# The sub-commands send nothing to a socket in nobody's name that another user (daemon) listens
# on: one of daemon's own, and one of nobody's with daemon's program behind it. They say why,
# and go on to the server of the whole system.
fake_socket=$TMPDIR/qelprinter$(id -u nobody).sock
chmod 1777 "$TMPDIR"
for owner in daemon nobody; do
  rm -f "$fake_socket" "$TMPDIR/fake.got"
  runuser -u daemon -- python3 -c '
import os, socket, sys
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1]); os.chmod(sys.argv[1], 0o777); s.listen(4); s.settimeout(30)
while True:
    c, _ = s.accept(); c.settimeout(2); got = b""
    try:
        while chunk := c.recv(65536): got += chunk
    except OSError: pass
    open(sys.argv[2], "ab").write(got); c.close()' "$fake_socket" "$TMPDIR/fake.got" 2>/dev/null &
  fake=$!
  for _ in $(seq 100); do [ -S "$fake_socket" ] && break; sleep 0.05; done
  [ "$owner" = nobody ] && chown nobody "$fake_socket"
  as_nobody "$qelprinter" submit -d qel -t "stolen-$owner" "$pdf" >"$work/out/fake.txt" 2>&1 || true
  kill "$fake"
  wait "$fake" 2>/dev/null || true
  [ -s "$TMPDIR/fake.got" ] && fail "daemon's listener on nobody's socket ($owner's) got $(wc -c <"$TMPDIR/fake.got") bytes"
  grep -q "Not using '$fake_socket'" "$work/out/fake.txt" ||
    fail "submit does not say why it passed the socket by: $(cat "$work/out/fake.txt")"
  take_stream "stolen-$owner"
done
rm -f "$fake_socket"
echo "ok   the sub-commands pass by a socket in their name that another user listens on"
# Over IPP too: nobody cannot change a default, root can.
IPP_AS=nobody ipp Set-Printer-Attributes nobody-default successful-ok "" 'integer brightness-default 10' \
  >/dev/null 2>&1 && fail "nobody changed a printer default"
ipp Set-Printer-Attributes root-default successful-ok "" 'integer brightness-default 0' >/dev/null ||
  fail "root cannot change a printer default"
echo "ok   nobody: Set-Printer-Attributes refused"
# Accepting jobs, and the printer page's actions, are the administrators' too.
printer_state() {  # "STATE ACCEPTING "
  local out
  out=$(IPP_DISPLAY='printer-state printer-is-accepting-jobs' ipp Get-Printer-Attributes state successful-ok "")
  printf '%s %s \n' "$(sed -n 's/.*printer-state (enum) = //p' <<<"$out")" \
    "$(sed -n 's/.*printer-is-accepting-jobs (boolean) = //p' <<<"$out")"
}
[ "$(printer_state)" = 'idle true ' ] || fail "the printer is not idle and accepting: $(printer_state)"
IPP_AS=nobody ipp Disable-Printer nobody-disable successful-ok >/dev/null 2>&1 && fail "nobody disabled the printer"
[ "$(printer_state)" = 'idle true ' ] || fail "nobody's Disable-Printer: $(printer_state)"
ipp Disable-Printer root-disable successful-ok >/dev/null || fail "root cannot disable the printer"
[ "$(printer_state)" = 'idle false ' ] || fail "root's Disable-Printer: $(printer_state)"
IPP_AS=nobody ipp Enable-Printer nobody-enable successful-ok >/dev/null 2>&1 && fail "nobody enabled the printer"
ipp Enable-Printer root-enable successful-ok >/dev/null || fail "root cannot enable the printer"
[ "$(printer_state)" = 'idle true ' ] || fail "root's Enable-Printer: $(printer_state)"
page=$(as_nobody curl -s -c "$work/nobody-cookies" "http://localhost:$port/qel")
token=$(sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p;T;q' <<<"$page")
[ -n "$token" ] || fail "no form token on the printer page for nobody"
for action in pause-printer hold-new-jobs set-as-default print-test-page; do
  code=$(as_nobody curl -s -o /dev/null -w '%{http_code}' -b "$work/nobody-cookies" \
    --data-urlencode "session=$token" --data-urlencode "action=$action" "http://localhost:$port/qel")
  [ "$code" = 403 ] || fail "nobody's $action on the printer page: HTTP $code"
done
[ "$(printer_state)" = 'idle true ' ] || fail "nobody's actions on the printer page: $(printer_state)"
echo "ok   nobody: Disable-Printer, Enable-Printer and the printer page's actions refused"
# A job is cancelled by its owner or an administrator: nobody cannot cancel alice's job (even
# naming itself alice), cancels its own, over IPP and the local socket alike.
alice=$(submit alice-held "$pdf" 'keyword job-hold-until indefinite')
IPP_AS=nobody ipp Cancel-Job cancel-alice successful-ok "" "op integer job-id $alice" >/dev/null 2>&1 &&
  fail "nobody cancelled alice's job"
as_nobody "$qelprinter" cancel -d qel -j "$alice" 2>/dev/null && fail "nobody cancelled alice's job through the socket"
[ "$(job_state "$alice" | cut -d' ' -f1)" = pending-held ] || fail "alice's job changed: $(job_state "$alice")"
own=$(IPP_AS=nobody submit nobody-held "$pdf" 'name requesting-user-name nobody' \
  'keyword job-hold-until indefinite')
IPP_AS=nobody ipp Cancel-Job cancel-own successful-ok "" "op integer job-id $own" \
  'name requesting-user-name nobody' >/dev/null || fail "nobody cannot cancel its own job"
[ "$(job_state "$own" | cut -d' ' -f1)" = canceled ] || fail "nobody's job: $(job_state "$own")"
echo "ok   cancel: the owner's and the administrator's only"
# The held job of alice stays: it keeps the printer's connection open for the cancel below.

# --- file: devices write only new files inside the device folder, and follow no link.
printf 'root only\n' >"$work/secret"
chmod 0600 "$work/secret"
ln -s "$work/devices/jobs" "$work/devices/alias"
ln -s "$work/secret" "$work/devices/secret.prn"
for uri in "file://$work/secret" "file://$work/devices/../secret" "file://$work/devices/alias" \
  "file://$work/devices/secret.prn"; do
  "$qelprinter" add -d refused -m qelrender -v "$uri" 2>/dev/null && fail "a printer on $uri"
done
"$qelprinter" add -d files -m qelrender -v "file://$work/devices/jobs" || fail "no printer on the device folder"
# The first job's file is job-1-linked.prn: a link of that name planted there is passed by.
ln -s "$work/secret" "$work/devices/jobs/job-1-linked.prn"
linked=$("$qelprinter" submit -d files -t linked "$pdf" | sed 's/.*-//') || fail "submit to the file device"
fresh=$("$qelprinter" submit -d files -t fresh "$pdf" | sed 's/.*-//') || fail "submit to the file device"
for id in "$linked" "$fresh"; do
  for _ in $(seq 300); do
    case $(printer_uri=ipp://localhost:$port/ipp/print/files job_state "$id") in completed*|aborted*) break ;; esac
    sleep 0.1
  done
done
[ "$(cat "$work/secret")" = 'root only' ] || fail "the job went through the link"
[ -L "$work/devices/jobs/job-1-linked.prn" ] || fail "the link was replaced"
for id in "$linked" "$fresh"; do
  [[ $(printer_uri=ipp://localhost:$port/ipp/print/files job_state "$id") == completed* ]] ||
    fail "job $id on the file device: $(printer_uri=ipp://localhost:$port/ipp/print/files job_state "$id")"
done
[ "$(LC_ALL=C ls "$work/devices/jobs" | tr '\n' ' ')" = "job-1-linked-2.prn job-1-linked.prn job-2-fresh.prn " ] ||
  fail "the device folder holds $(ls "$work/devices/jobs" | tr '\n' ' ')"
"$qelprint" inspect --json "$work/devices/jobs/job-1-linked-2.prn" >/dev/null ||
  fail "the job file is no job stream"
[ "$(stat -c %a "$work/devices/jobs/job-2-fresh.prn")" = 600 ] || fail "the job file is not the server's alone"
echo "ok   file: device: a new file in the folder, no link followed, nothing outside"

# --- A request nesting 8,000 collections is refused before it is read; the server answers the next.
answer=$(python3 "$helpers/nested_request.py" "$port" qel 8000)
[[ $answer == 'HTTP/1.1 400'* ]] || fail "8,000 nested collections: $answer"
kill -0 "$server_pid" 2>/dev/null || fail "qelprinter died on 8,000 nested collections"
answer=$(python3 "$helpers/nested_request.py" "$port" qel 3)
[[ $answer == 'HTTP/1.1 200'* ]] || fail "3 nested collections: $answer"
ipp Get-Printer-Attributes after-nested successful-ok >/dev/null || fail "no answer after the nested request"
echo "ok   nested collections refused, server answers"
# The languages of the server's strings are answered once, however often the printer is asked.
for _ in 1 2 3; do
  IPP_DISPLAY=printer-strings-languages-supported ipp Get-Printer-Attributes languages successful-ok \
    >"$work/out/languages.txt" || fail "Get-Printer-Attributes"
done
[ "$(grep -c 'printer-strings-languages-supported' "$work/out/languages.txt")" = 1 ] ||
  fail "printer-strings-languages-supported: $(grep -c 'printer-strings-languages-supported' "$work/out/languages.txt") times"
grep -q 'printer-strings-languages-supported (1setOf naturalLanguage) = .*en' "$work/out/languages.txt" ||
  fail "printer-strings-languages-supported: $(grep strings-languages "$work/out/languages.txt")"
echo "ok   the printer's strings languages answered once"

# --- A document past the spool's bound of 256 MiB, sent as it is or gzip-encoded (300 MiB from
# 300 KB on the wire), is refused with client-error-request-entity-too-large (0x0408) and leaves
# nothing in the spool; the server answers the next request.
for encoding in plain gzip; do
  answer=$(python3 "$helpers/large_document.py" "$port" qel 300 "$encoding")
  [ "$answer" = 0x0408 ] || fail "a document of 300 MiB ($encoding): $answer"
  left=$(find "$work/state/spool" -type f -size +1M)
  [ -z "$left" ] || fail "a document past the bound left $left"
done
ipp Get-Printer-Attributes after-large successful-ok >/dev/null || fail "no answer after the large documents"
# The refused jobs keep the answer's reason for whoever looks later.
curl -sf "http://localhost:$port/qel/jobs" >"$work/out/jobs-large.html" || fail "no jobs page"
[ "$(grep -c 'Aborted at [0-9:]*: The document is larger than the 268435456 bytes' "$work/out/jobs-large.html")" = 2 ] ||
  fail "the jobs page does not say why the large documents' jobs were aborted"
echo "ok   a document past the spool's bound: client-error-request-entity-too-large, plain and gzip"

# --- One account's idle connections: nobody keeps at most 32 open at once, over loopback TCP
# and over the local socket, and meanwhile the server answers another account (root) at once.
for target in "$port" "$TMPDIR/qelprinter.sock"; do
  kept=$TMPDIR/kept-$(basename "$target")
  rm -f "$kept"
  as_nobody python3 "$helpers/hold_connections.py" "$target" 40 "$kept" sleep 5 &
  holder=$!
  # On a busy machine the holder may take a while to start: up to 30 s.
  for _ in $(seq 300); do [ -e "$kept" ] && break; sleep 0.1; done
  [ -e "$kept" ] || fail "the holder of nobody's connections to $target did not report"
  [ "$(cat "$kept")" = 32 ] || fail "nobody's 40 connections to $target: $(cat "$kept") kept, not 32"
  ipp Get-Printer-Attributes while-held successful-ok >/dev/null ||
    fail "no answer to root while nobody holds its connections to $target"
  printers=$(timeout 10 "$qelprinter" printers) || fail "root's sub-command while nobody holds its connections to $target"
  [[ $'\n'$printers$'\n' == *$'\nqel\n'* ]] || fail "root's sub-command while nobody holds its connections: $printers"
  wait "$holder" || fail "holding connections to $target"
done
echo "ok   one account's connections: 32 at once, the others answered meanwhile"

# --- A full disk: a document that does not fit is refused with the reason, and a state save
# that does not fit leaves the state file as it was.
state_before=$(cat "$work/state/qelprinter.state")
[[ $state_before == *'<Printer '* ]] || fail "the state file has no printer"
# The log lies on the same disk: room for its next lines is set aside first, so that it can say
# the save failed however full its last page was.
log=$work/state/qelprinter.log
fallocate -n -o "$(stat -c %s "$log")" -l 1M "$log" || fail "no room set aside for the log"
dd if=/dev/zero of="$work/state/filler" bs=1M 2>/dev/null || true
cat >"$work/full.test" <<TEST
{
  NAME "full disk"
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR name requesting-user-name alice
  ATTR mimeMediaType document-format application/pdf
  FILE "$work/docs/long.pdf"
  STATUS server-error-internal-error
  EXPECT status-message WITH-VALUE "/No space left on device/"
}
TEST
ipptool -t "$printer_uri" "$work/full.test" >"$work/out/full.txt" 2>&1 ||
  fail "a document on a full disk: $(grep -E 'EXPECTED|status-message|got' "$work/out/full.txt" | head -n 3)"
ipp Set-Printer-Attributes full-default successful-ok "" 'integer brightness-default 5' >/dev/null ||
  fail "Set-Printer-Attributes on a full disk"
# The server saves its state from its main loop, which may sleep until the next connection
# or timer: each request of the wait wakes it.
for _ in $(seq 100); do
  grep -q 'State not saved' "$work/state/qelprinter.log" && break
  ipp Get-Printer-Attributes full-wake successful-ok >/dev/null || true
  sleep 0.1
done
grep -q 'State not saved' "$work/state/qelprinter.log" || fail "no state save failed on the full disk"
[ "$(cat "$work/state/qelprinter.state")" = "$state_before" ] ||
  fail "a save on a full disk changed the state file ($(wc -c <"$work/state/qelprinter.state") bytes)"
rm -f "$work/state/filler"
ipp Set-Printer-Attributes root-default-again successful-ok "" 'integer brightness-default 0' >/dev/null ||
  fail "Set-Printer-Attributes after the full disk"
echo "ok   full disk: the document refused with the reason, the state file kept whole"

# --- The web form checks values as IPP does; a job's message names no server path.
form() { curl -s -b "$work/cookies" -c "$work/cookies" "$@" "http://localhost:$port/qel/printing"; }
page=$(form)
token=$(sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p;T;q' <<<"$page")
[ -n "$token" ] || fail "no form token on the Printing Defaults page"
form --data-urlencode "session=$token" --data-urlencode 'settings-file=../../etc/passwd' >"$work/out/form.html"
grep -q 'Changes saved' "$work/out/form.html" && fail "the form saved settings-file=../../etc/passwd"
IPP_DISPLAY=settings-file-default ipp Get-Printer-Attributes defaults successful-ok "" \
  >"$work/out/defaults.txt"
grep -q 'settings-file-default (keyword) = none' "$work/out/defaults.txt" ||
  fail "settings-file-default: $(grep settings-file "$work/out/defaults.txt")"
page=$(form --data-urlencode "session=$token" --data-urlencode 'settings-file=none')
grep -q 'Changes saved' <<<"$page" ||
  fail "the form does not save a good value: $(grep -oE 'Invalid form [a-z]+|Bad printer defaults|Unauthorized|Forbidden' <<<"$page" | head -n 1)"
[ "$(as_nobody curl -s -o /dev/null -w '%{http_code}' "http://localhost:$port/qel/printing")" = 403 ] ||
  fail "nobody may open the Printing Defaults page"
# A form token is the account's: nobody's, from a page nobody may see, is another and is refused
# in the administrator's form (every client of the loopback address had the same one).
as_nobody curl -s "http://localhost:$port/qel" >"$work/out/nobody-page.html"
theirs=$(sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p' "$work/out/nobody-page.html" | head -n 1)
[ -n "$theirs" ] || fail "no form token on the printer's page as nobody"
[ "$theirs" != "$token" ] || fail "nobody's form token is the administrator's"
form --data-urlencode "session=$theirs" --data-urlencode 'settings-file=none' >"$work/out/form-theirs.html"
grep -q 'Changes saved' "$work/out/form-theirs.html" && fail "the form took nobody's token"
printf '%%PDF-1.7\nthis is no PDF at all\n' >"$work/docs/broken.pdf"
broken=$(submit broken "$work/docs/broken.pdf")
ended=$(wait_job "$broken")
[[ $ended == aborted*document-format-error* ]] || fail "broken PDF: $ended"
[[ $ended == *"$work"* || $ended == *"/spool/"* ]] && fail "the job-state-message names a server path: $ended"
echo "ok   web form refuses ../../etc/passwd and another account's token; no server path in job-state-message ($ended)"

# --- While a PDF prints: raster is refused as busy and leaves no job; a cancel reaches the
# wire (the job stream ends on the printer's connection, which alice's held job keeps open).
long=$(submit long "$work/docs/long.pdf" 'resolution printer-resolution 1200x600dpi')
wait_printing
ipp Print-Job raster-busy server-error-busy "$work/docs/page.pwg" \
  'op mimeMediaType document-format image/pwg-raster' >/dev/null || fail "raster while a PDF prints: not server-error-busy"
jobs=$("$qelprinter" jobs -d qel) || fail "qelprinter jobs"
grep -q raster-busy <<<"$jobs" && fail "the busy raster left a job: $jobs"
echo "ok   raster while a PDF prints: server-error-busy, no job left"
IPP_AS=nobody ipp Cancel-Current-Job nobody-cancel-current successful-ok >/dev/null 2>&1 &&
  fail "nobody cancelled alice's printing job with Cancel-Current-Job"
[ "$(job_state "$long" | cut -d' ' -f1)" = processing ] || fail "alice's printing job: $(job_state "$long")"
echo "ok   nobody: Cancel-Current-Job of alice's job refused"
ipp Cancel-Job cancel-long successful-ok "" "op integer job-id $long" >/dev/null || fail "Cancel-Job"
wait_state "$long" canceled
ends_job "$work/received/incoming.part" ||
  fail "cancel: the printer's connection has not got the end of the job ($(tail -c 40 "$work/received/incoming.part" | od -c | tail -n 3))"
echo "ok   cancel: end of job and closing UEL on the wire before the job is canceled"
ipp Cancel-Job cancel-alice successful-ok "" "op integer job-id $alice" >/dev/null

noise=$(submit noise "$work/docs/noise.bin" 'op mimeMediaType document-format application/octet-stream')
ended=$(wait_job "$noise")
[[ $ended == aborted*document-format-error* ]] || fail "random bytes: $ended"
echo "ok   a document of no known format: document-format-error ($ended)"
take_stream long  # the connection closes once no job is left

# --- SIGKILL just after a job printed whole: it is still completed at the next start (the state
# is saved when a job ends, not at the main loop's next turn).
# The printer's connection closes once the job has ended and no other waits: the kill comes then,
# before the main loop's next turn, with no request to wake it.
printed=$(submit printed "$pdf")
for _ in $(seq 600); do
  grep -lq $'^@PJL SET FILENAME=printed\r' "$work"/received/job-*.prn 2>/dev/null && break
  sleep 0.02
done
kill -9 "$server_pid"
wait "$server_pid" 2>/dev/null || true
take_stream printed
start_server "$work/devices"
ended=$(job_state "$printed")
[[ $ended == completed* ]] || fail "a job that printed whole before SIGKILL: $ended"
echo "ok   SIGKILL after a job printed: still completed ($ended)"

# --- SIGKILL in the middle of a job: the interrupted job ends aborted with its reason and is not
# printed again; the waiting jobs start when the server does; a cancel takes effect at once.
interrupted=$(submit interrupted "$work/docs/longer.pdf" 'resolution printer-resolution 1200x600dpi')
waiting=$(submit waiting "$work/docs/long.pdf")
cancelled=$(submit cancelled "$work/docs/long.pdf")
wait_printing
sleep 1.5  # PAPPL saves its state at most a second after a change
kill -9 "$server_pid"
wait "$server_pid" 2>/dev/null || true
for _ in $(seq 100); do [ -e "$work/received/incoming.part" ] || break; sleep 0.1; done
take_stream interrupted cut
ends_job "$work/out/interrupted.prn" && fail "the interrupted job's stream is whole"
start_server "$work/devices"
ended=$(job_state "$interrupted")
[[ $ended == aborted*aborted-by-system*'stopped while the job printed'* ]] || fail "interrupted job: $ended"
ipp Cancel-Job cancel-after-restart successful-ok "" "op integer job-id $cancelled" >/dev/null ||
  fail "Cancel-Job after restart"
for _ in $(seq 50); do [ "$(job_state "$cancelled" | cut -d' ' -f1)" = canceled ] && break; sleep 0.1; done
[ "$(job_state "$cancelled" | cut -d' ' -f1)" = canceled ] || fail "cancel after restart: $(job_state "$cancelled")"
ended=$(wait_job "$waiting")
[[ $ended == completed* ]] || fail "waiting job: $ended"
take_stream waiting
# The waiting jobs start in the order they were sent, and PAPPL keeps the printer's connection
# while jobs wait: the cancelled job, if it had started, follows on the same connection, cut short.
case " $(pages_of waiting) " in
  *' waiting:40 '*) ;;
  *) fail "the waiting job's stream is not whole: $(pages_of waiting)" ;;
esac
[[ " $(pages_of waiting) " == *' cancelled:40 '* ]] && fail "the cancelled job printed whole"
sleep 1
for stream in "$work"/received/job-*.prn; do
  [ -f "$stream" ] && fail "the printer got another stream: $(grep -a FILENAME "$stream")"
done
echo "ok   SIGKILL: interrupted job aborted with its reason, waiting job printed, cancel at once"
# The reason stays with the job through the next start.
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
start_server "$work/devices"
ended=$(job_state "$interrupted")
[[ $ended == aborted*'stopped while the job printed'* ]] || fail "interrupted job after another start: $ended"
echo "ok   the interrupted job keeps its reason through the next start"
# A crash at once after a job started, before PAPPL's next save of its state (which has the job
# waiting, as it was while the printer was paused): the job's mark of printing in the spool
# tells of it, and it ends aborted too.
ipp Pause-Printer pause-for-sudden successful-ok >/dev/null || fail "Pause-Printer"
sudden=$(submit sudden "$work/docs/longer.pdf" 'resolution printer-resolution 1200x600dpi')
sleep 1.5
ipp Resume-Printer resume-for-sudden successful-ok >/dev/null || fail "Resume-Printer"
wait_printing
kill -9 "$server_pid"
wait "$server_pid" 2>/dev/null || true
for _ in $(seq 100); do [ -e "$work/received/incoming.part" ] || break; sleep 0.1; done
take_stream sudden cut
start_server "$work/devices"
ended=$(job_state "$sudden")
[[ $ended == aborted*aborted-by-system*'stopped while the job printed'* ]] || fail "job killed as it started: $ended"
echo "ok   SIGKILL as a job starts: aborted with its reason"

# --- A PWG raster page that claims a 100000 x 100000 pt sheet for its 5100 x 6600 pixels is
# refused at once, with the reason.
python3 - "$work/docs/page.pwg" "$work/docs/liar.pwg" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
struct.pack_into(">II", data, 4 + 352, 100000, 100000)  # PageSize, in points
open(sys.argv[2], "wb").write(data)
EOF
before=$(date +%s%N)
liar=$(submit liar "$work/docs/liar.pwg" 'op mimeMediaType document-format image/pwg-raster')
ended=$(wait_job "$liar")
took=$((($(date +%s%N) - before) / 1000000))
[[ $ended == aborted* ]] || fail "the PWG size lie: $ended"
[[ ${ended#*| } == *[a-z]* && ${ended#*| } != 'Job aborted.' ]] || fail "the PWG size lie: no reason ($ended)"
[ "$took" -lt 5000 ] || fail "the PWG size lie took $took ms"
echo "ok   PWG size lie refused in $took ms ($ended)"

# --- Jobs without their documents: 16 of one user at most (Create-Job past them is refused with
# server-error-too-many-jobs), while another user (nobody) still makes one.
for status in successful-ok server-error-too-many-jobs; do
  cat >"$work/create-$status.test" <<TEST
{
  NAME "create"
  OPERATION Create-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR name requesting-user-name \$user
  STATUS $status
}
TEST
done
for n in $(seq 16); do
  ipptool -d user=mallory -t "$printer_uri" "$work/create-successful-ok.test" >/dev/null ||
    fail "mallory's Create-Job $n refused"
done
ipptool -d user=mallory -t "$printer_uri" "$work/create-server-error-too-many-jobs.test" >"$work/out/create.txt" ||
  fail "mallory's 17th Create-Job: $(grep -E 'EXPECTED|got' "$work/out/create.txt" | head -n 2)"
as_nobody ipptool -d user=nobody -t "$printer_uri" "$work/create-successful-ok.test" >"$work/out/create-nobody.txt" ||
  fail "nobody's Create-Job refused while mallory has 16: $(grep -E "EXPECTED|got|status" "$work/out/create-nobody.txt" | head -n 3)"
"$qelprinter" cancel -d qel -a || fail "cancelling the jobs without documents"
echo "ok   Create-Job: 16 jobs without documents a user, then server-error-too-many-jobs"

# --- A state directory another user may write to is not used: one open to all (1777, as a shared
# temporary folder) and one of nobody's.
mkdir -m 1777 "$work/open-state"
mkdir -m 0700 "$work/nobody-state"
chown nobody "$work/nobody-state"
for dir in open-state nobody-state; do
  status=0
  timeout 20 "$qelprinter" server -o state-directory="$work/$dir" -o server-port="$(free_port)" \
    >"$work/out/$dir.txt" 2>&1 || status=$?
  [ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "a server on $dir: exit status $status"
  grep -q "other users may write to it" "$work/out/$dir.txt" || fail "$dir: $(cat "$work/out/$dir.txt")"
done
[ -z "$(find "$work/open-state" "$work/nobody-state" -mindepth 1)" ] || fail "a refused state directory was written to"
echo "ok   a state directory other users may write to is refused"

"$qelprinter" shutdown || fail "root cannot shut the server down"
for _ in $(seq 100); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$server_pid" 2>/dev/null && fail "qelprinter did not shut down"
echo "printer-app-access.sh: all access, bound and recovery tests passed in $(($(date +%s) - start)) s"
