// widthdiff's readers: the width report and the files of the Unicode
// Character Database it is judged by (see read.h).

#include "read.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Reading the files (the helpers are in ucd_read.cpp).  A reader that fails
// writes its message and returns false; main then ends with status 255.
// Nothing is written to standard output before all input has been read.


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
    if (previous < 0)
        return no_data(name, "character");
    return true;
}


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


// Only the file's own lines count: every code point it does not list is N.
// (The 15.0.0 file lists the reserved code points that default to W, such as
// the unassigned parts of planes 2 and 3, explicitly.)
// A file without a W or F line would expect no wide character at all: it is
// refused, as is every file without a line of its own kind.
bool load_east_asian_width(const char *name, database *db)
{
    bool any_wide = false;
    bool ok = read_property_file(name, [&](int32_t low, int32_t high, std::string_view value, int number) {
        bool wide = value == "W" || value == "F";
        if (!wide && value != "A" && value != "H" && value != "N" && value != "Na")
            return bad_line(name, number, "bad East Asian Width");
        std::fill(db->wide.begin() + low, db->wide.begin() + high + 1, wide ? 1 : 0);
        any_wide = any_wide || wide;
        return true;
    });
    return ok && (any_wide || no_data(name, "East Asian Width"));
}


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


// "major.minor", both decimal.
static bool parse_version(std::string_view s, version *v)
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
    if (seen.empty())
        return no_data(name, "Unicode version (DerivedAge.txt)");

    // Versions oldest first; the ages point into that order.
    std::vector<size_t> rank = sort_versions(seen, &db->versions);
    for (const span &s : spans)
        std::fill(db->age.begin() + s.low, db->age.begin() + s.high + 1, static_cast<uint8_t>(rank[s.version] + 1));
    return true;
}

// A property name of PropList.txt: letters, digits and underscores, not
// starting with a digit (which also refuses the values of the other property
// files, given in the wrong place).
static bool is_property_name(std::string_view s)
{
    if (s.empty() || (s.front() >= '0' && s.front() <= '9'))
        return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// Only Prepended_Concatenation_Mark is used; the other properties are read
// and checked, nothing more; a file without it (an empty one, or another
// file of properties such as Scripts.txt) is refused.
bool load_prop_list(const char *name, database *db)
{
    bool any = false;
    bool ok = read_property_file(name, [&](int32_t low, int32_t high, std::string_view value, int number) {
        if (!is_property_name(value))
            return bad_line(name, number, "bad property name");
        if (value == "Prepended_Concatenation_Mark") {
            std::fill(db->concat_mark.begin() + low, db->concat_mark.begin() + high + 1, 1);
            any = true;
        }
        return true;
    });
    return ok && (any || no_data(name, "Prepended_Concatenation_Mark"));
}

// Blocks.txt, for the picture and the difference lines: "first..last;
// name", ascending, without overlap, on multiples of 16; the name printable
// ASCII, as in every published file.
bool load_blocks(const char *name, std::vector<block_tally> *blocks)
{
    bool ok = read_property_file(name, [&](int32_t low, int32_t high, std::string_view value, int number) {
        if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
            return bad_line(name, number, "bad block name");
        if (!blocks->empty() && low <= blocks->back().last)
            return bad_line(name, number, "block out of order or overlapping");
        // Every block of the published files is whole cells of the picture;
        // the ranges of EastAsianWidth.txt, which read as blocks otherwise,
        // are not.
        if (low % 16 != 0 || high % 16 != 15)
            return bad_line(name, number, "block not on multiples of 16");
        block_tally b;
        b.first = low;
        b.last = high;
        b.name = std::string(value);
        blocks->push_back(b);
        return true;
    });
    return ok && (!blocks->empty() || no_data(name, "block"));
}

// ---------------------------------------------------------------------------
// The width report.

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
    // cellprobe writes at least the controls' runs: an empty report is a run
    // that did not happen or was cut short (cellprobe run where it could not
    // measure, say), not a terminal that draws everything at 1.
    if (rep->runs.empty())
        return no_data(name, "width report");
    return true;
}

bool no_data(const char *file, const char *what)
{
    complain("%s: %s: no %s data\n", program_name, file, what);
    return false;
}

void clear(database *db, report *rep)
{
    db->gc.assign(CODES, 0);
    db->wide.assign(CODES, 0);
    db->age.assign(CODES, 0);
    db->concat_mark.assign(CODES, 0);
    db->versions.clear();
    db->blocks.clear();
    clear(rep);
}

void clear(report *rep)
{
    rep->width.assign(CODES, 1);
    rep->runs.clear();
}

const block_tally *block_of(const std::vector<block_tally> &blocks, int32_t c)
{
    auto after = std::upper_bound(blocks.begin(), blocks.end(), c,
                                  [](int32_t x, const block_tally &b) { return x < b.first; });
    if (after == blocks.begin() || (after - 1)->last < c)
        return nullptr;
    return &*(after - 1);
}
