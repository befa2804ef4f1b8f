#!/usr/bin/env bash
# The CUPS driver on a real print server: a private cupsd (its own configuration, spool, logs
# and unix socket under a temporary directory) with a queue that uses our PPD and writes to a
# file, a sample PDF printed with several option sets through the server's own PDF and raster
# filters and rastertoqel, and every job stream checked with `qelprint inspect`. Also SIGTERM
# in the middle of a job, straight at the filter. Needs root (cupsd); cleans up after itself.
#
#   scripts/test.d/cups.sh [BUILD_DIR]     (default build/default)
#
# needs: root
# sanitizers: also
set -euo pipefail

# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"
suite_start cups QEL_CUPS_KEEP "${1:-}" cupsd lpadmin lp ipptool cupsfilter ps2pdf pdfinfo python3
[ -x "$build/tools/cups/rastertoqel" ] || fail "no rastertoqel in $build"
on_failure() {
  [ -f "$work/log/error_log" ] || return 0
  echo "--- last lines of the print server's log" >&2
  grep -E 'E \[|rastertoqel|ERROR' "$work/log/error_log" | tail -n 40 >&2 || true
}

# The driver as cmake --install lays it out, owned by root and writable by nobody else: cupsd
# refuses any other filter (and its log then says "No such file").
cmake --install "$build" --prefix "$work/install" --component cups >/dev/null
filter_dir=$work/install/lib/cups/filter
chown -R root:root "$work/install"
chmod -R go-w "$work/install"
[ -x "$filter_dir/rastertoqel" ] || fail "cmake --install put no rastertoqel in $filter_dir"
ppd=$(find "$work/install/share" -name qelrender.ppd -print -quit)
[ -n "$ppd" ] || fail "cmake --install put no qelrender.ppd under $work/install/share"

# The server's programs: the system's, with our filter added.
mkdir -p "$work"/{out,serverbin/filter}
for dir in backend cgi-bin daemon monitor notifier; do
  if [ -e "/usr/lib/cups/$dir" ]; then ln -s "/usr/lib/cups/$dir" "$work/serverbin/$dir"; fi
done
for program in /usr/lib/cups/filter/*; do ln -s "$program" "$work/serverbin/filter/"; done
ln -s "$filter_dir/rastertoqel" "$work/serverbin/filter/rastertoqel"
chown lp:lp "$work/out"

start_private_cupsd "$work" "LogLevel debug
MaxLogSize 0" "ServerBin $work/serverbin
FileDevice Yes"
suite_pids+=("$cupsd_pid")

lpadmin -p qel -E -v "file://$work/out/job.prn" -P "$ppd" 2>"$work/lpadmin.err" ||
  fail "lpadmin: $(cat "$work/lpadmin.err")"
cupsenable qel

# The sample document: the project's, or a small one of our own (text and solid black on page
# 1, an empty page 2, a gray ramp on page 3). Either has a blank second page.
pdf=$build/tools/qelprint/sample.pdf
if [ ! -f "$pdf" ]; then
  pdf=$work/sample.pdf
  cat >"$work/sample.ps" <<'EOF'
%!PS
/Helvetica findfont 28 scalefont setfont
72 720 moveto (qelrender CUPS test, page 1) show
72 400 200 200 rectfill
showpage
showpage
0 1 15 { dup 16 div setgray 32 mul 72 add 300 32 200 rectfill } for
0 setgray 72 720 moveto (page 3) show
showpage
EOF
  ps2pdf -sPAPERSIZE=a4 "$work/sample.ps" "$pdf"
fi
cp "$pdf" "$work/document.pdf"
pdf=$work/document.pdf
chmod 0644 "$pdf"
pages=$(pdfinfo "$pdf" | sed -n 's/^Pages: *//p')
[ -n "$pages" ] || fail "pdfinfo cannot count the pages of $pdf"

cat >"$work/job-state.test" <<'EOF'
{
  NAME "job state"
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri job-uri $uri
  ATTR name requesting-user-name root
  ATTR keyword requested-attributes job-state
  DISPLAY job-state
}
EOF

