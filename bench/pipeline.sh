#!/bin/bash
# bench/pipeline.sh [-n RUNS] [BUILD_DIR]: pages a minute and peak memory of whole print jobs, in
# one run and on the same documents, for
#   qelprint print                                     (our driver: PDF to the printer's stream)
#   gs -sDEVICE=ljet4                                  (Ghostscript's raster laser driver)
#   gs -sDEVICE=pbmraw | pbmtojbg85 -s 128 -m 0 -p 8   (the like-for-like JBIG pipeline: each
#                                                       page piped to jbigkit's T.85 encoder)
# at 600 x 600 and 1200 x 600 dpi, on 1 core, 2 cores and every core (taskset), with qelprint's
# figures as ratios to the others'. The documents are the build's bench/manual.pdf (a text
# manual) and bench/photos.pdf (text with photographs and gradients). Each figure is the median
# of RUNS runs (default 3); memory is the peak resident size of the largest process.
set -euo pipefail

runs=3
if [ "${1:-}" = "-n" ]; then
  runs=$2
  shift 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
qelprint=$build/tools/qelprint/qelprint
for tool in gs pbmtojbg85 taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "pipeline.sh: $tool is missing" >&2; exit 1; }
done
cmake --build "$build" --target qelprint bench_documents >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/qel_pipeline.XXXXXX")
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
# qelprint runs with its default worker count, which follows the cores taskset gives it and holds
# its band buffers to a memory budget, as a person running it would.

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

printf '%-11s %-9s %-5s | %8s %6s | %8s %6s | %8s %6s | %7s %7s\n' document dpi cores \
  qelprint MB 'ljet4' MB 'jbg85' MB 'q/ljet4' 'q/jbg85'
for document in manual photos; do
  pdf=$build/bench/$document.pdf
  "$qelprint" print -q -O "$work/count.prn" "$pdf"
  pages=$("$qelprint" inspect "$work/count.prn" | sed -n 's/^1 job, \([0-9]*\) pages.*/\1/p')
  for dpi in 600 1200x600; do
    setting=()
    [ "$dpi" = 1200x600 ] && setting=(-o dpi.x=1200)
    for count in 1 2 "$cores"; do
      cpus=0-$((count - 1))
      rm -f "$work"/*.times
      for _ in $(seq "$runs"); do
        run "$cpus" "$work/q.times" "$qelprint" print -q "${setting[@]}" \
          -O "$work/out.prn" "$pdf"
        run "$cpus" "$work/l.times" gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=ljet4 -r"$dpi" \
          -o /dev/null "$pdf"
        # A pipe to a new encoder for each page (%d): pbmtojbg85 encodes one image and stops.
        run "$cpus" "$work/j.times" gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pbmraw -r"$dpi" \
          -sOutputFile="%pipe%pbmtojbg85 -s 128 -m 0 -p 8 >/dev/null; : %d" "$pdf"
      done
      line=()
      for tool in q l j; do
        seconds=$(median "$work/$tool.times" 1)
        kb=$(median "$work/$tool.times" 2)
        line+=("$(awk -v p="$pages" -v s="$seconds" 'BEGIN { printf "%.0f", p * 60 / (s > 0 ? s : 0.01) }')")
        line+=("$((kb / 1024))")
      done
      ratios=$(awk -v q="${line[0]}" -v l="${line[2]}" -v j="${line[4]}" \
        'BEGIN { printf "%7.2f %7.2f", q / l, q / j }')
      printf '%-11s %-9s %-5s | %8s %6s | %8s %6s | %8s %6s | %s\n' "$document($pages)" "$dpi" \
        "$count" "${line[@]}" "$ratios"
    done
  done
done
echo "pages a minute (median of $runs runs) and peak MB; ratios are qelprint's pages a minute to" \
  "the other's; qelprint with its default worker count; $cores cores"
