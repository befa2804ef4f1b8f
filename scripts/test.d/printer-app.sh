#!/usr/bin/env bash
# The printer application on a real IPP network: qelprinter on a free loopback port with a
# private state directory, a printer whose device is a small network printer of our own
# (printer-app/receiver.py: it takes each job stream over a socket and keeps it), documents
# printed with ipptool and through a private cupsd queue made driverless with
# `lpadmin -m everywhere`, every job stream checked with `qelprint inspect --json`; bad input,
# a job cancelled in the middle of a page, ipptool's own IPP/1.1, IPP/2.0 and IPP Everywhere
# suites run to their ends, every page of the web interface walked in headless Chromium, a
# folder device, and the server stopped with a job held. Needs root for cupsd; cleans up after
# itself (QEL_PRINTER_APP_KEEP=1 keeps the directory, with the screenshots).
# needs: root
# sanitizers: also
#
#   scripts/test.d/printer-app.sh [BUILD_DIR]     (default build/default)
set -euo pipefail

# On the sanitizer build, memory errors and undefined behaviour stop qelprinter, but its leak
# check at exit is off: PAPPL's main loop and libcups's option lists are never freed when a
# sub-command ends, and their frames cannot be told from ours without slow unwinding. Our own code
# that qelprinter runs is leak-checked by the unit and end-to-end tests of the same build.
if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"; fi

# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"
# shellcheck source=lib/qelprinter.sh
source "$(dirname "$0")/lib/qelprinter.sh"
suite_start printer-app QEL_PRINTER_APP_KEEP "${1:-}" ipptool python3 gs cupsd lpadmin lp lpstat \
  chromium curl runuser
helpers=$root/scripts/test.d/printer-app
ipp=$helpers/ipp
[ -f "$build/tools/qelprint/sample.pdf" ] || fail "no sample.pdf in $build"
on_failure() {
  # What the print server did with its jobs, when the suite fails in its cupsd part.
  if [ -n "${CUPS_SERVER:-}" ]; then
    echo "--- cupsd's jobs and queue" >&2
    timeout 10 lpstat -W all -o -l -p everywhere >&2 || true
    echo "--- last lines of cupsd's error log" >&2
    tail -n 40 "$work/cups/log/error_log" >&2 || true
    echo "--- the queue's filters" >&2
    grep '^\*cupsFilter2' "$work/cups/etc/ppd/everywhere.ppd" >&2 || true
  fi
  qelprinter_log_tail
}

qelprinter_setup

# Waits until the printer has no job printing or waiting (up to 5 minutes: a loaded machine).
no_active_job() {
  local active
  active=$(ipptool -t "$printer_uri" "$ipp/active-jobs.test" 2>/dev/null) || return 1
  [[ $active != *'job-id (integer)'* ]]
}
wait_jobs_ended() { wait_until 300 "the end of the printer's jobs" no_active_job; }

# Stops the server with `qelprinter shutdown` or SIGTERM, with a job held: it must stop within
# a few seconds, having cancelled the held job with the reason and said so.
stop_server() {
  local how=$1 held started
  held=$(cd "$work/docs" && ipptool -t -f sample.pdf "$printer_uri" "$ipp/print-held.test" |
    sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p')
  [ -n "$held" ] || fail "$how: no held job"
  started=$(date +%s)
  if [ "$how" = shutdown ]; then "$qelprinter" shutdown || fail "qelprinter shutdown"; else kill "$server_pid"; fi
  for _ in $(seq 100); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$server_pid" 2>/dev/null && fail "$how: qelprinter still runs after 10 s with a held job"
  wait "$server_pid" 2>/dev/null || true
  grep -q "\[Job $held\] Cancelled at shutdown" "$server_log" ||
    fail "$how: the held job $held was not cancelled with a reason"
  grep -q 'Shutting down: 1 held job(s) cancelled' "$server_log" ||
    fail "$how: the server did not say what it waits for"
  echo "ok   $how with a held job: stopped in $(($(date +%s) - started)) s"
  stopped_held=$held
}
# The printer qel takes jobs of at most 40 pages (the longest printed below), the others the
# server's default.
start_server "$work/folder" -o max-pages.qel=40
drivers=$("$qelprinter" drivers) || fail "qelprinter drivers failed"
grep -q '^qelrender ' <<<"$drivers" || fail "qelprinter drivers does not list qelrender"
# With or without a DNS-SD daemon on the machine, the device list ends well.
timeout 60 "$qelprinter" devices >"$work/devices.out" 2>&1 ||
  fail "qelprinter devices: $(tail -n 3 "$work/devices.out")"
"$qelprinter" add -d qel -m qelrender -v "socket://127.0.0.1:$device_port" ||
  fail "qelprinter add failed"
[ "$(stat -c %a "$work/state")" = 700 ] || fail "the state directory is not private"

# The documents: the project's sample PDF (five pages, the second blank), and pictures and PWG
# raster of it made by Ghostscript.
pdf=$work/docs/sample.pdf
cp "$build/tools/qelprint/sample.pdf" "$pdf"
gs -q -dNOPAUSE -dBATCH -sDEVICE=png16m -r40 -dFirstPage=1 -dLastPage=1 \
  -sOutputFile="$work/docs/page.png" "$pdf"
gs -q -dNOPAUSE -dBATCH -sDEVICE=jpeg -r40 -dFirstPage=3 -dLastPage=3 \
  -sOutputFile="$work/docs/page.jpg" "$pdf"
gs -q -dNOPAUSE -dBATCH -sDEVICE=pwgraster -r600 -sPAPERSIZE=letter -dcupsColorSpace=18 \
  -dcupsBitsPerColor=8 -sOutputFile="$work/docs/sample.pwg" "$pdf" >/dev/null 2>&1
printf '%%PDF-1.7\nthis is no PDF at all\n' >"$work/docs/broken.pdf"
# Two pages, each with a black box and its name at the top: the front, the back.
printf '%%!PS\n' >"$work/docs/duplex.ps"
for side in front back; do
  printf '72 600 468 150 rectfill /Helvetica findfont 40 scalefont setfont 72 400 moveto (%s) show showpage\n' \
    "$side" >>"$work/docs/duplex.ps"
done
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sPAPERSIZE=letter -sOutputFile="$work/docs/duplex.pdf" \
  "$work/docs/duplex.ps"
gs -q -dNOPAUSE -dBATCH -sDEVICE=pwgraster -r600 -sPAPERSIZE=letter -dcupsColorSpace=18 \
  -dcupsBitsPerColor=8 -sOutputFile="$work/docs/duplex.pwg" "$work/docs/duplex.ps" >/dev/null 2>&1
chmod -R a+rX "$work/docs"


# The job's state when it ends: completed, aborted or canceled ("state reasons" on stdout).
wait_job() {
  local id=$1 out= state= deadline=$((SECONDS + 300))
  while [ "$SECONDS" -lt "$deadline" ]; do
    out=$(ipptool -t -d jobid="$id" "$printer_uri" "$ipp/job-state.test" 2>/dev/null || true)
    state=$(sed -n 's/.*job-state (enum) = *\([a-z-]*\).*/\1/p' <<<"$out" | head -n 1)
    case $state in completed|aborted|canceled)
      echo "$state $(sed -n 's/.*job-state-reasons ([^)]*) = *\(.*\)/\1/p' <<<"$out" | head -n 1)"
      return 0 ;;
    esac
    sleep 0.1
  done
  fail "job $id did not end within 300 s (state: ${state:-unknown})"
}

