#!/usr/bin/env bash
# The main job: installs what is missing, builds, and prints the built-in test page.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc 2>/dev/null || echo 2)"
echo "qelprint is not built yet; the module and its tests are."
