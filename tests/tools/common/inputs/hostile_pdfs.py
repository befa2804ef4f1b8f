#!/usr/bin/env python3
"""Writes small PDFs that claim far more work than their bytes, into the folder given:

  jpx-60000.pdf      a JPEG 2000 image whose header claims 60000 x 60000 pixels of 3 components
  jbig2-60000.pdf    a JBIG2 image whose page claims 60000 x 60000 pixels
  flate-bomb.pdf     a blank page whose content stream inflates to 4 GiB of spaces (twice deflated)
  form-fanout.pdf    24 levels of forms, each drawing the next 4 times: 4^24 marks
  shading-bomb.pdf   a triangle mesh shading whose data inflate to 4 GiB (twice deflated)
  objstm-bomb.pdf    its page object 4 GB into an object stream of spaces (twice deflated)
  jpx-small.pdf      a 16 x 16 JPEG 2000 image that a page may hold (claims within bounds)
  jpx-4500.pdf       a 4500 x 4500 JPEG 2000 image of 3 components, which takes 300 MB to decode
  jbig2-small.pdf    a 64 x 64 JBIG2 image that a page may hold
  jbig2-60000.jb2    a JBIG2 file whose page claims 60000 x 60000 pixels

  hostile_pdfs.py DIR
"""
import struct
import sys
import zlib
from pathlib import Path


