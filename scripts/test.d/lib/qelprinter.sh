# Sourced by the printer-application suites (printer-app.sh, printer-app-access.sh) after
# suite_start: the server and the network printer they both test against.
#
#   qelprinter_setup
#     Installs qelprinter as `cmake --install` lays it out (sets `qelprinter`), makes
#     $work/{tmp,received,docs,out}, points TMPDIR and SNAP_COMMON there (the sub-commands find
#     the server through PAPPL's local socket: under TMPDIR for a user, and for root at one path
#     for the whole system or under SNAP_COMMON, so a private one of each keeps runs of the
#     suites side by side apart), starts printer-app/receiver.py, a network printer of our own
#     that keeps every job stream in $work/received (sets `device_port`), and picks a free
#     loopback `port` for the server (sets `printer_uri`). The server's log is `server_log`
#     (qelprinter.log in the state directory).
#   start_server DEVICE_FOLDER [SERVER-OPTION...]
#     Starts `qelprinter server` on $work/state and `port`, with the further server options
#     given (log in $work/server.out; sets `server_pid`) and waits until it answers (at
#     `server_host`, localhost unless set). The server runs as root: its file: devices write
#     only below DEVICE_FOLDER. Its system paper is Letter (PAPERSIZE), the default media of the
#     printers it makes, whatever the machine's /etc/papersize says; server_paper=NAME before the
#     call gives another.
#   qelprinter_log_tail
#     The last error lines of qelprinter's log, for a suite's on_failure.

qelprinter_setup() {
  cmake --install "$build" --prefix "$work/install" --component printer-app >/dev/null
  qelprinter=$work/install/bin/qelprinter
  server_log=$work/state/qelprinter.log
  [ -x "$qelprinter" ] || fail "cmake --install put no qelprinter in $work/install/bin"
  mkdir -p "$work"/{tmp,received,docs,out}
  export TMPDIR=$work/tmp SNAP_COMMON=$work/tmp
  python3 "$root/scripts/test.d/printer-app/receiver.py" "$work/received" &
  suite_pids+=($!)
  wait_until 60 "the receiving printer's start" test -f "$work/received/port"
  device_port=$(cat "$work/received/port")
  port=$(free_port)
  printer_uri=ipp://localhost:$port/ipp/print/qel
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start_server() {
  mkdir -p "$1"
  PAPERSIZE=${server_paper:-letter} "$qelprinter" server -o state-directory="$work/state" \
    -o server-port="$port" -o log-level=info -o device-folder="$1" "${@:2}" >>"$work/server.out" 2>&1 &
  server_pid=$!
  suite_pids+=($server_pid)
  wait_until 120 "qelprinter's answer on port $port" server_answers
}

server_answers() {
  curl -sf -m 30 "http://${server_host:-localhost}:$port/" >/dev/null 2>&1 && return 0
  kill -0 "$server_pid" 2>/dev/null || fail "qelprinter did not start: $(tail -n 3 "$work/server.out")"
  return 1
}

qelprinter_log_tail() {
  if [ -f "${server_log:-}" ]; then
    echo "--- last error lines of qelprinter's log" >&2
    grep -E '^[EW] ' "$server_log" | grep -v DNS-SD | tail -n 20 >&2 || true
    tail -n 5 "$work/server.out" >&2 || true
  fi
}
