#!/usr/bin/env python3
"""Turns every second page of a PWG raster file by 180 degrees, as a print server's renderer
turns the backs of a short-edge binding for a printer whose backs are turned by hand
(cupsBackSide ManualTumble): turn_backs.py IN OUT. Takes 8-bit gray raster, as the suite's
Ghostscript makes it; the pages are written again without a line repeated."""
import struct
import sys

HEADER = 1796  # a page header, after the file's sync word
WIDTH, HEIGHT, BITS_PER_PIXEL, BYTES_PER_LINE, COLOUR_SPACE = 372, 376, 388, 392, 400
GRAYS = {0, 18}  # CUPS_CSPACE_W and CUPS_CSPACE_SW, whose white is 0xff


def lines_of(data, pos, width, height, white):
    """The page's lines, decoded, and where its data ends."""
    lines = []
    while len(lines) < height:
        repeat = data[pos] + 1
        pos += 1
        line = bytearray()
        while len(line) < width:
            count = data[pos]
            pos += 1
            if count == 128:  # the rest of the line is white
                line.extend(bytes([white]) * (width - len(line)))
            elif count < 128:
                line.extend(data[pos:pos + 1] * (count + 1))
                pos += 1
            else:
                n = 257 - count
                line.extend(data[pos:pos + n])
                pos += n
        if len(line) != width:
            sys.exit("turn_backs.py: a run passes the end of its line")
        lines.extend([bytes(line)] * repeat)
    return lines[:height], pos


def encoded(lines):
    out = bytearray()
    for line in lines:
        out.append(0)  # the line once
        for start in range(0, len(line), 128):
            chunk = line[start:start + 128]
            if chunk.count(chunk[0]) == len(chunk):
                out += bytes([len(chunk) - 1, chunk[0]])
            elif len(chunk) == 1:
                out += bytes([0]) + chunk
            else:
                out += bytes([257 - len(chunk)]) + chunk
    return bytes(out)


def main():
    data = open(sys.argv[1], "rb").read()
    if data[:4] != b"RaS2":
        sys.exit("turn_backs.py: not PWG raster")
    out, pos, page = bytearray(data[:4]), 4, 0
    while pos < len(data):
        header = data[pos:pos + HEADER]
        pos += HEADER
        width, height, bits, per_line, space = (
            struct.unpack(">I", header[o:o + 4])[0]
            for o in (WIDTH, HEIGHT, BITS_PER_PIXEL, BYTES_PER_LINE, COLOUR_SPACE))
        if bits != 8 or per_line != width or space not in GRAYS:
            sys.exit("turn_backs.py: only 8-bit gray raster")
        lines, pos = lines_of(data, pos, width, height, 0xFF)
        page += 1
        if page % 2 == 0:
            lines = [line[::-1] for line in reversed(lines)]
        out += header + encoded(lines)
    open(sys.argv[2], "wb").write(bytes(out))


main()
