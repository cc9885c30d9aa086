#!/usr/bin/env python3
"""Writes the table text by a slow, literal reading of the generator's rules
(one pass over the whole character list per category, no index) and compares
it byte for byte with what factgen writes for the same four files.

usage: reference_tables.py FACTGEN Blocks.txt UnicodeData.txt CaseFolding.txt EastAsianWidth.txt
"""

import subprocess
import sys

BLANKS = b" \t"


def lines(path):
    """The file as the generator reads it: pieces of at most 1023 bytes, each
    ending after a line feed if one comes first."""
    data = open(path, "rb").read()
    result = []
    start = 0
    while start < len(data):
        end = data.find(b"\n", start)
        end = len(data) if end < 0 else end + 1
        while end - start > 1023:
            result.append(data[start:start + 1023])
            start += 1023
        result.append(data[start:end])
        start = end
    return [r.split(b"\0")[0] for r in result]


def hexnum(text):
    """The "%x" conversion: returns (value, rest) or None."""
    i = 0
    while i < len(text) and text[i:i + 1] in b" \t\n\r\v\f":
        i += 1
    neg = False
    if text[i:i + 1] in (b"+", b"-"):
        neg = text[i:i + 1] == b"-"
        i += 1
    if text[i:i + 2] in (b"0x", b"0X") and text[i + 2:i + 3] and text[i + 2:i + 3] in b"0123456789abcdefABCDEF":
        i += 2
    j = i
    while j < len(text) and text[j:j + 1] in b"0123456789abcdefABCDEF":
        j += 1
    if j == i:
        return None
    v = int(text[i:j], 16) & 0xFFFFFFFF
    if neg:
        v = (-v) & 0xFFFFFFFF
    return v, text[j:]


def range_pair(text):
    first = hexnum(text)
    low, rest = first
    if rest[:2] == b".." and hexnum(rest[2:]):
        return low, hexnum(rest[2:])[0]
    return low, low


def data_fields(line):
    """Range text and second field of a Blocks.txt / EastAsianWidth.txt line."""
    i = 0
    while i < len(line) and line[i:i + 1] not in b"\t\n\r #;":
        i += 1
    range_text = line[:i]
    j = i
    while line[j:j + 1] in BLANKS and j < len(line):
        j += 1
    if line[j:j + 1] == b";":
        j += 1
    while line[j:j + 1] in BLANKS and j < len(line):
        j += 1
    k = j
    while k < len(line) and line[k:k + 1] not in b"\n\r#;":
        k += 1
    return range_text, line[j:k]


