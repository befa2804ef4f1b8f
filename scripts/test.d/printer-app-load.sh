#!/usr/bin/env bash
# The printer application under load, on loopback only: 200 jobs from 10 users at once (each user
# a client of its own sending 20 jobs one after another: PDF and PWG raster with Print-Job, PDF with
# Create-Job and Send-Document, and a cancel of one of its own now and then) to one printer whose
# device is printer-app/receiver.py. The server must answer every request within ipptool's own
# time-out and the suite's bound (no deadlock), a raster job refused as busy must leave no job,
# and every job taken must end completed or cancelled, never aborted. Cleans up after itself
# (QEL_PRINTER_APP_KEEP=1 keeps the directory).
# needs: root
#
#   scripts/test.d/printer-app-load.sh [BUILD_DIR]     (default build/default)
set -euo pipefail

# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"
# shellcheck source=lib/qelprinter.sh
source "$(dirname "$0")/lib/qelprinter.sh"
suite_packages=printer-app
suite_start printer-app-load QEL_PRINTER_APP_KEEP "${1:-}" ipptool python3 gs curl
load=$root/scripts/test.d/printer-app/load
on_failure() { qelprinter_log_tail; }

qelprinter_setup
start_server "$work/devices"
"$qelprinter" add -d qel -m qelrender -v "socket://127.0.0.1:$device_port" || fail "cannot add a printer"

# Small documents, so that the load is in the requests rather than in the rendering: a page of
# text as PDF, and a blank page as PWG raster.
printf '%%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (load) show showpage\n' \
  >"$work/docs/page.ps"
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile="$work/docs/page.pdf" "$work/docs/page.ps"
gs -q -dNOPAUSE -dBATCH -sDEVICE=pwgraster -r600 -sPAPERSIZE=letter -dcupsColorSpace=18 \
  -dcupsBitsPerColor=8 -sOutputFile="$work/docs/page.pwg" -c showpage >/dev/null 2>&1

users=10 jobs_each=20 bound=300
# One user's jobs; its lines in $work/load-USER.txt: "NAME KIND taken|busy|failed ID".
run_user() {
  local user=user$1 n name kind out id last=
  for n in $(seq "$jobs_each"); do
    name=$user-$n
    case $(((n + $1) % 10)) in
      0|1|2|3) kind=pdf ;;
      4|5|6) kind=raster ;;
      7|8) kind=create-send ;;
      9) kind=cancel ;;
    esac
    case $kind in
      pdf) out=$(ipptool -t -d user="$user" -d name="$name" -d format=application/pdf \
               -f "$work/docs/page.pdf" "$printer_uri" "$load/print.test" 2>&1) || true ;;
      raster) out=$(ipptool -t -d user="$user" -d name="$name" -d format=image/pwg-raster \
                  -f "$work/docs/page.pwg" "$printer_uri" "$load/print.test" 2>&1) || true ;;
      create-send) out=$(ipptool -t -d user="$user" -d name="$name" -f "$work/docs/page.pdf" \
                       "$printer_uri" "$load/create-send.test" 2>&1) || true ;;
      cancel)
        if [ -n "$last" ]; then
          ipptool -d jobid="$last" -d user="$user" "$printer_uri" "$load/cancel.test" >/dev/null 2>&1 || true
        fi
        continue ;;
    esac
    id=$(sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p;T;q' <<<"$out")
    if [ -n "$id" ] && [[ $out != *FAIL* ]]; then
      echo "$name $kind taken $id"
      last=$id
    elif [ "$kind" = raster ] && [[ $out == *PASS* ]]; then
      echo "$name $kind busy -"
    else
      echo "$name $kind failed - $(tr '\n' ' ' <<<"$out" | cut -c1-300)"
    fi
  done >"$work/load-$user.txt"
}

start=$(date +%s)
pids=()
for u in $(seq 0 $((users - 1))); do
  run_user "$u" &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  # Each request has ipptool's own time-out; the whole load has the suite's.
  while kill -0 "$pid" 2>/dev/null; do
    [ $(($(date +%s) - start)) -lt "$bound" ] || fail "the load did not end within $bound s: the server stopped answering"
    sleep 0.5
  done
  wait "$pid" || true
done
cat "$work"/load-user*.txt >"$work/load.txt"
failed=$(grep -c ' failed ' "$work/load.txt" || true)
[ "$failed" -eq 0 ] || fail "$failed requests failed: $(grep ' failed ' "$work/load.txt" | head -n 3)"
taken=$(grep -c ' taken ' "$work/load.txt" || true)
busy=$(grep -c ' busy ' "$work/load.txt" || true)

# Every job taken ends, none aborted; no job of a refused raster exists.
for _ in $(seq $((bound * 2))); do
  active=$(ipptool -t "$printer_uri" "$root/scripts/test.d/printer-app/ipp/active-jobs.test" 2>/dev/null || true)
  [[ $active == *'job-id (integer)'* ]] || break
  [ $(($(date +%s) - start)) -lt "$bound" ] || fail "the jobs did not end within $bound s"
  sleep 0.5
done
ipptool -t "$printer_uri" "$load/all-jobs.test" >"$work/all-jobs.txt" || fail "Get-Jobs after the load"
python3 - "$work/load.txt" "$work/all-jobs.txt" <<'PY' || fail "the jobs after the load are not those taken"
import re, sys
lines = [line.split() for line in open(sys.argv[1])]
taken = {line[0] for line in lines if line[2] == "taken"}
busy = {line[0] for line in lines if line[2] == "busy"}
listing = open(sys.argv[2]).read()
names = re.findall(r"job-name \(nameWithoutLanguage\) = (\S+)", listing)
states = re.findall(r"job-state \(enum\) = (\S+)", listing)
if len(names) != len(states) or not names:
    sys.exit("Get-Jobs lists %d names and %d states" % (len(names), len(states)))
for name, state in zip(names, states):
    if name in busy:
        sys.exit("%s was refused as busy, yet its job exists (%s)" % (name, state))
    if name not in taken:
        sys.exit("a job %s that no request made" % name)
    if state not in ("completed", "canceled"):
        sys.exit("%s ended %s" % (name, state))
PY
echo "ok   $((users * jobs_each)) requests from $users users: $taken jobs taken, $busy raster refused as busy, the server answered throughout ($(($(date +%s) - start)) s)"
