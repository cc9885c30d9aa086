"""pyte alone: Screen.draw() stops at a character it cannot print and drops
the text handed to it after that one.  U+200B (wcwidth 0, no combining class)
and U+0085 (a C1 control that the stream hands to draw(), wcwidth -1), each
followed by a bar: in one piece of input the bar is lost, in two it is drawn.
Exits 0 while pyte does so (what tests/pyte/bridge.py works around by drawing
one character at a time), 1 once both ways draw the bar, or otherwise."""

import sys

import pyte


def bar_column(*pieces):
    screen = pyte.Screen(80, 24)
    stream = pyte.ByteStream(screen)
    for piece in pieces:
        stream.feed(piece.encode("utf-8"))
    return screen.cursor.x


failed = False
for char in ("\u200b", "\u0085"):
    whole = bar_column(char + "|")
    cut = bar_column(char, "|")
    print("U+%04X then a bar: in one piece the cursor goes to column %d, in two to %d"
          % (ord(char), whole, cut))
    if (whole, cut) != (0, 1):
        failed = True
if failed:
    print("pyte no longer drops what follows: the bridge may hand it each read whole")
sys.exit(1 if failed else 0)
