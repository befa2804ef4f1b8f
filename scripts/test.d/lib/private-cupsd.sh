# Sourced by the suites that print through a print server of their own: a cupsd with all its
# files under one directory, listening only on a socket there and open to every local user.
#
#   start_private_cupsd DIR CUPSD_LINES CUPS_FILES_LINES
#
# DIR gets etc/, spool/, cache/, state/ and log/ (error_log, access_log, page_log, cupsd.out);
# the two texts are added to cupsd.conf and cups-files.conf. Sets CUPS_SERVER (exported),
# cupsd_pid and cupsd_uri (the server's ipp:// URI through its socket, for ipptool), and returns
# once the server answers; calls the suite's `fail` otherwise. The caller
# stops the server (kill "$cupsd_pid").
start_private_cupsd() {
  local dir=$1 cupsd_lines=$2 files_lines=$3
  mkdir -p "$dir"/{etc,spool/tmp,cache,state,log}
  cat >"$dir/etc/cupsd.conf" <<CONF
$cupsd_lines
Listen $dir/cups.sock
Browsing No
WebInterface No
DefaultPolicy open
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy open>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
CONF
  cat >"$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/printcap
User lp
Group lp
SystemGroup root
$files_lines
CONF
  chmod -R a+rX "$dir"
  cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
  cupsd_pid=$!
  export CUPS_SERVER=$dir/cups.sock
  cupsd_uri="ipp://$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' \
    "$CUPS_SERVER")"
  wait_until 120 "cupsd's answer on $dir/cups.sock" cupsd_answers "$dir"
}

cupsd_answers() {
  [ -S "$1/cups.sock" ] && lpstat -r >/dev/null 2>&1 && return 0
  kill -0 "$cupsd_pid" 2>/dev/null || fail "cupsd did not start: $(tail -n 3 "$1/log/cupsd.out")"
  return 1
}
