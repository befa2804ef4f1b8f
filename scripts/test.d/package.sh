#!/usr/bin/env bash
# The Debian package on the machine itself: made by the build's package target, checked by
# lintian (no error), installed with dpkg -i; a private cupsd lists its driver (lpinfo -m) and
# cupstestppd passes on its PPD where CUPS finds the filter; the service passes
# systemd-analyze verify and is enabled; the service's ExecStart line, run by hand (in a network
# namespace of this suite's own, loopback only, with /run and /var/lib private to it) serves IPP
# and prints a job that qelprint inspect checks; dpkg -r leaves none of the package's files but
# the printers' state, dpkg --purge not that either.
#
# It installs into the real system, so it refuses to start when the package (or a state folder
# of its service) is there already, runs one at a time on a machine, and purges the package on
# any exit.
#
#   scripts/test.d/package.sh [BUILD_DIR]     (default build/default)
#
# needs: root
set -euo pipefail

# A network namespace of its own: the servers below reach no one but loopback.
if [ -z "${QEL_PACKAGE_NETNS:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "package.sh: FAIL: installing a package needs root" >&2; exit 1; }
  QEL_PACKAGE_NETNS=1 exec unshare -n -- bash "$0" "$@"
fi
ip link set lo up

suite_packages=package
# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"
suite_start package QEL_PACKAGE_KEEP "${1:-}" dpkg dpkg-deb lintian systemd-analyze cupsd \
  lpinfo cupstestppd ipptool deb-systemd-helper unshare flock ip jq curl man
unit=/usr/lib/systemd/system/qelprinter.service

# One run at a time on the machine: the package is installed system-wide.
exec 9>/run/lock/qelrender-package-suite.lock
flock -w 1800 9 || fail "another run of this suite holds the machine"
status=$(dpkg-query -W -f='${db:Status-Status}' qelrender 2>/dev/null || true)
if [ -n "$status" ] && [ "$status" != not-installed ]; then
  fail "the package qelrender is installed already; this suite installs and removes it itself"
fi
[ ! -e /var/lib/qelprinter ] || fail "/var/lib/qelprinter exists already; this suite would remove it"

# dpkg waits for no lock of its own: another installation on the machine is waited for here.
dpkg_retry() {
  local _
  for _ in $(seq 60); do
    if dpkg "$@" >"$work/dpkg.out" 2>&1; then return 0; fi
    grep -q 'lock' "$work/dpkg.out" || break
    sleep 2
  done
  cat "$work/dpkg.out" >&2
  return 1
}
installed=
on_exit_purge() {
  if [ -n "$installed" ]; then dpkg_retry --purge qelrender || echo "package.sh: dpkg --purge failed" >&2; fi
}
on_failure() { [ -f "$work/service.log" ] && tail -n 20 "$work/service.log" >&2; return 0; }
trap 'status=$?; on_exit_purge; (exit $status); suite_end' EXIT

echo "package: build"
cmake --build "$build" --target package >"$work/cpack.out" 2>&1 || { cat "$work/cpack.out" >&2; fail "the package target failed"; }
deb=$(ls -t "$build"/qelrender_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "the package target made no qelrender_*.deb in $build"

echo "package: lintian"
lintian --allow-root "$deb" >"$work/lintian.out" 2>&1 || true
if grep -q '^E: ' "$work/lintian.out"; then cat "$work/lintian.out" >&2; fail "lintian finds errors"; fi

echo "package: install"
installed=yes
dpkg_retry -i "$deb" || fail "dpkg -i failed"
mapfile -t files < <(dpkg-query -L qelrender)
for file in /usr/bin/qelprint /usr/bin/qelprinter "$(cups-config --serverbin)/filter/rastertoqel" \
            "$unit" /usr/share/man/man1/qelprint.1.gz /usr/share/man/man8/qelprinter.8.gz \
            /usr/share/man/man8/rastertoqel.8.gz /usr/share/bash-completion/completions/qelprint; do
  [ -e "$file" ] || fail "the package put no $file"
done
[ -L /etc/systemd/system/multi-user.target.wants/qelprinter.service ] ||
  fail "the package did not enable qelprinter.service"
manual=$(man -l /usr/share/man/man8/qelprinter.8.gz 2>/dev/null || true)
grep -q 'submit' <<<"$manual" ||
  fail "qelprinter(8) does not tell its sub-commands"
/usr/bin/qelprint print -q -O "$work/testpage.prn" || fail "the installed qelprint cannot print"
/usr/bin/qelprint inspect -q "$work/testpage.prn" || fail "the installed qelprint's stream is faulty"

echo "package: lpinfo -m on a private cupsd"
start_private_cupsd "$work/cups" "" ""
suite_pids+=("$cupsd_pid")
lpinfo -m >"$work/lpinfo.out" 2>&1 || { cat "$work/lpinfo.out" >&2; fail "lpinfo -m failed"; }
grep -q 'qelrender' "$work/lpinfo.out" || fail "lpinfo -m does not list the driver"
kill "$cupsd_pid"
ppd=$(printf '%s\n' "${files[@]}" | grep '\.ppd$' | head -n 1)
cupstestppd -q "$ppd" || fail "cupstestppd fails on the installed $ppd: $(cupstestppd "$ppd" | tail -n 5)"

echo "package: systemd-analyze verify"
systemd-analyze verify "$unit" >"$work/verify.out" 2>&1 ||
  { cat "$work/verify.out" >&2; fail "systemd-analyze verify fails on $unit"; }
if grep -q qelprinter "$work/verify.out"; then cat "$work/verify.out" >&2; fail "systemd-analyze verify warns about $unit"; fi

echo "package: the service's ExecStart line serves IPP and prints"
# As systemd would run it: /var/lib/qelprinter and its files folder made for it, its socket in
# /run; both private to a mount namespace, so the machine's stay untouched.
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[ -n "$exec_start" ] || fail "$unit has no ExecStart line"
cp "$build/tools/qelprint/sample.pdf" "$work/sample.pdf"
export exec_start work
unshare -m -- bash -euo pipefail -c '
  mount -t tmpfs tmpfs /run
  mount -t tmpfs tmpfs /var/lib
  mkdir -m 0700 -p /var/lib/qelprinter/files
  read -ra command <<<"$exec_start"
  "${command[@]}" 2>"$work/service.log" &
  server=$!
  trap "kill $server 2>/dev/null; wait $server 2>/dev/null || true" EXIT
  deadline=$((SECONDS + 120))
  until curl -sf -m 30 http://localhost:8631/ >/dev/null 2>&1; do
    kill -0 $server 2>/dev/null || { echo "the server ended: $(tail -n 3 "$work/service.log")" >&2; exit 1; }
    [ "$SECONDS" -lt "$deadline" ] || { echo "the server does not answer on port 8631 within 120 s" >&2; exit 1; }
    sleep 0.1
  done
  /usr/bin/qelprinter add -d office -m qelrender -v file:///var/lib/qelprinter/files
  ipptool -tf "$work/sample.pdf" ipp://localhost:8631/ipp/print/office print-job.test >"$work/ipptool.out" ||
    { cat "$work/ipptool.out" >&2; echo "Print-Job failed" >&2; exit 1; }
  # The stream is whole once it checks.
  stream= deadline=$((SECONDS + 300))
  while [ "$SECONDS" -lt "$deadline" ]; do
    stream=$(find /var/lib/qelprinter/files -name "job-*.prn" | head -n 1)
    [ -n "$stream" ] && /usr/bin/qelprint inspect -q "$stream" 2>/dev/null && break
    sleep 0.1
  done
  [ -n "$stream" ] || { echo "the job wrote no stream into /var/lib/qelprinter/files" >&2; exit 1; }
  /usr/bin/qelprint inspect --json "$stream" >"$work/inspect.json"
' || fail "the service's ExecStart line did not print a job"
[ "$(jq '[.jobs[].documents[].pages[]] | length' "$work/inspect.json")" -eq 5 ] ||
  fail "the job's stream does not hold the sample's 5 pages"

echo "package: remove and purge"
# The printers' state as the service leaves it (systemd makes the folder).
mkdir -m 0700 -p /var/lib/qelprinter/files
echo 'printer state' >/var/lib/qelprinter/qelprinter.state
dpkg_retry -r qelrender || fail "dpkg -r failed"
left_of_ours() {
  local file
  for file in "${files[@]}"; do
    [ -e "$file" ] || [ -L "$file" ] || continue
    if [ -d "$file" ] && [ ! -L "$file" ]; then
      # A folder stays only when another package has it too.
      dpkg-query -S "$file" >/dev/null 2>&1 || echo "$file"
    else
      echo "$file"
    fi
  done
  ls /etc/systemd/system/*/qelprinter.service /var/lib/systemd/deb-systemd-helper-enabled/qelprinter.service* \
    /var/lib/systemd/deb-systemd-helper-enabled/*/qelprinter.service 2>/dev/null || true
}
left=$(left_of_ours)
[ -z "$left" ] || fail "dpkg -r left files of the package: $left"
[ -f /var/lib/qelprinter/qelprinter.state ] || fail "dpkg -r removed the printers' state"
dpkg_retry --purge qelrender || fail "dpkg --purge failed"
installed=
[ ! -e /var/lib/qelprinter ] || fail "dpkg --purge left /var/lib/qelprinter"
left=$(left_of_ours)
[ -z "$left" ] || fail "dpkg --purge left files of the package: $left"
echo "package: all passed"
