#!/usr/bin/env bash
# The main job: installs what is missing, builds, prints the built-in test page into a job stream
# (out/testpage.prn) and decodes that stream back into a picture of the page (out/testpage-1.png).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc 2>/dev/null || echo 2)"
mkdir -p out
qelprint=build/default/tools/qelprint/qelprint
"$qelprint" print -O out/testpage.prn
"$qelprint" inspect --png out out/testpage.prn
echo "job stream: out/testpage.prn; page picture: out/testpage-1.png"
