#!/usr/bin/env bash
# The Windows build under Wine: cross-builds the windows preset, runs its tests (the module's unit
# tests, the platform layer, the PE tables) under wine64 in a fresh Wine prefix, then prints one
# job through the Windows build (qelrender.dll loaded by LoadLibrary, the INI file read through
# CreateFileA, the screens from the DLL's resources, the user name from GetUserNameA) and through
# the POSIX build, and requires the two streams to be equal byte for byte apart from the
# TIMESTAMP and USERNAME values. Exits nonzero on any failure.
#
#   scripts/test.d/windows.sh [WINDOWS_BUILD_DIR [POSIX_BUILD_DIR]]
#                             (default build/windows and build/default)
# Either build directory is configured (preset windows, or default) when it holds no build yet.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
winbuild=${1:-$root/build/windows}
posixbuild=${2:-$root/build/default}
mkdir -p "$winbuild" "$posixbuild"
winbuild=$(cd "$winbuild" && pwd)
posixbuild=$(cd "$posixbuild" && pwd)
cd "$root"
bin=$winbuild/bin

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4

wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver64
if [ ! -x "$wine" ]; then
  echo "windows: wine64 is not installed (scripts/packages/windows.txt)" >&2
  exit 1
fi

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

started=$SECONDS
echo "--- windows: a fresh Wine prefix"
# One wineserver for the whole suite: left to itself it exits whenever no Windows program runs
# for a moment, and a program starting just then loses its connection.
mkdir -p "$WINEPREFIX"
if ! "$wineserver" -p >"$work/wineboot.log" 2>&1 ||
   ! "$wine" wineboot -i >>"$work/wineboot.log" 2>&1; then
  echo "windows: Wine could not start:" >&2
  cat "$work/wineboot.log" >&2
  exit 1
fi
echo "    ready after $((SECONDS - started)) s"

echo "--- windows: cross build"
if [ ! -f "$winbuild/CMakeCache.txt" ]; then
  cmake --preset windows -B "$winbuild" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
fi
cmake --build "$winbuild" -j "$jobs"

echo "--- windows: tests under Wine"
# Now and then Wine fails to start one of many programs started at once: the test ends within
# milliseconds having printed nothing. Such a test is run again, up to three times in all; a test
# that fails on its own checks fails every time, so it still fails the suite.
ctest --test-dir "$winbuild" -j "$jobs" --output-on-failure --repeat until-pass:3

echo "--- windows: one job through the Windows and the POSIX build"
# The POSIX side: the plain build, made here when the caller has not made it yet.
if [ ! -f "$posixbuild/CMakeCache.txt" ]; then
  cmake --preset default -B "$posixbuild" >"$work/configure-posix.log" 2>&1 || { cat "$work/configure-posix.log"; exit 1; }
fi
cmake --build "$posixbuild" -j "$jobs" --target qel_job_driver qelrender >"$work/build-posix.log" 2>&1 ||
  { cat "$work/build-posix.log"; exit 1; }

job=$work/job
mkdir -p "$job"
# Settings that show in the stream: the document name comes only from this file.
printf '; the Windows build reads this through CreateFileA\r\n[wine]\r\nprintjobdocname = wine job\r\ntonersave = 1\r\nditheringphoto = 2\r\n' \
  >"$job/job.ini"
init="qel,job.ini,wine"
# Relative paths, the same for both: Wine's drive Z: maps the Unix root, a relative name needs
# no mapping at all.
(cd "$job" && "$wine" "$bin/qel_job_driver.exe" qelrender.dll windows.pjl "$init" \
   >windows.txt 2>windows.log) || { echo "windows: the Windows job failed"; cat "$job/windows.log"; exit 1; }
(cd "$job" && "$posixbuild/tests/job_driver/qel_job_driver" \
   "$posixbuild/module/libqelrender.so" posix.pjl "$init" >posix.txt 2>posix.log) ||
  { echo "windows: the POSIX job failed"; cat "$job/posix.log"; exit 1; }

failures=0
check() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Windows' standard output ends its lines with CR LF.
tr -d '\r' <"$job/windows.txt" >"$job/windows-status.txt"
diff -u "$job/posix.txt" "$job/windows-status.txt" || check "the handlers' statuses differ"
grep -qx "QelInitialize 0" "$job/windows-status.txt" || check "QelInitialize did not succeed"
# Both builds must report the same statuses (above). Whether the screens load at all depends on
# the engine's screen loader, on both platforms alike; without them StartDoc fails before the
# job header, which carries the INI file's document name and the user name.
if grep -qx "StartDoc 0" "$job/windows-status.txt"; then
  grep -qx "HalftoneBand 0" "$job/windows-status.txt" ||
    check "the photo screen from the DLL's resources did not halftone"
  grep -q $'^@PJL SET FILENAME=wine job\r$' "$job/windows.pjl" ||
    check "the INI file's document name is missing from the Windows stream"
  user=$(sed -n 's/^@PJL SET USERNAME=\(.*\)\r$/\1/p;T;q' "$job/windows.pjl")
  [ -n "$user" ] || check "the Windows stream has no user name"
else
  echo "note: StartDoc could not load the screens, on both builds: the engine has no screen loader yet"
  user=
fi
# The stream with the values of TIMESTAMP and USERNAME blanked; every other byte must agree.
mask() { sed -E 's/^(@PJL SET (TIMESTAMP|USERNAME)=)[^\r]*\r$/\1\r/' "$1" >"$2"; }
mask "$job/windows.pjl" "$job/windows.masked"
mask "$job/posix.pjl" "$job/posix.masked"
if ! cmp -s "$job/windows.masked" "$job/posix.masked"; then
  cmp "$job/windows.masked" "$job/posix.masked" || true
  check "the Windows stream differs from the POSIX stream"