# The job's final state: completed, aborted, canceled, or processing-stopped, where the server
# leaves a job whose filter failed (the queue goes on with the next job). Fails when the job
# does not get there in time.
wait_job() {
  local id=$1 state= deadline=$((SECONDS + 300))
  while [ "$SECONDS" -lt "$deadline" ]; do
    state=$(ipptool -t "$cupsd_uri/jobs/$id" "$work/job-state.test" 2>/dev/null |
      sed -n 's/.*job-state[^=]*= *\([a-z-]*\).*/\1/p;T;q' || true)
    case $state in completed|aborted|canceled|processing-stopped) echo "$state"; return 0 ;; esac
    sleep 0.1
  done
  fail "job $id did not end within 300 s (state: ${state:-unknown})"
}

# Prints the sample (or $document) with the given lp arguments; leaves the job stream in
# $work/out/NAME.prn and its inspection in NAME.json, the job's id in job_id.
print_job() {
  local name=$1
  shift
  rm -f "$work/out/job.prn"
  local id
  id=$(lp -d qel -t "$name" "$@" "${document:-$pdf}" | sed -n 's/.*qel-\([0-9]*\).*/\1/p')
  [ -n "$id" ] || fail "$name: lp gave no job id"
  local state
  state=$(wait_job "$id")
  [ "$state" = completed ] || fail "$name: job $id ended $state"
  job_id=$id
  [ -s "$work/out/job.prn" ] || fail "$name: the queue wrote no job stream"
  mv "$work/out/job.prn" "$work/out/$name.prn"
  "$qelprint" inspect --json "$work/out/$name.prn" >"$work/out/$name.json" ||
    fail "$name: qelprint inspect refuses the job stream"
  echo "ok   $name"
}

# Checks a job's inspection with Python expressions over `pages` (the page reports) and `doc`.
check() {
  local name=$1
  shift
  python3 - "$work/out/$name.json" "$name" "$pages" "$@" <<'EOF' || fail "$name: job stream check failed"
import json, sys
report = json.load(open(sys.argv[1]))
docs = [d for j in report["jobs"] for d in j["documents"]]
pages = [p for d in docs for p in d["pages"]]
doc = docs[0] if docs else None
printed = [p for p in pages if p["images"] and not p.get("suppressed")]
n = int(sys.argv[3])  # pages of the document
for expression in sys.argv[4:]:
    if not eval(expression):
        print(f"{sys.argv[2]}: not true: {expression}", file=sys.stderr)
        print(json.dumps(pages, indent=1)[:3000], file=sys.stderr)
        sys.exit(1)
EOF
}

# Page PAGE (from 0) of job OTHER has black dots, fewer than RATIO times those of job PLAIN.
fewer_dots() {
  python3 - "$work/out/$1.json" "$work/out/$2.json" "$3" "$4" <<'EOF' ||
import json, sys
def dots(path):
    report = json.load(open(path))
    return [p["dotCount"] for j in report["jobs"] for d in j["documents"] for p in d["pages"]]
plain, other = dots(sys.argv[1]), dots(sys.argv[2])
page, ratio = int(sys.argv[3]), float(sys.argv[4])
sys.exit(0 if len(plain) == len(other) and 0 < other[page] < ratio * plain[page] else 1)
EOF
    fail "$2: page $(($3 + 1)) has not fewer than $4 times the dots of $1"
}

start=$(date +%s)

print_job letter-600
check letter-600 'len(printed) == n' 'all(p["paper"] == "LETTER" for p in pages)' \
  'all(p["resolution"] == 600 for p in pages)' \
  'all(p["paperWidth"] == 5100 and p["paperLength"] == 6600 for p in pages)' \
  'all(i["width"] == 5100 and i["height"] == 6600 for p in printed for i in p["images"])' \
  'all(p["mediaType"] == "PAPER" and p["mediaSource"] == "AUTO" for p in pages)' \
  'all(p["copies"] == 1 for p in pages)' \
  'pages[0]["dotCount"] > 100000 and pages[1]["dotCount"] == 0' \
  'all(p["dotCount"] > 0 for p in pages[2:])' \
  'doc["filename"] == "letter-600"' 'doc["username"] == "root"'
default_job=$job_id

