// widthdiff: compares a terminal's width report with the widths that the
// Unicode Character Database leads a terminal to expect.
//
//   widthdiff widths.txt UnicodeData.txt EastAsianWidth.txt DerivedAge.txt PropList.txt
//   widthdiff --svg PICTURE.svg widths.txt ... PropList.txt Blocks.txt
//
// widths.txt is cellprobe's width report: one line per run of code points
// whose width is not 1, "first..last width" (hexadecimal range, decimal
// width, -2 for no answer).  Every code point from 1 to 0x10FFFF gets a class
// from the four database files (the names are the rows of the summary):
//
//   expected-0      Mn, Me, Cf, and the Hangul jungseong and jongseong
//                   (U+1160..U+11FF, U+D7B0..U+D7FF), but not:
//   disputed        the Prepended_Concatenation_Mark characters (PropList.txt)
//                   and U+00AD SOFT HYPHEN: Cf, but the width conventions in
//                   use give them 0 or 1; either counts as expected
//   expected-2      East Asian Width W or F, unless it is in expected-0
//   expected-1      every other assigned code point but the classes below
//   private-use     Co (expected 1, counted on a row of its own)
//   control         Cc (no expectation)
//   surrogate       Cs (no expectation)
//   unassigned-W/F  not in UnicodeData.txt, East Asian Width W or F
//   unassigned      not in UnicodeData.txt otherwise (no expectation)
//
// The output has four parts: code points by class and measured width; per
// Unicode version, how many of the characters it added are drawn as
// expected, and the newest version the terminal follows; the runs of
// assigned code points drawn other than expected; and the disputed code
// points with the width the terminal drew them at.  All input is read and the
// whole text is built before anything is written, so a failure leaves
// standard output empty.  With --svg, the picture of the code space (drawn
// by widthdiff_svg.cpp, one tile per block of Blocks.txt) goes to
// PICTURE.svg, before standard output.  Exit status 0, or 255 with a message
// on standard error.
//
// widthdiff --sequences compares a sequence report instead (see
// widthdiff_sequences.cpp), with the expectation of a code point made here.
//
// Defining WIDTHDIFF_NO_MAIN leaves out main, so that a fuzz harness can
// include this file and call the readers itself (each returns false after
// its message; see message_capture).

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "widthdiff.h"
#include "widthdiff_svg.h"
#include "widthdiff/tables.h"

// A terminal is taken to follow a version's additions when at least this
// share of them (in percent) is drawn as expected.
constexpr int FOLLOW_PERCENT = 99;

const char *const program_name = "widthdiff";

// ---------------------------------------------------------------------------
// Reading the files (the helpers are in ucd_read.cpp).  A reader that fails
// writes its message and returns false; main then ends with status 255.
// Nothing is written to standard output before all input has been read.

