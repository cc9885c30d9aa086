// Judging a width report: every code point from 1 to 0x10FFFF gets a class
// (see judge.h) and with it an expected width; the report for a person has
// four parts: code points by class and measured width; per Unicode version,
// how many of the characters it added are drawn as expected, and the newest
// version the terminal follows, for wide and zero-width characters apart and
// together; the runs of assigned code points drawn other than expected, with
// their block and version; and the disputed code points with the width the
// terminal drew them at.

#include "judge.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// The Hangul vowels and final consonants that combine with the syllable before
// them: drawn in the cell of that syllable.
static bool is_conjoining_jamo(int32_t c) { return (c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF); }

constexpr int32_t SOFT_HYPHEN = 0xAD;

// Format characters whose width the conventions in use dispute.  The
// Prepended_Concatenation_Mark characters (U+0600..U+0605, U+06DD, U+0890,
// ...) are drawn visibly, before the digits they span: the GNU C library
// gives them width 1, other width tables 0 to some of them.  U+00AD SOFT
// HYPHEN is 1 in the C library and in Rust's width library, 0 in the Linux
// console.  Either width counts as drawn as expected.
static bool is_disputed(const database &db, int32_t c)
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

bool drawn_as_expected(int e, int32_t m) { return e == EITHER_0_OR_1 ? m == 0 || m == 1 : m == e; }


// ---------------------------------------------------------------------------
// Counting, and the output, built in memory.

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


// A terminal is taken to follow a version's additions when at least this
// share of them (in percent) is drawn as expected.
constexpr int FOLLOW_PERCENT = 99;

namespace {

std::vector<uint8_t> classes_of(const database &db)
{
    std::vector<uint8_t> classes(CODES);
    for (int32_t c = 0; c <= MAX_CODE; ++c)
        classes[static_cast<size_t>(c)] = class_of(db, c);
    return classes;
}

// Per version: of the wide and of the zero-width characters it added, how
// many are drawn at their expected width.  Narrow additions are not judged:
// nearly every terminal draws them right, and counting them would let a
// version whose new combining marks are all drawn wrong pass.
enum { WIDE, ZERO, KINDS };
struct version_tally {
    int64_t total[KINDS] = {}, ok[KINDS] = {};
};

std::vector<version_tally> tally_versions(const database &db, const report &rep, const std::vector<uint8_t> &classes)
{
    std::vector<version_tally> t(db.versions.size());
    for (int32_t c = 1; c <= MAX_CODE; ++c) {
        int k = classes[static_cast<size_t>(c)];
        int age = db.age[static_cast<size_t>(c)];
        if (age == 0 || (k != EXPECT_0 && k != EXPECT_2))
            continue;
        int e = expected_width(static_cast<width_class>(k));
        version_tally &v = t[static_cast<size_t>(age - 1)];
        int kind = e == 2 ? WIDE : ZERO;
        ++v.total[kind];
        v.ok[kind] += rep.width[static_cast<size_t>(c)] == e;
    }
    return t;
}

bool enough(int64_t ok, int64_t all) { return ok * 100 >= all * FOLLOW_PERCENT; }

// What each version's row says: whether the version is judged and followed,
// for both kinds at once and for each kind alone.  For one kind, a version
// is followed when at least FOLLOW_PERCENT of its own additions of that kind
// are drawn as expected, and so are at least FOLLOW_PERCENT of all additions
// of that kind up to and including it; a version that added nothing of the
// kind is not judged for it.  The second condition keeps a version of a few
// characters, drawn right by chance, from being named for a terminal that
// gets the older ones wrong (screen draws CJK Extension G wide but no
// zero-width character added after 5.0 at width 0).  For both at once, a
// version is followed when each kind it added is, and the totals up to it of
// both kinds stay above the mark.  The terminal follows the newest version
// that is followed; a version with a few misses of its own does not hold the
// newer ones back while the totals stay above the mark.
struct version_row {
    version_tally own, so_far;
    bool judged, followed, kind_followed[KINDS];
};

std::vector<version_row> version_rows(const std::vector<version_tally> &t)
{
    std::vector<version_row> rows;
    version_tally so_far;
    for (const version_tally &v : t) {
        version_row row{v, {}, false, true, {false, false}};
        for (int kind = 0; kind < KINDS; ++kind) {
            so_far.total[kind] += v.total[kind];
            so_far.ok[kind] += v.ok[kind];
            bool own = v.total[kind] > 0 && enough(v.ok[kind], v.total[kind]);
            bool upto = enough(so_far.ok[kind], so_far.total[kind]);
            row.kind_followed[kind] = own && upto;
            if (v.total[kind] > 0) {
                row.judged = true;
                row.followed = row.followed && own;
            }
            if (so_far.total[kind] > 0)
                row.followed = row.followed && upto;
        }
        row.followed = row.followed && row.judged;
        row.so_far = so_far;
        rows.push_back(row);
    }
    return rows;
}

verdicts verdicts_of(const database &db, const std::vector<version_row> &rows)
{
    verdicts v{"none", "none", "none"};
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].followed)
            v.both = db.versions[i].name;
        if (rows[i].kind_followed[WIDE])
            v.wide = db.versions[i].name;
        if (rows[i].kind_followed[ZERO])
            v.zero = db.versions[i].name;
    }
    return v;
}

