#!/usr/bin/env python3
"""factgen on random small inputs: every output it accepts must compile.

Each case is a set of four small files (Blocks.txt, UnicodeData.txt,
CaseFolding.txt, EastAsianWidth.txt) drawn from a fixed seed: messy spacing,
tabs, CRLF, ranges and First/Last pairs, odd names (control bytes, bytes that
are not UTF-8, comment markers, trigraphs, quotes, backslashes, the output's
own identifiers), empty files, codes at the edges of the code space and of 32
bits, lines longer than the 1023-byte read.  factgen runs on each; an output
it accepts (status 0) is compiled with gcc and clang as C11 and with g++ and
clang++ as C++17, -Wall -Wextra -pedantic -Werror -fsyntax-only.  A refusal
(status 255) is fine; any other status (a crash, a sanitizer report) or a
hang is a failure too.

The run stops at the first case (in case order) that fails, prints its
inputs and the compiler's complaint, and keeps the case in a directory it
names, with a script that repeats the failing step.

usage: random_compile.py FACTGEN TYPES_H_DIR [--count N] [--seed S]
                         [--case I] [--jobs J] [--keep DIR]

The environment variables RANDOM_COMPILE_COUNT, RANDOM_COMPILE_SEED and
RANDOM_COMPILE_JOBS set the defaults of --count, --seed and --jobs, for a
longer run under ctest, e.g.
    RANDOM_COMPILE_COUNT=20000 RANDOM_COMPILE_SEED=7 ctest -R random_compile
Without --jobs, as many cases run side by side as there are processors the
run may use (taskset narrows them), at most 4.  A step (factgen or one
compiler) that runs for 10 s is named on standard output; at 120 s it is
ended and its case fails.
Case I of seed S is the same input whatever the count, so --case I alone
rebuilds one case.  Exit status 0 when all cases pass, 1 on a failure, 77
(skipped) when one of the four compilers is missing.
"""

import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

FILES = ("Blocks.txt", "UnicodeData.txt", "CaseFolding.txt", "EastAsianWidth.txt")
FLAGS = ["-Wall", "-Wextra", "-pedantic", "-Werror", "-fsyntax-only"]
COMPILERS = (
    ("gcc", ["-std=c11"]),
    ("clang", ["-std=c11"]),
    ("g++", ["-x", "c++", "-std=c++17"]),
    ("clang++", ["-x", "c++", "-std=c++17"]),
)
# Each step of a case (factgen, or one compiler on its output) takes well
# under a second; one that runs NOTE_AFTER seconds is named on standard
# output, one that runs STEP_LIMIT seconds is ended and fails its case.
NOTE_AFTER = 10
STEP_LIMIT = 120

# ---------------------------------------------------------------------------
# Pieces the inputs are made of.

REAL_CATS = [b"Lu", b"Ll", b"Lt", b"Lm", b"Lo", b"Mn", b"Mc", b"Me", b"Nd", b"Nl",
             b"No", b"Pc", b"Pd", b"Ps", b"Pe", b"Pi", b"Pf", b"Po", b"Sm", b"Sc",
             b"Sk", b"So", b"Zs", b"Zl", b"Zp", b"Cc", b"Cf", b"Cs", b"Co", b"Cn"]

# Category names that form identifiers, among them the output's own names
# (NAME_table may clash with a table the output defines).
IDENT_CATS = [b"toupper", b"tolower", b"totitle", b"fold", b"width", b"uniblocks",
              b"unicat", b"toupper_cvt", b"tolower_cvt", b"fold_repl", b"width_table",
              b"Lu_table", b"interval", b"REPLLEN", b"int", b"struct", b"main", b"_",
              b"", b"x1", b"nd", b"ND", b"Nd_", b"LC"]

# Category names that form no identifier.
BAD_CATS = [b"L&", b"1a", b"Lu ", b"a-b", b"L\xc3\xa9", b"\xff", b"a/*", b"*/",
            b"a\"", b"a\\", b"??/", b"\x01", b"a b", b"%s", b"\x7f", b"9"]