namespace {

// A range field of the database files, "XXXX" or "XXXX..YYYY", nothing else.
// Returns nullptr or what is wrong with it.
const char *parse_range(std::string_view s, int32_t *low, int32_t *high)
{
    int got = take_hex(&s, low);
    if (got == 0)
        return "bad code point";
    if (got < 0)
        return "code point above 10FFFF";
    *high = *low;
    if (s.substr(0, 2) == "..") {
        s.remove_prefix(2);
        got = take_hex(&s, high);
        if (got == 0)
            return "bad code point";
        if (got < 0)
            return "code point above 10FFFF";
    }
    if (!s.empty())
        return "bad code point";
    if (*high < *low)
        return "range ends before it starts";
    return nullptr;
}

// ---------------------------------------------------------------------------
// The database: one byte per code point for the general category, the East
// Asian Width and the version that assigned it.

// General categories as UnicodeData.txt gives them; index 0 is Cn, the
// category of every code point the file does not list.
constexpr const char *CATEGORIES[] = {"Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd",
                                      "Nl", "No", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm",
                                      "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co"};
constexpr int CATEGORY_COUNT = sizeof CATEGORIES / sizeof CATEGORIES[0];

constexpr int category_index(std::string_view s)
{
    for (int i = 1; i < CATEGORY_COUNT; ++i)
        if (s == CATEGORIES[i])
            return i;
    return -1;
}

constexpr int GC_MN = category_index("Mn"), GC_ME = category_index("Me"), GC_CF = category_index("Cf"),
              GC_CC = category_index("Cc"), GC_CS = category_index("Cs"), GC_CO = category_index("Co");

struct database {
    std::vector<uint8_t> gc;   // index into CATEGORIES
    std::vector<uint8_t> wide; // 1 for East Asian Width W or F
    std::vector<uint8_t> age;  // 1 + index into versions; 0 when not listed
    std::vector<uint8_t> concat_mark; // 1 for Prepended_Concatenation_Mark
    std::vector<version> versions; // oldest first
};

bool load_unidata(const char *name, database *db)
{
    std::string text;
    if (!read_file(name, &text))
        return false;
    line_reader r{text};
    std::string_view line;
    int32_t previous = -1;
    // An open "<..., First>" line: its code point, category and line number.
    int32_t range_first = -1;
    int range_gc = 0, range_line = 0;
    while (next_line(&r, &line)) {
        if (trim(line).empty())
            continue;
        std::string_view fields[UNIDATA_FIELDS]; // code, name and category are used
        if (!split_unidata_line(line, fields))
            return bad_line(name, r.number, "not 15 fields");
        int32_t code, high;
        if (const char *what = parse_range(fields[0], &code, &high))
            return bad_line(name, r.number, what);
        if (high != code)
            return bad_line(name, r.number, "bad code point");
        if (code <= previous)
            return bad_line(name, r.number, "code point out of order");
        int gc = category_index(fields[2]);
        if (gc < 0)
            return bad_line(name, r.number, "bad general category");

        std::string_view char_name = fields[1];
        bool first = char_name.size() > 8 && char_name.front() == '<' &&
                     char_name.substr(char_name.size() - 8) == ", First>";
        bool last = char_name.size() > 7 && char_name.front() == '<' &&
                    char_name.substr(char_name.size() - 7) == ", Last>";
        if (range_first >= 0) {
            if (!last)
                return bad_line(name, range_line, "range start without its Last line");
            if (gc != range_gc)
                return bad_line(name, r.number, "range ends in another category");
            for (int32_t c = range_first; c < code; ++c)
                db->gc[static_cast<size_t>(c)] = static_cast<uint8_t>(gc);
            range_first = -1;
        } else if (last) {
            return bad_line(name, r.number, "range end without its First line");
        } else if (first) {
            range_first = code;
            range_gc = gc;
            range_line = r.number;
        }
        db->gc[static_cast<size_t>(code)] = static_cast<uint8_t>(gc);
        previous = code;
    }
    if (range_first >= 0)
        return bad_line(name, range_line, "range start without its Last line");
    return true;
}

} // namespace

int split_property_line(const char *name, int number, std::string_view line, int32_t *low,
                         int32_t *high, std::string_view *value)
{
    size_t hash = line.find('#');
    if (hash != std::string_view::npos)
        line = line.substr(0, hash);
    line = trim(line);
    if (line.empty())
        return 0;
    size_t semi = line.find(';');
    const char *what = semi == std::string_view::npos ? "no ';' after the range"
                                                      : parse_range(trim(line.substr(0, semi)), low, high);
    if (what) {
        bad_line(name, number, what);
        return -1;
    }
    *value = trim(line.substr(semi + 1));
    return 1;
}

namespace {

// Only the file's own lines count: every code point it does not list is N.
// (The 15.0.0 file lists the reserved code points that default to W, such as
// the unassigned parts of planes 2 and 3, explicitly.)
bool load_east_asian_width(const char *name, database *db)
{
    return read_property_file(name, [&](int32_t low, int32_t high, std::string_view value, int number) {
        bool wide = value == "W" || value == "F";
        if (!wide && value != "A" && value != "H" && value != "N" && value != "Na")
            return bad_line(name, number, "bad East Asian Width");
        std::fill(db->wide.begin() + low, db->wide.begin() + high + 1, wide ? 1 : 0);
        return true;
    });
}

} // namespace

bool parse_version_part(std::string_view s, int *out)
{
    if (s.empty() || s.size() > 4)
        return false;
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    *out = n;
    return true;
}

std::vector<size_t> sort_versions(const std::vector<version> &seen, std::vector<version> *sorted)
{
    std::vector<size_t> order(seen.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return seen[a].major != seen[b].major ? seen[a].major < seen[b].major : seen[a].minor < seen[b].minor;
    });
    std::vector<size_t> rank(seen.size());
    for (size_t i = 0; i < order.size(); ++i) {
        rank[order[i]] = i;
        sorted->push_back(seen[order[i]]);
    }
    return rank;
}

