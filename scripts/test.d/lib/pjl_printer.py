#!/usr/bin/env python3
"""A simulated PJL printer on a loopback socket for the printer application's status tests.

  pjl_printer.py OUT QELPRINT

Listens on a free loopback port (written to OUT/port). Each connection may carry PJL jobs of
questions (UEL, "@PJL INFO STATUS", "@PJL INFO PAGECOUNT", "@PJL USTATUS DEVICE=ON|OFF", UEL),
which it answers from the state named in OUT/state (read at each question), and a print job:
what is left once the questions are taken out is kept as OUT/job-N.prn and checked with
`qelprint inspect`, its output in OUT/job-N.ok or OUT/job-N.bad; OUT/closed counts the
connections ended and dealt with. The states:

  ready          CODE=10001 "READY"
  toner-low      CODE=10006 "TONER LOW", printing on
  jam            CODE=40022 "13.1 PAPER JAM"
  door-open      CODE=40021 "CLOSE FRONT DOOR"
  paper-out      ready until the end of a job's first page has come, then CODE=41213
                 "LOAD TRAY 2 LETTER" (sent unasked to a connection that asked for USTATUS
                 DEVICE, answered to INFO STATUS) until OUT/state says otherwise, then ready
                 again (and said so unasked): the paper is loaded when the test has seen the
                 printer wait, however slow the machine
  silent         answers nothing
  garbage        answers every question with bytes that are no PJL answer
  flood          answers the first question with 4 MiB of bytes, and nothing more
Its page counter starts at 1000 and counts the pages of the jobs checked.
"""
import os
import random
import re
import socket
import subprocess
import sys
import threading
import time

out, qelprint = sys.argv[1], sys.argv[2]
UEL = b"\x1b%-12345X"
QUESTIONS = re.compile(re.escape(UEL) + rb"@PJL\r\n((?:@PJL (?:INFO|USTATUS)[^\r\n]*\r\n)+)" +
                       re.escape(UEL))
STATES = {
    "ready": (10001, "READY", True),
    "toner-low": (10006, "TONER LOW", True),
    "jam": (40022, "13.1 PAPER JAM", False),
    "door-open": (40021, "CLOSE FRONT DOOR", False),
}
PAPER_OUT = (41213, "LOAD TRAY 2 LETTER", False)
lock = threading.Lock()
pages = 1000
jobs = 0
closed = 0
paper_out = False


def write_file(name, data):
    path = os.path.join(out, name)
    with open(path + ".part", "wb") as f:
        f.write(data)
    os.rename(path + ".part", path)


def state():
    try:
        with open(os.path.join(out, "state")) as f:
            return f.read().strip()
    except FileNotFoundError:
        return "ready"


def status_now(name):
    if paper_out:
        return PAPER_OUT
    return STATES.get(name, STATES["ready"])


def status_bytes(header, status):
    code, display, online = status
    return (f"@PJL {header}\r\nCODE={code}\r\nDISPLAY=\"{display}\"\r\n"
            f"ONLINE={'TRUE' if online else 'FALSE'}\r\n\f").encode()


def serve(connection):
    global paper_out, closed
    data = bytearray()
    asked_from = 0
    ustatus = False
    flooded = False
    paper_out_started = False
    send_lock = threading.Lock()

    def send(payload):
        with send_lock:
            try:
                connection.sendall(payload)
            except OSError:
                pass

    def ready_again():
        global paper_out
        while state() == "paper-out":
            time.sleep(0.1)
        paper_out = False
        if ustatus:
            send(status_bytes("USTATUS DEVICE", STATES["ready"]))

    connection.settimeout(60)
    while True:
        try:
            chunk = connection.recv(1 << 16)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
        name = state()
        if name == "paper-out" and not paper_out_started and b"@PJL SET PAGESTATUS=END" in data:
            paper_out_started = True
            paper_out = True
            if ustatus:
                send(status_bytes("USTATUS DEVICE", PAPER_OUT))
            threading.Thread(target=ready_again, daemon=True).start()
        for match in QUESTIONS.finditer(data, asked_from):
            asked_from = match.end()
            for line in match.group(1).decode().split("\r\n"):
                if line == "@PJL USTATUS DEVICE=ON":
                    ustatus = True
                elif line == "@PJL USTATUS DEVICE=OFF":
                    ustatus = False
                if name == "silent" or not line.startswith("@PJL INFO"):
                    continue
                if name == "garbage":
                    send(bytes(random.randrange(256) for _ in range(300)) +
                         b"CODE=4\x0022\r\nDISPLAY=\"\r\n\f@PJL INFO STATUS\r\nCODE=ABCDE\r\n\f")
                elif name == "flood":
                    if not flooded:
                        flooded = True
                        threading.Thread(target=send, args=(b"A" * (4 << 20),),
                                         daemon=True).start()
                elif line == "@PJL INFO STATUS":
                    send(status_bytes("INFO STATUS", status_now(name)))
                elif line == "@PJL INFO PAGECOUNT":
                    with lock:
                        count = pages
                    send(f"@PJL INFO PAGECOUNT\r\nPAGECOUNT={count}\r\n\f".encode())
    connection.close()
    keep(QUESTIONS.sub(b"", bytes(data)))
    with lock:
        closed += 1
        write_file("closed", str(closed).encode())


def keep(stream):
    global pages, jobs
    if not stream:
        return
    with lock:
        jobs += 1
        number = jobs
    write_file(f"job-{number}.prn", stream)
    check = subprocess.run([qelprint, "inspect", "--json", os.path.join(out, f"job-{number}.prn")],
                           capture_output=True)
    if check.returncode == 0:
        with lock:
            pages += len(re.findall(rb'"paper"', check.stdout)) or 1
    write_file(f"job-{number}.{'ok' if check.returncode == 0 else 'bad'}",
               check.stdout + check.stderr)


server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.bind(("127.0.0.1", 0))
server.listen(8)
write_file("closed", b"0")
write_file("port", str(server.getsockname()[1]).encode())
while True:
    client, _ = server.accept()
    threading.Thread(target=serve, args=(client,), daemon=True).start()
