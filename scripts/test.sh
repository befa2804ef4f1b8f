#!/usr/bin/env bash
# Installs what is missing, builds the plain and the sanitizer build from scratch and runs every
# test in both, the threaded and the module tests under ThreadSanitizer, then every further
# suite in scripts/test.d/ (each a script that exits nonzero on failure). Exits nonzero when
# anything fails.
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

for suite in scripts/test.d/*.sh; do
  [ -e "$suite" ] || continue
  echo "=== suite: ${suite}"
  bash "$suite"
done
echo "all tests passed"
