#!/usr/bin/env python3
"""Writes small documents of the other formats, and PDFs, that ask for more work, depth or
memory than their bytes, into the folder given:

  nested-div.epub       a chapter of 10,000 nested <div>s
  nested-table.epub     a chapter of 20,000 nested tables
  nested-sections.fb2   100,000 nested sections
  nested-g.svg          50,000 nested <g>s
  nested-ok.svg, nested-ok.epub, nested-ok.fb2
                        nested exactly as deep as a document may be (NESTING, the readers' bound)
  faulty.fb2            a FictionBook whose XML breaks off inside a tag
  tiff-claims.tif       three images, the first claiming 603,979,777 x 1 pixels in a 1-byte strip
  tiff-second.tif       three images, the second claiming 603,979,777 x 1 pixels
  png16-9000.png        9000 x 9000 pixels of 16-bit RGBA, every row the same
  tiny-tiles.pdf        a page filled with a tiling pattern of 0.001 pt cells
  shading-cover.pdf     a mesh shading of 20,000 triangles, each over half the page
  css-rules.epub        300,000 style rules over 20,000 paragraphs
  long-word.epub        one word of 5,000,000 letters
  chapters.epub         20,000 chapters
  pages-1000000.pdf     1,000,000 pages, in object streams

  hostile_documents.py DIR [NESTING]
"""
import io
import struct
import sys
import zipfile
import zlib
from pathlib import Path

# The PDF writer of the PDFs that claim more than their bytes, beside this file.
from hostile_pdfs import pdf_of as pdf, stream


