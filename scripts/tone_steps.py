#!/usr/bin/env python3
"""Brightness and contrast steps as prints: renders a photo-like page (a face in light, dark hair
with detail in its shadows, a white shirt with folds in its highlights, a sky, a step wedge) with
qelprint at each step, and lays the printed pages side by side, each reduced to gray by averaging
its dots, as a sheet is seen from arm's length. Look at the sheets to choose the steps the PPD
offers.

    scripts/tone_steps.py [BUILD_DIR] [OUT_DIR]      (build/default, /tmp/qel-tone-steps)

Writes OUT_DIR/brightness.png and OUT_DIR/contrast.png: the steps in rows of six, left to
right and top to bottom, as listed in STEPS.
"""
import math, os, struct, subprocess, sys, zlib

STEPS = [-50, -40, -30, -25, -20, -15, -10, -5, 0, 5, 10, 15, 20, 25, 30, 40, 50]
W, H = 600, 800  # pixels of the test picture
REDUCE = 6       # dots averaged in each direction


def photo():
    rows = []
    for y in range(H):
        row = bytearray()
        for x in range(W):
            # sky: light blue to white downwards
            r, g, b = 150 + y * 80 // H, 180 + y * 60 // H, 230 + y * 20 // H
            # white shirt with soft folds: highlight detail
            if y > 560 and abs(x - 300) < 40 + (y - 560) * 1.2:
                v = 235 + 15 * math.sin(x / 9.0 + y / 23.0)
                r = g = b = int(v)
            # dark hair with strands: shadow detail
            hx, hy = (x - 300) / 175.0, (y - 300) / 230.0
            if hx * hx + hy * hy < 1.0 and y < 360:
                v = 25 + 18 * math.sin(x / 3.0 + math.sin(y / 17.0) * 4) + 10 * math.sin(y / 5.0)
                r, g, b = int(v * 1.2), int(v), int(v * 0.8)
            # face: skin with light from the upper left
            fx, fy = (x - 300) / 130.0, (y - 350) / 175.0
            d = fx * fx + fy * fy
            if d < 1.0 and y > 230:
                light = 1.0 - 0.45 * (fx * 0.7 + fy * 0.7 + 1.0) / 2.0 - 0.25 * d
                r, g, b = int(245 * light), int(200 * light), int(170 * light)
                for ex in (250, 350):  # eyes
                    if (x - ex) ** 2 / 400.0 + (y - 320) ** 2 / 100.0 < 1.0:
                        r, g, b = 40, 30, 25
                if (x - 300) ** 2 / 1600.0 + (y - 440) ** 2 / 100.0 < 1.0:  # lips
                    r, g, b = 170, 80, 80
            # a step wedge of 11 patches and a smooth ramp at the bottom
            if y > H - 60:
                v = (x * 11 // W) * 255 // 10 if y < H - 30 else x * 255 // (W - 1)
                r = g = b = v
            row += bytes((max(0, min(255, r)), max(0, min(255, g)), max(0, min(255, b))))
        rows.append(bytes(row))
    return b'P6\n%d %d\n255\n' % (W, H) + b''.join(rows)


def read_gray1(path):
    data = open(path, 'rb').read()
    pos, idat = 8, b''
    while pos < len(data):
        n, = struct.unpack('>I', data[pos:pos + 4])
        kind, chunk = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            w, h, depth, colour = struct.unpack('>IIBB', chunk[:10])
        elif kind == b'IDAT':
            idat += chunk
        pos += 12 + n
    assert depth == 1 and colour == 0
    raw, stride = zlib.decompress(idat), (w + 7) // 8
    rows, prev = [], bytearray(stride)
    for y in range(h):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, prev))
        elif kind != 0:
            raise ValueError('PNG filter %d' % kind)
        rows.append(bytes(line))
        prev = line
    return w, h, rows


def reduce(w, h, rows):
    """Gray (255 white) of every REDUCE x REDUCE block of a 1-bit picture (bit 1 white)."""
    bits = [bin(i).count('1') for i in range(256)]
    out_w, out_h = w // REDUCE, h // REDUCE
    out = []
    for by in range(out_h):
        sums = [0] * out_w
        for y in range(by * REDUCE, by * REDUCE + REDUCE):
            row = rows[y]
            unpacked = []
            for byte in row:
                unpacked.extend((byte >> (7 - k)) & 1 for k in range(8))
            for bx in range(out_w):
                sums[bx] += sum(unpacked[bx * REDUCE:bx * REDUCE + REDUCE])
        out.append(bytes(s * 255 // (REDUCE * REDUCE) for s in sums))
    return out_w, out_h, out


def write_gray8(path, w, h, rows):
    raw = b''.join(b'\0' + r for r in rows)
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 0, 0, 0, 0))
                + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else 'build/default'
    out = sys.argv[2] if len(sys.argv) > 2 else '/tmp/qel-tone-steps'
    qelprint = os.path.join(build, 'tools', 'qelprint', 'qelprint')
    os.makedirs(out, exist_ok=True)
    picture = os.path.join(out, 'photo.ppm')
    with open(picture, 'wb') as f:
        f.write(photo())
    for key in ('brightness', 'contrast'):
        tiles = []
        for step in STEPS:
            job = os.path.join(out, '%s%d.prn' % (key, step))
            subprocess.run([qelprint, 'print', '-q', '--paper', 'A6', '--content', 'photo',
                            '-o', 'ditheringphoto=2', '-o', '%s=%d' % (key, step), '-O', job,
                            picture], check=True)
            pages = os.path.join(out, 'pages')
            os.makedirs(pages, exist_ok=True)
            subprocess.run([qelprint, 'inspect', '-q', '--png', pages, job], check=True)
            name = os.path.splitext(os.path.basename(job))[0]
            tiles.append(reduce(*read_gray1(os.path.join(pages, name + '-1.png'))))
        gap, columns = 8, 6
        tw, th = tiles[0][0], tiles[0][1]
        blank = (0, 0, [b'\x80' * tw] * th)
        tiles += [blank] * (-len(tiles) % columns)
        sheet = []
        for first in range(0, len(tiles), columns):
            for y in range(th):
                sheet.append((b'\x80' * gap).join(t[2][y] for t in tiles[first:first + columns]))
            sheet += [b'\x80' * len(sheet[-1])] * gap
        write_gray8(os.path.join(out, key + '.png'), len(sheet[0]), len(sheet), sheet)
        print(os.path.join(out, key + '.png'))


main()
