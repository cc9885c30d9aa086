#!/usr/bin/env python3
"""identify_probes.py: chooses the probes of `cellprobe --identify`.

    python3 util/identify_probes.py REPOSITORY > data/identify.txt

Reads the kept width reports (REPOSITORY/data/terminals/NAME-VERSION.txt,
not the .sequences.txt ones) and, from REPOSITORY/data/ucd, UnicodeData.txt,
EastAsianWidth.txt, DerivedAge.txt and PropList.txt, and writes the probe
set on standard output (the format is told in the text's own header, below).

The choice, in two steps; every choice that ties goes to the lowest code
point, so the text is the same on every run:

1. Versions.  The characters a Unicode version added as wide (East Asian
   Width W or F) and as zero-width (Mn, Me, Cf, the conjoining Hangul
   vowels and finals U+1160..U+11FF, U+D7B0..U+D7FF; not U+00AD nor the
   Prepended_Concatenation_Mark characters, whose width is disputed) are
   the classes expected-2 and expected-0 of widthdiff.  For each kind and
   each version that added characters of that kind, one of them is taken:
   the one whose widths in the kept reports agree best with what each
   report follows as a whole (widthdiff's rule, per kind: the newest
   version of which at least 99 % of the additions, and of all additions
   up to it, are drawn as expected).  A terminal is then taken to follow,
   for that kind, the newest version whose character it draws as expected
   when it draws those of all older versions so too.
2. Telling the reports apart.  While two kept reports with different widths
   give the same answers to every probe so far, the code point that tells
   the most such pairs apart is added (among assigned code points that are
   no control, surrogate or private-use character, drawn in 0, 1 or 2 cells
   by every kept report).

Exit status 0, or 1 with a message when a file cannot be read.
"""

import bisect
import os
import sys

MAX_CODE = 0x10FFFF
FOLLOW_PERCENT = 99


