#!/usr/bin/env python3
"""Sends one Get-Printer-Attributes whose operation group holds an attribute of DEPTH collections,
each inside the one before, to the printer application at PORT, and prints the HTTP status line
of its answer (or "no answer" when the connection closes without one).

    nested_request.py PORT PRINTER DEPTH"""
import socket
import struct
import sys

port, printer, depth = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])


def attribute(tag, name, value=b""):
    name = name.encode()
    return struct.pack(">BH", tag, len(name)) + name + struct.pack(">H", len(value)) + value


uri = ("ipp://localhost:%d/ipp/print/%s" % (port, printer)).encode()
body = struct.pack(">BBHI", 2, 0, 0x000B, 1) + b"\x01"
body += attribute(0x47, "attributes-charset", b"utf-8")
body += attribute(0x48, "attributes-natural-language", b"en")
body += attribute(0x45, "printer-uri", uri)
body += attribute(0x34, "nested")
body += (attribute(0x4A, "", b"m") + attribute(0x34, "")) * (depth - 1)
body += attribute(0x37, "") * depth
body += b"\x03"
# The server listens on one of the loopback addresses: libcups's first for "localhost".
for address in ("::1", "127.0.0.1"):
    try:
        connection = socket.create_connection((address, port), timeout=30)
        break
    except OSError:
        continue
else:
    sys.exit("nested_request.py: no server on port %d" % port)
connection.sendall(b"POST /ipp/print/%s HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\n"
                   b"Content-Length: %d\r\n\r\n" % (printer.encode(), len(body)) + body)
try:
    reply = connection.recv(4096)
except OSError:
    reply = b""
connection.close()
print(reply.split(b"\r\n")[0].decode() if reply else "no answer")