def signed(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def x(v):
    return b"0x%x" % (v & 0xFFFFFFFF)


def generate(blocks_path, unidata_path, folding_path, widths_path):
    out = [b"/* Unicode facts */\n\n#include \"types.h\"\n"]
    cats = []  # newest first: [name, size, idx]

    def addcat(name):
        for c in cats:
            if c[0] == name:
                return c
        c = [name, 0, -1]
        cats.insert(0, c)
        return c

    # Block table.
    out.append(b"\n/* Unicode blocks */\n\nstruct interval uniblocks[] = {\n")
    rows = 0
    for line in lines(blocks_path):
        if not line[:1] or line[:1] not in b"0123456789abcdefABCDEF":
            continue
        range_text, name = data_fields(line)
        low, high = range_pair(line)  # read from the line as it stands
        if rows:
            out.append(b",\n")
        out.append(b"\t{ %s, %s } /* %s */" % (x(low), x(high), name))
        c = addcat(name)
        c[1] = 1
        c[2] = rows
        rows += 1
    out.append(b"\n};\n")

    # Character list.
    records = []
    for number, line in enumerate(lines(unidata_path), 1):
        p = 0
        while line[p:p + 1] in BLANKS and p < len(line):
            p += 1
        if p == len(line) or line[p:p + 1] in b"\n\r#":
            continue
        fields = []
        for _ in range(15):
            e = p
            while e < len(line) and line[e:e + 1] not in b"#\r\n;":
                e += 1
            fields.append(line[p:e])
            if line[e:e + 1] == b";":
                p = e + 1
                while line[p:p + 1] in BLANKS and p < len(line):
                    p += 1
            else:
                p = e
        code = hexnum(fields[0])
        assert code is not None, "factgen must refuse this file"
        rec = {
            "code": signed(code[0]),
            "name": fields[1],
            "cat": fields[2],
            "ddigval": fields[6],
        }
        for key, col in (("upper", 12), ("lower", 13), ("title", 14)):
            m = hexnum(fields[col])
            rec[key] = signed(m[0]) if m else -1
        if records and b" Last>" in rec["name"]:
            for n in range(records[-1]["code"] + 1, rec["code"]):
                filler = dict(rec)
                filler["code"] = n
                records.append(filler)
        records.append(rec)

    for r in records:
        addcat(r["cat"])

    # Category tables: one pass over the whole list per class.
    for c in cats:
        if c[2] != -1:
            continue
        name = c[0]
        out.append(b"\nstruct interval %s_table[] = {\n" % name)
        nd = name == b"Nd"
        count, low, high, dighigh = 0, -2, -2, None
        for r in records:
            if r["cat"] != name:
                continue
            code = r["code"]
            if nd:
                d = r["ddigval"][:1]
                if not d or d not in b"0123456789":
                    continue
                digval = d[0] - ord("0")
                if code == high + 1 and digval == dighigh + 1:
                    high, dighigh = code, digval
                    continue
                if low != -2:
                    out.append(b"\t{ %s, %s },\n" % (x(low), x(high)))
                    count += 1
                low = high = code
                dighigh = digval
            else:
                if code == high + 1:
                    high = code
                    continue
                if low != -2:
                    out.append(b"\t{ %s, %s },\n" % (x(low), x(high)))
                    count += 1
                low = high = code
        if low != -2:
            out.append(b"\t{ %s, %s }\n" % (x(low), x(high)))
            count += 1
        out.append(b"};\n")
        c[1] = count

    # Case conversion tables.
    for kind, key in ((b"toupper", "upper"), (b"tolower", "lower"), (b"totitle", "title")):
        out.append(b"\nstruct interval %s_table[] = {\n" % kind)
        low = high = diglow = dighigh = -2
        store = []
        for r in records:
            m = r[key]
            if m == -1 or m == r["code"]:
                continue
            if r["code"] == high + 1 and m == dighigh + 1:
                high, dighigh = r["code"], m
                continue
            if low != -2:
                out.append(b"\t{ %s, %s }, /* %s */\n" % (x(low), x(high), x(diglow)))
                store.append((low, high, diglow))
            low = high = r["code"]
            diglow = dighigh = m
        if low != -2:
            out.append(b"\t{ %s, %s }, /* %s */\n" % (x(low), x(high), x(diglow)))
            store.append((low, high, diglow))
        out.append(b"\t{ 0x0, 0x0 }\n};\nint %s_cvt[] = {\n" % kind)
        for low, high, cvt in store:
            out.append(b"\t%s, /* %s..%s */\n" % (x(cvt), x(low), x(high)))
        out.append(b"\t0x0\n};\n")

    # Class index.
    out.append(b"\nstruct unicat unicat[] = {\n")
    for name, size, idx in cats:
        if idx == -1:
            out.append(b"\t{ \"%s\", %d, %s_table, 0 },\n" % (name, size, name))
        else:
            out.append(b"\t{ \"%s\", %d, uniblocks + %d, 0 },\n" % (name, size, idx))
    out.append(b"\t{ 0, 0, 0, 0 }\n};\n")

    # Case folding (the published files have no malformed line).
    out.append(b"\nstruct interval fold_table[] = {\n")
    repl = []
    first = False
    run = None  # [in_low, in_high, out_low, out_high]

    def row(low, high, replacement):
        nonlocal first
        if first:
            out.append(b",\n")
        out.append(b"\t{ %s, %s }" % (x(low), x(high)))
        repl.append(replacement)
        first = True

    for line in lines(folding_path):
        text = line.split(b"#")[0].strip(b" \t\r\n")
        if not text:
            continue
        parts = [f.strip(b" \t") for f in text.split(b";")]
        code, status = int(parts[0], 16), parts[1][:1]
        if status in (b"S", b"T"):
            continue
        assert status in (b"C", b"F")
        mapping = [int(v, 16) for f in parts[2:] for v in f.split()]
        assert 1 <= len(mapping) <= 3
        if len(mapping) == 1:
            if run and code == run[1] + 1 and mapping[0] == run[3] + 1:
                run[1], run[3] = code, mapping[0]
                continue
            if run:
                row(run[0], run[1], (run[2], 0, 0))
            run = [code, code, mapping[0], mapping[0]] if code else None
        else:
            if run:
                row(run[0], run[1], (run[2], 0, 0))
            row(code, code, tuple(mapping + [0] * (3 - len(mapping))))
            run = None
    if run:
        row(run[0], run[1], (run[2], 0, 0))
    if first:
        out.append(b",\n")
    out.append(b"\t{ 0x0, 0x0 }\n};\n\nint fold_repl[][REPLLEN] = {\n")
    out.append(b",\n".join(b"\t{ %s, %s, %s }" % tuple(x(v) for v in r) for r in repl))
    out.append(b"\n};\n")

    # Double-width table.
    out.append(b"\n/* Double-wide characters */\n\nstruct interval width_table[] = {\n")
    low = high = -2
    for line in lines(widths_path):
        if not line[:1] or line[:1] not in b"0123456789abcdefABCDEF":
            continue
        range_text, prop = data_fields(line)
        if prop[:1] not in (b"W", b"F") or not prop:
            continue
        l, h = range_pair(range_text)  # read from the cut range field
        if l == ((high + 1) & 0xFFFFFFFF):
            high = signed(h)
            continue
        if low != -2:
            out.append(b"\t{ %s, %s },\n" % (x(low), x(high)))
        low, high = signed(l), signed(h)
    if low != -2:
        out.append(b"\t{ %s, %s },\n" % (x(low), x(high)))
    out.append(b"\t{ 0x0, 0x0 }\n};\n")
    return b"".join(out)


def main():
    factgen, *paths = sys.argv[1:]
    want = generate(*paths)
    run = subprocess.run([factgen, *paths], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if run.returncode != 0 or run.stderr:
        print("factgen failed:", run.returncode, run.stderr.decode(errors="replace"))
        return 1
    got = run.stdout
    if got != want:
        a, b = got.split(b"\n"), want.split(b"\n")
        for i, (p, q) in enumerate(zip(a, b)):
            if p != q:
                print("first difference at line %d:\n factgen:   %r\n reference: %r" % (i + 1, p, q))
                break
        else:
            print("lengths differ: factgen %d lines, reference %d lines" % (len(a), len(b)))
        return 1
    print("identical: %d bytes, %d lines" % (len(got), got.count(b"\n")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