REAL_BLOCKS = [b"Basic Latin", b"Latin-1 Supplement", b"CJK Unified Ideographs Extension A",
               b"Supplementary Private Use Area-B", b"Halfwidth and Fullwidth Forms",
               b"Latin Extended-A", b"Specials"]

ODD_NAMES = [
    b"/*", b"*/", b"a/*b", b"a*/b", b"/**/", b"*/*", b"/", b"*", b"//", b"a//b",
    b"??/", b"??=", b"??'", b"???/", b"a??", b"?", b"??", b"??)??(",
    b"\"", b"\"\"", b"'", b"\\", b"\\\\", b"\\\"", b"a\\", b"\\x41", b"\\0", b"\\u0041",
    b"\x01", b"\x1b[0m", b"\x7f", b"\x0b\x0c", b"\x08", b"a\x00b",
    b"\xff", b"\xfe\xff", b"\xc3", b"\xc3\xa9", b"\xed\xa0\x80", b"\xf4\x90\x80\x80",
    b"\xc0\xaf", b"\xe2\x80\xa8", b"\xef\xbb\xbf", b"\x80", b"caf\xc3\xa9 \xe6\x97\xa5",
    b"%s%d%n", b"%%", b"  spaced  ", b"\ttab", b"trailing\t ", b"$@`",
    b"toupper", b"tolower", b"totitle", b"fold", b"width", b"uniblocks", b"unicat",
    b"Lu", b"Nd", b"", b"<CJK Ideograph, Last>",
]

EDGE_CODES = [0, 0x10FFFF, 0x110000, 0xFFFFFFFF, 0xFFFFFFFE, 0x100000041,
              0x7FFFFFFF, 0x80000000, 0x10FFFE, 0xD800, 0xFFFF, 0x1FFFFF]
IN_SPACE_EDGES = [0, 0x10FFFF, 0x10FFFE, 0xD800, 0xFFFF]

# Range fields as the block and width readers see them.
ODD_RANGES = [b"0x..5", b"0X0..0x5", b"5..", b"5...6", b"5..0x6", b"6..5", b"41..42..43",
              b"0041..", b"0..10FFFF", b"10FFFF..110000", b"0..FFFFFFFF", b"100000041",
              b"FFFFFFFF", b"FFFFFFFE..FFFFFFFF", b"1FFFFFFFFFFFFFFFF", b"0x", b"a..b",
              b"0000..007f", b"0000..007F", b"e000..f8ff", b"+41..-1", b"0x41..0x5A"]


class Case:
    """What one case's files share (its categories), and how messy it is."""

    def __init__(self, r):
        self.r = r
        self.messy = r.random() < 0.35
        pool = []
        for _ in range(r.choice([1, 2, 3, 4])):
            x = r.random()
            if x < 0.12:
                pool.append(b"Nd")  # the digit rule
            elif x < 0.65:
                pool.append(r.choice(REAL_CATS))
            elif x < 0.9 or not self.messy:
                pool.append(r.choice(IDENT_CATS))
            else:
                pool.append(r.choice(BAD_CATS))
        self.cats = pool
        self.digits = r.random() < 0.85  # else no Nd record has a digit value
        self.eol = r.choice([b"\n", b"\n", b"\n", b"\r\n", None])  # None: mixed

    def chance(self, p):
        return self.r.random() < p

    def code(self, v):
        r = self.r
        x = r.random()
        if x < 0.6:
            return b"%04X" % v
        if x < 0.72:
            return b"%x" % v
        if x < 0.82:
            return b"%06X" % v
        if x < 0.9:
            return b"0x%X" % v
        return b"%X" % v

    def edge(self):
        return self.r.choice(EDGE_CODES if self.messy else IN_SPACE_EDGES)

    def name(self):
        r = self.r
        x = r.random()
        if x < 0.35:
            return r.choice(REAL_BLOCKS)
        if x < 0.75:
            return r.choice(ODD_NAMES)
        if x < 0.9:
            return r.choice(self.cats)
        # A few odd pieces run together.
        return b"".join(r.choice(ODD_NAMES) for _ in range(r.randint(2, 4)))

    def long_line(self):
        """Text of well over 1023 bytes; the reads after the first piece
        start wherever the piece boundary falls."""
        r = self.r
        alphabet = b"abcdefXYZ 0123;#\t.*/?\\\"\xff"
        size = r.choice([1023, 1024, 1100, 1500, 2100, 3000])
        head = r.choice([b"#", b"0041;", b"0000..007F; ", b"00C0;LATIN;Lu;0;L;;;;;N;;;;00E0;",
                         b"0041; C; 0061; # "])
        body = bytes(r.choice(alphabet) for _ in range(size))
        return head + body

    def noise(self):
        return self.r.choice([b"", b"# a comment", b"#", b"   ", b"\t", b"  0041; indented",
                              b"\t# tabbed comment", b"# @missing: 0000..10FFFF; N"])

    def join(self, lines):
        r = self.r
        out = []
        for line in lines:
            eol = self.eol if self.eol is not None else r.choice([b"\n", b"\r\n", b"\r\r\n"])
            out.append(line + eol)
        text = b"".join(out)
        if text and self.chance(0.1):
            text = text.rstrip(b"\r\n")  # the last line without its line end
        if self.chance(0.03):
            text = b"\xef\xbb\xbf" + text
        return text

    def sprinkle(self, lines):
        """Comments, blank lines and, now and then, a long line between the
        data lines."""
        r = self.r
        out = []
        if self.chance(0.4):
            out.append(b"# a header line")
        for line in lines:
            if self.chance(0.15):
                out.append(self.noise())
            out.append(line)
        if self.chance(0.08):
            out.insert(r.randint(0, len(out)), self.long_line())
        return out


