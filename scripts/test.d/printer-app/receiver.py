#!/usr/bin/env python3
"""A network printer of our own for the printer application's test: it listens on a free
loopback port (written to OUT/port), takes each job stream over its own connection as a raw
socket printer would, and leaves every non-empty one as OUT/job-N.prn (N from 1), written to a
.part file first (each piece as it arrives, so that a test sees what is on the wire while the
connection stays open) and renamed when the connection ends; the connections that sent nothing
are counted in OUT/empty."""
import os
import socket
import sys

out = sys.argv[1]
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.bind(("127.0.0.1", 0))
server.listen(8)
with open(os.path.join(out, "port.part"), "w") as f:
    f.write(str(server.getsockname()[1]))
os.rename(os.path.join(out, "port.part"), os.path.join(out, "port"))
count = 0
empty = 0
while True:
    connection, _ = server.accept()
    part = os.path.join(out, "incoming.part")
    size = 0
    with open(part, "wb") as f:
        while True:
            data = connection.recv(1 << 16)
            if not data:
                break
            f.write(data)
            f.flush()
            size += len(data)
    connection.close()
    if size == 0:
        os.remove(part)
        empty += 1
        with open(os.path.join(out, "empty.part"), "w") as f:
            f.write(str(empty))
        os.rename(os.path.join(out, "empty.part"), os.path.join(out, "empty"))
        continue
    count += 1
    os.rename(part, os.path.join(out, "job-%d.prn" % count))
