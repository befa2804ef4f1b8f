#!/usr/bin/env python3
"""Opens COUNT connections to the printer application, over loopback TCP to PORT or over the
local socket at PATH, sends nothing on them, waits until the server has closed all but at most
KEPT of them (up to a minute: a loaded server may take long to accept them all), and writes how
many it kept open into the file REPORT (whole, by a rename); then, with them still open, runs
COMMAND (the rest of the arguments) and exits with its status, closing them all. It fails when
the server closes any more of them while COMMAND runs.

    hold_connections.py PORT|PATH COUNT KEPT REPORT [COMMAND ...]"""
import os
import socket
import subprocess
import sys
import time

target, count, at_most, report = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
command = sys.argv[5:]
connections = []
for _ in range(count):
    if target.isdigit():
        for address in ("::1", "127.0.0.1"):
            try:
                connections.append(socket.create_connection((address, int(target)), timeout=10))
                break
            except OSError:
                continue
    else:
        connection = socket.socket(socket.AF_UNIX)
        connection.connect(target)
        connections.append(connection)


def open_ones():
    kept = 0
    for connection in connections:
        connection.setblocking(False)
        try:
            kept += connection.recv(1) != b""  # data would be odd; b"" is a closed connection
        except BlockingIOError:
            kept += 1  # still open, nothing to read
        except OSError:
            pass
    return kept


deadline = time.monotonic() + 60
while (kept := open_ones()) > at_most and time.monotonic() < deadline:
    time.sleep(0.1)
with open(report + ".part", "w") as out:
    out.write("%d\n" % kept)
os.rename(report + ".part", report)
status = subprocess.run(command).returncode if command else 0
if (still := open_ones()) != kept:
    print(f"hold_connections.py: the server closed {kept - still} of the {kept} it kept", file=sys.stderr)
    status = status or 1
for connection in connections:
    connection.close()
sys.exit(status)