def pdf_of(objects):
    """A PDF of the given objects, 1 the catalogue, with a classic cross-reference table."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, obj in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + obj + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<</Size %d/Root 1 0 R>>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def pdf(objects, page_resources="", contents=b""):
    """A Letter page with the given resources and contents; objects 5 on are `objects`."""
    return pdf_of([
        b"<</Type/Catalog/Pages 2 0 R>>",
        b"<</Type/Pages/Kids[3 0 R]/Count 1>>",
        b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R/Resources <<"
        + page_resources.encode() + b">> >>",
        stream(b"", contents),
    ] + objects)


def stream(dictionary, data):
    return b"<<" + dictionary + b"/Length %d>>stream\n" % len(data) + data + b"\nendstream"


def image(filter_name, width, height, components, bits, data, extra=b""):
    space = {1: b"/DeviceGray", 3: b"/DeviceRGB"}[components]
    return stream(b"/Type/XObject/Subtype/Image/Width %d/Height %d/ColorSpace %s"
                  b"/BitsPerComponent %d/Filter/%s%s" % (width, height, space, bits, filter_name,
                                                         extra), data)


def image_page(filter_name, width, height, components, bits, data):
    return pdf([image(filter_name.encode(), width, height, components, bits, data)],
               "/XObject <</Im 5 0 R>>", b"q 612 0 0 792 0 0 cm /Im Do Q")


def j2k(width, height, components):
    """A JPEG 2000 codestream of one tile, no wavelet levels, every packet empty (mid gray)."""
    siz = struct.pack(">HIIIIIIIIH", 0, width, height, 0, 0, width, height, 0, 0, components)
    siz += b"\x07\x01\x01" * components  # 8 bits, no subsampling
    cod = struct.pack(">BBHBBBBBB", 0, 0, 1, 0, 0, 4, 4, 0, 1)  # 64 x 64 blocks, 5-3 wavelet
    qcd = bytes([0x40, 8 << 3])  # no quantisation
    def marker(code, payload):
        return struct.pack(">HH", code, len(payload) + 2) + payload
    main = b"\xff\x4f" + marker(0xFF51, siz) + marker(0xFF52, cod) + marker(0xFF5C, qcd)
    packets = bytes(components)  # one empty packet a component
    sot = struct.pack(">HHHIBB", 0xFF90, 10, 0, 12 + 2 + len(packets), 0, 1)
    return main + sot + b"\xff\x93" + packets + b"\xff\xd9"


def jbig2_embedded(width, height):
    """A JBIG2 stream as PDF embeds it: a page information segment, and an end of page."""
    info = struct.pack(">IIIIBH", width, height, 0, 0, 0, 0)
    page = struct.pack(">IBBBI", 0, 48, 0, 1, len(info)) + info
    end = struct.pack(">IBBBI", 1, 49, 0, 1, 0)
    return page + end


def flate_bomb(byte=b" ", prefix=b""):
    """The prefix, then 4 GiB of one byte, deflated, and deflated again. Each MiB deflates with
    a full flush to the same bytes, which are repeated; the second deflate folds the repeats."""
    head = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = chunk.compress(byte * (1 << 20)) + chunk.flush(zlib.Z_FULL_FLUSH)
    once = bytearray(b"\x78\xda")
    if prefix:
        once += head.compress(prefix) + head.flush(zlib.Z_FULL_FLUSH)
    once += block * 4096
    once += b"\x03\x00"  # a final empty fixed block
    once += struct.pack(">I", adler_of_repeats(byte[0], 4096 << 20))
    return zlib.compress(bytes(once), 9)


def adler_of_repeats(value, count):
    a = (1 + value * count) % 65521
    # b sums a after each byte: count * 1 + value * count * (count + 1) / 2
    b = (count + value * (count * (count + 1) // 2)) % 65521
    return (b << 16) | a


def shading_bomb():
    """Vertices of flag 0 at the origin, all of them: triangles of no area, 4 bytes each."""
    mesh = stream(b"/ShadingType 4/ColorSpace/DeviceGray/BitsPerCoordinate 8/BitsPerComponent 8"
                  b"/BitsPerFlag 8/Decode[0 612 0 792 0 1]/Filter[/FlateDecode/FlateDecode]",
                  flate_bomb(b"\0"))
    return pdf([mesh], "/Shading <</Sh 5 0 R>>", b"/Sh sh")


def objstm_bomb():
    """A cross-reference stream that puts the page (object 3) in object stream 4, at an offset
    of 4 GB into its data: reading the page tree inflates up to there."""
    prefix = b"3 4000000000 "
    data = flate_bomb(b" ", prefix)
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number, body in [(1, b"<</Type/Catalog/Pages 2 0 R>>"),
                         (2, b"<</Type/Pages/Kids[3 0 R]/Count 1>>"),
                         (4, stream(b"/Type/ObjStm/N 1/First %d/Filter[/FlateDecode/FlateDecode]"
                                    % len(prefix), data))]:
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    rows = [(0, 0, 65535), (1, offsets[1], 0), (1, offsets[2], 0), (2, 4, 0), (1, offsets[4], 0),
            (1, xref, 0)]
    table = b"".join(struct.pack(">BIH", *row) for row in rows)
    out += b"5 0 obj\n" + stream(b"/Type/XRef/Size 6/W[1 4 2]/Root 1 0 R", table) + b"\nendobj\n"
    out += b"startxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


def form_fanout(levels=24, fan=4):
    objects = []
    for level in range(levels):
        number = 5 + level
        if level + 1 < levels:
            content = b" ".join([b"/F Do"] * fan)
            resources = b"/Resources <</XObject <</F %d 0 R>> >>" % (number + 1)
        else:
            content = b"0 0 1 1 re f"
            resources = b""
        objects.append(stream(b"/Type/XObject/Subtype/Form/BBox[0 0 612 792]" + resources,
                              content))
    return pdf(objects, "/XObject <</F 5 0 R>>", b"/F Do")


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    bomb = flate_bomb()
    files = {
        "jpx-60000.pdf": image_page("JPXDecode", 60000, 60000, 3, 8, j2k(60000, 60000, 3)),
        "jbig2-60000.pdf": image_page("JBIG2Decode", 60000, 60000, 1, 1,
                                      jbig2_embedded(60000, 60000)),
        "flate-bomb.pdf": pdf([], "", b"").replace(
            stream(b"", b""), stream(b"/Filter[/FlateDecode/FlateDecode]", bomb)),
        "form-fanout.pdf": form_fanout(),
        "shading-bomb.pdf": shading_bomb(),
        "objstm-bomb.pdf": objstm_bomb(),
        "jpx-small.pdf": image_page("JPXDecode", 16, 16, 3, 8, j2k(16, 16, 3)),
        "jpx-4500.pdf": image_page("JPXDecode", 4500, 4500, 3, 8, j2k(4500, 4500, 3)),
        "jbig2-small.pdf": image_page("JBIG2Decode", 64, 64, 1, 1, jbig2_embedded(64, 64)),
    }
    # The file form: its identifier, sequential with one page, then the segments and an end of file.
    files["jbig2-60000.jb2"] = (b"\x97JB2\r\n\x1a\n\x01" + struct.pack(">I", 1) +
                                jbig2_embedded(60000, 60000) + struct.pack(">IBBBI", 2, 51, 0, 0, 0))
    for name, data in files.items():
        (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
