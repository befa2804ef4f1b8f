#!/bin/bash
# bench/pipeline.sh [-n RUNS] [BUILD_DIR]: whole print jobs of our hosts against Ghostscript's
# raster laser driver, in one run and on the same documents:
#   qelprint print            (PDF to the printer's stream)
#   rastertoqel               (the CUPS filter, on the document's CUPS raster, made beforehand by
#                             Ghostscript's cups device as the print server's filters would)
#   gs -sDEVICE=ljet4         (the peer: PDF to PCL)
# at 600 x 600 and 1200 x 600 dpi, on 1, 2 and 4 cores (taskset), for the build's bench/manual.pdf
# (a text manual) and bench/photos.pdf (text with photographs and gradients). Each time is the
# median of RUNS runs (default 3), the hosts and the peer in turn; memory is the peak resident size
# of the largest process. The ratios are times over the peer's: below 1, faster than it.
# Then, on the same streams:
#   - busy: the share of the wall time the thread that calls the module spends on the CPU (perf's
#     per-thread task clock), qelprint at 600 dpi on 2 and 4 cores;
#   - the T.85 encoder against jbigkit's on the decoded pages of qelprint's streams
#     (engine/bench/t85_bench), ms a page;
#   - qelprint's peak memory at 1200 x 600 dpi on every core.
# The printer application runs the same JobPrinter as qelprint behind an IPP server; it is left
# out here, its times being qelprint's plus IPP.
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
for tool in gs taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "pipeline.sh: $tool is missing" >&2; exit 1; }
done
cmake --build "$build" --target qelprint rastertoqel t85_bench bench_documents >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/qel_pipeline.XXXXXX")
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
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

printf '%-11s %-9s %-5s | %7s %5s %6s | %7s %5s | %7s %5s | %7s %7s\n' document dpi cores \
  qelprint MB 'pg/min' rastertoqel MB ljet4 MB 'q/ljet4' 'r/ljet4'
for document in manual photos; do
  pdf=$build/bench/$document.pdf
  "$qelprint" print -q -O "$work/count.prn" "$pdf"
  pages=$("$qelprint" inspect "$work/count.prn" | grep -c '^ *page ')
  for dpi in 600 1200x600; do
    setting=()
    [ "$dpi" = 1200x600 ] && setting=(-o dpi.x=1200)
    gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=cups -dcupsColorSpace=1 -dcupsBitsPerColor=8 \
      -r"$dpi" -o "$work/$document.ras" "$pdf" 2>/dev/null
    "$qelprint" print -q "${setting[@]}" -O "$work/$document-$dpi.prn" "$pdf"
    for count in 1 2 4; do
      [ "$count" -le "$cores" ] || continue
      cpus=0-$((count - 1))
      rm -f "$work"/*.times
      for _ in $(seq "$runs"); do
        run "$cpus" "$work/q.times" "$qelprint" print -q "${setting[@]}" -O "$work/out.prn" "$pdf"
        run "$cpus" "$work/r.times" "$filter" 1 bench "$document" 1 "" "$work/$document.ras"
        run "$cpus" "$work/g.times" gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=ljet4 -r"$dpi" \
          -o /dev/null "$pdf"
      done
      for tool in q r g; do
        read -r "${tool}s" < <(median "$work/$tool.times" 1)
        read -r "${tool}kb" < <(median "$work/$tool.times" 2)
      done
      # shellcheck disable=SC2154 # set by the read above
      printf '%-11s %-9s %-5s | %7.3f %5d %6.0f | %7.3f %5d | %7.3f %5d | %7.2f %7.2f\n' \
        "$document($pages)" "$dpi" "$count" "$qs" $((qkb / 1024)) \
        "$(awk -v p="$pages" -v s="$qs" 'BEGIN { print p * 60 / (s > 0 ? s : 0.01) }')" \
        "$rs" $((rkb / 1024)) "$gs" $((gkb / 1024)) \
        "$(awk -v a="$qs" -v b="$gs" 'BEGIN { print a / b }')" \
        "$(awk -v a="$rs" -v b="$gs" 'BEGIN { print a / b }')"
    done
  done
done
echo "seconds (median of $runs runs) and peak MB; ratios are times over ljet4's; $cores cores"

echo
if command -v perf >/dev/null; then
  echo "busy: the module's thread on the CPU, share of qelprint's wall time at 600 dpi"
  for document in manual photos; do
    for count in 2 4; do
      [ "$count" -le "$cores" ] || continue
      # A sample per millisecond of CPU; the thread whose id is the process id calls the module.
      /usr/bin/time -f '%e' -o "$work/time" perf record -q -e task-clock -c 1000000 \
        -o "$work/busy.perf" -- taskset -c 0-$((count - 1)) "$qelprint" print -q \
        -O /dev/null "$build/bench/$document.pdf" >/dev/null 2>&1
      perf script -i "$work/busy.perf" -F pid,tid 2>/dev/null | tr '/' ' ' |
        awk -v wall="$(cat "$work/time")" -v d="$document" -v c="$count" \
          '$1 == $2 { n++ } END { printf "  %-7s %d cores: %4.1f %% (%.0f ms of %.0f)\n", d, c, n / 10 / wall, n, wall * 1000 }'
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
    "$build/bench/$document.pdf"
  echo "  $document: $(($(median "$work/q.times" 2) / 1024)) MB"
done