def range_field(c, lo, hi):
    r = c.r
    if c.messy and c.chance(0.12):
        return r.choice(ODD_RANGES)
    if c.chance(0.05):
        lo = c.edge()
    if c.chance(0.05):
        hi = c.edge()
    if lo == hi and c.chance(0.5):
        return c.code(lo)
    return c.code(lo) + b".." + c.code(hi)


def blocks_file(c):
    r = c.r
    if c.chance(0.05):
        return b""
    lines = []
    lo = r.choice([0, 0, 0x80, 0x3400, 0x10FF00])
    for _ in range(r.choice([0, 1, 1, 2, 3, 4, 5, 8])):
        hi = lo + r.randrange(0, 0x80)
        rng = range_field(c, lo, hi)
        lo = hi + 1
        sep = r.choice([b"; ", b"; ", b";", b";\t", b"; \t ", b" ; ", b" ", b"\t", b"\t;\t"])
        tail = r.choice([b"", b"", b"", b" # comment", b"  ", b"#x", b"\t# a;b", b";more"])
        lines.append(rng + sep + c.name() + tail)
    return c.join(c.sprinkle(lines))


def mapping(c, code):
    r = c.r
    x = r.random()
    if x < 0.5:
        return b""
    if x < 0.7:
        return c.code(code + 0x20)
    if x < 0.8:
        return c.code(code + 1)
    if x < 0.85:
        return c.code(code)
    if x < 0.92:
        return c.code(max(code - 0x20, 0))
    if x < 0.97 or not c.messy:
        return c.code(c.edge())
    return r.choice([b"zz", b" ", b"0x41", b"-1", b"+41", b"0x", b"41x"])