# The raster the server renders for the filter, as the filter logs it for every page: 8-bit
# gray by default, RGB when the job asks for ColorModel RGB. The filter prints either through
# the module's levels; the server's own conversion to gray and the module's of RGB differ only
# where a pixel's gray rounds otherwise, so the dots of every page agree within 1 %.
raster_kind() {
  local kinds
  kinds=$(grep -F "[Job $1] page " "$work/log/error_log" |
    sed -n 's/.* pixels of 8-bit \([A-Za-z]*\) raster .*/\1/p' | sort -u | tr '\n' ' ')
  [ "$kinds" = "$2 " ] || fail "job $1: the filter got ${kinds:-no} raster, not $2"
}
raster_kind "$default_job" gray
print_job rgb-raster -o ColorModel=RGB
raster_kind "$job_id" RGB
python3 - "$work/out/letter-600.json" "$work/out/rgb-raster.json" <<'EOF' ||
import json, sys
def dots(path):
    report = json.load(open(path))
    return [p["dotCount"] for j in report["jobs"] for d in j["documents"] for p in d["pages"]]
gray, rgb = dots(sys.argv[1]), dots(sys.argv[2])
print("     dots a page, gray raster: %s; RGB raster: %s" % (gray, rgb))
sys.exit(0 if len(gray) == len(rgb) and all(abs(a - b) <= a / 100 for a, b in zip(gray, rgb)) else 1)
EOF
  fail "rgb-raster: the pages' dots differ from the gray raster's by more than 1 %"

# The job's owner, not the filter's process user, is the stream's USERNAME.
print_job user-alice -U alice
check user-alice 'doc["username"] == "alice"'

print_job a4-1200 -o PageSize=A4 -o Resolution=1200x600dpi
check a4-1200 'len(printed) == n' 'all(p["paper"] == "A4" for p in pages)' \
  'all(p["resolution"] == 1200 for p in pages)' \
  'all(p["paperWidth"] == 9917 and p["paperLength"] == 7016 for p in pages)'

print_job custom-size -o PageSize=Custom.100x150mm
check custom-size 'all(p["paper"] == "CUSTOM" for p in pages)' \
  'all(p["paperWidth"] == 2362 and p["paperLength"] == 3544 for p in pages)'

print_job toner-save -o TonerSave
# The thinning pattern keeps about half of the dots of a solid area.
fewer_dots letter-600 toner-save 0 0.7
# lp's draft quality reaches the filter as the PPD's cupsPrintQuality: toner save too.
print_job draft -o print-quality=3
fewer_dots letter-600 draft 0 0.7

# Brightness reaches the tone curves: the gray levels of page 3 take less ink.
print_job lighter -o Brightness=20 -o HalftoneGraphics=Photo
fewer_dots letter-600 lighter 2 0.9

print_job skip-blank -o SkipBlankPages=True
check skip-blank 'len(printed) == n - 1' 'all(p["dotCount"] > 0 for p in printed)'

print_job copies -n 2
check copies 'len(printed) == n' 'all(p["copies"] == 2 for p in pages)'

print_job manual-feed -o InputSlot=Manual
check manual-feed 'all(p["mediaSource"] == "MANUALFEED" for p in pages)'

print_job tray-3-thick -o InputSlot=Tray3 -o MediaType=Thick
check tray-3-thick 'all(p["mediaSource"] == "TRAY3" for p in pages)' \
  'all(p["mediaType"] == "CARDSTOCK" for p in pages)'

print_job manual-duplex -o ManualDuplex=True
check manual-duplex 'len(pages) == n + n % 2' 'sum(1 for p in pages if p["emptySheet"]) == n % 2' \
  'sum(1 for p in pages if p["flipSide"]) == 1'

# Sizes beyond the module's paper table print as CUSTOM with their own size in dots.
print_job legal -o PageSize=Legal
check legal 'all(p["paper"] == "CUSTOM" for p in pages)' \
  'all(p["paperWidth"] == 5100 and p["paperLength"] == 8400 for p in pages)'
print_job envelope-dl -o PageSize=EnvDL -o MediaType=Envelope
check envelope-dl 'all(p["paper"] == "CUSTOM" for p in pages)' \
  'all(p["paperWidth"] == 2599 and p["paperLength"] == 5197 for p in pages)' \
  'all(p["mediaType"] == "ENVELOPE" for p in pages)'

# Two-sided printing is manual duplex: the front, the flip, the back. A page with a mark at its
# top on both sides; the short edge turns the back by 180 degrees, the long edge does not.
printf '%%!PS\n' >"$work/duplex.ps"
for side in front back; do
  printf '72 600 468 150 rectfill /Helvetica findfont 40 scalefont setfont 72 400 moveto (%s) show showpage\n' \
    "$side" >>"$work/duplex.ps"
