#!/usr/bin/env bash
# Installs what is missing, builds the plain and the sanitizer build (in build/default and
# build/asan: from scratch on a fresh clone, else only what changed) and runs every test in both,
# the threaded and the module tests under ThreadSanitizer (build/tsan), then every further suite
# in scripts/test.d/ (each a script that exits nonzero on failure). A suite with a
# "# needs: root" line is skipped when not run as root, and the summary names it; a suite with a
# "# sanitizers: also" line takes a build directory and runs a second time on the sanitizer
# build, with the leak suppressions of third-party libraries.
# Exits nonzero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
for preset in default asan; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: test"
  ctest --preset "$preset" -j "$jobs"
done

# The ThreadSanitizer build runs only the tests of the threaded code and of the module.
echo "=== tsan: configure, build and test"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

skipped=()
for suite in scripts/test.d/*.sh; do
  [ -e "$suite" ] || continue
  if [ "$(id -u)" -ne 0 ] && grep -qx '# needs: root' "$suite"; then
    echo "=== suite: ${suite}: skipped, it needs root"
    skipped+=("$suite (it needs root)")
    continue
  fi
  echo "=== suite: ${suite}"
  # Exit 77: the suite found the machine without what it needs (it says what) and ran nothing.
  rc=0
  bash "$suite" || rc=$?
  if [ "$rc" -eq 77 ]; then
    skipped+=("$suite (the machine lacks what it needs)")
    continue
  fi
  [ "$rc" -eq 0 ] || exit "$rc"
  if grep -qx '# sanitizers: also' "$suite"; then
    echo "=== suite: ${suite} on the sanitizer build"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" bash "$suite" build/asan
  fi
done
if [ ${#skipped[@]} -gt 0 ]; then
  echo "all tests passed, but these suites were skipped: ${skipped[*]}"
else
  echo "all tests passed"
fi
