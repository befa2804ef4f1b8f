#!/bin/bash
# bench/pipeline.sh [-n RUNS] [BUILD_DIR]: whole print jobs of our hosts against Ghostscript's
# raster laser driver, in one run and on the same documents:
#   qelprint print            (PDF to the printer's stream)
#   rastertoqel               (the CUPS filter, on the CUPS raster of the document's first 8 pages,
#                             made beforehand by Ghostscript's cups device as the print server's
#                             filters would; its ratio is of seconds a page)
#   qelprinter                (the printer application: a PDF job sent with ipptool's Print-Job,
#                             timed by the server's log, in milliseconds, from the connection
#                             that submits it to the job's completion; 1200 x 600 is
#                             print-quality high)
#   gs -sDEVICE=ljet4         (the peer: PDF to PCL)
# at 600 x 600 and 1200 x 600 dpi, on 1, 2 and 4 cores (taskset), for the build's bench/manual.pdf
# (a text manual), bench/code.pdf (the manual with its code blocks on pale colour boxes) and
# bench/photos.pdf (text with photographs and gradients). Each time is the
# median of RUNS runs (default 3), the hosts and the peer in turn; memory is the peak resident size
# of the largest process. The ratios are times over the peer's: below 1, faster than it.
# rasterpages=N sets the filter's pages; documents=DIR takes the documents from DIR
# (another build's, to measure two builds on the same documents); firstcpu=N pins to the cores
# from N on (on a shared machine, away from the cores others pin to); only="DOC..." measures
# those documents alone (manual, code, photos).
# Then, on the same streams:
#   - busy: the CPU time of the thread that calls the module (perf, a sample a millisecond of its
#     task clock) over qelprint's median wall time above, at 600 dpi on 2 and 4 cores;
#   - the T.85 encoder against jbigkit's on the decoded pages of qelprint's streams
#     (engine/bench/t85_bench), ms a page;
#   - qelprint's peak memory at 1200 x 600 dpi on every core.
# The printer application is one `qelprinter server` for the whole run (installed as
# `cmake --install` lays it out, a private state directory, a free loopback port, a printer whose
# file: device writes each job into a folder), pinned like the others with `taskset -a -p`; every
# stream it prints must have as many pages as qelprint's. Below the table, from its log, how many
# of a job's pages it drew as marks only. It runs as the user who runs the benchmark (a root
# server writes only below its device folder).
set -euo pipefail

runs=3
if [ "${1:-}" = "-n" ]; then
  runs=$2
  shift 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
qelprint=$build/tools/qelprint/qelprint
filter=$build/tools/cups/rastertoqel
t85bench=$build/engine/bench/t85_bench
for tool in gs taskset /usr/bin/time ipptool curl python3; do
  command -v "$tool" >/dev/null || { echo "pipeline.sh: $tool is missing" >&2; exit 1; }
done
cmake --build "$build" --target qelprint rastertoqel qelprinter t85_bench bench_documents >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/qel_pipeline.XXXXXX")
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null; fi
  return 0
}
trap 'stop_server; rm -rf "$work"' EXIT
cores=$(nproc)
rasterpages=${rasterpages:-8}
documents=${documents:-$build/bench}
firstcpu=${firstcpu:-0}
# cpus COUNT: the cores to pin COUNT of to.
cpus() { echo "$firstcpu-$((firstcpu + $1 - 1))"; }
# The hosts run with their default worker count, which follows the cores taskset gives them, as a
# person or a print server running them would.

# run CPUS OUTPUT COMMAND...: runs the command on the CPUs, appends "seconds peak-KB" to OUTPUT.
run() {
  local cpus=$1 output=$2
  shift 2
  /usr/bin/time -f '%e %M' -o "$work/time" taskset -c "$cpus" "$@" >/dev/null 2>"$work/stderr" ||
    { echo "pipeline.sh: failed: $*" >&2; cat "$work/stderr" >&2; exit 1; }
  cat "$work/time" >>"$output"
}

