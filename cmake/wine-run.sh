#!/usr/bin/env bash
# Runs a Windows program under wine64 for the cross build (ctest, test discovery).
#
#   wine-run.sh --default-prefix DIR PROGRAM [ARGS...]
#
# The Wine prefix is the caller's WINEPREFIX; without one, DIR (the toolchain passes one inside
# the build tree), which keeps the user's own ~/.wine untouched. Wine's diagnostics stay off so
# that a program's output is its own.
set -euo pipefail
if [ "${1:-}" = "--default-prefix" ]; then
  if [ -z "${WINEPREFIX:-}" ]; then
    WINEPREFIX=$2
    export WINEPREFIX
  fi
  shift 2
fi
if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-run.sh: no WINEPREFIX and no --default-prefix" >&2
  exit 2
fi
export WINEDEBUG=-all
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
exec "$wine" "$@"