# Submits FILE with Print-Job as user alice, job name NAME, with the job attributes given as
# ipptool ATTR lines; prints ipptool's output. EXPECT is the status the request must get.
submit() {
  local name=$1 format=$2 file=$3 expect=$4
  shift 4
  {
    printf '{\n NAME "%s"\n OPERATION Print-Job\n GROUP operation-attributes-tag\n' "$name"
    printf ' ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n'
    printf ' ATTR uri printer-uri $uri\n ATTR name requesting-user-name alice\n'
    printf ' ATTR mimeMediaType document-format %s\n ATTR name job-name "%s"\n' "$format" "$name"
    printf ' GROUP job-attributes-tag\n'
    for attr in "$@"; do printf ' ATTR %s\n' "$attr"; done
    printf ' FILE "%s"\n STATUS %s\n DISPLAY job-id\n}\n' "$file" "$expect"
  } >"$work/$name.test"
  ipptool -t "$printer_uri" "$work/$name.test" || fail "$name: Print-Job did not get $expect"
}

# The job stream of the job titled NAME (its FILENAME line), as $work/out/NAME.prn and NAME.json;
# streams of other jobs received before it (ipptool's own tests print too) are dropped.
take_stream() {
  local name=$1 found= stream deadline=$((SECONDS + 300))
  while [ "$SECONDS" -lt "$deadline" ]; do
    for stream in $(ls "$work/received" | sed -n 's/^job-\([0-9]*\)\.prn$/\1/p' | sort -n); do
      stream=$work/received/job-$stream.prn
      if grep -aq "^@PJL SET FILENAME=$name"$'\r' "$stream"; then
        found=$stream
        break 2
      fi
    done
    sleep 0.1
  done
  [ -n "$found" ] || fail "$name: the printer received no job stream within 300 s"
  mv "$found" "$work/out/$name.prn"
  "$qelprint" inspect --json "$work/out/$name.prn" >"$work/out/$name.json" ||
    fail "$name: qelprint inspect refuses the job stream"
}

