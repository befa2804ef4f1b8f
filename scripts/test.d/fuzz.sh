#!/usr/bin/env bash
# CI: every fuzz target for a short run (FUZZ_SECONDS, default 20 s each) from its seeds, with
# libFuzzer's memory and time limits; any finding fails the suite. scripts/fuzz.sh runs longer.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc 2>/dev/null || echo 2)
FUZZ_BUILD_JOBS=$jobs exec scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
