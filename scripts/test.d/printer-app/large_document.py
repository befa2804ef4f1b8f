#!/usr/bin/env python3
"""Sends one Print-Job of a PDF of MIB mebibytes (a header, then zeros) to the printer
application at PORT, either as it is ("plain") or with the whole request gzip-encoded ("gzip",
Content-Encoding: gzip, a few hundred kilobytes on the wire), and prints the IPP status code of
the answer in hex (or "no answer").

    large_document.py PORT PRINTER MIB plain|gzip"""
import socket
import struct
import sys
import zlib

port, printer, mib, encoding = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]


def attribute(tag, name, value):
    name, value = name.encode(), value.encode()
    return struct.pack(">BH", tag, len(name)) + name + struct.pack(">H", len(value)) + value


uri = "ipp://localhost:%d/ipp/print/%s" % (port, printer)
request = struct.pack(">BBHI", 2, 0, 0x0002, 1) + b"\x01"
request += attribute(0x47, "attributes-charset", "utf-8")
request += attribute(0x48, "attributes-natural-language", "en")
request += attribute(0x45, "printer-uri", uri)
request += attribute(0x42, "requesting-user-name", "alice")
request += attribute(0x42, "job-name", "large-%s" % encoding)
request += attribute(0x49, "document-format", "application/pdf")
request += b"\x03" + b"%PDF-1.4\n"
zeros = bytes(1 << 20)


def pieces():
    yield request
    for _ in range(mib):
        yield zeros


if encoding == "gzip":
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    body = b"".join(packer.compress(piece) for piece in pieces()) + packer.flush()
    length, parts, extra = len(body), [body], b"Content-Encoding: gzip\r\n"
else:
    length, parts, extra = len(request) + mib * len(zeros), pieces(), b""
for address in ("::1", "127.0.0.1"):
    try:
        connection = socket.create_connection((address, port), timeout=60)
        break
    except OSError:
        continue
else:
    sys.exit("large_document.py: no server on port %d" % port)
try:
    connection.sendall(b"POST /ipp/print/%s HTTP/1.1\r\nHost: localhost\r\n"
                       b"Content-Type: application/ipp\r\n%sContent-Length: %d\r\n\r\n"
                       % (printer.encode(), extra, length))
    for part in parts:
        connection.sendall(part)
except OSError:
    pass  # the server may close once it has answered; the answer is still there to read
reply = b""
try:
    while b"\r\n\r\n" not in reply or len(reply) < reply.index(b"\r\n\r\n") + 16:
        chunk = connection.recv(65536)
        if not chunk:
            break
        reply += chunk
except OSError:
    pass
connection.close()
if b"\r\n\r\n" not in reply:
    print("no answer")
    sys.exit(0)
head, body = reply.split(b"\r\n\r\n", 1)
if b"transfer-encoding: chunked" in head.lower():
    body = body.split(b"\r\n", 1)[1]
print("0x%04x" % struct.unpack(">H", body[2:4])[0] if len(body) >= 4 else "no answer")