def unidata_file(c):
    r = c.r
    if c.chance(0.03):
        return b""
    recs = []  # lists of the fifteen fields
    code = r.choice([0, 0x20, 0x41, 0x100, 0x3400, 0x10FFF0])
    cat = r.choice(c.cats)
    digit = 0
    big = c.chance(0.02)
    n = r.choice([1100, 4500]) if big else r.choice([1, 1, 2, 3, 5, 8, 12, 20])
    if c.chance(0.04):
        n = 0
    i = 0
    while i < n:
        i += 1
        if c.chance(0.4):
            cat = r.choice(c.cats)
        step = r.choice([1, 1, 1, 1, 2, 0x20]) if not big else r.choice([1, 2])
        if c.messy and c.chance(0.05):
            step = -r.randrange(1, 0x20)
        code = max(code + step, 0)
        v = c.edge() if c.chance(0.04) else code
        if cat == b"Nd" or c.chance(0.05):
            if c.digits and c.chance(0.8):
                digit = (digit + 1) % 10 if c.chance(0.85) else r.randrange(10)
                ddig = b"%d" % digit
            else:
                ddig = r.choice([b"", b"x", b"12", b" 3"])
        else:
            ddig = b""
        name = b"CHAR %X" % (v & 0xFFFFFFFF)
        fields = [c.code(v), name, cat, b"0", b"L", b"", ddig, ddig, ddig, b"N", b"", b"",
                  mapping(c, v), mapping(c, v), mapping(c, v)]
        if big:
            fields[12:15] = [c.code(v + 1), b"", c.code(v + 1)] if v % 2 == 0 else [b"", c.code(v - 1), b""]
        recs.append(fields)
        if not big and c.chance(0.1):
            # A range given by its start and end lines.
            span = r.choice([1, 2, 3, 10, 100, 300])
            start, end = code, code + span
            if c.chance(0.2):
                start, end = r.choice([(0x10FFF0, 0x10FFFF), (0x10FFFE, 0x110000),
                                       (0xFFFFFFF0, 0xFFFFFFFF), (5, 3), (0, 0x20)]
                                      if c.messy else [(0x10FFF0, 0x10FFFF), (0, 0x20)])
            rcat = cat if c.chance(0.8) else r.choice(c.cats)
            recs.append([c.code(start), b"<CJK Ideograph, First>", rcat] + fields[3:])
            if end - start > 1 and c.chance(0.15):
                # A record between start and end.
                recs.append([c.code(start + 1)] + fields[1:])
            recs.append([c.code(end), b"<CJK Ideograph, Last>", rcat] + fields[3:])
            code = end
    if recs and c.chance(0.05):
        recs.insert(0, [b"0041", b"<X, Last>", r.choice(c.cats)] + [b""] * 12)
    lines = []
    for fields in recs:
        if c.messy and c.chance(0.1):
            fields = fields[:r.randint(1, 15)]
        if c.messy and c.chance(0.05):
            fields = fields + [b"extra", b"0041"]
        line = b""
        for k, f in enumerate(fields):
            if k:
                line += b";" + r.choice([b"", b"", b"", b" ", b"\t", b" \t"])
            if c.messy and c.chance(0.02):
                f += b" "
            line += f
        if c.chance(0.05):
            line += b" # comment"
        if c.chance(0.05):
            line = r.choice([b" ", b"\t", b" \t "]) + line
        lines.append(line)
    return c.join(c.sprinkle(lines))


def casefolding_file(c):
    r = c.r
    if c.chance(0.05):
        return b""
    lines = []
    code = r.choice([0, 0x41, 0x100, 0x10400, 0x10FFF0])
    big = c.chance(0.02)
    n = 1100 if big else r.choice([0, 1, 2, 4, 8, 16])
    for _ in range(n):
        code += r.choice([1, 1, 1, 2, 3])
        status = b"F" if big else r.choice([b"C", b"C", b"C", b"F", b"S", b"T"])
        if c.messy and c.chance(0.02):
            status = r.choice([b"CF", b"X", b"", b"c", b"Fx"])
        v = c.edge() if c.chance(0.04) else code
        if status[:1] == b"F":
            outs = [v + 0x20 + k for k in range(r.choice([2, 3]))]
        else:
            outs = [v + 0x20]
        if c.chance(0.04):
            outs = [c.edge()]
        if c.messy and c.chance(0.02):
            outs = outs[:0] if c.chance(0.5) else outs + [0x61, 0x62, 0x63]
        sep = r.choice([b"; ", b"; ", b";", b";\t", b"; \t"])
        mapsep = r.choice([b" ", b" ", b"\t", b"  "])
        line = (c.code(v) + sep + status + sep + mapsep.join(c.code(o) for o in outs)
                + r.choice([b"; # " + c.name(), b";", b"", b"; #", b" ;"]))
        if c.messy and c.chance(0.015):
            line = c.code(v) + b" ; C; 0061;"  # a blank that ends the code field
        lines.append(line)
    return c.join(c.sprinkle(lines))