done
ps2pdf -sPAPERSIZE=letter "$work/duplex.ps" "$work/duplex.pdf"
chmod 0644 "$work/duplex.pdf"
# The share of a page's black dots in the top half of its picture.
top_share() {
  python3 - "$1" <<'EOF'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
pos, idat = 8, b""
while pos < len(data):
    n, = struct.unpack(">I", data[pos:pos + 4])
    kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
    if kind == b"IHDR":
        width, height, depth, colour = struct.unpack(">IIBB", body[:10])
    elif kind == b"IDAT":
        idat += body
    pos += 12 + n
assert depth == 1 and colour == 0, "not a 1-bit gray picture"
raw, stride = zlib.decompress(idat), (width + 7) // 8
prev, black = bytearray(stride), [0, 0]
for y in range(height):
    kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    if kind == 2:
        line = bytearray((a + b) & 255 for a, b in zip(line, prev))
    assert kind in (0, 2), "PNG filter %d" % kind
    black[0 if y < height // 2 else 1] += stride * 8 - bin(int.from_bytes(line, "big")).count("1")
    prev = line
print("%.2f" % (black[0] / max(1, sum(black))))
EOF
}
for sides in long short; do
  document=$work/duplex.pdf print_job "two-sided-$sides" -o "sides=two-sided-$sides-edge"
  check "two-sided-$sides" 'len(pages) == 2' 'not pages[0]["flipSide"] and pages[1]["flipSide"]' \
    'all(p["dotCount"] > 0 for p in pages)'
  mkdir -p "$work/out/pictures-$sides"
  "$qelprint" inspect --quiet --png "$work/out/pictures-$sides" "$work/out/two-sided-$sides.prn" ||
    fail "two-sided-$sides: no pictures"
  front=$(top_share "$work/out/pictures-$sides/two-sided-$sides-1.png")
  back=$(top_share "$work/out/pictures-$sides/two-sided-$sides-2.png")
  echo "     two-sided-$sides: top shares of the dots: front $front, back $back"
  case $sides:$front:$back in
    long:0.9*:0.9* | long:1.00:1.00 | short:0.9*:0.0* | short:1.00:0.0*) ;;
    *) fail "two-sided-$sides: the back is not turned as the $sides edge needs" ;;
  esac
done

# Landscape pages on portrait paper: the print server turns and fits them, and qelprint must lay
# them out the same way. Each page has a square at its top left as it is shown: where the square
# lands tells the turn and the scale, and it must land at the same place in both job streams.
# A 16:9 slide on Letter (turned, scaled to the printable area: the square at the sheet's bottom
# left, at the same dots both ways), and an A4 page shown landscape by /Rotate 90 on A4 (turned
# back: the square, at the top left of its media box, at the sheet's top left; the print server
# shrinks a page of the sheet's size into the printable area, qelprint prints it at its size, so
# only the corner must agree).
printf '%%!PS\n<< /PageSize [960 540] >> setpagedevice 0 440 100 100 rectfill showpage\n' \
  >"$work/slide.ps"
printf '%%!PS\n<< /PageSize [595 842] >> setpagedevice [{ThisPage} << /Rotate 90 >> /PUT pdfmark\n%s\n' \
  '0 742 100 100 rectfill showpage' >"$work/rotated.ps"
for layout in slide:letter:LETTER:'>':75 rotated:a4:A4:'<':1000; do
  IFS=: read -r name media paper side within <<<"$layout"
  ps2pdf -dAutoRotatePages=/None "$work/$name.ps" "$work/$name.pdf"
  chmod 0644 "$work/$name.pdf"
  document=$work/$name.pdf print_job "$name" -o media="$media"
  "$qelprint" print -q -O "$work/out/$name-qelprint.prn" --paper "$media" "$work/$name.pdf" ||
    fail "$name: qelprint cannot print it"
  "$qelprint" inspect --json "$work/out/$name-qelprint.prn" >"$work/out/$name-qelprint.json" ||
    fail "$name: qelprint inspect refuses its stream"
  for job in "$name" "$name-qelprint"; do
    check "$job" 'len(pages) == 1' "pages[0][\"paper\"] == \"$paper\"" \
      'pages[0]["images"][0]["marks"][0] < pages[0]["paperWidth"] / 4' \
      "pages[0][\"images\"][0][\"marks\"][1] $side pages[0][\"paperLength\"] / 2"
  done
  python3 - "$work/out/$name.json" "$work/out/$name-qelprint.json" "$name" "$within" <<'EOF' ||