def data_lines(path):
    """(range field, value field) of each data line of a property file."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            rng, value = (s.strip() for s in line.split(";", 1))
            if ".." in rng:
                lo, hi = (int(x, 16) for x in rng.split(".."))
            else:
                lo = hi = int(rng, 16)
            yield lo, hi, value.split(";")[0].strip()


def load_categories(path):
    """General category of every assigned code point (a dict)."""
    gc = {}
    first = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) < 3:
                continue
            code, name, cat = int(fields[0], 16), fields[1], fields[2]
            if name.endswith(", First>"):
                first = code
                continue
            if name.endswith(", Last>") and first is not None:
                for c in range(first, code + 1):
                    gc[c] = cat
                first = None
                continue
            gc[code] = cat
    return gc


def version_key(v):
    major, minor = v.split(".")
    return int(major), int(minor)


def load_report(path):
    """The runs of a width report: sorted (first, last, width)."""
    runs = []
    with open(path, encoding="ascii") as f:
        for line in f:
            rng, width = line.split()
            lo, hi = (int(x, 16) for x in rng.split(".."))
            runs.append((lo, hi, int(width)))
    return runs


class Reports:
    """The widths of all kept reports, by code point, through the runs."""

    def __init__(self, names, runs):
        self.names = names
        self.runs = runs
        self.starts = [[r[0] for r in rs] for rs in runs]

    def width(self, i, c):
        k = bisect.bisect_right(self.starts[i], c) - 1
        if k >= 0 and self.runs[i][k][0] <= c <= self.runs[i][k][1]:
            return self.runs[i][k][2]
        return 1

    def widths(self, c):
        return tuple(self.width(i, c) for i in range(len(self.names)))

    def segments(self):
        """The first code point of every stretch over which no report's
        width changes: a probe anywhere in one gives the same answers."""
        cuts = {1}
        for rs in self.runs:
            for lo, hi, _ in rs:
                cuts.add(lo)
                cuts.add(hi + 1)
        return sorted(c for c in cuts if c <= MAX_CODE)


def follows(report_widths, additions, expected, order):
    """The newest version that a report follows for one kind (or None)."""
    newest = None
    upto_ok = upto_all = 0
    for v in order:
        codes = additions.get(v, [])
        if not codes:
            continue
        ok = sum(1 for c in codes if report_widths(c) == expected)
        upto_ok += ok
        upto_all += len(codes)
        if ok * 100 >= len(codes) * FOLLOW_PERCENT and upto_ok * 100 >= upto_all * FOLLOW_PERCENT:
            newest = v
    return newest


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: identify_probes.py REPOSITORY\n")
        return 1
    repo = sys.argv[1]
    ucd = os.path.join(repo, "data", "ucd")
    terminals = os.path.join(repo, "data", "terminals")
    try:
        gc = load_categories(os.path.join(ucd, "UnicodeData.txt"))
        wide = set()
        for lo, hi, v in data_lines(os.path.join(ucd, "EastAsianWidth.txt")):
            if v in ("W", "F"):
                wide.update(range(lo, hi + 1))
        age = {}
        for lo, hi, v in data_lines(os.path.join(ucd, "DerivedAge.txt")):
            for c in range(lo, hi + 1):
                age[c] = v
        concat = set()
        for lo, hi, v in data_lines(os.path.join(ucd, "PropList.txt")):
            if v == "Prepended_Concatenation_Mark":
                concat.update(range(lo, hi + 1))
        names = sorted(f[:-4] for f in os.listdir(terminals)
                       if f.endswith(".txt") and not f.endswith(".sequences.txt"))
        runs = [load_report(os.path.join(terminals, n + ".txt")) for n in names]
    except (OSError, ValueError) as e:
        sys.stderr.write("identify_probes.py: %s\n" % e)
        return 1
    reports = Reports(names, runs)

    # The classes expected-0 and expected-2 of widthdiff, by version.
    def kind(c):
        cat = gc.get(c)
        if cat is None or cat in ("Cc", "Cs", "Co") or c == 0xAD or c in concat:
            return None
        if cat in ("Mn", "Me", "Cf") or 0x1160 <= c <= 0x11FF or 0xD7B0 <= c <= 0xD7FF:
            return 0
        return 2 if c in wide else None

    additions = {0: {}, 2: {}}
    for c in sorted(gc):
        k = kind(c)
        if k is not None and c in age:
            additions[k].setdefault(age[c], []).append(c)
    order = sorted(set(age.values()), key=version_key)

    # Widths of every addition in every report, looked up once.
    cache = {}

    def widths(c):
        if c not in cache:
            cache[c] = reports.widths(c)
        return cache[c]

    n = len(names)
    verdict = {}
    for k in (2, 0):
        verdict[k] = [follows(lambda c, i=i: widths(c)[i], additions[k], k, order) for i in range(n)]

    def usable(w):
        return all(x in (0, 1, 2) for x in w)

    probes = []
    version_probes = {0: [], 2: []}
    for k in (2, 0):
        for v in order:
            codes = additions[k].get(v)
            if not codes:
                continue
            # A report is taken to follow v when its verdict is v or newer.
            want = [verdict[k][i] is not None and version_key(verdict[k][i]) >= version_key(v)
                    for i in range(n)]
            best, best_score = None, -1
            for c in codes:
                w = widths(c)
                if not usable(w):
                    continue
                score = sum(1 for i in range(n) if (w[i] == k) == want[i])
                if score > best_score:
                    best, best_score = c, score
            if best is None:
                continue
            version_probes[k].append((v, best))
            if best not in probes:
                probes.append(best)

    # The candidates that may tell reports apart, in tiers: a tier is looked
    # at only when no candidate of an earlier one tells a pair apart.
    #  1. every assigned code point that is no control, surrogate or private
    #     use character (one of each stretch over which no report's width
    #     changes), then every sequence of the sequence reports without a
    #     surrogate, each drawn in 0, 1 or 2 cells by every report;
    #  2. the C0 controls that only move the cursor or draw nothing: not NUL,
    #     ENQ (an answerback would come back as input), BEL, the line and
    #     page controls HT..SI (SO would switch the character set) nor ESC;
    #     their widths as measured, whatever they are.  A backspace at the
    #     start of a line moves to the end of the line before in some
    #     terminals (width 78 in the 80 columns of the kept reports).
    segment_starts = reports.segments()
    seg_widths = [reports.widths(c) for c in segment_starts]
    distinct = {}
    for i in range(n):
        distinct.setdefault(tuple(w[i] for w in seg_widths), []).append(i)

    tier1, tier2 = [], []
    for s_, w in enumerate(seg_widths):
        if not usable(w):
            continue
        end_ = segment_starts[s_ + 1] if s_ + 1 < len(segment_starts) else MAX_CODE + 1
        for c in range(segment_starts[s_], end_):
            if gc.get(c) not in (None, "Cc", "Cs", "Co"):
                tier1.append(((c,), w))
                break
    sequences = [os.path.join(terminals, name + ".sequences.txt") for name in names]
    if all(os.path.exists(f) for f in sequences):
        try:
            lines = []
            for f in sequences:
                with open(f, encoding="ascii") as fh:
                    lines.append([l.split() for l in fh])
        except OSError as e:
            sys.stderr.write("identify_probes.py: %s\n" % e)
            return 1
        seen = set()
        for j, first in enumerate(lines[0]):
            codes = tuple(int(x, 16) for x in first[:-1])
            w = tuple(int(lines[i][j][-1]) for i in range(n))
            if codes in seen or any(0xD800 <= c <= 0xDFFF for c in codes) or not usable(w):
                continue
            seen.add(codes)
            tier1.append((codes, w))
        for i in range(n):
            distinct.setdefault(tuple(w[i] for w in seg_widths) + tuple(int(l[-1]) for l in lines[i]),
                                []).append(i)
    for c in [1, 2, 3, 4, 6, 8] + list(range(0x10, 0x1B)) + list(range(0x1C, 0x20)) + [0x7F]:
        tier2.append(((c,), reports.widths(c)))
    # Reports identical over all code points (and sequences), by the first
    # of them.
    groups = {}
    for key, members in distinct.items():
        for i in members:
            groups.setdefault(i, set()).update(members)
    groups = sorted({min(g) for g in groups.values()})

    answers_of = {(c,): widths(c) for c in probes}
    seq_probes = []
    while True:
        answers = {}
        for g in groups:
            answers.setdefault(tuple(answers_of[p][g] for p in [(c,) for c in probes] + seq_probes),
                               []).append(g)
        alike = [a for a in answers.values() if len(a) > 1]
        if not alike:
            break
        best = None
        for tier in (tier1, tier2):
            best_split = 0
            for codes, w in tier:
                split = 0
                for a in alike:
                    seen_w = {}
                    for i in a:
                        seen_w[w[i]] = seen_w.get(w[i], 0) + 1
                    split += (len(a) * len(a) - sum(x * x for x in seen_w.values())) // 2
                if split > best_split:
                    best, best_split = (codes, w), split
            if best:
                break
        if best is None:
            # What is left differs only where no probe may ask (surrogates,
            # C1 and the controls that change the terminal's state): those
            # reports answer alike, as identical ones do.
            break
        answers_of[best[0]] = best[1]
        seq_probes.append(best[0])
    all_probes = [(c,) for c in probes] + seq_probes

    def probe_verdict(i, k):
        newest = None
        for v, c in version_probes[k]:
            if widths(c)[i] != k:
                break
            newest = v
        return newest

    out = []
    out.append("# The probes of cellprobe --identify and the answers of each kept terminal.")
    out.append("# Made by util/identify_probes.py from data/terminals/*.txt and data/ucd;")
    out.append("# do not edit by hand (cmake --build BUILD --target identify_probes).")
    out.append("#")
    out.append("# Lines, fields separated by one blank, code points in lowercase hex:")
    out.append("#   probe CODE...         a code point or sequence asked, in the order asked")
    out.append("#   terminal NAME W...    the width the kept report NAME gives each probe,")
    out.append("#                         in the order of the probe lines")
    out.append("#   wide VERSION CODE     CODE, a probe, is a wide character that VERSION")
    out.append("#                         added: a terminal that follows VERSION for wide")
    out.append("#                         characters draws it in two cells")
    out.append("#   zero VERSION CODE     the same for zero-width characters: zero cells")
    out.append("# The wide and zero lines go from the oldest version to the newest; a")
    out.append("# terminal follows the newest VERSION whose CODE it draws so.  Each")
    out.append("# terminal's verdict by these probes is the one its whole report gives")
    out.append("# (widthdiff's rule, per kind) but where a comment says otherwise.")
    out.append("# %d probes, %d kept reports, %d distinct." % (len(all_probes), n, len(groups)))
    for p in all_probes:
        out.append("probe %s" % " ".join("%x" % c for c in p))
    for i, name in enumerate(names):
        out.append("terminal %s %s" % (name, " ".join(str(answers_of[p][i]) for p in all_probes)))
    for k, word in ((2, "wide"), (0, "zero")):
        for v, c in version_probes[k]:
            out.append("%s %s %x" % (word, v, c))
    for i, name in enumerate(names):
        for k, word in ((2, "wide"), (0, "zero")):
            whole, sampled = verdict[k][i], probe_verdict(i, k)
            if whole != sampled:
                out.append("# %s: %s=%s by the probes, %s by the whole report" %
                           (name, word, sampled or "none", whole or "none"))
    sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
