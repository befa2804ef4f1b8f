#!/usr/bin/env bash
# Job previews of the printer application: qelprinter on a free loopback port with a folder
# device, so that each job's stream is the file the printer got. Each job's preview pictures must
# be `qelprint inspect --png DIR --scale 8`'s of that stream, pixel for pixel (600 x 600 and
# 1200 x 600 dpi, a page skipped as blank); the web page shows them with each page's paper,
# black dots and blankness, to the job's own account and the administrators only (the account
# `nobody`, through runuser, is the other user); headless Chromium draws the page; the previews
# of a printer's jobs go with the printer, leftovers of jobs the server no longer knows at its
# next start; and a server whose previews folder is unusable prints all the same. Cleans up
# after itself (QEL_PRINTER_APP_KEEP=1 keeps the directory, with the screenshot preview.png).
# needs: root
# sanitizers: also
#
#   scripts/test.d/printer-app-preview.sh [BUILD_DIR]     (default build/default)
set -euo pipefail

# As printer-app.sh: qelprinter's leak check at exit is off under the sanitizers (PAPPL's main
# loop is never freed); the store's own code is leak-checked by its unit tests.
if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"; fi

# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"
# shellcheck source=lib/qelprinter.sh
source "$(dirname "$0")/lib/qelprinter.sh"
suite_packages=printer-app
suite_start printer-app-preview QEL_PRINTER_APP_KEEP "${1:-}" python3 chromium curl runuser
helpers=$root/scripts/test.d/printer-app
on_failure() { qelprinter_log_tail; }
as_nobody() { runuser -u nobody -- env TMPDIR="$TMPDIR" SNAP_COMMON="$SNAP_COMMON" "$@"; }
site=http://localhost

qelprinter_setup
pdf=$work/docs/sample.pdf
cp "$build/tools/qelprint/sample.pdf" "$pdf"
chmod -R a+rX "$work/docs"
mkdir -p "$work/folder/qel"
start_server "$work/folder"
"$qelprinter" add -d qel -m qelrender -v "file://$work/folder/qel" || fail "qelprinter add failed"

# Submits the sample as the account running it (submit JOB-NAME [OPTION...]); prints the job id.
submit() {
  local name=$1 out
  shift
  out=$("${as[@]}" "$qelprinter" submit -d qel -t "$name" "$@" "$pdf") || fail "$name: submit failed"
  echo "${out##*-}"
}
# Waits until job ID's preview is on the page (the store decodes after the job ends).
wait_preview() {
  local _ page
  for _ in $(seq 1200); do
    page=$(curl -sf "$site:$port/previews?printer=1&job=$1" 2>/dev/null || true)
    [[ $page == *"id=\"job-1-$1\""* ]] && return 0
    sleep 0.1
  done
  fail "job $1: no preview after 120 s ($("$qelprinter" jobs -d qel | tr '\n' ' '))"
}
# Fetches page PAGE of job ID's preview into FILE (picture ID FILE PAGE [RUNNER]); prints the
# HTTP status.
picture() {
  ${4:-} curl -s -o "$2" -w '%{http_code}' "$site:$port/previews/page.png?printer=1&job=$1&page=$3"
}

as=()
blank=$(submit skip-blank -o skip-blank-pages=true)
fine=$(submit fine -o print-quality=5)
as=(as_nobody)
theirs=$(submit nobodys)
as=()
for job in "$blank" "$fine" "$theirs"; do wait_preview "$job"; done
"$qelprinter" jobs -d qel >"$work/out/jobs.txt"
for job in "$blank" "$fine" "$theirs"; do
  grep -q "^$job *completed" "$work/out/jobs.txt" || fail "job $job did not complete: $(cat "$work/out/jobs.txt")"
done

# The same pictures as qelprint inspect's of the stream the printer got, at the same scale.
for job in "$blank" "$fine"; do
  stream=$(ls "$work/folder/qel/job-$job-"*.prn)
  mkdir -p "$work/out/inspect-$job"
  "$qelprint" inspect --quiet --png "$work/out/inspect-$job" --scale 8 "$stream" ||
    fail "job $job: qelprint inspect refuses its stream"
  shown=0
  for page in 1 2 3 4 5; do
    code=$(picture "$job" "$work/out/preview-$job-$page.png" "$page")
    inspected=$(ls "$work/out/inspect-$job/"*"-$page.png" 2>/dev/null || true)
    if [ "$job:$page" = "$blank:2" ]; then
      # Skipped as blank: the printer got no image, so there is no picture.
      [ "$code" = 404 ] && [ -z "$inspected" ] || fail "job $job: the blank page 2 has a picture ($code)"
      continue
    fi
    [ "$code" = 200 ] || fail "job $job page $page: HTTP $code"
    same=$(python3 "$helpers/same_pixels.py" "$work/out/preview-$job-$page.png" "$inspected") ||
      fail "job $job page $page: the preview is not inspect's picture: $same"
    shown=$((shown + 1))
  done
  echo "ok   job $job: $shown pictures the same as inspect --scale 8's, pixel for pixel ($same)"