# The printer application's server. Its sub-commands find it through PAPPL's local socket, under
# TMPDIR (for root: under SNAP_COMMON), so a private one keeps it apart from any other server.
cmake --install "$build" --prefix "$work/install" --component printer-app >/dev/null
mkdir -p "$work/app" "$work/folder"
qelprinter=(env TMPDIR="$work/app" SNAP_COMMON="$work/app" "$work/install/bin/qelprinter")
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printer_uri=ipp://localhost:$port/ipp/print/bench
# env runs the server in its own process: $! is the server (to pin and to stop).
"${qelprinter[@]}" server -o state-directory="$work/state" -o server-port="$port" -o log-level=info \
  -o device-folder="$work/folder" >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  curl -sf "http://localhost:$port/" >/dev/null 2>&1 && break
  kill -0 "$server_pid" 2>/dev/null || { echo "pipeline.sh: qelprinter did not start" >&2; cat "$work/server.out" >&2; exit 1; }
  sleep 0.1
done
"${qelprinter[@]}" add -d bench -m qelrender -v "file://$work/folder" >/dev/null

# print_app CPUS OUTPUT PDF QUALITY: prints the PDF on the printer application (ipptool's
# Print-Job, pinned to the server's CPUs) and appends "seconds" to OUTPUT: from the server
# accepting the connection that submits the job to its log line of the job's completion. The end is
# watched for in the log, not asked for over IPP, so that no request of the benchmark's takes the
# server's CPU while it prints.
print_app() {
  local log=$work/state/qelprinter.log id _
  id=$(taskset -c "$1" ipptool -t -f "$3" -d quality="$4" "$printer_uri" "$root/bench/print-job.test" |
    sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p')
  [ -n "$id" ] || { echo "pipeline.sh: qelprinter took no job of $3" >&2; exit 1; }
  for _ in $(seq 30000); do
    grep -qE "\[Job $id\] (Completed|Aborted|Canceled)" "$log" && break
    sleep 0.01
  done
  awk -v job="[Job $id]" '
    function seconds(stamp, t) { split(substr(stamp, 13, 12), t, ":"); return t[1] * 3600 + t[2] * 60 + t[3] }
    /Accepted connection/ { accepted = seconds($2) }
    index($0, job " Received") { start = accepted }
    index($0, job " Completed") { end = seconds($2) }
    END { if (!end) exit 1; if (end < start) end += 86400; printf "%.3f\n", end - start }' "$log" >>"$2" ||
    { echo "pipeline.sh: job $id of $3 did not complete: $(grep -F "[Job $id]" "$log" | tail -n 2)" >&2; exit 1; }
  last_job=$id
}

# median FILE COLUMN
median() { sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'; }

printf '%-11s %-9s %-5s | %7s %5s %6s | %7s %5s | %7s | %7s %5s | %7s %7s %7s\n' document dpi cores \
  qelprint MB 'pg/min' rastertoqel MB qelprinter ljet4 MB 'q/ljet4' 'r/ljet4' 'p/ljet4'
for document in ${only:-manual code photos}; do
  pdf=$documents/$document.pdf
  "$qelprint" print -q -O "$work/count.prn" "$pdf"
  pages=$("$qelprint" inspect "$work/count.prn" | grep -c '^ *page ')
  for dpi in 600 1200x600; do
    setting=() quality=4
    [ "$dpi" = 1200x600 ] && setting=(-o dpi.x=1200) quality=5
    gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=cups -dcupsColorSpace=1 -dcupsBitsPerColor=8 \
      -dFirstPage=1 -dLastPage="$rasterpages" -r"$dpi" -o "$work/$document.ras" "$pdf" 2>/dev/null
    "$qelprint" print -q "${setting[@]}" -O "$work/$document-$dpi.prn" "$pdf"
    for count in 1 2 4; do
      [ $((firstcpu + count)) -le "$cores" ] || continue
      cpus=$(cpus "$count")
      taskset -a -p -c "$cpus" "$server_pid" >/dev/null
      rm -f "$work"/*.times
      for _ in $(seq "$runs"); do
        run "$cpus" "$work/q.times" "$qelprint" print -q "${setting[@]}" -O "$work/out.prn" "$pdf"
        run "$cpus" "$work/r.times" "$filter" 1 bench "$document" 1 "" "$work/$document.ras"
        print_app "$cpus" "$work/p.times" "$pdf" "$quality"
        for stream in "$work"/folder/*; do
          printed=$("$qelprint" inspect "$stream" | grep -c '^ *page ')
          [ "$printed" = "$pages" ] ||
            { echo "pipeline.sh: qelprinter printed $printed pages of $document, qelprint $pages" >&2; exit 1; }
          rm -f "$stream"
        done
        run "$cpus" "$work/g.times" gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=ljet4 -r"$dpi" \
          -o /dev/null "$pdf"
      done
      for tool in q r g; do
        read -r "${tool}s" < <(median "$work/$tool.times" 1)
        read -r "${tool}kb" < <(median "$work/$tool.times" 2)
      done
      ps=$(median "$work/p.times" 1)
      # shellcheck disable=SC2154 # qs, gs and the rest are set by the read above
      echo "$qs" >"$work/wall-$document-$dpi-$count"
      grep -o "\[Job $last_job\] Pages printed: .*" "$work/state/qelprinter.log" | sed 's/^[^]]*] //' |
        sed "s/^/  $document $dpi $count cores: /" >>"$work/marks"
      # shellcheck disable=SC2154 # set by the read above
      printf '%-11s %-9s %-5s | %7.3f %5d %6.0f | %7.3f %5d | %7.3f | %7.3f %5d | %7.2f %7.2f %7.2f\n' \
        "$document($pages)" "$dpi" "$count" "$qs" $((qkb / 1024)) \
        "$(awk -v p="$pages" -v s="$qs" 'BEGIN { print p * 60 / (s > 0 ? s : 0.01) }')" \
        "$rs" $((rkb / 1024)) "$ps" "$gs" $((gkb / 1024)) \
        "$(awk -v a="$qs" -v b="$gs" 'BEGIN { print a / b }')" \
        "$(awk -v a="$rs" -v b="$gs" -v p="$pages" -v r="$rasterpages" \
          'BEGIN { print (a / (r < p ? r : p)) / (b / p) }')" \
        "$(awk -v a="$ps" -v b="$gs" 'BEGIN { print a / b }')"
    done
  done
done
echo "seconds (median of $runs runs) and peak MB; ratios are times over ljet4's (rastertoqel's" \
  "on $rasterpages pages, a page's time over ljet4's); qelprinter's from Print-Job to completed," \
  "its streams as many pages as qelprint's; $cores cores"
echo "qelprinter's log, its last job of each row:"
cat "$work/marks"
stop_server
server_pid=

echo
if command -v perf >/dev/null; then
  echo "busy: the module's thread on the CPU, share of qelprint's wall time at 600 dpi"
  for document in manual photos; do
    for count in 2 4; do
      [ "$count" -le "$cores" ] || continue
      # A sample per millisecond of CPU; the thread whose id is the process id calls the module.
      perf record -q -e task-clock -c 1000000 -o "$work/busy.perf" -- \
        taskset -c "$(cpus "$count")" "$qelprint" print -q -O /dev/null "$documents/$document.pdf" \
        >/dev/null 2>&1
      perf script -i "$work/busy.perf" -F pid,tid 2>/dev/null | tr '/' ' ' |
        awk -v wall="$(cat "$work/wall-$document-600-$count")" -v d="$document" -v c="$count" \
          '$1 == $2 { n++ } END { printf "  %-7s %d cores: %3.0f %% (%.0f ms of %.0f)\n", d, c, n / 10 / wall, n, wall * 1000 }'
    done
  done
else
  echo "busy: perf is missing"
fi

echo
echo "encoder: the decoded pages of qelprint's streams encoded again by jbigkit's jbg85 and ours"
"$t85bench" "$runs" "$work"/manual-600.prn "$work"/manual-1200x600.prn \
  "$work"/photos-600.prn "$work"/photos-1200x600.prn

echo
echo "peak memory at 1200 x 600 dpi on all $cores cores"
for document in manual photos; do
  rm -f "$work/q.times"
  run "0-$((cores - 1))" "$work/q.times" "$qelprint" print -q -o dpi.x=1200 -O "$work/out.prn" \
    "$documents/$document.pdf"
  echo "  $document: $(($(median "$work/q.times" 2) / 1024)) MB"
done