def widths_file(c):
    r = c.r
    if c.chance(0.05):
        return b""
    lines = []
    lo = r.choice([0, 0x1100, 0x3000, 0x10FFF0])
    for _ in range(r.choice([0, 1, 2, 3, 5, 8, 12])):
        lo += r.choice([0, 1, 1, 2, 0x10])
        hi = lo + r.choice([0, 0, 1, 5, 0x40])
        rng = range_field(c, lo, hi)
        lo = hi + 1
        prop = r.choice([b"W", b"W", b"F", b"N", b"Na", b"A", b"H", b"Wide", b"w", b"", b"F "])
        sep = r.choice([b";", b"; ", b"  ; ", b" ", b"\t", b";\t"])
        tail = r.choice([b"", b" # " + c.name(), b"#", b"   # Lo  [2] X..Y"])
        lines.append(rng + sep + prop + tail)
    return c.join(c.sprinkle(lines))


def make_case(seed, index):
    r = random.Random("%s:%d" % (seed, index))
    c = Case(r)
    # Drawn in this order so that a case depends only on (seed, index).
    return [blocks_file(c), unidata_file(c), casefolding_file(c), widths_file(c)]


# ---------------------------------------------------------------------------
# Running a case.

def run_step(cmd, what, stdout, stderr):
    """Runs cmd; returns (status, stdout, stderr), the last two as bytes where
    they are pipes, and status None when it was ended after STEP_LIMIT
    seconds.  A step still running after NOTE_AFTER seconds says so, so that
    a slow or stuck run shows why."""
    p = subprocess.Popen(cmd, stdout=stdout, stderr=stderr)
    try:
        out, err = p.communicate(timeout=NOTE_AFTER)
    except subprocess.TimeoutExpired:
        print("%s: %s has run for %d s; waiting up to %d s"
              % (os.path.basename(sys.argv[0]), what, NOTE_AFTER, STEP_LIMIT), flush=True)
        try:
            out, err = p.communicate(timeout=STEP_LIMIT - NOTE_AFTER)
        except subprocess.TimeoutExpired:
            p.kill()
            p.communicate()
            return None, None, None
    return p.returncode, out, err

def run_case(args, compilers, workdir, index):
    """Returns (index, outcome, detail): outcome 'ok', 'refused' (detail: the
    message) or 'fail' (detail: what went wrong and the step that shows it)."""
    files = make_case(args.seed, index)
    d = os.path.join(workdir, "case-%d" % index)
    os.makedirs(d, exist_ok=True)
    paths = [os.path.join(d, name) for name in FILES]
    for path, data in zip(paths, files):
        with open(path, "wb") as f:
            f.write(data)
    out = os.path.join(d, "tables.c")
    with open(out, "wb") as f:
        status, _, err = run_step([args.factgen] + paths, "case %d: factgen" % index, f,
                                  subprocess.PIPE)
    if status is None:
        return index, "fail", ("factgen did not end within %d s" % STEP_LIMIT, None)
    err = err.decode("utf-8", "backslashreplace")
    if status == 255:
        shutil.rmtree(d, ignore_errors=True)
        return index, "refused", err.strip()
    if status != 0:
        return index, "fail", ("factgen ended with status %d\n%s" % (status, err), None)
    for cc, std in compilers:
        cmd = [cc] + std + FLAGS + ["-I", args.types_dir, out]
        with tempfile.TemporaryFile() as said:
            status, _, _ = run_step(cmd, "case %d: %s" % (index, cc), said, subprocess.STDOUT)
            said.seek(0)
            message = said.read().decode("utf-8", "backslashreplace")
        if status is None:
            return index, "fail", ("%s did not end within %d s" % (cc, STEP_LIMIT), cmd)
        if status != 0:
            return index, "fail", (message, cmd)
    shutil.rmtree(d, ignore_errors=True)
    return index, "ok", None


def first_complaint(message):
    """The first error line of a compiler's output, without the file name."""
    for line in message.splitlines():
        if "error:" in line:
            return line.split("error:", 1)[1].strip()
    return message.splitlines()[0] if message else "(no message)"


