#!/usr/bin/env python3
"""bench/first_page.py KIND COMMAND: runs the shell command and reads its standard output as a
printer would, stamping the time of every read; prints "TOTAL FIRST": the seconds to the end of
the stream and to the end of its first page, from the start of the command.

KIND says where the first page ends in the stream:
  qel  the printer's PJL stream: the end of the first page's image, the bytes of its IMAGELEN
       lines (its page-end lines are short and may wait in the module's output buffer for the
       next page's image)
  pcl  PCL: the first form feed outside a sequence's data
"""
import os
import re
import subprocess
import sys
import time

IMAGELEN = re.compile(rb"@PJL SET IMAGELEN=(\d+)")


def qel_first_page_end(data):
    pos, seen_image = 0, False
    while pos < len(data):
        end = data.find(b"\n", pos)
        if end < 0:
            break
        line = data[pos:end + 1]
        pos = end + 1
        length = IMAGELEN.search(line)
        if length:
            pos += int(length.group(1))
            seen_image = True
        elif seen_image and b"@PJL SET DOTCOUNT=" in line:
            return pos - len(line)
    return None


def pcl_first_page_end(data):
    pos = 0
    while pos < len(data):
        byte = data[pos]
        if byte == 0x0C:
            return pos + 1
        if byte != 0x1B or pos + 1 >= len(data):
            pos += 1
            continue
        kind = data[pos + 1]
        if not 0x21 <= kind <= 0x2F:  # two bytes: ESC E and the like
            pos += 2
            continue
        # ESC, the parameter kind, the group, then values each ended by a parameter letter,
        # lower case going on, upper case ending the sequence; W takes that many bytes of data.
        pos += 3
        while pos < len(data):
            value = re.match(rb"[+-]?\d*(?:\.\d*)?", data[pos:pos + 32])
            pos += len(value.group(0))
            if pos >= len(data):
                break
            letter = data[pos]
            pos += 1
            if letter in (ord("W"), ord("w")):
                digits = value.group(0).split(b".")[0].lstrip(b"+-")
                pos += int(digits or b"0")
            if not 0x60 <= letter <= 0x7E:
                break
    return None


def main():
    kind, command = sys.argv[1], sys.argv[2]
    start = time.monotonic()
    job = subprocess.Popen(command, shell=True, stdout=subprocess.PIPE)
    reads, chunks, taken = [], [], 0
    while chunk := os.read(job.stdout.fileno(), 1 << 20):
        taken += len(chunk)
        reads.append((time.monotonic() - start, taken))
        chunks.append(chunk)
    status = job.wait()
    total = time.monotonic() - start
    if status != 0:
        sys.exit(f"first_page.py: the command failed ({status}): {command}")
    data = b"".join(chunks)
    end = (qel_first_page_end if kind == "qel" else pcl_first_page_end)(data)
    if end is None:
        sys.exit(f"first_page.py: no first page in the {kind} stream of: {command}")
    first = next(t for t, count in reads if count >= end)
    print(f"{total:.3f} {first:.3f}")


if __name__ == "__main__":
    main()