void count_classes(judgement *j, const database &db, const report &rep, const std::vector<uint8_t> &classes)
{
    for (int32_t c = 1; c <= MAX_CODE; ++c) {
        int col = width_column(rep.width[static_cast<size_t>(c)]);
        ++j->count[classes[static_cast<size_t>(c)]][col];
        j->count[ALL_WIDE_ROW][col] += db.wide[static_cast<size_t>(c)];
    }
    for (int row = 0; row <= ALL_WIDE_ROW; ++row) {
        for (int col = 0; col < WIDTH_COLUMNS; ++col) {
            if (row < CLASS_COUNT)
                j->count[TOTAL_ROW][col] += j->count[row][col];
            j->count[row][WIDTH_COLUMNS] += j->count[row][col];
        }
    }
}

void write_summary(std::string *out, const judgement &j)
{
    appendf(out, "Code points by class (rows) and measured width (columns; -2: no answer):\n");
    appendf(out, "%-16s%9s%9s%9s%9s%9s%9s\n", "class", "-2", "0", "1", "2", "other", "total");
    for (int k = 0; k <= ALL_WIDE_ROW; ++k) {
        appendf(out, "%-16s", k < CLASS_COUNT ? CLASS_NAMES[k] : k == TOTAL_ROW ? "total" : "all-W/F");
        for (int col = 0; col <= WIDTH_COLUMNS; ++col)
            appendf(out, "%9lld", static_cast<long long>(j.count[k][col]));
        appendf(out, "\n");
    }
}

void write_versions(std::string *out, const database &db, const std::vector<version_row> &rows, const verdicts &v)
{
    appendf(out, "\nCharacters drawn as expected, by the version that added them:\n");
    appendf(out, "%-8s%7s%7s%7s%7s%9s%9s%9s%9s%8s\n", "version", "wide", "drawn", "zero", "drawn",
            "wide%", "zero%", "upto-w%", "upto-z%", "follows");
    for (size_t i = 0; i < rows.size(); ++i) {
        const version_row &r = rows[i];
        appendf(out, "%-8s", db.versions[i].name.c_str());
        for (int kind = 0; kind < KINDS; ++kind)
            appendf(out, "%7lld%7lld", static_cast<long long>(r.own.total[kind]),
                    static_cast<long long>(r.own.ok[kind]));
        for (int kind = 0; kind < KINDS; ++kind)
            append_share(out, r.own.ok[kind], r.own.total[kind]);
        for (int kind = 0; kind < KINDS; ++kind)
            append_share(out, r.so_far.ok[kind], r.so_far.total[kind]);
        appendf(out, "%8s\n", !r.judged ? "-" : r.followed ? "yes" : "no");
    }
    appendf(out, "follows: %s (wide characters alone: %s, zero-width alone: %s)\n", v.both.c_str(), v.wide.c_str(),
            v.zero.c_str());
}

// Builds the runs of the last two parts: adjacent code points with the same
// measured width, expected width, general category, version and block, one
// line each, "first..last measured [expected] category version block" (a
// single code point as "first").
struct run_lines {
    std::string *out;
    const database *db;
    bool show_expected;
    int32_t first = -1, last = -1, measured = 0;
    int expected = 0;
    uint8_t gc = 0, age = 0;
    const block_tally *block = nullptr;
};

