#!/usr/bin/env python3
"""Checks data/identify.txt against the kept reports and data/ucd, apart from
the program that writes it:

- every terminal line is a kept report, every kept report has one, and its
  widths are the report's for each probe (a code point from the width
  report, a sequence from the sequence report);
- two kept reports that differ anywhere (code points or sequences) but in
  code points never to be asked differ in an answer, and two identical ones
  answer alike;
- no probe is a surrogate, a C1 control or one of the C0 controls that
  change the terminal's state or answer (NUL, ENQ, BEL, HT..SI, ESC);
- each wide line's probe is a character of East Asian Width W or F that its
  version added, each zero line's a zero-width one (Mn, Me, Cf, conjoining
  Hangul jamo; not U+00AD nor a Prepended_Concatenation_Mark); the versions
  go up, one line per version at most.

Usage: identify_check.py REPOSITORY
"""

import os
import sys


def ranges(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            rng, value = (x.strip() for x in line.split(";", 1))
            lo, _, hi = rng.partition("..")
            yield int(lo, 16), int(hi or lo, 16), value.split(";")[0].strip()


def main():
    repo = sys.argv[1]
    terminals = os.path.join(repo, "data", "terminals")
    ucd = os.path.join(repo, "data", "ucd")
    probes, answers, kinds = [], {}, {"wide": [], "zero": []}
    with open(os.path.join(repo, "data", "identify.txt"), encoding="ascii") as f:
        for line in f:
            w = line.split("#", 1)[0].split()
            if not w:
                continue
            if w[0] == "probe":
                probes.append(tuple(int(x, 16) for x in w[1:]))
            elif w[0] == "terminal":
                answers[w[1]] = [int(x) for x in w[2:]]
            else:
                kinds[w[0]].append((w[1], tuple(int(x, 16) for x in w[2:])))
    faults = []

    names = sorted(f[:-4] for f in os.listdir(terminals)
                   if f.endswith(".txt") and not f.endswith(".sequences.txt"))
    if sorted(answers) != names:
        faults.append("terminal lines %s, kept reports %s" % (sorted(answers), names))
    # Code points never to be asked: reports that differ only there answer
    # alike.
    refused = {0, 5, 7, 0x1B} | set(range(0x9, 0x10)) | set(range(0x80, 0xA0)) | set(range(0xD800, 0xE000))
    whole = {}
    for name in names:
        width = {}
        with open(os.path.join(terminals, name + ".txt"), encoding="ascii") as f:
            for line in f:
                rng, w = line.split()
                lo, hi = (int(x, 16) for x in rng.split(".."))
                for c in range(lo, hi + 1):
                    width[c] = int(w)
        seqs = {}
        seq_path = os.path.join(terminals, name + ".sequences.txt")
        if os.path.exists(seq_path):
            with open(seq_path, encoding="ascii") as f:
                seq_lines = [l.split() for l in f]
            for l in seq_lines:
                seqs.setdefault(tuple(int(x, 16) for x in l[:-1]), int(l[-1]))
        else:
            seq_lines = []
        whole[name] = (tuple(sorted((c, w) for c, w in width.items() if c not in refused)),
                       tuple(tuple(l) for l in seq_lines))
        want = [width.get(p[0], 1) if len(p) == 1 else seqs.get(p) for p in probes]
        if answers.get(name) != want:
            faults.append("%s: answers %s, its reports give %s" % (name, answers.get(name), want))
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            same_reports = whole[a] == whole[b]
            same_answers = answers.get(a) == answers.get(b)
            if same_reports != same_answers:
                faults.append("%s and %s: reports %s, answers %s" %
                              (a, b, "alike" if same_reports else "differ",
                               "alike" if same_answers else "differ"))

    for p in probes:
        if any(c in refused for c in p):
            faults.append("probe %s holds a code point never to be asked" % " ".join("%x" % c for c in p))

    gc, first = {}, None
    with open(os.path.join(ucd, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            x = line.split(";")
            c = int(x[0], 16)
            if x[1].endswith("First>"):
                first = c
            elif x[1].endswith("Last>"):
                for d in range(first, c + 1):
                    gc[d] = x[2]
            else:
                gc[c] = x[2]
    age = {c: v for lo, hi, v in ranges(os.path.join(ucd, "DerivedAge.txt")) for c in range(lo, hi + 1)}
    wide = {c for lo, hi, v in ranges(os.path.join(ucd, "EastAsianWidth.txt")) if v in ("W", "F")
            for c in range(lo, hi + 1)}
    concat = {c for lo, hi, v in ranges(os.path.join(ucd, "PropList.txt"))
              if v == "Prepended_Concatenation_Mark" for c in range(lo, hi + 1)}

    def zero_width(c):
        return c != 0xAD and c not in concat and (
            gc.get(c) in ("Mn", "Me", "Cf") or 0x1160 <= c <= 0x11FF or 0xD7B0 <= c <= 0xD7FF)

    for kind, lines in kinds.items():
        versions = [tuple(int(x) for x in v.split(".")) for v, _ in lines]
        if versions != sorted(set(versions)):
            faults.append("%s lines not one per version, oldest first" % kind)
        for v, p in lines:
            c = p[0]
            ok = len(p) == 1 and p in probes and age.get(c) == v and (
                zero_width(c) if kind == "zero" else c in wide and not zero_width(c))
            if not ok:
                faults.append("%s %s %s: not a %s character that %s added, or no probe" %
                              (kind, v, " ".join("%x" % x for x in p), kind, v))
    for f in faults:
        print(f)
    print("%d probes, %d terminals, %d wide and %d zero lines: %s" %
          (len(probes), len(answers), len(kinds["wide"]), len(kinds["zero"]), "faults" if faults else "good"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