namespace {

// "major.minor", both decimal.
bool parse_version(std::string_view s, version *v)
{
    size_t dot = s.find('.');
    if (dot == std::string_view::npos)
        return false;
    v->name = std::string(s);
    return parse_version_part(s.substr(0, dot), &v->major) && parse_version_part(s.substr(dot + 1), &v->minor);
}

bool load_derived_age(const char *name, database *db)
{
    struct span {
        int32_t low, high;
        size_t version;
    };
    std::vector<span> spans;
    std::vector<version> seen;
    bool ok = read_property_file(name, [&](int32_t low, int32_t high, std::string_view value, int number) {
        version v;
        if (!parse_version(value, &v))
            return bad_line(name, number, "bad version");
        size_t i = 0;
        while (i < seen.size() && seen[i].name != v.name)
            ++i;
        if (i == seen.size()) {
            if (seen.size() == 255)
                return bad_line(name, number, "more than 255 versions");
            seen.push_back(v);
        }
        spans.push_back({low, high, i});
        return true;
    });
    if (!ok)
        return false;

    // Versions oldest first; the ages point into that order.
    std::vector<size_t> rank = sort_versions(seen, &db->versions);
    for (const span &s : spans)
        std::fill(db->age.begin() + s.low, db->age.begin() + s.high + 1, static_cast<uint8_t>(rank[s.version] + 1));
    return true;
}

// A property name of PropList.txt: letters, digits and underscores, not
// starting with a digit (which also refuses the values of the other property
// files, given in the wrong place).
bool is_property_name(std::string_view s)
{
    if (s.empty() || (s.front() >= '0' && s.front() <= '9'))
        return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// Only Prepended_Concatenation_Mark is used; the other properties are read
// and checked, nothing more.
bool load_prop_list(const char *name, database *db)
{
    return read_property_file(name, [&](int32_t low, int32_t high, std::string_view value, int number) {
        if (!is_property_name(value))
            return bad_line(name, number, "bad property name");
        if (value == "Prepended_Concatenation_Mark")
            std::fill(db->concat_mark.begin() + low, db->concat_mark.begin() + high + 1, 1);
        return true;
    });
}

// Blocks.txt, for the picture: "first..last; name", ascending, without
// overlap; the name printable ASCII, as in every published file.
bool load_blocks(const char *name, std::vector<block_tally> *blocks)
{
    return read_property_file(name, [&](int32_t low, int32_t high, std::string_view value, int number) {
        if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
            return bad_line(name, number, "bad block name");
        if (!blocks->empty() && low <= blocks->back().last)
            return bad_line(name, number, "block out of order or overlapping");
        block_tally b;
        b.first = low;
        b.last = high;
        b.name = std::string(value);
        blocks->push_back(b);
        return true;
    });
}

// ---------------------------------------------------------------------------
// The width report.

struct report {
    std::vector<int32_t> width; // per code point; 1 where no run lists it
    struct run {
        int32_t first, last;
    };
    std::vector<run> runs;
};

// Widths are column numbers less 2; anything of more than 9 digits is not one.
constexpr int WIDTH_DIGITS = 9;

// One line: "first..last width" with first and last in hexadecimal (either
// case) and the width in decimal, a minus sign allowed; blanks between the
// range and the width, and after the width.  Runs go up, without overlap.
bool load_report(const char *name, report *rep)
{
    std::string text;
    if (!read_file(name, &text))
        return false;
    line_reader r{text};
    std::string_view line;
    int32_t previous = 0;
    while (next_line(&r, &line)) {
        std::string_view s = line;
        int32_t first, last;
        const char *malformed = "not a run \"first..last width\"";
        int got = take_hex(&s, &first);
        if (got == 0 || s.substr(0, 2) != "..")
            return bad_line(name, r.number, malformed);
        s.remove_prefix(2);
        int got_last = take_hex(&s, &last);
        if (got_last == 0 || s.empty() || !is_blank(s.front()))
            return bad_line(name, r.number, malformed);
        if (got < 0 || got_last < 0 || first == 0)
            return bad_line(name, r.number, "code point outside 1..10ffff");
        if (last < first)
            return bad_line(name, r.number, "run ends before it starts");
        if (first <= previous)
            return bad_line(name, r.number, "run out of order or overlapping");
        s = trim(s);
        bool negative = !s.empty() && s.front() == '-';
        if (negative)
            s.remove_prefix(1);
        if (s.empty() || s.size() > WIDTH_DIGITS)
            return bad_line(name, r.number, malformed);
        int32_t w = 0;
        for (char c : s) {
            if (c < '0' || c > '9')
                return bad_line(name, r.number, malformed);
            w = w * 10 + (c - '0');
        }
        if (negative)
            w = -w;
        std::fill(rep->width.begin() + first, rep->width.begin() + last + 1, w);
        rep->runs.push_back({first, last});
        previous = last;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Classes and expected widths.

enum width_class : uint8_t {
    EXPECT_0,
    EXPECT_1,
    EXPECT_2,
    DISPUTED,
    PRIVATE_USE,
    CONTROL,
    SURROGATE,
    UNASSIGNED_WIDE,
    UNASSIGNED,
    CLASS_COUNT
};

constexpr const char *CLASS_NAMES[CLASS_COUNT] = {
    "expected-0", "expected-1", "expected-2",     "disputed",  "private-use",
    "control",    "surrogate",  "unassigned-W/F", "unassigned"};

// The Hangul vowels and final consonants that combine with the syllable before
// them: drawn in the cell of that syllable.
bool is_conjoining_jamo(int32_t c) { return (c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF); }

constexpr int32_t SOFT_HYPHEN = 0xAD;

// Format characters whose width the conventions in use dispute.  The
// Prepended_Concatenation_Mark characters (U+0600..U+0605, U+06DD, U+0890,
// ...) are drawn visibly, before the digits they span: the GNU C library
// gives them width 1, other width tables 0 to some of them.  U+00AD SOFT
// HYPHEN is 1 in the C library and in Rust's width library, 0 in the Linux
// console.  Either width counts as drawn as expected.
bool is_disputed(const database &db, int32_t c)
{
    return c == SOFT_HYPHEN || db.concat_mark[static_cast<size_t>(c)] != 0;
}

width_class class_of(const database &db, int32_t c)
{
    int gc = db.gc[static_cast<size_t>(c)];
    bool wide = db.wide[static_cast<size_t>(c)] != 0;
    if (gc == 0)
        return wide ? UNASSIGNED_WIDE : UNASSIGNED;
    if (gc == GC_CC)
        return CONTROL;
    if (gc == GC_CS)
        return SURROGATE;
    if (gc == GC_CO)
        return PRIVATE_USE;
    if (is_disputed(db, c))
        return DISPUTED;
    if (gc == GC_MN || gc == GC_ME || gc == GC_CF || is_conjoining_jamo(c))
        return EXPECT_0;
    return wide ? EXPECT_2 : EXPECT_1;
}

// The expected width of a class; -1 for the classes without one, and
// EITHER_0_OR_1 for the disputed code points.
constexpr int EITHER_0_OR_1 = -3;

int expected_width(width_class k)
{
    switch (k) {
    case EXPECT_0:
        return 0;
    case EXPECT_1:
    case PRIVATE_USE:
        return 1;
    case EXPECT_2:
        return 2;
    case DISPUTED:
        return EITHER_0_OR_1;
    default:
        return -1;
    }
}

// Whether measured width m is what expected_width e asks for (e not -1).
bool drawn_as_expected(int e, int32_t m) { return e == EITHER_0_OR_1 ? m == 0 || m == 1 : m == e; }

} // namespace

// ---------------------------------------------------------------------------
// Output, built in memory.

// The picture counts code points by the same columns.
static_assert(WIDTH_COLUMNS == MEASURED_COLUMNS);

int width_column(int32_t w)
{
    switch (w) {
    case -2:
        return 0;
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 3;
    default:
        return 4;
    }
}

namespace {

void write_summary(std::string *out, const char *report_name, const database &db, const report &rep,
                   const std::vector<uint8_t> &classes)
{
    size_t unassigned_runs = 0;
    for (const report::run &run : rep.runs) {
        bool all = true;
        for (int32_t c = run.first; c <= run.last && all; ++c)
            all = classes[static_cast<size_t>(c)] == UNASSIGNED ||
                  classes[static_cast<size_t>(c)] == UNASSIGNED_WIDE;
        unassigned_runs += all;
    }
    appendf(out, "%s: %zu runs, %zu of them of unassigned code points only\n\n", report_name,
            rep.runs.size(), unassigned_runs);

    // The class rows, then the total and the East Asian Width W and F code
    // points of every class together.
    constexpr int TOTAL = CLASS_COUNT, ALL_WIDE = CLASS_COUNT + 1;
    int64_t count[CLASS_COUNT + 2][WIDTH_COLUMNS + 1] = {};
    for (int32_t c = 1; c <= MAX_CODE; ++c) {
        int col = width_column(rep.width[static_cast<size_t>(c)]);
        ++count[classes[static_cast<size_t>(c)]][col];
        count[ALL_WIDE][col] += db.wide[static_cast<size_t>(c)];
    }
    for (int row = 0; row <= ALL_WIDE; ++row) {
        for (int col = 0; col < WIDTH_COLUMNS; ++col) {
            if (row < CLASS_COUNT)
                count[TOTAL][col] += count[row][col];
            count[row][WIDTH_COLUMNS] += count[row][col];
        }
    }
    appendf(out, "Code points by class (rows) and measured width (columns; -2: no answer):\n");
    appendf(out, "%-16s%9s%9s%9s%9s%9s%9s\n", "class", "-2", "0", "1", "2", "other", "total");
    for (int k = 0; k <= ALL_WIDE; ++k) {
        appendf(out, "%-16s", k < CLASS_COUNT ? CLASS_NAMES[k] : k == TOTAL ? "total" : "all-W/F");
        for (int col = 0; col <= WIDTH_COLUMNS; ++col)
            appendf(out, "%9lld", static_cast<long long>(count[k][col]));
        appendf(out, "\n");
    }
}

} // namespace

// Share of n in total, in tenths of a percent, rounded down, so that 100.0%
// never hides a miss.
void append_share(std::string *out, int64_t n, int64_t total)
{
    if (total == 0)
        appendf(out, "%9s", "-");
    else
        appendf(out, "%6lld.%lld%%", static_cast<long long>(n * 100 / total),
                static_cast<long long>(n * 1000 / total % 10));
}

namespace {

// Per version: of the wide and of the zero-width characters it added, how
// many are drawn at their expected width.  Narrow additions are not judged:
// nearly every terminal draws them right, and counting them would let a
// version whose new combining marks are all drawn wrong pass.  A version is
// followed when, for each of the two kinds, at least FOLLOW_PERCENT of its own
// additions of that kind are drawn as expected (a kind it added nothing of is
// not judged), and so are at least FOLLOW_PERCENT of all additions of that
// kind up to and including it.  The second condition keeps a version of a few
// characters, drawn right by chance, from being named for a terminal that
// gets the older ones wrong (screen draws CJK Extension G wide but no
// zero-width character added after 5.0 at width 0).  A version that added no
// wide and no zero-width character is not judged ("-").  The terminal follows
// the newest version that is followed; a version with a few misses of its own
// does not hold the newer ones back while the totals stay above the mark.
void write_versions(std::string *out, const database &db, const report &rep,
                    const std::vector<uint8_t> &classes)
{
    enum { WIDE, ZERO, KINDS };
    struct tally {
        int64_t total[KINDS] = {}, ok[KINDS] = {};
    };
    std::vector<tally> t(db.versions.size());
    for (int32_t c = 1; c <= MAX_CODE; ++c) {
        int k = classes[static_cast<size_t>(c)];
        int age = db.age[static_cast<size_t>(c)];
        if (age == 0 || (k != EXPECT_0 && k != EXPECT_2))
            continue;
        int e = expected_width(static_cast<width_class>(k));
        tally &v = t[static_cast<size_t>(age - 1)];
        int kind = e == 2 ? WIDE : ZERO;
        ++v.total[kind];
        v.ok[kind] += rep.width[static_cast<size_t>(c)] == e;
    }

    auto enough = [](int64_t ok, int64_t all) { return ok * 100 >= all * FOLLOW_PERCENT; };
    appendf(out, "\nCharacters drawn as expected, by the version that added them:\n");
    appendf(out, "%-8s%7s%7s%7s%7s%9s%9s%9s%9s%8s\n", "version", "wide", "drawn", "zero", "drawn",
            "wide%", "zero%", "upto-w%", "upto-z%", "follows");
    const char *follows = nullptr;
    tally so_far;
    for (size_t i = 0; i < t.size(); ++i) {
        const tally &v = t[i];
        bool judged = false, followed = true;
        for (int kind = 0; kind < KINDS; ++kind) {
            so_far.total[kind] += v.total[kind];
            so_far.ok[kind] += v.ok[kind];
            if (v.total[kind] > 0) {
                judged = true;
                followed = followed && enough(v.ok[kind], v.total[kind]);
            }
            if (so_far.total[kind] > 0)
                followed = followed && enough(so_far.ok[kind], so_far.total[kind]);
        }
        followed = followed && judged;
        if (followed)
            follows = db.versions[i].name.c_str();
        appendf(out, "%-8s", db.versions[i].name.c_str());
        for (int kind = 0; kind < KINDS; ++kind)
            appendf(out, "%7lld%7lld", static_cast<long long>(v.total[kind]), static_cast<long long>(v.ok[kind]));
        for (int kind = 0; kind < KINDS; ++kind)
            append_share(out, v.ok[kind], v.total[kind]);
        for (int kind = 0; kind < KINDS; ++kind)
            append_share(out, so_far.ok[kind], so_far.total[kind]);
        appendf(out, "%8s\n", !judged ? "-" : followed ? "yes" : "no");
    }
    appendf(out, "follows: %s\n", follows ? follows : "none");
}

// Builds the runs of the last two parts: adjacent code points with the same
// measured width, expected width and general category, one line each,
// "first..last measured [expected] category".
struct run_lines {
    std::string *out;
    bool show_expected;
    int32_t first = -1, last = -1, measured = 0;
    int expected = 0;
    uint8_t gc = 0;
};

void close_run(run_lines *r)
{
    if (r->first < 0)
        return;
    appendf(r->out, "%x..%x %d ", static_cast<unsigned>(r->first), static_cast<unsigned>(r->last), r->measured);
    if (r->show_expected && r->expected == EITHER_0_OR_1)
        appendf(r->out, "0/1 ");
    else if (r->show_expected)
        appendf(r->out, "%d ", r->expected);
    appendf(r->out, "%s\n", CATEGORIES[r->gc]);
    r->first = -1;
}

void add_to_run(run_lines *r, int32_t c, int32_t measured, int expected, uint8_t gc)
{
    if (r->first >= 0 && r->last == c - 1 && measured == r->measured && expected == r->expected && gc == r->gc) {
        r->last = c;
        return;
    }
    close_run(r);
    r->first = r->last = c;
    r->measured = measured;
    r->expected = expected;
    r->gc = gc;
}

// Runs of assigned code points with an expected width that the terminal does
// not draw at that width (a disputed one: at neither 0 nor 1).
void write_differences(std::string *out, const database &db, const report &rep,
                       const std::vector<uint8_t> &classes)
{
    appendf(out, "\nAssigned code points drawn other than expected (first..last measured expected "
                 "category):\n");
    run_lines runs{out, true};
    for (int32_t c = 1; c <= MAX_CODE; ++c) {
        int e = expected_width(static_cast<width_class>(classes[static_cast<size_t>(c)]));
        int32_t m = rep.width[static_cast<size_t>(c)];
        if (e == -1 || drawn_as_expected(e, m))
            continue;
        add_to_run(&runs, c, m, e, db.gc[static_cast<size_t>(c)]);
    }
    close_run(&runs);
}

// Every disputed code point with the width the terminal draws it at, so that
// what the terminal chose shows.
void write_disputed(std::string *out, const database &db, const report &rep,
                    const std::vector<uint8_t> &classes)
{
    appendf(out, "\nDisputed code points, 0 or 1 expected (first..last measured category):\n");
    run_lines runs{out, false};
    for (int32_t c = 1; c <= MAX_CODE; ++c)
        if (classes[static_cast<size_t>(c)] == DISPUTED)
            add_to_run(&runs, c, rep.width[static_cast<size_t>(c)], EITHER_0_OR_1, db.gc[static_cast<size_t>(c)]);
    close_run(&runs);
}

// Every code point's class, then the four parts of the output.
std::string compare(const char *report_name, const database &db, const report &rep)
{
    std::vector<uint8_t> classes(CODES);
    for (int32_t c = 0; c <= MAX_CODE; ++c)
        classes[static_cast<size_t>(c)] = class_of(db, c);

    std::string out;
    write_summary(&out, report_name, db, rep, classes);
    write_versions(&out, db, rep, classes);
    write_differences(&out, db, rep, classes);
    write_disputed(&out, db, rep, classes);
    return out;
}

// The figures of each block for the picture.  U+0000, which no report
// measures and which has no expected width, is left out.
void tally_blocks(std::vector<block_tally> *blocks, const database &db, const report &rep)
{
    for (block_tally &b : *blocks) {
        for (int32_t c = std::max(b.first, 1); c <= b.last; ++c) {
            int32_t m = rep.width[static_cast<size_t>(c)];
            ++b.measured[width_column(m)];
            int e = expected_width(class_of(db, c));
            if (e != -1) {
                ++b.judged;
                b.right += drawn_as_expected(e, m);
            }
        }
    }
}

// Writes the picture to its file (what a failed write leaves there is cut).
bool write_picture(const char *path, const std::string &svg)
{
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return bad_file(path, errno);
    bool ok = std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
    int err = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    return ok || bad_file(path, err);
}

// A database and a report before anything is read.
void clear(database *db, report *rep)
{
    db->gc.assign(CODES, 0);
    db->wide.assign(CODES, 0);
    db->age.assign(CODES, 0);
    db->concat_mark.assign(CODES, 0);
    db->versions.clear();
    rep->width.assign(CODES, 1);
    rep->runs.clear();
}

} // namespace

const char *category_name(uint8_t category) { return CATEGORIES[category]; }

// --sequences reads no PropList.txt: there the prepended concatenation marks
// are expected at 0 like every other Cf, and U+00AD, disputed, has no single
// expected width (-1), so that a sequence of it alone is not judged.
bool load_code_points(const char *unidata, const char *east_asian_width, code_point_info *info)
{
    database db;
    report unused;
    clear(&db, &unused);
    if (!load_unidata(unidata, &db) || !load_east_asian_width(east_asian_width, &db))
        return false;
    info->expected.resize(CODES);
    for (int32_t c = 0; c <= MAX_CODE; ++c) {
        int e = expected_width(class_of(db, c));
        info->expected[static_cast<size_t>(c)] = static_cast<int8_t>(e == EITHER_0_OR_1 ? -1 : e);
    }
    info->category = std::move(db.gc);
    return true;
}

int write_output(const std::string &out)
{
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        complain("widthdiff: write error: %s\n", std::strerror(errno));
        return 255;
    }
    return 0;
}

int usage()
{
    complain("usage: widthdiff widths.txt UnicodeData.txt EastAsianWidth.txt DerivedAge.txt PropList.txt\n"
             "       widthdiff --svg PICTURE.svg widths.txt UnicodeData.txt EastAsianWidth.txt DerivedAge.txt "
             "PropList.txt Blocks.txt\n"
             "       widthdiff --sequences sequences.txt UnicodeData.txt EastAsianWidth.txt "
             "emoji-data.txt emoji-variation-sequences.txt emoji-test.txt\n"
             "       widthdiff --table widths.txt\n");
    return 255;
}

#ifndef WIDTHDIFF_NO_MAIN
int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--sequences") == 0)
        return sequences_main(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--table") == 0) {
        if (argc != 3)
            return usage();
        database db;
        report rep;
        clear(&db, &rep);
        return load_report(argv[2], &rep) ? write_output(width_tables_text(argv[2], rep.width)) : 255;
    }
    // With --svg PICTURE first, Blocks.txt follows the five paths.
    const char *svg = argc > 2 && std::strcmp(argv[1], "--svg") == 0 ? argv[2] : nullptr;
    char **path = argv + (svg ? 3 : 1);
    if (argc - (path - argv) != (svg ? 6 : 5))
        return usage();
    database db;
    report rep;
    clear(&db, &rep);
    std::vector<block_tally> blocks;
    if (!load_report(path[0], &rep) || !load_unidata(path[1], &db) || !load_east_asian_width(path[2], &db) ||
        !load_derived_age(path[3], &db) || !load_prop_list(path[4], &db) || (svg && !load_blocks(path[5], &blocks)))
        return 255;

    if (svg) {
        tally_blocks(&blocks, db, rep);
        if (!write_picture(svg, code_space_svg(path[0], blocks)))
            return 255;
    }
    return write_output(compare(path[0], db, rep));
}
#endif