def show_file(name, data, limit=40):
    # One entry per line feed, so a lone CR shows inside its line.
    lines = [line + b"\n" for line in data.split(b"\n")]
    lines[-1] = lines[-1][:-1]
    if not lines[-1]:
        lines.pop()
    print("--- %s (%d bytes, %d lines)" % (name, len(data), len(lines)))
    for line in lines[:limit]:
        print("    " + repr(line)[2:-1])
    if len(lines) > limit:
        print("    ... %d more lines" % (len(lines) - limit))


def report_failure(args, workdir, index, detail):
    message, cmd = detail
    keep = os.path.abspath(args.keep or "random_compile_failure")
    dest = os.path.join(keep, "seed-%s-case-%d" % (args.seed, index))
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(keep, exist_ok=True)
    shutil.copytree(os.path.join(workdir, "case-%d" % index), dest)
    paths = [os.path.join(dest, name) for name in FILES]
    step = "%s %s > %s/tables.c" % (args.factgen, " ".join(paths), dest)
    if cmd:
        cmd = [dest + "/tables.c" if a.endswith("/tables.c") else a for a in cmd]
        step += " && " + " ".join(cmd)
    with open(os.path.join(dest, "repeat.sh"), "w") as f:
        f.write("#!/bin/sh\n" + step + "\n")
    print("FAILED: case %d of seed %s" % (index, args.seed))
    print(message.rstrip())
    print("Inputs (Python bytes notation, one line each):")
    for name, data in zip(FILES, make_case(args.seed, index)):
        show_file(name, data)
    print("Kept in %s; repeat with: sh %s/repeat.sh" % (dest, dest))
    print("or: %s %s %s --seed %s --case %d" % (sys.argv[0], args.factgen, args.types_dir,
                                               args.seed, index))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("factgen")
    ap.add_argument("types_dir")
    ap.add_argument("--count", type=int, default=int(os.environ.get("RANDOM_COMPILE_COUNT", "300")))
    ap.add_argument("--seed", default=os.environ.get("RANDOM_COMPILE_SEED", "1"))
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("RANDOM_COMPILE_JOBS", "0")),
                    help="cases run side by side (default: the processors it may use, at most 4)")
    ap.add_argument("--case", type=int, help="run only this case")
    ap.add_argument("--keep", help="directory for a failing case (default ./random_compile_failure)")
    ap.add_argument("--keep-going", action="store_true",
                    help="run every case and list each failing one by its first complaint")
    args = ap.parse_args()
    args.factgen = os.path.abspath(args.factgen)
    args.types_dir = os.path.abspath(args.types_dir)

    missing = [cc for cc, _ in COMPILERS if shutil.which(cc) is None]
    if missing:
        print("skipped: compiler not found: %s" % ", ".join(missing))
        return 77

    if args.jobs <= 0:
        args.jobs = min(4, len(os.sched_getaffinity(0)))
    cases = [args.case] if args.case is not None else range(args.count)
    start = time.monotonic()
    counts = {"ok": 0, "refused": 0}
    reasons = {}
    failed = []
    with tempfile.TemporaryDirectory(prefix="random_compile.") as workdir, \
            concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = [pool.submit(run_case, args, COMPILERS, workdir, i) for i in cases]
        for fut in futures:
            index, outcome, detail = fut.result()
            if outcome == "fail" and args.keep_going:
                failed.append((index, first_complaint(detail[0])))
                continue
            if outcome == "fail":
                for other in futures:
                    other.cancel()
                report_failure(args, workdir, index, detail)
                return 1
            counts[outcome] += 1
            if outcome == "refused":
                # Group the messages by their complaint (path and line cut off).
                first = detail.splitlines()[0] if detail else ""
                key = first.split(": ", 1)[-1] if ": " in first else first or "(no message)"
                reasons[key] = reasons.get(key, 0) + 1
    took = time.monotonic() - start
    print("seed %s: %d cases in %.1f s (%d side by side): %d accepted, each compiled by %s; "
          "%d refused" % (args.seed, len(cases), took, args.jobs, counts["ok"],
                          ", ".join(cc for cc, _ in COMPILERS), counts["refused"]))
    for key in sorted(reasons, key=lambda k: -reasons[k]):
        print("  refused %4d: %s" % (reasons[key], key))
    if failed:
        print("%d cases failed:" % len(failed))
        for index, complaint in failed:
            print("  case %d: %s" % (index, complaint))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