# Prints through ipptool and takes the stream: ipp_job NAME FORMAT FILE [ATTR...].
ipp_job() {
  local name=$1 format=$2 file=$3 id
  shift 3
  id=$(submit "$name" "$format" "$file" successful-ok "$@" | sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p')
  [ -n "$id" ] || fail "$name: no job id"
  local ended
  ended=$(wait_job "$id")
  [ "${ended%% *}" = completed ] || fail "$name: job $id ended $ended"
  take_stream "$name"
  echo "ok   $name"
}

# Checks a job's inspection with Python expressions over `pages`, `printed` and `doc`.
check() {
  local name=$1
  shift
  python3 - "$work/out/$name.json" "$name" "$@" <<'EOF' || fail "$name: job stream check failed"
import json, sys
report = json.load(open(sys.argv[1]))
docs = [d for j in report["jobs"] for d in j["documents"]]
pages = [p for d in docs for p in d["pages"]]
doc = docs[0] if docs else None
printed = [p for p in pages if p["images"] and not p.get("suppressed")]
for expression in sys.argv[3:]:
    if not eval(expression):
        print(f"{sys.argv[2]}: not true: {expression}", file=sys.stderr)
        print(json.dumps(docs, indent=1)[:3000], file=sys.stderr)
        sys.exit(1)
EOF
}

# The dot count of page PAGE (from 0) of job NAME.
dots() {
  python3 -c 'import json, sys; r = json.load(open(sys.argv[1])); print([p["dotCount"] for j in r["jobs"] for d in j["documents"] for p in d["pages"]][int(sys.argv[2])])' \
    "$work/out/$1.json" "$2"
}

start=$(date +%s)

# --- Documents and options through ipptool.
ipp_job pdf application/pdf "$pdf"
check pdf 'len(pages) == 5' 'all(p["paper"] == "LETTER" and p["resolution"] == 600 for p in pages)' \
  'all(p["paperWidth"] == 5100 and p["paperLength"] == 6600 for p in pages)' \
  'doc["username"] == "alice"' 'doc["filename"] == "pdf"' \
  'pages[0]["dotCount"] > 100000 and pages[1]["dotCount"] == 0' \
  'all(p["copies"] == 1 and p["mediaSource"] == "AUTO" and p["mediaType"] == "PAPER" for p in pages)'

ipp_job png image/png "$work/docs/page.png"
check png 'len(pages) == 1' 'pages[0]["paper"] == "LETTER"' 'pages[0]["resolution"] == 600' \
  'pages[0]["dotCount"] > 100000' 'doc["username"] == "alice"'

ipp_job jpeg image/jpeg "$work/docs/page.jpg" 'collection media-col {MEMBER keyword media-size-name "iso_a5_148x210mm"}'
check jpeg 'len(pages) == 1' 'pages[0]["paper"] == "A5"' 'pages[0]["dotCount"] > 10000'

# PostScript through Ghostscript's PDF: the sample's own program prints its PDF's pages, dot for
# dot; an EPS is a page of its bounding box.
ipp_job postscript application/postscript "$root/tools/qelprint/samples/sample.ps"
check postscript 'len(pages) == 5' 'doc["filename"] == "postscript"'
for page in 0 1 2 3 4; do
  [ "$(dots postscript $page)" -eq "$(dots pdf $page)" ] ||
    fail "postscript: page $((page + 1)) differs from the PDF's"
done
printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 288 144\n4 setlinewidth 10 10 268 124 rectstroke\n' \
  >"$work/docs/box.eps"
ipp_job eps application/postscript "$work/docs/box.eps"
check eps 'len(pages) == 1' 'pages[0]["dotCount"] > 1000'

ipp_job pwg image/pwg-raster "$work/docs/sample.pwg"
# Raster pages bring their own paper: the sample's fourth page is A4.
check pwg 'len(pages) == 5' 'all(p["resolution"] == 600 for p in pages)' \
  '[p["paper"] for p in pages] == ["LETTER", "LETTER", "LETTER", "A4", "LETTER"]' \
  'pages[0]["dotCount"] > 100000 and pages[1]["dotCount"] == 0' 'doc["filename"] == "pwg"'

# The title reaches FILENAME with its control characters made safe; a job of several options.
ipp_job 'A4 fine' application/pdf "$pdf" 'resolution printer-resolution 1200x600dpi' \
  'collection media-col {MEMBER keyword media-size-name "iso_a4_210x297mm" MEMBER keyword media-source "tray-3" MEMBER keyword media-type "cardstock"}' \
  'integer copies 2' 'rangeOfInteger page-ranges 3-4' 'enum print-quality 3'
mv "$work/out/A4 fine.json" "$work/out/a4.json"
check a4 'len(pages) == 2' 'all(p["paper"] == "A4" and p["resolution"] == 1200 for p in pages)' \
  'all(p["paperWidth"] == 9922 and p["paperLength"] == 7016 for p in pages)' \
  'all(p["copies"] == 2 and p["mediaSource"] == "TRAY3" and p["mediaType"] == "CARDSTOCK" for p in pages)' \
  'doc["filename"] == "A4 fine"'

ipp_job legal application/pdf "$pdf" 'collection media-col {MEMBER keyword media-size-name "na_legal_8.5x14in" MEMBER keyword media-source "manual"}'
check legal 'all(p["paper"] == "CUSTOM" and p["paperLength"] == 8400 for p in pages)' \
  'all(p["mediaSource"] == "MANUALFEED" for p in pages)'

ipp_job envelope image/png "$work/docs/page.png" 'collection media-col {MEMBER keyword media-size-name "iso_dl_110x220mm" MEMBER keyword media-type "envelope"}'
check envelope 'pages[0]["paper"] == "CUSTOM"' 'pages[0]["mediaType"] == "ENVELOPE"'

ipp_job plain-photo application/pdf "$pdf" 'keyword print-content-optimize photo'
ipp_job lighter application/pdf "$pdf" 'keyword print-content-optimize photo' 'integer brightness 20'
[ "$(dots lighter 2)" -lt "$(dots plain-photo 2)" ] || fail "brightness 20 does not lighten page 3"
echo "ok   brightness"

ipp_job skip-blank application/pdf "$pdf" 'boolean skip-blank-pages true'
check skip-blank 'len(printed) == 4' 'all(p["dotCount"] > 0 for p in printed)'

# Two-sided printing is the manual duplex: fronts, the flip, the backs, a blank back for 5 pages.
ipp_job duplex application/pdf "$pdf" 'keyword sides two-sided-long-edge'
check duplex 'len(pages) == 6' 'sum(1 for p in pages if p["emptySheet"]) == 1' \
  'sum(1 for p in pages if p["flipSide"]) == 1'
# Two-sided on the short edge turns the back by 180 degrees on its sheet (its box at the bottom);
# the long edge prints it as it is. check_back NAME turned|upright.
check_back() {
  check "$1" 'len(pages) == 2' 'not pages[0]["flipSide"] and pages[1]["flipSide"]' \
    'all(p["dotCount"] > 0 for p in pages)' \
    'pages[0]["images"][0]["marks"][3] < pages[0]["images"][0]["height"] // 2' \
    "(pages[1]['images'][0]['marks'][1] > pages[1]['images'][0]['height'] // 2) == ('$2' == 'turned')"
}
ipp_job two-sided-long application/pdf "$work/docs/duplex.pdf" 'keyword sides two-sided-long-edge'
check_back two-sided-long upright
ipp_job two-sided-short application/pdf "$work/docs/duplex.pdf" 'keyword sides two-sided-short-edge'
check_back two-sided-short turned
# Raster on the short edge: the stream is the CUPS filter's for the same pages with their backs
# turned by the print server (Duplex=DuplexTumble, cupsBackSide ManualTumble), image for image.
ipp_job short-pwg image/pwg-raster "$work/docs/duplex.pwg" 'keyword sides two-sided-short-edge'
check_back short-pwg turned
[ -x "$build/tools/cups/rastertoqel" ] || fail "no rastertoqel in $build to compare with"
python3 "$helpers/turn_backs.py" "$work/docs/duplex.pwg" "$work/docs/duplex-turned.pwg"
PPD=$build/tools/cups/ppd/qelrender.ppd "$build/tools/cups/rastertoqel" 1 alice short-pwg 1 \
  Duplex=DuplexTumble "$work/docs/duplex-turned.pwg" >"$work/out/short-filter.prn" \
  2>"$work/short-filter.err" || fail "rastertoqel: $(grep ERROR "$work/short-filter.err")"
for stream in short-pwg short-filter; do
  mkdir -p "$work/out/$stream"
  "$qelprint" inspect --json --png "$work/out/$stream" --dots "$work/out/$stream.prn" \
    >"$work/out/$stream.json" || fail "$stream: qelprint inspect refuses the job stream"
done
python3 "$helpers/same_pages.py" "$work/out/short-pwg.json" "$work/out/short-filter.json" ||
  fail "short-pwg: the pages differ from the CUPS filter's"
for page in 1 2; do
  cmp -s "$work/out/short-pwg/short-pwg-$page.png" "$work/out/short-filter/short-filter-$page.png" ||
    fail "short-pwg: page $page's image differs from the CUPS filter's"
done
echo "ok   short edge: the raster's stream is the CUPS filter's"
# The short edge as the printer's default, set with ipptool, for a job that names no sides.
ipptool -t -d sides=two-sided-short-edge "$printer_uri" "$ipp/sides-default.test" >"$work/sides.out" ||
  fail "sides-default: $(grep -E 'EXPECTED|status' "$work/sides.out" | head -n 3)"
ipp_job short-default application/pdf "$work/docs/duplex.pdf"
check_back short-default turned
ipptool -t -d sides=one-sided "$printer_uri" "$ipp/sides-default.test" >"$work/sides.out" ||
  fail "sides-default one-sided: $(grep -E 'EXPECTED|status' "$work/sides.out" | head -n 3)"
# Draft quality is toner save: fewer dots on the same page, at the same resolution.
ipp_job draft application/pdf "$pdf" 'enum print-quality 3'
check draft 'all(p["resolution"] == 600 for p in pages)'
[ "$(dots draft 0)" -lt "$(dots pdf 0)" ] || fail "print-quality=draft does not save toner"
echo "ok   draft is toner save"
# The presets print dialogs offer, and the supplies page the printer points to.
ipptool -t "$printer_uri" "$ipp/printer-options.test" >"$work/printer-options.out" ||
  fail "Get-Printer-Attributes: $(tail -n 3 "$work/printer-options.out")"
grep -q 'preset-name=economy' "$work/printer-options.out" || fail "no economy preset in job-presets-supported"
formats=$(grep 'document-format-supported' "$work/printer-options.out" || true)
grep -q 'application/postscript' <<<"$formats" ||
  fail "document-format-supported does not list PostScript, with Ghostscript installed"
supplies=$(sed -n 's/.*printer-supply-info-uri (uri) = //p' "$work/printer-options.out")
page=$(curl -sf "$supplies") || fail "the supplies page $supplies does not load"
grep -q 'level not reported' <<<"$page" || fail "the supplies page $supplies does not say the level is unknown"
echo "ok   presets and supplies page"

# A settings file of the state directory, chosen by its name, applies its section.
printf '[default]\ntonersave=TRUE\n' >"$work/state/settings/economy.ini"
stop_server SIGTERM
# The PDF jobs' pages were drawn as marks onto white rows, as qelprint draws them: the job's
# document reaches the page loop as it is. (The server's log is whole once it has ended.)
grep -q 'Pages printed: 5, drawn as marks only: 5\.' "$server_log" ||
  fail "pdf: the pages were not drawn as marks only: $(grep 'Pages printed' "$server_log")"
echo "ok   PDF pages drawn as marks only"
start_server "$work/folder" -o max-pages.qel=40
ipp_job economy application/pdf "$pdf" 'keyword settings-file economy'
[ "$(dots economy 0)" -lt "$(dots pdf 0)" ] || fail "the settings file's toner save did not apply"
echo "ok   settings file"

# --- Bad input: refused at submission with the status that says so, or aborted with a reason;
# the server lives on and the next job prints.
for bad in 'keyword halftone-text sparkly' 'integer brightness 99' 'name settings-file ../../etc/passwd' \
  'integer skip-blank-pages 1' 'keyword skip-blank-pages maybe' 'collection media-col {MEMBER keyword media-type "cardboard"}'; do
  submit bad application/pdf "$pdf" client-error-attributes-or-values-not-supported "$bad" >/dev/null
  echo "ok   refused: $bad"
done
id=$(submit unknown application/pdf "$pdf" successful-ok 'keyword frobnicate yes' |
  sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p')
wait_job "$id" >/dev/null
# A document that cannot be read never opens the device: the printer gets no connection for it.
empty_before=$(cat "$work/received/empty" 2>/dev/null || echo 0)
id=$(submit broken application/pdf "$work/docs/broken.pdf" successful-ok | sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p')
ended=$(wait_job "$id")
[ "${ended%% *}" = aborted ] || fail "broken PDF: job $id ended $ended"
grep -q document-format-error <<<"$ended" || fail "broken PDF: no document-format-error reason ($ended)"
message=$(ipptool -t -d jobid="$id" "$printer_uri" "$ipp/job-state.test" |
  sed -n 's/.*job-state-message (textWithoutLanguage) = //p')
grep -qF "$work" <<<"$message" && fail "broken PDF: job-state-message names a server path: $message"
grep -q '^corrupt or unreadable document' <<<"$message" ||
  fail "broken PDF: job-state-message \"$message\" does not say why"
for _ in $(seq 20); do
  [ "$(cat "$work/received/empty" 2>/dev/null || echo 0)" = "$empty_before" ] ||
    fail "broken PDF: the device was opened and sent nothing"
  sleep 0.05
done
echo "ok   broken PDF aborted ($ended): $message"
# PWG raster of sheets the printer cannot feed, and a page of 5100 x 6600 pixels that claims a sheet
# of 100000 points square: each job aborts at once with the reason in job-state-message.
for size in 720x864 1008x1008 612x792; do
  gs -q -dNOPAUSE -dBATCH -sDEVICE=pwgraster -r600 -dcupsColorSpace=18 -dcupsBitsPerColor=8 \
    -dDEVICEWIDTHPOINTS="${size%x*}" -dDEVICEHEIGHTPOINTS="${size#*x}" -dFIXEDMEDIA \
    -sOutputFile="$work/docs/sheet-$size.pwg" -c showpage >/dev/null 2>&1
done
python3 - "$work/docs/sheet-612x792.pwg" "$work/docs/huge.pwg" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
data[4 + 352:4 + 360] = struct.pack(">II", 100000, 100000)  # PageSize, after the sync word
open(sys.argv[2], "wb").write(data)
EOF
for case in "sheet-720x864|10.00 x 12.00 in is wider than the printer feeds" \
  "sheet-1008x1008|14.00 x 14.00 in is wider than the printer feeds" \
  "huge|page 1: a page of 100000 x 100000 points is larger than any sheet the printer feeds"; do
  doc=${case%%|*} reason=${case#*|}
  begun=$(date +%s%N)
  id=$(submit "$doc" image/pwg-raster "$work/docs/$doc.pwg" successful-ok |
    sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p')
  ended=$(wait_job "$id")
  took=$((($(date +%s%N) - begun) / 1000000))
  [ "${ended%% *}" = aborted ] || fail "$doc: job $id ended $ended"
  message=$(ipptool -t -d jobid="$id" "$printer_uri" "$ipp/job-state.test" |
    sed -n 's/.*job-state-message (textWithoutLanguage) = //p')
  grep -qF "$reason" <<<"$message" || fail "$doc: job-state-message \"$message\", not the reason"
  grep -qF "$work" <<<"$message" && fail "$doc: job-state-message names a server path: $message"
  [ "$took" -lt 5000 ] || fail "$doc: refused only after $took ms"
  echo "ok   $doc refused in $took ms: $message"
done
take_stream unknown  # the job with the unknown attribute printed
# Malformed requests: garbage, a truncated request, an attribute past the end.
python3 - "$port" <<'EOF' || fail "malformed IPP requests"
import socket, struct, sys
port = int(sys.argv[1])
bodies = [b"\x00" * 3, b"garbage that is not IPP at all",
          struct.pack(">bbhi", 2, 0, 0x0002, 1) + b"\x01\x47\x00\x12attributes-charset\x00\xff",
          struct.pack(">bbhi", 2, 0, 0x000b, 7) + b"\x01\x47\xff\xffx"]
for body in bodies:
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall(b"POST /ipp/print/qel HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\n"
              b"Content-Length: %d\r\n\r\n" % len(body) + body)
    reply = s.recv(4096)
    s.close()
    if not reply.startswith(b"HTTP/1.1"):
        sys.exit("no HTTP answer to a malformed request")
EOF
kill -0 "$server_pid" || fail "qelprinter died on a malformed request"
echo "ok   malformed requests"

# A job cancelled in the middle of a page: the stream still ends (end of job, closing UEL).
printf '%%!PS\n' >"$work/docs/long.ps"
for n in $(seq 40); do printf '0.5 setgray 0 0 612 792 rectfill showpage\n' >>"$work/docs/long.ps"; done
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile="$work/docs/long.pdf" "$work/docs/long.ps"
id=$(submit long application/pdf "$work/docs/long.pdf" successful-ok 'resolution printer-resolution 1200x600dpi' |
  sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p')
wait_until 120 "the long job's first bytes on the wire" test -s "$work/received/incoming.part"
ipptool -t -d jobid="$id" "$printer_uri" "$ipp/cancel-job.test" >/dev/null || fail "Cancel-Job failed"
ended=$(wait_job "$id")
[ "${ended%% *}" = canceled ] || fail "cancel: job $id ended $ended"
take_stream long
[[ $(tail -c 24 "$work/out/long.prn" | tr -d '\r\n') == *'@PJL EOJ'$'\x1b''%-12345X' ]] ||
  fail "cancel: the job stream does not end with the end of job and the closing UEL"
check long 'len(pages) < 40'
echo "ok   cancel mid-page"
# A page of pattern cells smaller than a dot, cancelled at once: the job ends within a second
# (its band gives up at its work's bound or at the cancel), and the next job prints.
tiles=$build/tests/tools/common/inputs/hostile/tiny-tiles.pdf
[ -f "$tiles" ] || fail "no $tiles in the build"
begun=$(date +%s%N)
id=$(submit tiles application/pdf "$tiles" successful-ok | sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p')
ipptool -t -d jobid="$id" "$printer_uri" "$ipp/cancel-job.test" >/dev/null 2>&1 || true
tiles_ended=$(wait_job "$id")
took=$((($(date +%s%N) - begun) / 1000000))
case ${tiles_ended%% *} in canceled|aborted) ;; *) fail "tiny tiles: job $id ended $tiles_ended" ;; esac
[ "$took" -lt 1000 ] || fail "tiny tiles: the job ended $took ms after it was cancelled"
id=$(submit after-tiles application/pdf "$pdf" successful-ok | sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p')
ended=$(wait_job "$id")
[ "${ended%% *}" = completed ] || fail "the job after the tiny tiles ended $ended"
take_stream after-tiles
echo "ok   tiny tiles ended $took ms after they were sent ($tiles_ended), the next job printed"
# A document of more pages than the printer's bound is refused before a page prints.
printf '0.5 setgray 0 0 612 792 rectfill showpage\n' >>"$work/docs/long.ps"
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile="$work/docs/long41.pdf" "$work/docs/long.ps"
id=$(submit long41 application/pdf "$work/docs/long41.pdf" successful-ok |
  sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p')
ended=$(wait_job "$id")
[ "${ended%% *}" = aborted ] || fail "41 pages: job $id ended $ended"
message=$(ipptool -t -d jobid="$id" "$printer_uri" "$ipp/job-state.test" |
  sed -n 's/.*job-state-message (textWithoutLanguage) = //p')
grep -qF "the document has 41 pages, more than the 40 a job may have on this printer" <<<"$message" ||
  fail "41 pages: job-state-message \"$message\", not the page bound"
grep -alq "^@PJL SET FILENAME=long41"$'\r' "$work/received"/job-*.prn 2>/dev/null &&
  fail "41 pages: a job stream reached the printer"
echo "ok   page bound: $message"
# The jobs page says why a job ended so: the document's fault, the cancel.
curl -sf "http://localhost:$port/qel/jobs" >"$work/out/jobs.html" || fail "no jobs page"
grep -q 'Aborted at [0-9:]*: corrupt or unreadable document' "$work/out/jobs.html" ||
  fail "the jobs page gives no reason beside the aborted job"
grep -q 'Canceled at [0-9:]*: cancelled by its user' "$work/out/jobs.html" ||
  fail "the jobs page gives no reason beside the cancelled job"
echo "ok   reasons on the jobs page"
# In German, as a browser set to German asks for it: PAPPL's words and ours, the reasons and
# our messages too (that of a document of no format the printer takes).
printf "bytes of no document format\n%.0s" $(seq 100) >"$work/docs/noise.bin"
id=$(submit noise application/octet-stream "$work/docs/noise.bin" successful-ok |
  sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p')
wait_job "$id" >/dev/null
mkdir -p "$work/chromium"
python3 "$helpers/browser.py" chromium "$work/chromium" --language=de text "http://localhost:$port/qel/jobs" \
  >"$work/out/jobs-de.txt" || fail "Chromium cannot show the German jobs page"
grep -q 'Abgebrochen bei [0-9:]*: von seinem Benutzer abgebrochen' "$work/out/jobs-de.txt" &&
  grep -q 'Abgebrochen bei [0-9:]*: das Dokument hat keines der Formate' "$work/out/jobs-de.txt" ||
  fail "the German jobs page: $(grep 'Abgebrochen' "$work/out/jobs-de.txt" | head -n 3)"
# A language of PAPPL's that is none of the PPD's keeps PAPPL's words for the reasons.
python3 "$helpers/browser.py" chromium "$work/chromium" --language=it text "http://localhost:$port/qel/jobs" \
  >"$work/out/jobs-it.txt" || fail "Chromium cannot show the Italian jobs page"
grep -q "Annullato dall'utente" "$work/out/jobs-it.txt" ||
  fail "the Italian jobs page: $(grep -m1 'Annullat' "$work/out/jobs-it.txt")"
echo "ok   reasons on the German and Italian jobs pages"
ipp_job after-bad application/pdf "$pdf"
check after-bad 'len(pages) == 5'

# --- ipptool's own suites, run to their ends (-I goes on after a failure) with the sample
# documents they print; every failure must be a known one (ipptool-known-failures.txt).
mkdir -p "$work/ipptool"
bash "$helpers/sample-documents.sh" "$work/ipptool"
for suite in ipp-1.1.test ipp-2.0.test ipp-everywhere.test; do
  cp "/usr/share/cups/ipptool/$suite" "$work/ipptool/"
done
for suite in ipp-1.1.test ipp-2.0.test ipp-everywhere.test; do
  (cd "$work/ipptool" && ipptool -I -t -f document-letter.pdf "$printer_uri" "$work/ipptool/$suite") \
    >"$work/$suite.out" 2>&1 || true
  report=$(python3 "$helpers/ipptool-report.py" "$work/$suite.out" "$work/ipptool/$suite" \
    "$helpers/ipptool-known-failures.txt" 2>&1) || {
    grep -B2 -A10 'FAIL\]' "$work/$suite.out" >&2 || true
    fail "$suite: $report"
  }
  echo "ok   $suite ($report)"
done
kill -0 "$server_pid" 2>/dev/null || fail "qelprinter died in ipptool's suites"
# Their jobs go to the printer too: let them finish, so that each job below has the device to
# itself (one job, one connection).
wait_jobs_ended

# --- No page, request or device lookup takes the server down, with or without a DNS-SD daemon
# (CI has none): every page reachable from the start page, in a real browser, as a loopback
# client that is no administrator (nobody: the pages it may not see answer 403) and as the
# administrator (root: every page loads, Add Printer's device search included), the server
# still answering after each; and the system service's own device search.
[ -S /run/avahi-daemon/socket ] && echo "note a DNS-SD daemon runs here: the pages find it"
mkdir -p "$work/chromium" "$work/chromium-nobody"
chown nobody "$work/chromium-nobody"
runuser -u nobody -- env TMPDIR="$work/chromium-nobody" HOME="$work/chromium-nobody" \
  python3 "$helpers/browser.py" chromium "$work/chromium-nobody" crawl "http://localhost:$port/" \
  --forbidden-ok >"$work/out/crawl-nobody.txt" 2>&1 ||
  fail "web pages as nobody: $(tail -n 3 "$work/out/crawl-nobody.txt")"
echo "ok   every web page as nobody ($(wc -l <"$work/out/crawl-nobody.txt") pages)"
python3 "$helpers/browser.py" chromium "$work/chromium" crawl "http://localhost:$port/" \
  >"$work/out/crawl-root.txt" 2>&1 || fail "web pages as root: $(tail -n 3 "$work/out/crawl-root.txt")"
grep -q '^200 http://localhost:[0-9]*/addprinter ' "$work/out/crawl-root.txt" ||
  fail "web pages as root: the walk did not open Add Printer"
echo "ok   every web page as the administrator ($(wc -l <"$work/out/crawl-root.txt") pages)"
ipptool -t "ipp://localhost:$port/ipp/system" "$ipp/find-devices.test" >"$work/find-devices.out" 2>&1 ||
  fail "PAPPL-Find-Devices: $(tail -n 3 "$work/find-devices.out")"
kill -0 "$server_pid" 2>/dev/null || fail "qelprinter died looking for devices"
echo "ok   device search"

# --- The web interface in a real browser: the printer page and the settings form render, and a
# default changed through the form applies to the next job.
title=$(python3 "$helpers/browser.py" chromium "$work/chromium" screenshot "http://localhost:$port/qel" \
  "$work/out/printer-page.png") || fail "Chromium cannot show the printer page"
[[ $title == *qel* ]] || fail "printer page title: $title"
title=$(python3 "$helpers/browser.py" chromium "$work/chromium" screenshot \
  "http://localhost:$port/qel/printing" "$work/out/settings-form.png") || fail "Chromium cannot show the form"
[[ $title == "Printing Defaults"* ]] || fail "settings form title: $title"
for shot in printer-page settings-form; do
  [ "$(stat -c %s "$work/out/$shot.png")" -gt 10000 ] || fail "$shot screenshot is empty"
done
python3 "$helpers/browser.py" chromium "$work/chromium" set-defaults "http://localhost:$port/qel/printing" \
  skip-blank-pages=on >"$work/out/form.txt" || fail "Chromium cannot submit the settings form"
grep -q 'Changes saved' "$work/out/form.txt" || fail "the form did not save: $(head -c 300 "$work/out/form.txt")"
ipp_job web-default application/pdf "$pdf"
check web-default 'len(printed) == 4'
grep -q 'Skip Blank Pages' "$work/out/form.txt" && grep -q 'Halftone for Photos' "$work/out/form.txt" ||
  fail "the settings form does not label the printer's own options"
echo "ok   web interface"
# The printer page's buttons: the test page is qelprint's, on the printer's default paper;
# Identify shows in the printer's state.
python3 "$helpers/browser.py" chromium "$work/chromium" press "http://localhost:$port/qel" \
  "Print Test Page" >"$work/out/test-page.txt" || fail "no Print Test Page button"
grep -q 'Test page printed' "$work/out/test-page.txt" || fail "test page: $(head -c 300 "$work/out/test-page.txt")"
take_stream "Test Page"
mv "$work/out/Test Page.json" "$work/out/test-page.json"
check test-page 'len(pages) == 1' 'pages[0]["paper"] == "LETTER"' 'pages[0]["dotCount"] > 100000'
python3 "$helpers/browser.py" chromium "$work/chromium" press "http://localhost:$port/qel" \
  "Identify Printer" >/dev/null || fail "no Identify Printer button"
state=$(ipptool -t "$printer_uri" "$ipp/printer-options.test") || fail "Get-Printer-Attributes after Identify"
grep -q 'identify-printer-requested' <<<"$state" ||
  fail "Identify does not show in the printer's state"
echo "ok   test page and identify"
# The test page is the job of the user who pressed the button (root, the browser's account).
wait_jobs_ended
ipptool -c "$printer_uri" "$ipp/completed-jobs.test" >"$work/out/completed.csv" ||
  fail "Get-Jobs of the history"
test_page_user=$(grep ',Test Page,' "$work/out/completed.csv" | tail -n 1 | cut -d, -f3)
[ "$test_page_user" = root ] || fail "the test page printed as ${test_page_user:-(no job)}, not root"
echo "ok   the test page printed as its user"

# --- The web page is the printer application's: its icon for the pages and the printer, its
# name in the header, the active jobs apart from the history, its words in the PPD's languages.
icons=$build/tools/printer-app/icons
for served in favicon.png:128 navicon.png:48 qel/icon-sm.png:48 qel/icon-md.png:128 qel/icon-lg.png:512; do
  curl -sf "http://localhost:$port/${served%:*}" -o "$work/out/served.png" || fail "no /${served%:*}"
  cmp -s "$work/out/served.png" "$icons/icon-${served#*:}.png" ||
    fail "/${served%:*} is not qelprinter's ${served#*:}-pixel icon"
done
python3 "$helpers/browser.py" chromium "$work/chromium" html "http://localhost:$port/qel" \
  >"$work/out/printer-page.html" || fail "Chromium cannot show the printer page"
grep -q '<img src="/navicon.png">qelprinter</a>' "$work/out/printer-page.html" ||
  fail "the header does not name qelprinter: $(grep -m1 navicon "$work/out/printer-page.html")"
finished=$(($(wc -l <"$work/out/completed.csv") - 1))
grep -q "Idle, 0 active jobs, $finished finished jobs" "$work/out/printer-page.html" ||
  fail "the status with $finished jobs in the history: $(grep -m1 -o 'Idle[^<]*' "$work/out/printer-page.html")"
python3 "$helpers/browser.py" chromium "$work/chromium" "--language=de-DE,de;q=0.9,en;q=0.8" text "http://localhost:$port/qel/printing" \
  >"$work/out/form-de.txt" || fail "Chromium cannot show the German form"
for words in 'Leere Seiten überspringen' 'Raster für Fotos' 'Feine Linien' 'Einstellungsdatei'; do
  grep -q "$words" "$work/out/form-de.txt" || fail "the German form lacks \"$words\": $(head -c 600 "$work/out/form-de.txt")"
done
python3 "$helpers/browser.py" chromium "$work/chromium" --language=de text "http://localhost:$port/qel" \
  >"$work/out/printer-page-de.txt" || fail "Chromium cannot show the German printer page"
grep -q "Leerlauf, 0 aktive Aufträge, $finished erledigte Aufträge" "$work/out/printer-page-de.txt" ||
  fail "the German status: $(grep -m1 Leerlauf "$work/out/printer-page-de.txt")"
echo "ok   the web page's icon, name, job counts ($finished finished) and German words"
python3 "$helpers/browser.py" chromium "$work/chromium" set-defaults "http://localhost:$port/qel/printing" \
  skip-blank-pages=off >/dev/null

# --- The same documents through a private cupsd queue made driverless with lpadmin -m everywhere.
# A job whose backend fails (a connection refused while the printer application is busy) is
# tried again soon, rather than stopping the queue for good; the log says why it failed.
start_private_cupsd "$work/cups" "LogLevel info
ErrorPolicy retry-job
JobRetryInterval 2
JobRetryLimit 20" ""
suite_pids+=("$cupsd_pid")
lpadmin -p everywhere -E -v "$printer_uri" -m everywhere 2>"$work/lpadmin.err" ||
  fail "lpadmin -m everywhere: $(cat "$work/lpadmin.err")"
# A job queued before the server has set the queue up cannot be converted (seen now and then on
# a busy machine): wait until cupsd says it is idle, accepting jobs and taking PDF.
queue_uri=$cupsd_uri/printers/everywhere
deadline=$((SECONDS + 120))
until ipptool -q -t "$queue_uri" "$ipp/queue-ready.test" >/dev/null 2>&1 || [ "$SECONDS" -ge "$deadline" ]; do
  sleep 0.1
done
ipptool -t "$queue_uri" "$ipp/queue-ready.test" >"$work/queue-ready.out" 2>&1 ||
  fail "the driverless queue is not ready: $(grep -E 'EXPECTED|status' "$work/queue-ready.out" | head -n 3)"
# The queue's driver is made from what qelprinter says of itself: it must take PDF as it is.
ppd=$work/cups/etc/ppd/everywhere.ppd
grep -q '^\*cupsFilter2: "application/vnd.cups-pdf application/pdf' "$ppd" ||
  fail "the driverless queue does not take PDF: $(grep '^\*cupsFilter2' "$ppd" | tr '\n' ' ')"
cups_job() {
  local name=$1
  shift
  lp -d everywhere -U carol -t "cups-$name" "$@" >/dev/null || fail "$name: lp failed"
  take_stream "cups-$name"
  echo "ok   cups $name"
}
cups_job pdf "$pdf"
check cups-pdf 'len(pages) == 5' 'doc["username"] == "carol"' 'doc["filename"] == "cups-pdf"' \
  'all(p["resolution"] == 600 for p in pages)'
cups_job png "$work/docs/page.png"
check cups-png 'len(pages) == 1' 'doc["username"] == "carol"' 'pages[0]["dotCount"] > 100000'
cups_job jpeg -o media=iso_a5_148x210mm "$work/docs/page.jpg"
check cups-jpeg 'len(pages) == 1' 'pages[0]["paper"] == "A5"'
# Raw: the queue hands the raster on as it is, rather than making a PDF of it.
cups_job pwg -o raw "$work/docs/sample.pwg"
check cups-pwg 'len(pages) == 5' 'doc["username"] == "carol"'
cups_job a4 -o media=iso_a4_210x297mm -o print-quality=5 -n 2 "$pdf"
check cups-a4 'all(p["paper"] == "A4" for p in pages)' 'all(p["resolution"] == 1200 for p in pages)' \
  'all(p["copies"] == 2 for p in pages) or len(pages) == 10'
# Draft through the queue is toner save, end to end.
cups_job draft -o print-quality=3 "$pdf"
check cups-draft 'all(p["resolution"] == 600 for p in pages)'
[ "$(dots cups-draft 0)" -lt "$(dots cups-pdf 0)" ] || fail "lp -o print-quality=3 does not save toner"
# A vendor attribute: the queue's driver knows only the standard attributes, and drops
# `-o skip-blank-pages=true` (docs/printer-app.md: the printer's defaults reach such a queue).
cups_job skip -o skip-blank-pages=true "$pdf"
check cups-skip 'len(printed) == 5'
# Two-sided on the short edge, as the queue offers it ("Short-Edge (Landscape)"), prints with the
# back turned.
grep -q '^\*Duplex DuplexTumble' "$ppd" || fail "the driverless queue does not offer the short edge"
cups_job short-edge -o sides=two-sided-short-edge "$work/docs/duplex.pdf"
check_back cups-short-edge turned

# --- The main loop's own client commands against the running server.
"$qelprinter" submit -d qel -t submitted -o skip-blank-pages=true "$pdf" >/dev/null ||
  fail "qelprinter submit"
take_stream submitted
check submitted 'len(pages) == 5' 'len(printed) == 4' 'doc["filename"] == "submitted"'
"$qelprinter" submit -d qel -t submitted-short -o sides=two-sided-short-edge "$work/docs/duplex.pdf" \
  >/dev/null || fail "qelprinter submit -o sides=two-sided-short-edge"
take_stream submitted-short
check_back submitted-short turned
# Waiting jobs start in the order they were accepted: five queued behind the paused printer, and
# a held job (H) sent before them, released after the third, in its place by its release.
"$qelprinter" pause -d qel || fail "qelprinter pause"
# (A job cancelled while it waits ends at once: its end is kept through a restart, below.)
gone=$("$qelprinter" submit -d qel -t cancelled-waiting "$work/docs/page.png" | sed 's/.*-//')
"$qelprinter" cancel -d qel -j "$gone" || fail "cancel the waiting job $gone"
held=$(cd "$work/docs" && ipptool -t -f sample.pdf "$printer_uri" "$ipp/print-held.test" |
  sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p')
[ -n "$held" ] || fail "order: no held job"
for n in 1 2 3 4 5; do
  "$qelprinter" submit -d qel -t "order-$n" "$work/docs/page.png" >/dev/null || fail "submit order-$n"
  if [ "$n" = 3 ]; then
    ipptool -t -d jobid="$held" "$printer_uri" "$ipp/release-job.test" >/dev/null || fail "order: release"
  fi
done
"$qelprinter" resume -d qel || fail "qelprinter resume"
order= deadline=$((SECONDS + 300))
while [ "$SECONDS" -lt "$deadline" ]; do
  order=$(cd "$work/received" && for f in $(ls | sed -n 's/^job-\([0-9]*\)\.prn$/\1/p' | sort -n); do
    { grep -ao '^@PJL SET FILENAME=\(order-[0-9]\|held\)' "job-$f.prn" || true; } |
      sed 's/.*=//; s/order-//; s/held/H/'; done | tr -d '\n')
  [ ${#order} -ge 6 ] && break
  sleep 0.1
done
[ "$order" = 123H45 ] || fail "waiting jobs printed in the order ${order:-none}, not 123H45"
take_stream order-1   # jobs back to back go down one connection: the stream holds them all
echo "ok   waiting jobs in the order they were accepted"
# A value of the printer's own options that it does not offer is refused by submit itself, a
# settings file the server has not included: PAPPL's main loop checks each against the printer's
# supported values (it used to send a bad boolean as false).
for bad in skip-blank-pages=maybe brightness=99 settings-file=nosuch; do
  "$qelprinter" submit -d qel -o "$bad" "$pdf" >/dev/null 2>"$work/bad.err" && fail "submit -o $bad was taken"
  grep -q "$bad: not" "$work/bad.err" || fail "submit -o $bad: $(cat "$work/bad.err")"
done
echo "ok   bad values refused by submit"
# A value of a standard option the printer does not take is refused with the values it does, the
# close ones offered; an option the printer does not know is a warning with the names close to
# it, and the job prints without it, as qelprint treats its settings.
while IFS='|' read -r option said; do
  "$qelprinter" submit -d qel -o "$option" "$pdf" >/dev/null 2>"$work/bad.err" && fail "submit -o $option was taken"
  grep -qF "qelprinter: $option: not a value the printer takes; it takes $said" "$work/bad.err" ||
    fail "submit -o $option: $(cat "$work/bad.err")"
done <<CASES
print-quality=superb|draft, normal, high
sides=two-side-long-edge|one-sided, two-sided-long-edge
halftone-text=fin|standard, fine, photo; did you mean fine?
CASES
grep -qF 'did you mean two-sided-long-edge?' <<<"$("$qelprinter" submit -d qel -o sides=two-side-long-edge "$pdf" 2>&1)" ||
  fail "submit -o sides=two-side-long-edge offers no close value"
while IFS='|' read -r option hint; do
  "$qelprinter" submit -d qel -t "unknown-option" -o "$option" "$work/docs/page.png" >/dev/null 2>"$work/unknown.err" ||
    fail "submit -o $option: $(cat "$work/unknown.err")"
  grep -qF "qelprinter: warning: the printer has no option \"${option%%=*}\", left out of the job$hint" "$work/unknown.err" ||
    fail "submit -o $option warned $(cat "$work/unknown.err")"
  take_stream unknown-option
  check unknown-option 'len(pages) == 1'
done <<CASES
toner-save=true|; did you mean print-quality=draft?
skip-blank-page=true|; did you mean skip-blank-pages?
frobnicate=1|
CASES
echo "ok   submit: values refused with those taken, unknown options warned about"
# -n COPIES is the job's copies.
"$qelprinter" submit -d qel -t copies -n 2 "$work/docs/page.png" >/dev/null || fail "submit -n 2"
take_stream copies
check copies 'all(p["copies"] == 2 for p in pages)'
echo "ok   submit -n 2"

# A folder device: a new file for every job, named by job id and document, and none for a job
# that wrote nothing (the document that is no PDF).
mkdir -p "$work/folder"
"$qelprinter" add -d folder -m qelrender -v "file://$work/folder" || fail "add the folder printer"
ids=()
for doc in "$pdf" "$pdf" "$work/docs/broken.pdf"; do
  ids+=("$("$qelprinter" submit -d folder -t same "$doc" | sed 's/.*-//')")
done
for id in "${ids[@]}"; do printer_uri=ipp://localhost:$port/ipp/print/folder wait_job "$id" >/dev/null; done
[ "$(ls "$work/folder" | sort)" = "$(printf 'job-%s-same.prn\njob-%s-same.prn\n' "${ids[0]}" "${ids[1]}" | sort)" ] ||
  fail "the folder holds $(ls "$work/folder" | tr '\n' ' '), not the streams of jobs ${ids[0]} and ${ids[1]}"
for id in "${ids[@]:0:2}"; do
  "$qelprint" inspect --json "$work/folder/job-$id-same.prn" >"$work/out/folder-$id.json" ||
    fail "folder: qelprint inspect refuses job $id's stream"
done
echo "ok   folder device: a file a job"
# add refuses a driver or a device the server cannot use, saying what is wrong and what it takes,
# and makes no printer; a name taken is said so.
while IFS='|' read -r name driver uri reason; do
  "$qelprinter" add -d "$name" -m "$driver" -v "$uri" 2>"$work/add.err" && fail "add $name was taken"
  grep -qF "Unable to add printer: $reason" "$work/add.err" || fail "add $name: $(cat "$work/add.err")"
  echo "ok   add refused: $(cat "$work/add.err")"
done <<CASES
outside|qelrender|file:///tmp|/tmp is outside the device folder: file: devices of this server write only below $work/folder
missing|qelrender|file://$work/folder/nosuch|$work/folder/nosuch does not exist: a file: device names a folder that exists
driver|nosuch|file://$work/folder|no driver 'nosuch': the driver is qelrender
scheme|qelrender|gopher://host/|no device has the scheme 'gopher': a printer is on socket://HOST:PORT, usb://
folder|qelrender|file://$work/folder|Printer name 'folder' already exists.
CASES
# A printer's device cannot be changed: modify -v says so rather than changing nothing.
"$qelprinter" modify -d folder -v "file://$work/folder" 2>"$work/modify.err" && fail "modify -v was taken"
grep -qF "A printer's device cannot be changed: delete the printer and add it again" "$work/modify.err" ||
  fail "modify -v: $(cat "$work/modify.err")"
printers=$("$qelprinter" printers) || fail "qelprinter printers"
grep -qE '^(outside|missing|driver|scheme)$' <<<"$printers" &&
  fail "a refused add made a printer: $(tr '\n' ' ' <<<"$printers")"
# A device that cannot be opened (nothing listens on its port) is named with the system's error
# over IPP and on the printer's page while the job waits for it.
dead=$(free_port)
"$qelprinter" add -d unreachable -m qelrender -v "socket://127.0.0.1:$dead" || fail "add the unreachable printer"
id=$("$qelprinter" submit -d unreachable "$work/docs/page.png" | sed 's/.*-//')
deadline=$((SECONDS + 120))
while [ "$SECONDS" -lt "$deadline" ]; do
  ipptool -t "ipp://localhost:$port/ipp/print/unreachable" "$ipp/printer-options.test" >"$work/unreachable.out" || true
  grep -q 'printer-state-reasons (keyword) = offline-report' "$work/unreachable.out" && break
  sleep 0.1
done
grep -q 'printer-state-reasons (keyword) = offline-report' "$work/unreachable.out" ||
  fail "an unreachable device: $(grep printer-state "$work/unreachable.out")"
grep -q "printer-state-message (textWithoutLanguage) = Cannot open the device 'socket://127.0.0.1:$dead': Unable to connect to '127.0.0.1:$dead': [A-Z]" \
  "$work/unreachable.out" || fail "an unreachable device: $(grep printer-state-message "$work/unreachable.out")"
python3 "$helpers/browser.py" chromium "$work/chromium" text "http://localhost:$port/unreachable" \
  >"$work/unreachable.page" || fail "an unreachable device: the printer page does not load"
grep -q "Cannot open the device 'socket://127.0.0.1:$dead': Unable to connect" "$work/unreachable.page" ||
  fail "an unreachable device: the printer page says $(head -c 600 "$work/unreachable.page")"
python3 "$helpers/browser.py" chromium "$work/chromium" --language=de text "http://localhost:$port/unreachable" \
  >"$work/unreachable-de.page" || fail "an unreachable device: the German printer page does not load"
grep -q "Das Gerät 'socket://127.0.0.1:$dead' lässt sich nicht öffnen: Unable to connect" "$work/unreachable-de.page" ||
  fail "an unreachable device: the German printer page says $(head -c 600 "$work/unreachable-de.page")"
"$qelprinter" cancel -d unreachable -j "$id" || fail "cancel the job of the unreachable printer"
printer_uri=ipp://localhost:$port/ipp/print/unreachable wait_job "$id" >/dev/null
echo "ok   an unreachable device named with the reason"
"$qelprinter" jobs -d qel >/dev/null || fail "qelprinter jobs"
"$qelprinter" options -d qel >"$work/options.out" || fail "qelprinter options"
for option in media=na_legal_8.5x14in print-quality=draft sides=one-sided sides=two-sided-long-edge \
  sides=two-sided-short-edge skip-blank-pages=false halftone-text=standard brightness=0 settings-file=none; do
  grep -q -- "-o $option" "$work/options.out" || fail "qelprinter options does not list $option"
done
# The command line: sub-commands in --help, the project's one version.
"$qelprinter" --help >"$work/help.out"
for command in server add devices options submit jobs shutdown; do
  grep -q "^qelprinter $command " "$work/help.out" || fail "qelprinter --help does not tell $command"
done
# What a stop does to held jobs, as stop_server sees it done.
help=$(tr '\n' ' ' <"$work/help.out")
[[ $help == *"qelprinter shutdown stops the server: held jobs are cancelled"* ]] ||
  fail "qelprinter --help does not say that shutdown cancels held jobs"
[ "$("$qelprinter" --version)" = "$("$qelprint" --version | sed 's/^qelprint //')" ] ||
  fail "qelprinter --version $("$qelprinter" --version) is not qelprint's $("$qelprint" --version)"
# Ended jobs through a restart: each comes back with its state, reasons and message as they were.
# (PAPPL keeps the last 100 ended jobs: ipptool's suites made more since the bad input above.)
job_record() { ipptool -t -d jobid="$1" "$printer_uri" "$ipp/job-state.test" | grep -E 'job-state(-reasons|-message)? \(' || true; }
kept=("$gone")
# A job whose document never came is saved without a format: the jobs saved after it come back.
incoming=$(ipptool -t "$printer_uri" "$ipp/create-job.test" | sed -n 's/.*job-id (integer) = //p')
[ -n "$incoming" ] || fail "Create-Job without its document"
for doc in broken long41; do
  kept+=("$("$qelprinter" submit -d qel -t "kept-$doc" "$work/docs/$doc.pdf" | sed 's/.*-//')")
  wait_job "${kept[-1]}" >/dev/null
done
for id in "${kept[@]}"; do job_record "$id" >"$work/out/job-$id.before"; done
grep -q 'job-state (enum) = canceled' "$work/out/job-$gone.before" ||
  fail "the job cancelled while waiting: $(cat "$work/out/job-$gone.before")"
stop_server shutdown
[ -s "$work/state/qelprinter.state" ] || fail "no state file in the state directory"
# The server starts again without Ghostscript: a PostScript job says what it lacks.
mkdir -p "$work/no-gs"
for tool in /usr/bin/* /usr/local/bin/*; do
  if [ -e "$tool" ] && [ "${tool##*/}" != gs ]; then ln -sf "$tool" "$work/no-gs/${tool##*/}"; fi
done
PATH=$work/no-gs start_server "$work/folder"
# The held job the stop cancelled is cancelled, held no more, with the reason.
job_record "$stopped_held" >"$work/out/held.after"
grep -q 'job-state-reasons (keyword) = job-canceled-at-device$' "$work/out/held.after" &&
  grep -q 'job-state-message (textWithoutLanguage) = cancelled: the server stopped' "$work/out/held.after" ||
  fail "the held job after the restart: $(tr -s ' \n' ' ' <"$work/out/held.after")"
for id in "${kept[@]}"; do
  job_record "$id" >"$work/out/job-$id.after"
  cmp -s "$work/out/job-$id.before" "$work/out/job-$id.after" ||
    fail "job $id after a restart: $(tr -s ' \n' ' ' <"$work/out/job-$id.after"), not $(tr -s ' \n' ' ' <"$work/out/job-$id.before")"
done
grep -q 'Bad Job definition' "$work/state/qelprinter.log" &&
  fail "the state file's jobs after the restart: $(grep -m1 'Bad Job definition' "$work/state/qelprinter.log")"
echo "ok   ended jobs kept as they were through a restart, one saved without its document too"
id=$("$qelprinter" submit -d qel "$root/tools/qelprint/samples/sample.ps" | sed 's/.*-//')
ended=$(wait_job "$id")
message=$(job_record "$id" | sed -n 's/.*job-state-message (textWithoutLanguage) = //p')
[ "$ended" = "aborted document-format-error" ] && [[ $message == *'through Ghostscript (gs), which was not installed'* ]] ||
  fail "PostScript without Ghostscript: $ended: $message"
echo "ok   PostScript without Ghostscript: $message"
"$qelprinter" shutdown || fail "qelprinter shutdown after the restart"
for _ in $(seq 300); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$server_pid" 2>/dev/null && fail "qelprinter still runs 30 s after its shutdown"

# A printer made on a server whose system paper is A4 defaults to A4, and a job that names no
# media prints on it; the printers of the state file keep the Letter they were saved with.
server_paper=a4 start_server "$work/folder"
"$qelprinter" add -d a4 -m qelrender -v "socket://127.0.0.1:$device_port" || fail "add the A4 printer"
media_default() {
  ipptool -t "ipp://localhost:$port/ipp/print/$1" "$ipp/printer-options.test" |
    sed -n 's/.*media-default (keyword) = //p'
}
[ "$(media_default a4)" = iso_a4_210x297mm ] ||
  fail "a printer made with PAPERSIZE=a4 has media-default $(media_default a4)"
[ "$(media_default qel)" = na_letter_8.5x11in ] ||
  fail "the state file's printer has media-default $(media_default qel), not its saved Letter"
printer_uri=ipp://localhost:$port/ipp/print/a4 ipp_job a4-default image/png "$work/docs/page.png"
check a4-default 'pages[0]["paper"] == "A4"'
"$qelprinter" shutdown || fail "qelprinter shutdown"
for _ in $(seq 300); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$server_pid" 2>/dev/null && fail "qelprinter still runs 30 s after its shutdown"
wait "$server_pid" 2>/dev/null || true
grep -qF 'Default media of new printers: iso_a4_210x297mm, the system paper a4 (PAPERSIZE).' \
  "$work/state/qelprinter.log" || fail "the log does not say where the default media comes from"
echo "ok   default media from the system's paper"

# A listener it was asked for that cannot be bound (the port taken on 127.0.0.1 alone) stops the
# server from starting, with the reason on standard error: no client of `localhost` may reach
# the other server.
taken_port=$(free_port)
python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(); print(flush=True); time.sleep(600)' \
  "$taken_port" >"$work/taken.out" &
taker=$!
suite_pids+=($taker)
wait_until 60 "the listener that takes port $taken_port" test -s "$work/taken.out"
rc=0
timeout 120 "$qelprinter" server -o state-directory="$work/state" -o server-port="$taken_port" \
  >"$work/taken.err" 2>&1 || rc=$?
kill "$taker" 2>/dev/null || true
[ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] || fail "a taken port: the server ran on (exit $rc)"
grep -q "cannot listen on localhost port $taken_port: Address already in use" "$work/taken.err" ||
  fail "a taken port: the server said $(cat "$work/taken.err")"
echo "ok   a taken port refused"

echo "printer-app.sh: all printer application tests passed in $(($(date +%s) - start)) s"
