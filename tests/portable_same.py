#!/usr/bin/env python3
"""factgen built with FACTGEN_PORTABLE writes what the default build writes.

The default build splits the lines of UnicodeData.txt with SSE2 where the
compiler targets it; FACTGEN_PORTABLE builds the portable splitter that every
other machine gets.  Both programs run on the files in data/ucd, on a
UnicodeData.txt whose lines end (at '#', CR, LF, the end of a 1023-byte piece
or of the file) at every place of a 16-byte block, and on the random inputs
of random_compile.py (the same cases, drawn from the same seed: long lines
read in pieces, CRLF, zero bytes, '#', '>' and ';' in odd places, records of
too few or too many fields).  Their exit status, standard output and
standard error must be equal byte for byte, and the status 0 or 255.

usage: portable_same.py DEFAULT_FACTGEN PORTABLE_FACTGEN UCD_DIR [--count N] [--seed S]

The first difference ends the run; it is printed with its inputs and kept in
a directory (./portable_same_failure) with the two outputs.  --count and
--seed default to RANDOM_COMPILE_COUNT (300) and RANDOM_COMPILE_SEED (1), as
for random_compile.py.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import random_compile  # noqa: E402  (the same random cases)



def run(factgen, paths, what):
    """(status, stdout, stderr) of factgen on the four files; status None
    when it was ended after random_compile.STEP_LIMIT seconds (a run takes
    milliseconds; one that takes NOTE_AFTER seconds is named)."""
    status, out, err = random_compile.run_step([factgen] + paths, what, subprocess.PIPE,
                                               subprocess.PIPE)
    return (status, out, err) if status is not None else (None, b"", b"")


def first_difference(a, b):
    """Where two byte strings first differ, as 'line L (byte B)'."""
    n = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return "line %d (byte %d)" % (a.count(b"\n", 0, n) + 1, n)


def compare(default, portable, paths, what, keep):
    """(None, status) when both builds gave the same; else (a description,
    None), with the inputs and the two results kept in keep."""
    r = [run(default, paths, what + ": the default build"),
         run(portable, paths, what + ": the portable build")]
    if r[0] == r[1] and r[0][0] in (0, 255):
        return None, r[0][0]
    lines = ["%s: %s" % (what, "the two builds differ" if r[0] != r[1]
                         else "neither build ended with status 0 or 255")]
    for name, (status, out, err) in zip(("default", "portable"), r):
        lines.append("  %-8s status %s, %d bytes of output, message %r"
                     % (name, "(no end within %d s)" % random_compile.STEP_LIMIT if status is None else status,
                        len(out), err[:300].decode("utf-8", "backslashreplace")))
    if r[0][1] != r[1][1]:
        lines.append("  output first differs at %s" % first_difference(r[0][1], r[1][1]))
    os.makedirs(keep, exist_ok=True)
    for path in paths:
        shutil.copy(path, keep)
    for name, (_, out, err) in zip(("default", "portable"), r):
        with open(os.path.join(keep, name + ".out"), "wb") as f:
            f.write(out)
        with open(os.path.join(keep, name + ".err"), "wb") as f:
            f.write(err)
    lines.append("  inputs and both outputs kept in %s" % keep)
    return "\n".join(lines), None


def splitter_lines():
    """A UnicodeData.txt that puts every end of a line's data ('#', CR, LF,
    the end of the file, the end of a 1023-byte piece) and the ';' and '>'
    around it at each place in a block of 16 bytes: each kind of line comes
    with names of 0 to 20 bytes and with each line end.  All of it is valid
    (the default build accepts it), so a difference shows in the tables."""
    kinds = [
        b"%04X;N%s;Lu;0;L;;;;;N;;;;%04X;",               # a lower case mapping
        b"%04X;N%s;Ll;0;L;;;;;N;;;%04X;; # a;b>c;Lu",    # a comment with ';' and '>'
        b"%04X;N%s;Lo",                                  # the category last
        b"%04X;N%s;Lm;",                                 # and a ';' after it
        b"%04X;N%s;Lu;0;L;;;;;N;;;;%04X;0041;;x;;>;",    # more than 15 fields
        b"%04X;<N%s>;Nd;0;L;;7;7;7;N;;;;;",              # a '>' that ends no range
    ]
    def line(kind, code, name):
        # The code, the name's padding and, where the kind has one, a mapping.
        values = (code, name, code + 0x20)[:kind.count(b"%")]
        return kind % values

    lines = []
    code = 0x100
    for eol in (b"\n", b"\r\n", b"\r\r\n", b"#\n"):
        for kind in kinds:
            for k in range(21):
                lines.append(line(kind, code, b"x" * k) + eol)
                code += 2
            # A range whose first line has the varying name.
            for k in range(21):
                lines.append(b"%04X;<R%s, First>;Lo;0;L;;;;;N;;;;;%s" % (code, b"y" * k, eol))
                lines.append(b"%04X;<R, Last>;Lo;0;L;;;;;N;;;;;%s" % (code + 5, eol))
                code += 8
    # Lines of 1000 to 1023 bytes before the line end: the longest ones end
    # where the 1023-byte piece does (its terminating zero ends the data) and
    # their line end comes as a piece of its own, which is skipped.
    for eol in (b"\n", b"\r\n"):
        for kind in kinds[:4]:
            for size in range(1000, 1024):
                k = size - len(line(kind, code, b""))
                lines.append(line(kind, code, b"z" * k) + eol)
                code += 2
    lines.append(b"%04X;N;Lu;0;L;;;;;N;;;;%04X;" % (code, code + 0x20))  # no line end
    return b"".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("default")
    ap.add_argument("portable")
    ap.add_argument("ucd_dir")
    ap.add_argument("--count", type=int, default=int(os.environ.get("RANDOM_COMPILE_COUNT", "300")))
    ap.add_argument("--seed", default=os.environ.get("RANDOM_COMPILE_SEED", "1"))
    args = ap.parse_args()
    default, portable = os.path.abspath(args.default), os.path.abspath(args.portable)
    keep = os.path.abspath("portable_same_failure")
    shutil.rmtree(keep, ignore_errors=True)

    start = time.monotonic()
    paths = [os.path.join(args.ucd_dir, name) for name in random_compile.FILES]
    problem, _ = compare(default, portable, paths, "the files in %s" % args.ucd_dir,
                         os.path.join(keep, "ucd"))
    if problem:
        print(problem)
        return 1
    statuses = {}
    with tempfile.TemporaryDirectory(prefix="portable_same.") as work:
        fixture = os.path.join(work, "UnicodeData.txt")
        with open(fixture, "wb") as f:
            f.write(splitter_lines())
        paths[1] = fixture
        problem, status = compare(default, portable, paths, "lines of every length",
                                  os.path.join(keep, "lines"))
        if not problem and status != 0:
            problem = "lines of every length: refused by both builds: %s" % (
                run(default, paths, "lines of every length")[2].decode("utf-8", "backslashreplace"))
        if problem:
            print(problem)
            return 1
    with tempfile.TemporaryDirectory(prefix="portable_same.") as work:
        paths = [os.path.join(work, name) for name in random_compile.FILES]
        for index in range(args.count):
            files = random_compile.make_case(args.seed, index)
            for path, data in zip(paths, files):
                with open(path, "wb") as f:
                    f.write(data)
            what = "case %d of seed %s" % (index, args.seed)
            problem, status = compare(default, portable, paths, what,
                                      os.path.join(keep, "seed-%s-case-%d" % (args.seed, index)))
            if problem:
                print(problem)
                print("Inputs (Python bytes notation, one line each):")
                for name, data in zip(random_compile.FILES, files):
                    random_compile.show_file(name, data)
                return 1
            statuses[status] = statuses.get(status, 0) + 1
    print("data/ucd, lines of every length and %d random cases of seed %s in %.1f s: "
          "the same output, messages "
          "and status from both builds (%d accepted, %d refused)"
          % (args.count, args.seed, time.monotonic() - start, statuses.get(0, 0),
             statuses.get(255, 0)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
