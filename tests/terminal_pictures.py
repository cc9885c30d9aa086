#!/usr/bin/env python3
"""Every kept picture of data/terminals/pictures, rendered by a real SVG renderer.

Renders each NAME.svg with rsvg-convert to PNG and checks, for every block's
tile, that its first cell is drawn in the legend's colour for the share its
own figures give (the <title>: "N with an expected width, M of them drawn as
expected", or "none with an expected width"): 100 %, 99 % or more, 90 % or
more, 50 % or more, more than 0 %, 0 %, nothing to judge.  So a picture whose
colours do not say what its figures say, or that the renderer draws
otherwise than it reads, fails.

Usage: terminal_pictures.py PICTURE-DIR
Exit status 0, 1 on a failed check, 77 when rsvg-convert is missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from widthdiff_svg import NS, hex_colour, read_png  # noqa: E402

STEPS = ["100 %", "99 % or more", "90 % or more", "50 % or more", "more than 0 %", "0 %", "nothing to judge"]


def step_of(title):
    """The legend label that a tile's figures call for."""
    if "\nnone with an expected width" in title:
        return STEPS[6]
    m = re.search(r"\n(\d+) with an expected width, (\d+) of them drawn as expected", title)
    judged, right = int(m.group(1)), int(m.group(2))
    if right == judged:
        return STEPS[0]
    if right * 100 >= judged * 99:
        return STEPS[1]
    if right * 10 >= judged * 9:
        return STEPS[2]
    if right * 2 >= judged:
        return STEPS[3]
    return STEPS[4] if right > 0 else STEPS[5]


def check_picture(rsvg, svg_path, png_path):
    """The failures of one picture, and the number of tiles checked."""
    root = ET.parse(svg_path).getroot()
    subprocess.run([rsvg, "-o", png_path, svg_path], check=True)
    _, _, pixels = read_png(png_path)
    elements = list(root)
    swatch = {}
    for i, e in enumerate(elements):
        if e.tag == NS + "rect" and e.get("width") == "16" and i + 1 < len(elements):
            swatch[elements[i + 1].text] = hex_colour(pixels[int(float(e.get("y"))) + 8][int(float(e.get("x"))) + 8])
    failures = [] if set(STEPS) <= set(swatch) else ["legend without every step: %s" % sorted(swatch)]
    tiles = 0
    for g in root.iter(NS + "g"):
        title = g.find(NS + "title")
        path = g.find(NS + "path")
        if title is None or path is None:
            continue
        m = re.match(r"M(\d+) (\d+)", path.get("d"))
        drawn = hex_colour(pixels[int(m.group(2)) + 1][int(m.group(1)) + 1])
        want = step_of(title.text)
        tiles += 1
        if drawn != swatch.get(want):
            failures.append("%s: drawn %s, its figures call for %r (%s)" %
                            (title.text.split("\n")[0], drawn, want, swatch.get(want)))
    return failures, tiles


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    rsvg = shutil.which("rsvg-convert")
    if not rsvg:
        print("rsvg-convert is not installed (Debian: librsvg2-bin)")
        return 77
    pictures = sorted(f for f in os.listdir(sys.argv[1]) if f.endswith(".svg"))
    if not pictures:
        print("no picture in", sys.argv[1])
        return 1
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name in pictures:
            failures, tiles = check_picture(rsvg, os.path.join(sys.argv[1], name), os.path.join(tmp, "p.png"))
            print("%s %s: %d tiles, %d drawn otherwise than their figures say" %
                  ("ok  " if not failures and tiles else "FAIL", name, tiles, len(failures)))
            for f in failures[:10]:
                print("    " + f)
            failed += bool(failures) or not tiles
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
