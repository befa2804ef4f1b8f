#!/usr/bin/env bash
# Installs what is missing, builds the plain and the sanitizer build (in build/default and
# build/asan: from scratch on a fresh clone, else only what changed) and runs every test in both,
# then every further suite in scripts/test.d/ (each a script that exits nonzero on failure). A
# suite with a "# needs: root" line is skipped when not run as root, and the summary names it.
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

skipped=()
for suite in scripts/test.d/*.sh; do
  [ -e "$suite" ] || continue
  if [ "$(id -u)" -ne 0 ] && grep -qx '# needs: root' "$suite"; then
    echo "=== suite: ${suite}: skipped, it needs root"
    skipped+=("$suite")
    continue
  fi
  echo "=== suite: ${suite}"
  bash "$suite"
done
if [ ${#skipped[@]} -gt 0 ]; then
  echo "all tests passed, but these suites were skipped (they need root): ${skipped[*]}"
else
  echo "all tests passed"
fi
