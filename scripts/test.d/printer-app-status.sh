#!/usr/bin/env bash
# The printer talks back: qelprinter with a printer whose device is a simulated PJL printer
# (lib/pjl_printer.py) on loopback, which answers its status questions from a script of states.
# Paper out in the middle of a job shows media-empty over IPP and on the printer's web page (in
# headless Chromium) while the job waits, and the job completes once the printer is ready; a
# jam, toner low and an open door show as their reasons with the printer's panel text, and a job
# waiting for the door to close is cancelled at once; a silent
# printer, garbage and a flood of bytes change nothing and delay a job by no more than the
# answer's bound. Every job stream the printer got is checked with `qelprint inspect`. Cleans
# up after itself (QEL_PRINTER_APP_KEEP=1 keeps the directory, with the screenshot).
# needs: root
# sanitizers: also
#
#   scripts/test.d/printer-app-status.sh [BUILD_DIR]     (default build/default)
set -euo pipefail

# As printer-app.sh: the sub-commands' leak check at exit is off.
if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"; fi

# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"
# shellcheck source=lib/qelprinter.sh
source "$(dirname "$0")/lib/qelprinter.sh"
suite_packages=printer-app
suite_start printer-app-status QEL_PRINTER_APP_KEEP "${1:-}" ipptool python3 chromium curl
helpers=$root/scripts/test.d/printer-app
ipp=$helpers/ipp
on_failure() {
  qelprinter_log_tail
  echo "--- the simulated printer's files" >&2
  ls "$work/pjl" >&2 || true
}
# The answer's bound (AnswerTime in tools/printer-app/printer_status.h), in seconds.
answer_bound=2

qelprinter_setup
mkdir -p "$work/pjl" "$work/chromium"
echo ready >"$work/pjl/state"
python3 "$root/scripts/test.d/lib/pjl_printer.py" "$work/pjl" "$qelprint" &
suite_pids+=($!)
wait_until 60 "the simulated printer's start" test -f "$work/pjl/port"
start_server "$work/folder"
"$qelprinter" add -d qel -m qelrender -v "socket://127.0.0.1:$(cat "$work/pjl/port")" ||
  fail "cannot add the printer"
cp "$build/tools/qelprint/sample.pdf" "$work/docs/sample.pdf"
log=$work/state/qelprinter.log

