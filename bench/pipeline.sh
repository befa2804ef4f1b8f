#!/bin/bash
# bench/pipeline.sh [-n RUNS] [BUILD_DIR]: whole print jobs of our hosts against Ghostscript's
# raster laser driver, in one run and on the same documents:
#   qelprint print            (PDF to the printer's stream)
#   rastertoqel               (the CUPS filter, on the CUPS raster of the document's first 8 pages,
#                             made beforehand by Ghostscript's cups device as the print server's
#                             filters would for the PPD's default, 8-bit gray; its ratio is of
#                             seconds a page)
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
# (another build's, to measure two builds on the same documents). The run takes the cores it may
# run on (`taskset -c 9-14 bench/pipeline.sh` pins it to those), from the first on; firstcpu=N
# takes only those from core N on. only="DOC..." measures those documents alone (manual, code,
# photos); serveronly=1 makes only the print server's figures below.
# Then, on the same streams:
#   - busy: the CPU time of the thread that calls the module (perf, a sample a millisecond of its
#     task clock) over qelprint's median wall time above, at 600 dpi on 2 and 4 cores;
#   - the T.85 encoder against jbigkit's on the decoded pages of qelprint's streams
#     (engine/bench/t85_bench), ms a page;
#   - qelprint's peak memory at 1200 x 600 dpi on every core;
#   - a print server's figures, at 600 dpi: jobs a minute with every core busy (busyjobs=16 jobs
#     on 4 cores: qelprint with each --jobs N, 4/N jobs at a time, and the best of them, against
#     ljet4 4 at a time) with the CPU a page of each; and whole chains on a pipe, timed as a
#     printer reads them (bench/first_page.py: to the end of the stream and to the end of its
#     first page), on 1 and 4 cores: ljet4, qelprint, CUPS's chain for this driver (Ghostscript's
#     cups device, 8-bit gray raster as the PPD asks, into rastertoqel) and CUPS's own LaserJet
#     chain (1-bit raster into rastertohp, with the PPD that ppdc makes of CUPS's sample.drv).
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
cmake --build "$build" --target qelprint rastertoqel qelrender_ppd qelprinter t85_bench bench_documents \
  >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/qel_pipeline.XXXXXX")
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null; fi
  return 0
}
trap 'stop_server; rm -rf "$work"' EXIT
rasterpages=${rasterpages:-8}
documents=${documents:-$build/bench}
firstcpu=${firstcpu:-0}
serveronly=${serveronly:-0}
busyjobs=${busyjobs:-16}
# The cores the run may use, from firstcpu on: those of its affinity, which taskset or a
# container may make fewer than the machine's.
mapfile -t usable < <(python3 -c 'import os, sys
print("\n".join(str(c) for c in sorted(os.sched_getaffinity(0)) if c >= int(sys.argv[1])))' "$firstcpu")
cores=${#usable[@]}
[ "$cores" -gt 0 ] || { echo "pipeline.sh: no core from $firstcpu on" >&2; exit 1; }
# cpus COUNT: the cores to pin COUNT of to, as taskset -c takes them.
cpus() { local IFS=,; echo "${usable[*]:0:$1}"; }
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

# median FILE COLUMN
median() { sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'; }

# What a print server sees, at 600 dpi: many jobs at once, and the first page of each.
server_figures() {
  local busy=$((cores < 4 ? cores : 4)) document pdf pages count cpus tool
  local qelppd=$build/tools/cups/ppd/qelrender.ppd hpfilter=/usr/lib/cups/filter/rastertohp
  local margins='<</.HWMargins[12 12 12 12] /Margins[0 0]>>setpagedevice'
  [ -x "$hpfilter" ] || { echo "pipeline.sh: $hpfilter (CUPS's LaserJet driver) is missing" >&2; exit 1; }
  # CUPS's LaserJet driver's PPD, as ppdc makes it from CUPS's own sample drivers.
  ppdc -d "$work/hp" /usr/share/cups/drv/sample.drv >/dev/null 2>&1
  [ -f "$work/hp/laserjet.ppd" ] || { echo "pipeline.sh: ppdc made no laserjet.ppd" >&2; exit 1; }

  # batch CPUS AT-ONCE OUTPUT COMMAND...: busyjobs runs of the command, AT-ONCE at a time, on the
  # CPUs; appends "seconds cpu-seconds" (all of them, wall and CPU) to OUTPUT.
  batch() {
    local cpus=$1 parallel=$2 output=$3
    shift 3
    seq "$busyjobs" | /usr/bin/time -f '%e %U %S' -o "$work/time" taskset -c "$cpus" \
      xargs -P "$parallel" -I{} "$@" >/dev/null 2>"$work/stderr" ||
      { echo "pipeline.sh: failed: $*" >&2; cat "$work/stderr" >&2; exit 1; }
    awk '{ print $1, $2 + $3 }' "$work/time" >>"$output"
  }

  echo "jobs a minute: $busyjobs jobs at 600 dpi on $busy cores, every core busy; qelprint with" \
    "each --jobs N, $busy/N jobs at a time (the best counts), ljet4 $busy at a time; CPU a page in" \
    "ms, user and system, of all the jobs"
  printf '  %-11s | %7s %6s | %7s %6s %-13s | %7s %7s\n' document ljet4 'ms/pg' qelprint 'ms/pg' \
    'best' 'q/ljet4' 'cpu q/l'
  cpus=$(cpus "$busy")
  for document in manual photos; do
    pdf=$documents/$document.pdf
    "$qelprint" print -q -O "$work/count.prn" "$pdf"
    pages=$("$qelprint" inspect "$work/count.prn" | grep -c '^ *page ')
    rm -f "$work"/*.batch
    for _ in $(seq "$runs"); do
      batch "$cpus" "$busy" "$work/g.batch" gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=ljet4 -r600 \
        -o /dev/null "$pdf"
      for workers in $(printf '%s\n' 1 2 "$busy" | sort -un); do
        [ "$workers" -le "$busy" ] || continue
        batch "$cpus" $((busy / workers)) "$work/q$workers.batch" "$qelprint" print -q \
          --jobs "$workers" -O /dev/null "$pdf"
      done
    done
    local gwall gcpu best='' bwall bcpu wall others=''
    gwall=$(median "$work/g.batch" 1) gcpu=$(median "$work/g.batch" 2)
    for workers in $(printf '%s\n' 1 2 "$busy" | sort -un); do
      [ -f "$work/q$workers.batch" ] || continue
      wall=$(median "$work/q$workers.batch" 1)
      others+=" --jobs $workers: $wall s;"
      if [ -z "$best" ] || awk -v a="$wall" -v b="$bwall" 'BEGIN { exit !(a < b) }'; then
        best=$workers bwall=$wall bcpu=$(median "$work/q$workers.batch" 2)
      fi
    done
    printf '  %-11s | %7.1f %6.1f | %7.1f %6.1f %-13s | %7.2f %7.2f\n' "$document($pages)" \
      "$(awk -v w="$gwall" -v j="$busyjobs" 'BEGIN { print j * 60 / w }')" \
      "$(awk -v c="$gcpu" -v j="$busyjobs" -v p="$pages" 'BEGIN { print c * 1000 / (j * p) }')" \
      "$(awk -v w="$bwall" -v j="$busyjobs" 'BEGIN { print j * 60 / w }')" \
      "$(awk -v c="$bcpu" -v j="$busyjobs" -v p="$pages" 'BEGIN { print c * 1000 / (j * p) }')" \
      "--jobs $best x$((busy / best))" \
      "$(awk -v a="$bwall" -v b="$gwall" 'BEGIN { print a / b }')" \
      "$(awk -v a="$bcpu" -v b="$gcpu" 'BEGIN { print a / b }')"
    echo "    qelprint, all $busyjobs jobs:$others ljet4: $gwall s"
  done

  echo
  echo "whole chains on a pipe at 600 dpi, as a printer reads them: seconds to the stream's end," \
    "and its first page's end as a share of that (median of $runs runs)"
  printf '  %-11s %-5s | %7s %5s | %7s %5s | %7s %5s | %7s %5s | %8s %8s | %7s\n' document cores \
    ljet4 first qelprint first 'hp chn' first 'q chain' first 'q/hp chn' 'q/ljet4' raster
  for document in manual photos; do
    pdf=$documents/$document.pdf
    "$qelprint" print -q -O "$work/count.prn" "$pdf"
    pages=$("$qelprint" inspect "$work/count.prn" | grep -c '^ *page ')
    for count in $(printf '%s\n' 1 "$busy" | sort -un); do
      cpus=$(cpus "$count")
      rm -f "$work"/*.first
      for _ in $(seq "$runs"); do
        taskset -c "$cpus" python3 "$root/bench/first_page.py" pcl \
          "gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=ljet4 -r600 -o - '$pdf'" >>"$work/g.first"
        taskset -c "$cpus" python3 "$root/bench/first_page.py" qel \
          "'$qelprint' print -q -O - '$pdf'" >>"$work/q.first"
        taskset -c "$cpus" python3 "$root/bench/first_page.py" pcl \
          "gs -q -dBATCH -dNOPAUSE -dSAFER -dNOINTERPOLATE -sDEVICE=cups -dcupsColorSpace=3 \
            -dcupsBitsPerColor=1 -r600 -sOutputFile=- -c '$margins' -f '$pdf' 2>/dev/null |
           PPD='$work/hp/laserjet.ppd' '$hpfilter' 1 bench '$document' 1 '' 2>/dev/null" >>"$work/h.first"
        taskset -c "$cpus" python3 "$root/bench/first_page.py" qel \
          "gs -q -dBATCH -dNOPAUSE -dSAFER -dNOINTERPOLATE -sDEVICE=cups -dcupsColorSpace=0 \
            -dcupsBitsPerColor=8 -r600 -sOutputFile=- -c '$margins' -f '$pdf' 2>/dev/null |
           PPD='$qelppd' '$filter' 1 bench '$document' 1 '' 2>/dev/null" >>"$work/c.first"
        # The same raster into cat: what the raster's bytes through the pipe cost alone.
        /usr/bin/time -f '%e' -a -o "$work/raster.first" taskset -c "$cpus" sh -c \
          "gs -q -dBATCH -dNOPAUSE -dSAFER -dNOINTERPOLATE -sDEVICE=cups -dcupsColorSpace=0 \
            -dcupsBitsPerColor=8 -r600 -sOutputFile=- -c '$margins' -f '$pdf' 2>/dev/null | cat >/dev/null"
      done
      local line=
      for tool in g q h c; do
        line+=$(awk -v s="$(median "$work/$tool.first" 1)" -v f="$(median "$work/$tool.first" 2)" \
          'BEGIN { printf " | %7.3f %4.0f%%", s, 100 * f / s }')
      done
      printf '  %-11s %-5s%s | %8.2f %8.2f | %7.3f\n' "$document($pages)" "$count" "$line" \
        "$(awk -v a="$(median "$work/c.first" 1)" -v b="$(median "$work/h.first" 1)" 'BEGIN { print a / b }')" \
        "$(awk -v a="$(median "$work/c.first" 1)" -v b="$(median "$work/g.first" 1)" 'BEGIN { print a / b }')" \
        "$(median "$work/raster.first" 1)"
    done
  done
  echo "  hp chn: Ghostscript's 1-bit raster into CUPS's rastertohp; q chain: its 8-bit gray raster" \
    "into rastertoqel; both with the 12-point margins that CUPS's renderer gives them; raster:" \
    "seconds of that gray raster into cat, the chain without the filter"
}

if [ "$serveronly" = 1 ]; then
  server_figures
  exit 0
fi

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


printf '%-11s %-9s %-5s | %7s %5s %6s | %7s %5s | %7s | %7s %5s | %7s %7s %7s\n' document dpi cores \
  qelprint MB 'pg/min' rastertoqel MB qelprinter ljet4 MB 'q/ljet4' 'r/ljet4' 'p/ljet4'
for document in ${only:-manual code photos}; do
  pdf=$documents/$document.pdf
  "$qelprint" print -q -O "$work/count.prn" "$pdf"
  pages=$("$qelprint" inspect "$work/count.prn" | grep -c '^ *page ')
  for dpi in 600 1200x600; do
    setting=() quality=4
    [ "$dpi" = 1200x600 ] && setting=(-o dpi.x=1200) quality=5
    gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=cups -dcupsColorSpace=0 -dcupsBitsPerColor=8 \
      -dFirstPage=1 -dLastPage="$rasterpages" -r"$dpi" -o "$work/$document.ras" "$pdf" 2>/dev/null
    "$qelprint" print -q "${setting[@]}" -O "$work/$document-$dpi.prn" "$pdf"
    for count in 1 2 4; do
      [ "$count" -le "$cores" ] || continue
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
  run "$(cpus "$cores")" "$work/q.times" "$qelprint" print -q -o dpi.x=1200 -O "$work/out.prn" \
    "$documents/$document.pdf"
  echo "  $document: $(($(median "$work/q.times" 2) / 1024)) MB"
done

echo
server_figures
