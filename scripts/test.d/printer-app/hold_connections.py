#!/usr/bin/env python3
"""Opens COUNT connections to the printer application, over loopback TCP to PORT or over the
local socket at PATH, sends nothing on them, and writes how many the server kept open after a
second into the file REPORT (whole, by a rename); then, with them still open, runs COMMAND (the
rest of the arguments) and exits with its status, closing them all.

    hold_connections.py PORT|PATH COUNT REPORT [COMMAND ...]"""
import os
import socket
import subprocess
import sys
import time

target, count, report, command = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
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
time.sleep(1)
kept = 0
for connection in connections:
    connection.setblocking(False)
    try:
        kept += connection.recv(1) != b""  # data would be odd; b"" is a closed connection
    except BlockingIOError:
        kept += 1  # still open, nothing to read
    except OSError:
        pass
with open(report + ".part", "w") as out:
    out.write("%d\n" % kept)
os.rename(report + ".part", report)
status = subprocess.run(command).returncode if command else 0
for connection in connections:
    connection.close()
sys.exit(status)
