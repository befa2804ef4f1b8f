#!/usr/bin/env bash
# Runs the fuzz targets of the fuzz preset (build/fuzz), each for SECONDS (default 300), one
# after the other: scripts/fuzz.sh [SECONDS] [TARGET...]. With no TARGET it runs all of them.
#
# Each target starts from its seeds (fuzz/corpus/<target>/ and build/fuzz/fuzz/corpus/<target>/;
# document_fuzz's include JPEG 2000 as a codestream and as a JP2 file, a JBIG2 file and PDFs
# holding either, cups_raster_fuzz's a PWG raster page)
# and keeps what it learns in build/fuzz/work/<target>/, so a later run goes on from there. A
# finding (crash, leak, sanitizer report, an input over the time or memory limit) is written as
# build/fuzz/findings/<target>/crash-* (or leak-, timeout-, oom-) and makes the script exit 1
# once every target has run. Reproduce one with: build/fuzz/fuzz/<target> FILE
#
# FUZZ_JOBS=N fuzzes each target in N processes (default 1); FUZZ_RSS_MB and FUZZ_TIMEOUT set
# libFuzzer's -rss_limit_mb (default 2048) and -timeout in seconds (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=300
if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
rss=${FUZZ_RSS_MB:-2048}
timeout=${FUZZ_TIMEOUT:-10}
jobs=${FUZZ_JOBS:-1}

cmake --preset fuzz >/dev/null
# The build is quiet unless it fails; then its output says why.
build_log=$(mktemp)
if ! cmake --build --preset fuzz -j "${FUZZ_BUILD_JOBS:-6}" >"$build_log" 2>&1; then
  cat "$build_log" >&2
  rm -f "$build_log"
  echo "fuzz: the fuzz build failed" >&2
  exit 2
fi
rm -f "$build_log"

bin=build/fuzz/fuzz
# The leak checker knows the third-party libraries' lifelong allocations, as in the tests.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
if [[ $# -eq 0 ]]; then
  set -- $(cd "$bin" && for f in *_fuzz; do [[ -x $f ]] && echo "$f"; done)
fi

failed=()
for target in "$@"; do
  if [[ ! -x $bin/$target ]]; then
    echo "fuzz: no target $target in $bin" >&2
    exit 2
  fi
  work=build/fuzz/work/$target
  findings=build/fuzz/findings/$target
  mkdir -p "$work" "$findings"
  seeds=()
  for dir in fuzz/corpus/$target "$bin/corpus/$target"; do
    [[ -d $dir ]] && seeds+=("$dir")
  done
  echo "=== $target: ${seconds} s"
  # The scratch files of the targets go to a directory of this run's own.
  scratch=$(mktemp -d)
  parallel=()
  [[ $jobs -gt 1 ]] && parallel=(-fork="$jobs")
  # fuzz/<target>.options: further libFuzzer flags of one target, one a line, later flags
  # winning over the ones above; each says why.
  extra=()
  if [[ -f fuzz/$target.options ]]; then
    mapfile -t extra < <(sed 's/#.*//; /^[[:space:]]*$/d' "fuzz/$target.options")
  fi
  if ! TMPDIR=$scratch "$bin/$target" -max_total_time="$seconds" -rss_limit_mb="$rss" \
      -timeout="$timeout" -malloc_limit_mb="$rss" "${parallel[@]}" "${extra[@]}" \
      -print_final_stats=1 \
      -artifact_prefix="$findings/" "$work" "${seeds[@]}" \
      >"build/fuzz/work/$target.log" 2>&1; then
    failed+=("$target")
    echo "fuzz: $target found something; see build/fuzz/work/$target.log and $findings/" >&2
    grep -E "ERROR|SUMMARY|Test unit written" "build/fuzz/work/$target.log" | head -5 >&2 || true
  else
    grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "build/fuzz/work/$target.log" | tail -2
  fi
  rm -rf "$scratch"
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: no findings"