import json, sys
marks = [json.load(open(p))["jobs"][0]["documents"][0]["pages"][0]["images"][0]["marks"]
         for p in sys.argv[1:3]]
print("     %s: the square through the print server at %s, through qelprint at %s"
      % (sys.argv[3], marks[0], marks[1]))
# The same box within so many dots at each edge.
sys.exit(0 if all(abs(a - b) <= int(sys.argv[4]) for a, b in zip(*marks)) else 1)
EOF
    fail "$name: the print server and qelprint lay the page out differently"
done

# A value that is no choice: an ERROR line, the job stopped with nothing written, and the next
# job prints.
for bad in "TonerSave=maybe" "MediaType=Cardboard"; do
  rm -f "$work/out/job.prn"
  id=$(lp -d qel -o "$bad" "$pdf" | sed -n 's/.*qel-\([0-9]*\).*/\1/p')
  state=$(wait_job "$id")
  [ "$state" = processing-stopped ] || fail "$bad: job $id ended $state, not stopped"
  [ -s "$work/out/job.prn" ] && fail "$bad: the filter wrote a job stream"
  # The server's log escapes the quotes of the message.
  grep -q "\[Job $id\] ${bad%%=*}: .*${bad#*=}.* is not a choice" "$work/log/error_log" ||
    fail "$bad: no ERROR line naming the option in the log"
  grep -q "\[Job $id\].*crashed on signal" "$work/log/error_log" && fail "$bad: the filter crashed"
  cancel "$id"
  echo "ok   bad value $bad"
done
print_job after-bad
check after-bad 'len(printed) == n'