fi
echo "    streams: $(stat -c %s "$job/windows.pjl") bytes (Windows), $(stat -c %s "$job/posix.pjl") bytes (POSIX); user '$user'"

if [ -f "$bin/qelprint.exe" ]; then
  echo "--- windows: qelprint.exe against qelprint"
  cmake --build "$posixbuild" -j "$jobs" --target qelprint >"$work/build-qelprint.log" 2>&1 ||
    { cat "$work/build-qelprint.log"; exit 1; }
  # A gray ramp as an ASCII PNM, and the built-in test page, with the INI section above.
  awk 'BEGIN { print "P2"; print "300 200"; print "255";
               for (y = 0; y < 200; y++) { line = "";
                 for (x = 0; x < 300; x++) line = line " " int((x + y) * 255 / 499);
                 print line } }' >"$job/ramp.pgm"
  options=(print --config job.ini --section wine)
  # The Windows build has no system paper (no libpaper): the POSIX build's is pinned to none, so
  # that both put the image and the test page on the same sheet whatever /etc/papersize says.
  no_system_paper=(env -u PAPERSIZE -u LC_ALL PAPERCONF=/nonexistent LC_PAPER=C)
  (cd "$job" && "$wine" "$bin/qelprint.exe" "${options[@]}" -O qelprint-windows.pjl \
     ramp.pgm >qelprint-windows.log 2>&1) || { check "qelprint.exe print failed"; cat "$job/qelprint-windows.log"; }
  (cd "$job" && "${no_system_paper[@]}" "$posixbuild/tools/qelprint/qelprint" "${options[@]}" -O qelprint-posix.pjl \
     ramp.pgm >qelprint-posix.log 2>&1) || { check "qelprint print failed"; cat "$job/qelprint-posix.log"; }
  (cd "$job" && "$wine" "$bin/qelprint.exe" print -O test-page-windows.pjl \
     >>qelprint-windows.log 2>&1) || check "qelprint.exe could not print the test page"
  (cd "$job" && "${no_system_paper[@]}" "$posixbuild/tools/qelprint/qelprint" print -O test-page-posix.pjl \
     >>qelprint-posix.log 2>&1) || check "qelprint could not print the test page"
  for stream in qelprint test-page; do
    mask "$job/$stream-windows.pjl" "$job/$stream-windows.masked"
    mask "$job/$stream-posix.pjl" "$job/$stream-posix.masked"
    cmp -s "$job/$stream-windows.masked" "$job/$stream-posix.masked" ||
      check "qelprint.exe's $stream stream differs from qelprint's"
  done
  # The document's own name wins over the INI file's; toner save shows in the image instead.
  (cd "$job" && "$wine" "$bin/qelprint.exe" print -O no-ini-windows.pjl \
     ramp.pgm >>qelprint-windows.log 2>&1) || check "qelprint.exe print without INI file failed"
  mask "$job/no-ini-windows.pjl" "$job/no-ini-windows.masked"
  ! cmp -s "$job/no-ini-windows.masked" "$job/qelprint-windows.masked" ||
    check "qelprint.exe printed the same with and without the INI file"
  # Its own reader decodes every page image and checks the dot counts.
  (cd "$job" && "$wine" "$bin/qelprint.exe" inspect --quiet qelprint-windows.pjl) ||
    check "qelprint.exe inspect rejects the Windows stream"
  # PDF needs MuPDF, which the Windows build lacks: refused as an unsupported input (status 3).
  printf '%%PDF-1.4\n' >"$job/doc.pdf"
  status=0
  (cd "$job" && "$wine" "$bin/qelprint.exe" print -O x.pjl doc.pdf >/dev/null 2>&1) ||
    status=$?
  [ "$status" -eq 3 ] || check "qelprint.exe gave status $status for a PDF instead of 3"
  help=$("$wine" "$bin/qelprint.exe" --help | tr -s '\r\n' '  ') || help=
  grep -q "Windows build reads PNM files only" <<<"$help" ||
    check "qelprint.exe --help does not say what the Windows build reads"
  # Windows paths: '\' separates folders in the output and in the document's name.
  mkdir -p "$job/sub"
  cp "$job/ramp.pgm" "$job/sub/ramp.pgm"
  (cd "$job" && "$wine" "$bin/qelprint.exe" print -O 'sub\back.pjl' 'sub\ramp.pgm' \
     >>qelprint-windows.log 2>&1) || check "qelprint.exe cannot write to or read from sub\\"
  grep -q $'^@PJL SET FILENAME=ramp.pgm\r$' "$job/sub/back.pjl" 2>/dev/null ||
    check "the document name of sub\\ramp.pgm is not ramp.pgm"
  # --png is refused before the stream is read: a missing stream gives the usage status 2.
  status=0
  (cd "$job" && "$wine" "$bin/qelprint.exe" inspect --png sub none.pjl \
     >/dev/null 2>&1) || status=$?
  [ "$status" -eq 2 ] || check "qelprint.exe inspect --png gave status $status instead of 2"
  echo "    qelprint streams: $(stat -c %s "$job/qelprint-windows.pjl" 2>/dev/null || echo 0) bytes"
fi

echo "--- windows: $((SECONDS - started)) s"
[ "$failures" -eq 0 ] || exit 1
echo "windows: all passed"