done

# The page: paper, black dots and the blank page, for the job's account and administrators.
mkdir -p "$work/chromium"
python3 "$helpers/browser.py" chromium "$work/chromium" text "$site:$port/previews" >"$work/out/page.txt" ||
  fail "Chromium cannot open the previews page"
dots=$("$qelprint" inspect --json "$(ls "$work/folder/qel/job-$blank-"*.prn)" |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["jobs"][0]["documents"][0]["pages"][0]["dotCount"])')
for text in "qel, job $blank: skip-blank" "Page 2: LETTER, 8.50 x 11.00 in, 600 x 600 dpi" \
  "skipped as blank" "Page 1: LETTER, 8.50 x 11.00 in, 1200 x 600 dpi" "$dots black dots" \
  "qel, job $theirs: nobodys"; do
  grep -qF "$text" "$work/out/page.txt" || fail "the previews page lacks '$text': $(head -c 600 "$work/out/page.txt")"
done
python3 "$helpers/browser.py" chromium "$work/chromium" screenshot \
  "$site:$port/previews?printer=1&job=$blank" "$work/preview.png" >/dev/null ||
  fail "no screenshot of the previews page"
[ -s "$work/preview.png" ] || fail "the screenshot is empty"
[[ $(curl -s "$site:$port/qel") == *'href="/previews?printer=1"'* ]] ||
  fail "the printer's page does not link to its previews"
as_nobody curl -s "$site:$port/previews" >"$work/out/nobody.html"
grep -q "id=\"job-1-$theirs\"" "$work/out/nobody.html" || fail "nobody does not see its own job's preview"
grep -q "id=\"job-1-$blank\"" "$work/out/nobody.html" && fail "nobody sees root's job's preview"
[ "$(picture "$blank" /dev/null 1 as_nobody)" = 403 ] || fail "nobody may fetch root's job's picture"
[ "$(picture "$theirs" /dev/null 1 as_nobody)" = 200 ] || fail "nobody may not fetch its own job's picture"
for bad in "printer=1&job=$blank&page=0" "printer=1&job=$blank&page=1&page=2" "printer=1&job=../1&page=1" \
  "printer=1&job=$blank"; do
  [ "$(curl -s -o /dev/null -w '%{http_code}' "$site:$port/previews/page.png?$bad")" = 400 ] ||
    fail "a picture asked for as '$bad' is not refused"
done
[ "$(picture 9999 /dev/null 1)" = 404 ] || fail "a picture of no job is found"
echo "ok   the page shows paper, dots and the blank page; nobody sees its own previews only"

# At the next start, a preview of a job the server no longer knows goes; the others stay.
"$qelprinter" shutdown
for _ in $(seq 600); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
cp -r "$work/state/previews/p1-j$blank" "$work/state/previews/p1-j999"
start_server "$work/folder"
[ -d "$work/state/previews/p1-j999" ] && fail "the preview of a job the server does not know stays"
[ "$(picture "$blank" /dev/null 1)" = 200 ] || fail "a kept job's preview is lost at the restart"
echo "ok   restart: the preview of an unknown job removed, the others kept"

# Deleting the printer drops its jobs, and their previews with them.
"$qelprinter" delete -d qel || fail "qelprinter delete failed"
for _ in $(seq 100); do [ -z "$(ls "$work/state/previews")" ] && break; sleep 0.1; done
[ -z "$(ls "$work/state/previews")" ] || fail "previews of a deleted printer's jobs stay: $(ls "$work/state/previews")"
echo "ok   the previews of a deleted printer's jobs go with them"

# A previews folder the server may not use: no previews, and jobs print all the same.
"$qelprinter" shutdown
for _ in $(seq 600); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
rm -rf "$work/state/previews"
mkdir -p "$work/elsewhere"
ln -s "$work/elsewhere" "$work/state/previews"
start_server "$work/folder"
grep -q "No job previews: .*previews: not a folder" "$work/state/qelprinter.log" ||
  fail "the log does not say why there are no previews"
"$qelprinter" add -d qel -m qelrender -v "file://$work/folder/qel" || fail "qelprinter add failed"
job=$(submit without-previews)
for _ in $(seq 1200); do
  "$qelprinter" jobs -d qel >"$work/out/jobs.txt"
  grep -q "^$job *completed" "$work/out/jobs.txt" && break
  sleep 0.1
done
grep -q "^$job *completed" "$work/out/jobs.txt" || fail "a job without previews does not complete"
[ -z "$(ls "$work/elsewhere")" ] || fail "the server wrote through the link"
echo "ok   an unusable previews folder: the job completes, the link is not followed"
"$qelprinter" shutdown
echo "printer-app-preview: all passed"