def epub(chapters, css=b""):
    """An EPUB book of the given chapters (name, XHTML bytes), in that order, and a style sheet."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as book:
        book.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")
        packed = zipfile.ZIP_DEFLATED
        book.writestr("META-INF/container.xml",
                      '<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:'
                      'opendocument:xmlns:container"><rootfiles><rootfile full-path="book.opf" '
                      'media-type="application/oebps-package+xml"/></rootfiles></container>',
                      packed)
        names = sorted({name for name, _ in chapters})
        manifest = "".join('<item id="%s" href="%s" media-type="application/xhtml+xml"/>'
                           % (n.split(".")[0], n) for n in names)
        if css:
            manifest += '<item id="css" href="style.css" media-type="text/css"/>'
            book.writestr("style.css", css, packed)
        spine = "".join('<itemref idref="%s"/>' % n.split(".")[0] for n, _ in chapters)
        book.writestr("book.opf",
                      '<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" '
                      'version="2.0"><metadata/><manifest>%s</manifest><spine>%s</spine>'
                      '</package>' % (manifest, spine), packed)
        for name in names:
            body = next(text for n, text in chapters if n == name)
            book.writestr(name, body, packed)
    return out.getvalue()


def xhtml(body, css=False):
    link = b'<link rel="stylesheet" href="style.css"/>' if css else b""
    return (b'<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><head>' + link +
            b"</head><body>" + body + b"</body></html>")


def nested(open_tag, close_tag, depth, inner=b"x"):
    return open_tag * depth + inner + close_tag * depth


def fb2(depth):
    return (b'<?xml version="1.0"?><FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0">'
            b"<body>" + nested(b"<section>", b"</section>", depth, b"<p>x</p>") +
            b"</body></FictionBook>")


def svg(depth):
    return (b'<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">' +
            nested(b"<g>", b"</g>", depth, b'<rect width="10" height="10"/>') + b"</svg>")


def tiff(images):
    """A little-endian TIFF of the given images (width, height, strip bytes), one strip each."""
    out = bytearray(b"II*\0\0\0\0\0")
    link = 4  # where the offset of the next directory goes
    for width, height, strip in images:
        data_at = len(out)
        out += strip
        if len(out) % 2:
            out += b"\0"
        tags = [(256, 4, width), (257, 4, height), (258, 3, 8), (259, 3, 1), (262, 3, 1),
                (273, 4, data_at), (277, 3, 1), (278, 4, height), (279, 4, len(strip))]
        directory = len(out)
        struct.pack_into("<I", out, link, directory)
        out += struct.pack("<H", len(tags))
        for tag, kind, value in tags:
            out += struct.pack("<HHII", tag, kind, 1, value) if kind == 4 else \
                struct.pack("<HHIHH", tag, kind, 1, value, 0)
        link = len(out)
        out += b"\0\0\0\0"
    return bytes(out)


def png(width, height, depth, colour, row):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    packer = zlib.compressobj(9)
    data = b"".join(packer.compress(b"\0" + row) for _ in range(height)) + packer.flush()
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)) +
            chunk(b"IDAT", data) + chunk(b"IEND", b""))


def tiny_tiles():
    cell = stream(b"/Type/Pattern/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 0.001 0.001]"
                  b"/XStep 0.001/YStep 0.001/Resources<<>>", b"0 0 0.0005 0.0005 re f")
    return pdf([b"<</Type/Catalog/Pages 2 0 R>>", b"<</Type/Pages/Kids[3 0 R]/Count 1>>",
                b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R"
                b"/Resources<</Pattern<</P 5 0 R>>>>>>",
                stream(b"", b"/Pattern cs /P scn 0 0 612 792 re f"), cell])


def shading_cover(triangles=20000):
    # Vertices of flag 0 (a new triangle each), 8-bit coordinates over the page, a gray each.
    triangle = bytes([0, 0, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255])
    mesh = stream(b"/ShadingType 4/ColorSpace/DeviceGray/BitsPerCoordinate 8/BitsPerComponent 8"
                  b"/BitsPerFlag 8/Decode[0 612 0 792 0 1]/Filter/FlateDecode",
                  zlib.compress(triangle * triangles, 9))
    return pdf([b"<</Type/Catalog/Pages 2 0 R>>", b"<</Type/Pages/Kids[3 0 R]/Count 1>>",
                b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R"
                b"/Resources<</Shading<</Sh 5 0 R>>>>>>", stream(b"", b"/Sh sh"), mesh])


def many_pages(count, per_node=1000):
    """count pages, each its own object, under nodes of per_node kids; every object but the
    catalogue in object streams, the cross-reference a stream, all deflated."""
    nodes = (count + per_node - 1) // per_node
    # Objects: 1 catalogue, 2 root, 3.. nodes, then pages, then one object stream per 10,000.
    first_page = 3 + nodes
    bodies = {2: b"<</Type/Pages/Kids[%s]/Count %d>>"
              % (b" ".join(b"%d 0 R" % (3 + n) for n in range(nodes)), count)}
    for n in range(nodes):
        kids = range(first_page + n * per_node, first_page + min(count, (n + 1) * per_node))
        bodies[3 + n] = b"<</Type/Pages/Parent 2 0 R/Kids[%s]/Count %d>>" % (
            b" ".join(b"%d 0 R" % k for k in kids), len(kids))
    for p in range(count):
        bodies[first_page + p] = b"<</Type/Page/Parent %d 0 R/MediaBox[0 0 612 792]>>" % (
            3 + p // per_node)
    numbers = sorted(bodies)
    streams_at = first_page + count
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    rows = {0: (0, 0, 65535)}
    rows[1] = (1, len(out), 0)
    out += b"1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
    per_stream = 10000
    stream_number = streams_at
    for start in range(0, len(numbers), per_stream):
        group = numbers[start:start + per_stream]
        heads, data = [], bytearray()
        for index, number in enumerate(group):
            heads.append(b"%d %d" % (number, len(data)))
            data += bodies[number] + b" "
            rows[number] = (2, stream_number, index)
        head = b" ".join(heads) + b" "
        packed = zlib.compress(head + bytes(data), 9)
        rows[stream_number] = (1, len(out), 0)
        out += (b"%d 0 obj\n" % stream_number +
                stream(b"/Type/ObjStm/N %d/First %d/Filter/FlateDecode" % (len(group), len(head)),
                       packed) + b"\nendobj\n")
        stream_number += 1
    xref_number = stream_number
    rows[xref_number] = (1, len(out), 0)
    size = xref_number + 1
    # Rows of 1 + 4 + 3 bytes, each the difference from the row above (PNG's Up predictor).
    table, previous = bytearray(), bytes(8)
    for number in range(size):
        kind, a, b = rows[number]
        row = struct.pack(">BI", kind, a) + struct.pack(">I", b)[1:]
        table += b"\x02" + bytes((x - y) & 255 for x, y in zip(row, previous))
        previous = row
    xref_at = len(out)
    out += (b"%d 0 obj\n" % xref_number +
            stream(b"/Type/XRef/Size %d/W[1 4 3]/Root 1 0 R/Filter/FlateDecode"
                   b"/DecodeParms<</Predictor 12/Columns 8>>" % size, zlib.compress(bytes(table), 9))
            + b"\nendobj\n")
    out += b"startxref\n%d\n%%%%EOF\n" % xref_at
    return bytes(out)


def main():
    folder = Path(sys.argv[1])
    nesting = int(sys.argv[2]) if len(sys.argv) > 2 else 256
    folder.mkdir(parents=True, exist_ok=True)
    paragraphs = b"<p>x</p>" * 20000
    files = {
        "nested-div.epub": epub([("c.xhtml", xhtml(nested(b"<div>", b"</div>", 10000)))]),
        "nested-table.epub": epub([("c.xhtml", xhtml(nested(b"<table><tr><td>",
                                                            b"</td></tr></table>", 20000)))]),
        "nested-sections.fb2": fb2(100000),
        "nested-g.svg": svg(50000),
        # svg, then the groups; html and body, then the divs; FictionBook and body, then the
        # sections and a paragraph.
        "nested-ok.svg": svg(nesting - 1),
        "nested-ok.epub": epub([("c.xhtml", xhtml(nested(b"<div>", b"</div>", nesting - 2)))]),
        "nested-ok.fb2": fb2(nesting - 3),
        "faulty.fb2": fb2(3).replace(b"<p>", b"<p =>"),
        "tiff-claims.tif": tiff([(603979777, 1, b"\0"), (1, 1, b"\0"), (1, 1, b"\0")]),
        "tiff-second.tif": tiff([(1, 1, b"\0"), (603979777, 1, b"\0"), (1, 1, b"\0")]),
        "png16-9000.png": png(9000, 9000, 16, 6, bytes(9000 * 8)),
        "tiny-tiles.pdf": tiny_tiles(),
        "shading-cover.pdf": shading_cover(),
        "css-rules.epub": epub([("c.xhtml", xhtml(paragraphs, css=True))],
                               b"p{color:red}\n" * 300000),
        "long-word.epub": epub([("c.xhtml", xhtml(b"<p>" + b"a" * 5000000 + b"</p>"))]),
        "chapters.epub": epub([("c.xhtml", xhtml(b"<p>x</p>"))] * 20000),
        "pages-1000000.pdf": many_pages(1000000),
    }
    for name, data in files.items():
        (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
