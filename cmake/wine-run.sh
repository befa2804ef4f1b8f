#!/usr/bin/env bash
# Runs a Windows program under wine64 for the cross build (ctest, test discovery). The Wine prefix
# is the caller's WINEPREFIX; without one, a prefix beside the build tree keeps the user's own
# ~/.wine untouched. Wine's diagnostics stay off so that a program's output is its own.
set -euo pipefail
if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX="$(cd "$(dirname "$0")/.." && pwd)/build/wineprefix"
  export WINEPREFIX
fi
export WINEDEBUG=-all
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
exec "$wine" "$@"
