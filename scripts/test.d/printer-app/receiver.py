#!/usr/bin/env python3
"""A network printer of our own for the printer application's test: it listens on a free
loopback port (written to OUT/port), takes each job stream over its own connection as a raw
socket printer would, and leaves every non-empty one as OUT/job-N.prn (N from 1), written to a
.part file first (each piece as it arrives, so that a test sees what is on the wire while the
connection stays open) and renamed when the connection ends; the connections that sent nothing
are counted in OUT/empty. It answers no status question, as a printer that speaks no PJL: the
PJL job of questions (UEL, "@PJL INFO ..." and "@PJL USTATUS ..." lines, UEL) is not kept, where
it may come: at the start of a connection, and after a job's closing UEL on a connection kept for
the next job; a connection of questions alone is no job."""
import os
import re
import socket
import sys

UEL = b"\x1b%-12345X"
QUESTIONS = re.compile(re.escape(UEL) + rb"@PJL\r\n(?:@PJL (?:INFO|USTATUS)[^\r\n]*\r\n)+" +
                       re.escape(UEL))
QUESTION_STARTS = (UEL + b"@PJL\r\n@PJL INFO", UEL + b"@PJL\r\n@PJL USTATUS")
JOB_END = UEL + b"\r\n"  # a job's closing UEL: questions may come next


def undecided(head):
    """The opening bytes may still be questions whose end has not come."""
    return any(start.startswith(head) or (head.startswith(start) and len(head) < 4096)
               for start in QUESTION_STARTS)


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
    asked = False
    head = b""  # the bytes after a job's end (or the connection's start), until it is known
    tail = b""  # whether they are questions; the last bytes written, for a job's end cut in two
    with open(part, "wb") as f:
        while True:
            data = connection.recv(1 << 16)
            if not data:
                break
            while data:
                if head is not None:
                    head += data
                    while match := QUESTIONS.match(head):
                        asked = True
                        head = head[match.end():]
                    if undecided(head):
                        break
                    data, head = head, None
                # Up to a job's end, if one comes in these bytes; what follows it is a new head.
                at = (tail + data).find(JOB_END)
                keep = data if at < 0 else data[:at + len(JOB_END) - len(tail)]
                f.write(keep)
                f.flush()
                size += len(keep)
                tail = (tail + keep)[-(len(JOB_END) - 1):]
                data = data[len(keep):]
                if at >= 0:
                    head, tail = b"", b""
        if head:
            f.write(head)
            size += len(head)
    connection.close()
    if size == 0:
        os.remove(part)
        if asked:
            continue
        empty += 1
        with open(os.path.join(out, "empty.part"), "w") as f:
            f.write(str(empty))
        os.rename(os.path.join(out, "empty.part"), os.path.join(out, "empty"))
        continue
    count += 1
    os.rename(part, os.path.join(out, "job-%d.prn" % count))
