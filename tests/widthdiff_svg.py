#!/usr/bin/env python3
"""widthdiff --svg on the kept tmux report, rendered by a real SVG renderer.

Runs widthdiff --svg with data/ucd, parses the picture as XML, renders it
with rsvg-convert to PNG and checks the colour of tiles whose figures the
report gives: CJK Unified Ideographs Extension H (tmux draws all 4,192 at 0
where 2 is expected) in the colour of the legend's "0 %", Basic Latin in
that of "100 %", Enclosed CJK Letters and Months (247 of 255, 96.8 %) in that
of "90 % or more", the High Surrogates in that of "nothing to judge", and an
empty plane's strip in the ground colour.  The PNG is decoded here (zlib and
the five PNG filters), so nothing but rsvg-convert is needed.

Usage: widthdiff_svg.py WIDTHDIFF UCD-DIR REPORT [KEEP.png]
Exit status 0, 1 on a failed check, 77 when rsvg-convert is missing.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

NS = "{http://www.w3.org/2000/svg}"


def read_png(path):
    """Width, height and rows of (r, g, b) tuples of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, width = 8, b"", None
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        at += 12 + n
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError("PNG of depth %d, colour type %d, interlace %d" % (depth, colour, interlace))
            bpp = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line[i] = (line[i] + pred) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__)
        return 2
    widthdiff, ucd, report = sys.argv[1:4]
    rsvg = shutil.which("rsvg-convert")
    if not rsvg:
        print("rsvg-convert is not installed (Debian: librsvg2-bin)")
        return 77
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as tmp:
        svg_path, png_path = os.path.join(tmp, "picture.svg"), os.path.join(tmp, "picture.png")
        files = [os.path.join(ucd, f) for f in
                 ("UnicodeData.txt", "EastAsianWidth.txt", "DerivedAge.txt", "PropList.txt", "Blocks.txt")]
        run = subprocess.run([widthdiff, "--svg", svg_path, report] + files, capture_output=True)
        if run.returncode != 0:
            print("widthdiff failed:", run.returncode, run.stderr.decode(errors="replace"))
            return 1
        root = ET.parse(svg_path).getroot()  # well-formed, or this raises
        width, height = int(root.get("width")), int(root.get("height"))
        subprocess.run([rsvg, "-o", png_path, svg_path], check=True)
        if len(sys.argv) == 5:
            shutil.copy(png_path, sys.argv[4])
        png_width, png_height, pixels = read_png(png_path)
        check((png_width, png_height) == (width, height),
              "PNG of %dx%d for an SVG of %dx%d" % (png_width, png_height, width, height))

        def at(x, y):
            return hex_colour(pixels[int(y)][int(x)])

        # The legend's swatches: a 16x16 rect, its label in the text after it.
        swatch = {}
        elements = list(root)
        for i, e in enumerate(elements):
            if e.tag == NS + "rect" and e.get("width") == "16" and i + 1 < len(elements):
                label = elements[i + 1].text
                swatch[label] = (e.get("fill"), at(float(e.get("x")) + 8, float(e.get("y")) + 8))
        for label, (fill, drawn) in sorted(swatch.items()):
            check(fill == drawn, "legend swatch %r drawn in its colour %s (%s)" % (label, fill, drawn))

        # A point inside the first cell of a block's tile: its path starts at
        # that cell's top left corner.
        def tile(name):
            for g in root.iter(NS + "g"):
                title = g.find(NS + "title")
                if title is not None and title.text.split("\n")[0] == name:
                    m = re.match(r"M(\d+) (\d+)", g.find(NS + "path").get("d"))
                    return title.text, at(int(m.group(1)) + 2, int(m.group(2)) + 2)
            return None, None

        for name, label, figures in [
                ("CJK Unified Ideographs Extension H", "0 %",
                 "4192 with an expected width, 0 of them drawn as expected (0.0 %)\n"
                 "measured at -2: 0, 0: 4192,"),
                ("Basic Latin", "100 %", "95 with an expected width, 95 of them drawn as expected (100.0 %)"),
                ("Enclosed CJK Letters and Months", "90 % or more",
                 "255 with an expected width, 247 of them drawn as expected (96.8 %)"),
                ("High Surrogates", "nothing to judge", "none with an expected width")]:
            title, drawn = tile(name)
            check(title is not None and figures in title, "%s: figures %r in %r" % (name, figures, title))
            check(label in swatch and drawn == swatch[label][1],
                  "%s drawn in the colour of %r: %s, swatch %s" % (name, label, drawn, swatch.get(label)))

        # Plane 5 has no block: a narrow strip in the colour of "in no block".
        strip = [e for e in root.iter(NS + "rect")
                 if e.find(NS + "title") is not None and e.find(NS + "title").text.startswith("Plane 5 ")]
        check(len(strip) == 1, "one strip for plane 5")
        if strip:
            drawn = at(float(strip[0].get("x")) + 4, float(strip[0].get("y")) + 40)
            check(drawn == swatch.get("in no block", (None, None))[1],
                  "plane 5 drawn in the colour of 'in no block': %s" % drawn)
    if failures:
        print("%d checks failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