# Raster of a page the printer cannot feed: the filter refuses the job with the reason and
# writes nothing, and the server stops the job rather than report it completed.
for size in 10x12 14x14; do
  gs -q -dNOPAUSE -dBATCH -sDEVICE=pwgraster -r600 -dcupsColorSpace=18 -dcupsBitsPerColor=8 \
    -dDEVICEWIDTHPOINTS=$((${size%x*} * 72)) -dDEVICEHEIGHTPOINTS=$((${size#*x} * 72)) -dFIXEDMEDIA \
    -sOutputFile="$work/sheet-$size.ras" -c showpage >/dev/null 2>&1
  rm -f "$work/out/job.prn"
  id=$(lp -d qel -o document-format=application/vnd.cups-raster "$work/sheet-$size.ras" |
    sed -n 's/.*qel-\([0-9]*\).*/\1/p')
  state=$(wait_job "$id")
  [ "$state" = processing-stopped ] || fail "$size in: job $id ended $state, not stopped"
  [ -s "$work/out/job.prn" ] && fail "$size in: the filter wrote a job stream"
  grep -q "\[Job $id\] .*page 1: ${size%x*}.00 x ${size#*x}.00 in is wider than the printer feeds" \
    "$work/log/error_log" || fail "$size in: no ERROR line with the reason in the log"
  cancel "$id"
  echo "ok   $size in refused"
done

# A queue default lives in the queue's PPD, not in the job's options.
lpadmin -p qel -o SkipBlankPages=True 2>/dev/null
print_job queue-default
check queue-default 'len(printed) == n - 1'
lpadmin -p qel -o SkipBlankPages=False 2>/dev/null

# SIGTERM in the middle of a job, straight at the filter fed by the server's renderer: the job
# stream still ends with the end of job and the closing UEL. The filter writes into a pipe of one
# memory page that is not read until the filter has the signal, so that it waits on a write
# somewhere inside the job however fast it prints; the signal comes once it has printed page 1.
printf '%%!PS\n/Helvetica findfont 40 scalefont setfont\n' >"$work/long.ps"
for n in $(seq 12); do
  printf '72 400 moveto (page %d) show 72 100 400 200 rectfill showpage\n' "$n" >>"$work/long.ps"
done
ps2pdf "$work/long.ps" "$work/long.pdf"
filter_status=0
python3 - "$ppd" "$work/long.pdf" "$filter_dir/rastertoqel" "$work/out/cancel.prn" \
  "$work/cancel.log" <<'EOF' || filter_status=$?
import fcntl, os, signal, subprocess, sys, time
ppd, pdf, filter_path, out, log = sys.argv[1:]
read_end, write_end = os.pipe()
fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
raster = subprocess.Popen(["cupsfilter", "-p", ppd, "-m", "application/vnd.cups-raster", pdf],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
with open(log, "wb") as err:
    job = subprocess.Popen([filter_path, "1", "root", "cancel", "1", ""], stdin=raster.stdout,
                           stdout=write_end, stderr=err, env=dict(os.environ, PPD=ppd))
raster.stdout.close()
os.close(write_end)
deadline = time.monotonic() + 300
while time.monotonic() < deadline:
    with open(log, "rb") as err:
        if b"\nPAGE: 1 " in b"\n" + err.read() or job.poll() is not None:
            break
    time.sleep(0.05)
else:
    sys.exit("rastertoqel printed no page 1 within 300 s")
job.send_signal(signal.SIGTERM)
with open(out, "wb") as stream:
    while chunk := os.read(read_end, 65536):
        stream.write(chunk)
raster.wait()
sys.exit(job.wait())
EOF
[ "$filter_status" -eq 0 ] || fail "cancel: rastertoqel exited $filter_status: $(cat "$work/cancel.log")"
grep -q 'Job canceled' "$work/cancel.log" || fail "cancel: the filter did not stop at SIGTERM"
grep -q '^PAGE: 12 ' "$work/cancel.log" && fail "cancel: the filter printed every page"
[[ $(tail -c 24 "$work/out/cancel.prn" | tr -d '\r\n') == *'@PJL EOJ'$'\x1b''%-12345X' ]] ||
  fail "cancel: the job stream does not end with the end of job and the closing UEL"
"$qelprint" inspect "$work/out/cancel.prn" >"$work/cancel.txt" || fail "cancel: qelprint inspect refuses the stream"
# The filter stops at a band, in the middle of a page: the inspection says the page was cut short.
grep -q 'cut short: the job was cancelled' "$work/cancel.txt" ||
  fail "cancel: qelprint inspect does not report the page cut short: $(cat "$work/cancel.txt")"
echo "ok   cancel"

# SIGTERM while the filter still spools its raster: the server ends the programs before it too,
# so the stream stops in the middle of a page. That is the cancel, not a truncated raster.
mkfifo "$work/spool.fifo"
PPD=$ppd "$filter_dir/rastertoqel" 1 root spool 1 "" <"$work/spool.fifo" >"$work/out/spool.prn" \
  2>"$work/spool.log" &
filter_pid=$!
exec 3>"$work/spool.fifo"
head -c 3000 "$work/sheet-10x12.ras" >&3  # the page header and a part of its rows
# The signal comes once the filter has taken SIGTERM in hand and read all that was written: it
# then waits, in the middle of the page's rows, for the rest of them.
spooling() {
  python3 - "$filter_pid" <<'EOF'
import fcntl, struct, sys, termios
unread = struct.unpack("i", fcntl.ioctl(3, termios.FIONREAD, b"\0" * 4))[0]  # in the fifo
caught = next(line for line in open(f"/proc/{sys.argv[1]}/status") if line.startswith("SigCgt:"))
sys.exit(0 if unread == 0 and int(caught.split()[1], 16) & (1 << 14) else 1)  # bit 14: SIGTERM
EOF
}
wait_until 120 "the filter's read of the first rows, SIGTERM caught" spooling
kill -TERM "$filter_pid"
exec 3>&-
filter_status=0
wait "$filter_pid" || filter_status=$?
[ "$filter_status" -eq 0 ] || fail "spool cancel: rastertoqel exited $filter_status: $(cat "$work/spool.log")"
grep -q '^ERROR' "$work/spool.log" && fail "spool cancel: an ERROR line: $(cat "$work/spool.log")"
grep -q 'Job canceled' "$work/spool.log" || fail "spool cancel: no cancel line: $(cat "$work/spool.log")"
echo "ok   cancel while spooling"

echo "cups.sh: all print server tests passed in $(($(date +%s) - start)) s"