void close_run(run_lines *r)
{
    if (r->first < 0)
        return;
    if (r->first == r->last)
        appendf(r->out, "%x %d ", static_cast<unsigned>(r->first), r->measured);
    else
        appendf(r->out, "%x..%x %d ", static_cast<unsigned>(r->first), static_cast<unsigned>(r->last), r->measured);
    if (r->show_expected && r->expected == EITHER_0_OR_1)
        appendf(r->out, "0/1 ");
    else if (r->show_expected)
        appendf(r->out, "%d ", r->expected);
    appendf(r->out, "%s %s %s\n", CATEGORIES[r->gc], r->age ? r->db->versions[r->age - 1u].name.c_str() : "-",
            r->block ? r->block->name.c_str() : "-");
    r->first = -1;
}

void add_to_run(run_lines *r, int32_t c, int32_t measured, int expected)
{
    uint8_t gc = r->db->gc[static_cast<size_t>(c)], age = r->db->age[static_cast<size_t>(c)];
    const block_tally *block = r->block && c <= r->block->last ? r->block : block_of(r->db->blocks, c);
    if (r->first >= 0 && r->last == c - 1 && measured == r->measured && expected == r->expected && gc == r->gc &&
        age == r->age && block == r->block) {
        r->last = c;
        return;
    }
    close_run(r);
    r->first = r->last = c;
    r->measured = measured;
    r->expected = expected;
    r->gc = gc;
    r->age = age;
    r->block = block;
}

// Runs of assigned code points with an expected width that the terminal does
// not draw at that width (a disputed one: at neither 0 nor 1).
void write_differences(std::string *out, const database &db, const report &rep, const std::vector<uint8_t> &classes)
{
    appendf(out, "\nAssigned code points drawn other than expected (code point or first..last, measured, expected, "
                 "category, version that added it, block):\n");
    run_lines runs{out, &db, true};
    for (int32_t c = 1; c <= MAX_CODE; ++c) {
        int e = expected_width(static_cast<width_class>(classes[static_cast<size_t>(c)]));
        int32_t m = rep.width[static_cast<size_t>(c)];
        if (e == -1 || drawn_as_expected(e, m))
            continue;
        add_to_run(&runs, c, m, e);
    }
    close_run(&runs);
}

// Every disputed code point with the width the terminal draws it at, so that
// what the terminal chose shows.
void write_disputed(std::string *out, const database &db, const report &rep, const std::vector<uint8_t> &classes)
{
    appendf(out, "\nDisputed code points, 0 or 1 expected (code point or first..last, measured, category, version, "
                 "block):\n");
    run_lines runs{out, &db, false};
    for (int32_t c = 1; c <= MAX_CODE; ++c)
        if (classes[static_cast<size_t>(c)] == DISPUTED)
            add_to_run(&runs, c, rep.width[static_cast<size_t>(c)], EITHER_0_OR_1);
    close_run(&runs);
}

size_t unassigned_runs(const report &rep, const std::vector<uint8_t> &classes)
{
    size_t n = 0;
    for (const report::run &run : rep.runs) {
        bool all = true;
        for (int32_t c = run.first; c <= run.last && all; ++c)
            all = classes[static_cast<size_t>(c)] == UNASSIGNED || classes[static_cast<size_t>(c)] == UNASSIGNED_WIDE;
        n += all;
    }
    return n;
}

} // namespace

judgement judge(const database &db, const report &rep)
{
    std::vector<uint8_t> classes = classes_of(db);
    judgement j;
    count_classes(&j, db, rep, classes);
    j.follows = verdicts_of(db, version_rows(tally_versions(db, rep, classes)));
    return j;
}

std::string report_text(const char *report_name, const std::string &data, const database &db, const report &rep)
{
    std::vector<uint8_t> classes = classes_of(db);
    judgement j;
    count_classes(&j, db, rep, classes);
    std::vector<version_row> rows = version_rows(tally_versions(db, rep, classes));
    j.follows = verdicts_of(db, rows);

    std::string out;
    appendf(&out, "%s: %zu runs, %zu of them of unassigned code points only\n%s\n\n", report_name, rep.runs.size(),
            unassigned_runs(rep, classes), data.c_str());
    write_summary(&out, j);
    write_versions(&out, db, rows, j.follows);
    write_differences(&out, db, rep, classes);
    write_disputed(&out, db, rep, classes);
    return out;
}

// U+0000, which no report measures and which has no expected width, is left
// out.
std::vector<block_tally> tally_blocks(const database &db, const report &rep)
{
    std::vector<block_tally> blocks = db.blocks;
    for (block_tally &b : blocks) {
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
    return blocks;
}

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