printer_state() { ipptool -t "$printer_uri" "$ipp/printer-state.test" 2>/dev/null || true; }
reasons() { sed -n 's/.*printer-state-reasons ([^)]*) = *//p' <<<"$1"; }
# Waits (at most 5 minutes: a loaded machine) until the printer's state, asked over IPP, matches
# PATTERN.
wait_state() {
  local pattern=$1 what=$2 out= deadline=$((SECONDS + 300))
  while [ "$SECONDS" -lt "$deadline" ]; do
    out=$(printer_state)
    grep -qE -- "$pattern" <<<"$out" && return 0
    sleep 0.1
  done
  fail "$what: the printer's state never matched '$pattern': $out"
}
submit() {
  (cd "$work/docs" && ipptool -t -f sample.pdf "$printer_uri" "$ipp/print-pdf.test") |
    sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p'
}
job_state() {
  ipptool -t -d jobid="$1" "$printer_uri" "$ipp/job-state.test" 2>/dev/null |
    sed -n 's/.*job-state (enum) = *\([a-z-]*\).*/\1/p' | head -n 1
}
wait_job() {
  local state= deadline=$((SECONDS + 300))
  while [ "$SECONDS" -lt "$deadline" ]; do
    state=$(job_state "$1")
    case $state in completed | aborted | canceled) echo "$state"; return 0 ;; esac
    sleep 0.1
  done
  fail "job $1 did not end (state: ${state:-unknown})"
}
# The simulated printer checked the Nth job stream it got.
stream_checked() {
  local deadline=$((SECONDS + 300))
  while [ "$SECONDS" -lt "$deadline" ]; do
    [ -f "$work/pjl/job-$1.ok" ] && return 0
    [ -f "$work/pjl/job-$1.bad" ] && fail "job stream $1: $(cat "$work/pjl/job-$1.bad")"
    sleep 0.1
  done
  fail "the simulated printer got no job stream $1"
}
# How many job streams the simulated printer has got.
streams() {
  local files=("$work"/pjl/job-*.prn)
  [ -e "${files[0]}" ] && echo ${#files[@]} || echo 0
}
# Prints a job, checks that it completes and its stream; prints its time in milliseconds.
timed_job() {
  local number start id ended
  number=$(($(streams) + 1))
  start=$(date +%s%3N)
  id=$(submit) && [ -n "$id" ] || fail "Print-Job failed"
  ended=$(wait_job "$id")
  [ "$ended" = completed ] || fail "job $id ended $ended"
  echo $(($(date +%s%3N) - start))
  stream_checked "$number"
}

# --- A ready printer: nothing of ours in the state; the page counter heard.
ready_ms=$(timed_job)
out=$(printer_state)
grep -qE 'media-|toner-|door-open|offline|other' <<<"$(reasons "$out")" &&
  fail "a ready printer shows $(reasons "$out")"
grep -q "The printer's page counter: 1000" "$log" || fail "no page counter in the log"
echo "ok   a ready printer: job in $ready_ms ms, no reasons, the page counter heard"

# --- Paper out in the middle of the job: media-empty and the panel text while it waits.
echo paper-out >"$work/pjl/state"
number=$(($(streams) + 1))
id=$(submit)
[ -n "$id" ] || fail "paper out: Print-Job failed"
wait_state 'printer-state-reasons .*media-empty' "paper out"
out=$(printer_state)
grep -q 'printer-state-message (textWithoutLanguage) = LOAD TRAY 2 LETTER' <<<"$out" ||
  fail "paper out: printer-state-message is not the panel's: $out"
[ "$(job_state "$id")" = processing ] || fail "paper out: job $id is $(job_state "$id"), not waiting"
out=$(ipptool -t -d jobid="$id" "$printer_uri" "$ipp/job-state.test")
grep -q 'job-state-reasons.*printer-stopped' <<<"$out" ||
  fail "paper out: job $id does not say it waits for the printer: $out"
page=$(python3 "$helpers/browser.py" chromium "$work/chromium" text "http://localhost:$port/qel") ||
  fail "Chromium cannot show the printer page"
grep -q 'Out of paper' <<<"$page" || fail "paper out: the printer page does not say so: $page"
[[ $page != *'Out of paper..'* ]] || fail "paper out: the status line ends the reason twice: $page"
grep -q 'LOAD TRAY 2 LETTER' <<<"$page" || fail "paper out: the page lacks the panel text"
python3 "$helpers/browser.py" chromium "$work/chromium" screenshot "http://localhost:$port/qel" \
  "$work/paper-out.png" >/dev/null || fail "Chromium cannot take the screenshot"
[ "$(job_state "$id")" = processing ] || fail "paper out: job $id did not wait for the paper"
# The paper loaded: the job goes on.
echo ready >"$work/pjl/state"
ended=$(wait_job "$id")
[ "$ended" = completed ] || fail "paper out: job $id ended $ended"
stream_checked "$number"
grep -q 'Waiting for the printer to be ready' "$log" || fail "paper out: the job did not wait"
wait_state 'printer-state-reasons \(keyword\) = none' "ready after paper out"
echo "ok   paper out mid-job: media-empty over IPP and on the page, then the job completed"

# --- The status poll: each condition as the table maps it, with the panel's text.
while IFS='|' read -r state reason display supply; do
  echo "$state" >"$work/pjl/state"
  wait_state "printer-state-reasons .*$reason" "$state"
  out=$(printer_state)
  grep -q "printer-state-message (textWithoutLanguage) = $display" <<<"$out" ||
    fail "$state: printer-state-message is not \"$display\": $out"
  grep -q "printer-supply-description (textWithoutLanguage) = $supply" <<<"$out" ||
    fail "$state: the toner is not \"$supply\": $out"
  if [ "$state" = toner-low ]; then
    supplies=$(python3 "$helpers/browser.py" chromium "$work/chromium" text \
      "http://localhost:$port/qel/supplies") || fail "Chromium cannot show the supplies page"
    grep -q 'Black toner (low; level not reported)' <<<"$supplies" ||
      fail "toner low: the Supplies page does not say so: $supplies"
  fi
  echo "ok   $state: $reason, \"$display\""
done <<'EOF'
jam|media-jam|13.1 PAPER JAM|Black toner (level not reported)
toner-low|toner-low|TONER LOW|Black toner (low; level not reported)
door-open|door-open|CLOSE FRONT DOOR|Black toner (level not reported)
EOF
# A job that waits for the door to close is cancelled: it ends at once, not stuck.
closed=$(cat "$work/pjl/closed")
id=$(submit)
[ -n "$id" ] || fail "door open: Print-Job failed"
for _ in $(seq 600); do
  out=$(ipptool -t -d jobid="$id" "$printer_uri" "$ipp/job-state.test")
  [[ $out == *printer-stopped* ]] && break
  sleep 0.1
done
[[ $out == *printer-stopped* ]] || fail "door open: job $id does not wait for the printer: $out"
ipptool -t -d jobid="$id" "$printer_uri" "$ipp/cancel-job.test" >/dev/null ||
  fail "door open: cannot cancel job $id"
ended=$(wait_job "$id")
[ "$ended" = canceled ] || fail "door open: the waiting job $id ended $ended, not canceled"
for _ in $(seq 300); do [ "$(cat "$work/pjl/closed")" -gt "$closed" ] && break; sleep 0.1; done
[ "$(cat "$work/pjl/closed")" -gt "$closed" ] || fail "door open: the printer's connection stays open"
echo "ok   door open: the job waiting for the printer is cancelled"
echo ready >"$work/pjl/state"
wait_state 'printer-state-reasons \(keyword\) = none' "ready again"
timed_job >/dev/null

# --- Garbage, a flood and silence: the state stays as it was, the job waits no longer than the
# bound (silence last: a printer that sent not a byte is not asked again for a minute).
for state in garbage flood silent; do
  echo "$state" >"$work/pjl/state"
  ms=$(timed_job)
  out=$(printer_state)
  grep -qE 'media-|toner-|door-open|offline|other' <<<"$(reasons "$out")" &&
    fail "$state: the printer shows $(reasons "$out")"
  # Five seconds of slack on top of the bound for a loaded machine.
  [ "$ms" -le $((ready_ms + answer_bound * 1000 + 5000)) ] ||
    fail "$state: the job took $ms ms, a ready printer's $ready_ms ms and more than the bound"
  echo "ok   $state: nothing changed, job in $ms ms (ready: $ready_ms ms)"
done
grep -q 'did not answer its status request within 2000 ms' "$log" || fail "silent: not logged"
grep -q 'holds no status; nothing is made of it' "$log" || fail "garbage: not logged"
grep -q "answer was cut at 16384 bytes" "$log" || fail "flood: not cut at the bound"
echo "ok   the printer talks back"
if [ -n "${QEL_STATUS_SCREENSHOT:-}" ]; then cp "$work/paper-out.png" "$QEL_STATUS_SCREENSHOT"; fi
