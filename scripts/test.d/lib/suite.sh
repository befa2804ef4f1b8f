# Sourced first by the suites that print through a server of their own (cups.sh,
# printer-app.sh, and any other that wants it): what each of them needs before its first test.
#
#   suite_start NAME KEEP_VARIABLE BUILD_DIR TOOL...
#
# NAME (cups, printer-app) names the suite in its messages and its package list
# scripts/packages/NAME.txt (another when the suite sets `suite_packages` first). Sets `root` (the source tree), `build` (BUILD_DIR, else
# build/default), `qelprint`, `work` (a new directory /tmp/qelNAME.XXXXXX, mode 0755 so that the
# print server's filters, running as lp, may pass through it) and `fail`; checks that it runs as
# root (the private cupsd needs it) and that every TOOL is installed. On exit it runs the
# suite's `on_failure` function if it has one and the suite failed, stops every process in
# `suite_pids`, and removes `work` unless the variable named KEEP_VARIABLE is set.
# `wait_until` (below) is the suites' one way to wait for something.
# It also sources lib/private-cupsd.sh (start_private_cupsd).
#
# Sourcing this file runs the suite again in a network namespace of its own that holds only
# loopback (`unshare -n`, `lo` up): its servers, their device searches (SNMP broadcasts) and
# DNS-SD lookups never send a packet off the machine. It has a mount namespace of its own too
# (`-m`), so that a suite may mount a small file system (a disk to fill) that no other process
# sees and that goes with it; suite_end unmounts those listed in `suite_mounts`. The system's D-Bus, through which an
# avahi-daemon of the machine would announce and browse on the real network, is out of reach
# too. suite_start checks the namespace before the first test.
if [ "${QEL_SUITE_NETNS:-}" != "$$" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "$(basename "$0"): FAIL: the suite needs root" >&2; exit 1; }
  export QEL_SUITE_NETNS=$$
  exec unshare -n -m -- "$BASH" -c 'ip link set lo up && exec "$BASH" "$0" "$@"' "$0" "$@"
fi
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/qel-suite-no-system-bus

# Fails unless the suite's network namespace holds loopback alone, and loopback is up.
check_loopback_only() {
  local links
  links=$(ip -o link show) || fail "ip link show failed"
  [ "$(sed -n 's/^[0-9]*: \([^:@]*\).*/\1/p' <<<"$links")" = lo ] ||
    fail "the suite's network namespace holds more than loopback: $(tr '\n' ' ' <<<"$links")"
  [[ $links == *'<LOOPBACK,UP,'* ]] || fail "loopback is down in the suite's network namespace"
}

suite_start() {
  suite_name=$1
  suite_keep=$2
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
  build=$(cd "${3:-$root/build/default}" && pwd)
  shift 3
  qelprint=$build/tools/qelprint/qelprint
  [ "$(id -u)" -eq 0 ] || fail "the private cupsd needs root"
  check_loopback_only
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null ||
      fail "$tool is missing (scripts/packages/${suite_packages:-$suite_name}.txt)"
  done
  [ -x "$qelprint" ] || fail "no qelprint in $build"
  work=$(mktemp -d "/tmp/qel$suite_name.XXXXXX")
  chmod 0755 "$work"
  suite_pids=()
  suite_mounts=()
  trap suite_end EXIT
}

fail() {
  echo "${suite_name:-suite}.sh: FAIL: $*" >&2
  exit 1
}

# Tries COMMAND (a tenth of a second apart) until it succeeds; fails with "WHAT did not happen
# within SECONDS s" once SECONDS have passed. A suite waits for the event itself, never for a
# time: the bounds are for a loaded 2-core machine running the sanitizer build, where a server
# takes many times as long to start or to print as on a workstation.
#
#   wait_until SECONDS WHAT COMMAND...
wait_until() {
  local bound=$1 what=$2 deadline
  shift 2
  deadline=$((SECONDS + bound))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$what did not happen within $bound s"
    sleep 0.1
  done
}

suite_end() {
  local status=$? pid
  if [ "$status" -ne 0 ] && declare -F on_failure >/dev/null; then on_failure || true; fi
  for pid in "${suite_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${suite_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for mount in "${suite_mounts[@]}"; do umount "$mount" 2>/dev/null || true; done
  if [ -n "${!suite_keep:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}

# shellcheck source=private-cupsd.sh
source "$(dirname "${BASH_SOURCE[0]}")/private-cupsd.sh"
