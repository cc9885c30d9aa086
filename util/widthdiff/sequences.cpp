// widthdiff --sequences: compares cellprobe's sequence report with the widths
// that Unicode's emoji data and character database lead a terminal to expect.
//
// sequences.txt has one line per sequence: its code points in lower-case
// hexadecimal without leading zeros, each followed by one blank, then the
// width in decimal (-2: no answer), e.g. "1f468 200d 1f4bb 2".  Each sequence
// gets the first kind whose definition it meets (the definitions of UTS #51,
// Unicode Emoji, for the emoji kinds), and the width that kind expects:
//
//   single              one code point: its expected width as in the report
//                       of code points (none for controls, unassigned, ...)
//   hangul         2    L V or L V T conjoining jamo: one syllable
//   flag           2    two regional indicators (ED-14)
//   keycap         2    [0-9#*] FE0F 20E3 (ED-14c)
//   modifier       2    Emoji_Modifier_Base, then Emoji_Modifier (ED-13)
//   emoji-presentation 2  emoji character FE0F, listed in
//                       emoji-variation-sequences.txt (ED-9a)
//   text-presentation  1  emoji character FE0E, listed there (ED-8a)
//   tag            2    an emoji character, modifier or presentation
//                       sequence, then E0020..E007E at least once, then
//                       E007F (ED-14a)
//   zwj            2    two or more emoji characters, presentation or
//                       modifier sequences joined by 200D (ED-16)
//   combining           a base (general category L*, N*, P*, S* or Zs)
//                       followed by marks (Mn, Me): the expected width of the
//                       base.  A variation selector that the variation file
//                       does not list for its base is such a mark.
//   other               anything else: no expectation
//
// The output has three parts: sequences by kind and measured width; per emoji
// version that emoji-test.txt gives, how many of the sequences it lists are
// drawn as expected; and how many are drawn other than expected, by kind,
// then every one of them.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sequences.h"

namespace {

// The longest sequence read, in code points, in the report and the emoji
// files alike (cellprobe --sequences has the same bound; emoji-test.txt's
// longest has 10).
constexpr size_t MAX_SEQUENCE = 32;

constexpr int32_t ZWJ = 0x200D, VS15 = 0xFE0E, VS16 = 0xFE0F, KEYCAP = 0x20E3;
constexpr int32_t TAG_FIRST = 0xE0020, TAG_LAST = 0xE007E, CANCEL_TAG = 0xE007F;

// ---------------------------------------------------------------------------
// The sequence report, read strictly: nothing but what cellprobe writes.

// Widths are column numbers less 2, so -1 is the least a column gives and -2
// stands for no answer; anything of more than 9 digits is not one.
constexpr size_t WIDTH_DIGITS = 9;

// One code point of the report: lower-case hexadecimal, no leading zero,
// inside 1..10FFFF.
const char *parse_report_code(std::string_view s, int32_t *code)
{
    bool upper = false;
    for (char c : s) {
        if (c >= 'A' && c <= 'F')
            upper = true;
        else if (!(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'f'))
            return "bad code point";
    }
    if (upper)
        return "code point not in lower-case hex";
    if (s.size() > 1 && s.front() == '0')
        return "code point with a leading zero";
    int32_t v;
    if (take_hex(&s, &v) <= 0 || v == 0)
        return "code point outside 1..10ffff";
    *code = v;
    return nullptr;
}

const char *parse_report_width(std::string_view s, int32_t *width)
{
    if (s == "-2" || s == "-1") {
        *width = s[1] == '2' ? -2 : -1;
        return nullptr;
    }
    if (s.empty() || s.size() > WIDTH_DIGITS || (s.size() > 1 && s.front() == '0'))
        return "bad width";
    int32_t w = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return "bad width";
        w = w * 10 + (c - '0');
    }
    *width = w;
    return nullptr;
}

// "code code ... width", fields separated by exactly one blank.  Returns
// nullptr or what is wrong.
const char *parse_report_line(std::string_view line, measured *m)
{
    if (line.empty())
        return "empty line";
    std::vector<std::string_view> fields;
    for (size_t at = 0;;) {
        size_t blank = line.find(' ', at);
        fields.push_back(line.substr(at, blank == std::string_view::npos ? std::string_view::npos : blank - at));
        if (fields.back().empty())
            return "fields not separated by one blank";
        if (blank == std::string_view::npos)
            break;
        at = blank + 1;
    }
    if (fields.size() < 2)
        return "not a line \"code points width\"";
    if (fields.size() - 1 > MAX_SEQUENCE)
        return "sequence longer than 32 code points";
    m->codes.clear();
    for (size_t i = 0; i + 1 < fields.size(); ++i) {
        int32_t code;
        if (const char *what = parse_report_code(fields[i], &code))
            return what;
        m->codes.push_back(code);
    }
    return parse_report_width(fields.back(), &m->width);
}

} // namespace

bool load_sequence_report(const char *name, std::vector<measured> *report)
{
    std::string text;
    if (!read_file(name, &text))
        return false;
    line_reader r{text};
    std::string_view line;
    while (next_line(&r, &line)) {
        measured m;
        if (const char *what = parse_report_line(line, &m))
            return bad_line(name, r.number, what);
        report->push_back(std::move(m));
    }
    if (report->empty())
        return no_data(name, "sequence report");
    return true;
}

namespace {

// ---------------------------------------------------------------------------
// The emoji files.

// Code points in the notation of the database's sequence files: hexadecimal
// (either case) separated by blanks.
const char *parse_code_points(std::string_view s, sequence *codes)
{
    codes->clear();
    s = trim(s);
    if (s.empty())
        return "no code points";
    while (!s.empty()) {
        int32_t code;
        int got = take_hex(&s, &code);
        if (got == 0 || (!s.empty() && !is_blank(s.front())))
            return "bad code point";
        if (got < 0 || code == 0)
            return "code point outside 1..10ffff";
        if (codes->size() == MAX_SEQUENCE)
            return "sequence longer than 32 code points";
        codes->push_back(code);
        s = trim(s);
    }
    return nullptr;
}

// The properties of emoji-data.txt, one bit each.
enum : uint8_t {
    EMOJI = 1,
    EMOJI_PRESENTATION = 2,
    EMOJI_MODIFIER = 4,
    EMOJI_MODIFIER_BASE = 8,
    EMOJI_COMPONENT = 16,
    EXTENDED_PICTOGRAPHIC = 32
};

// The variation sequences of emoji-variation-sequences.txt, per base.
enum : uint8_t { TEXT_STYLE = 1, EMOJI_STYLE = 2 };

} // namespace

bool load_emoji_data(const char *name, emoji_db *e)
{
    constexpr struct {
        const char *name;
        uint8_t bit;
    } PROPERTIES[] = {{"Emoji", EMOJI},
                      {"Emoji_Presentation", EMOJI_PRESENTATION},
                      {"Emoji_Modifier", EMOJI_MODIFIER},
                      {"Emoji_Modifier_Base", EMOJI_MODIFIER_BASE},
                      {"Emoji_Component", EMOJI_COMPONENT},
                      {"Extended_Pictographic", EXTENDED_PICTOGRAPHIC}};
    bool any_emoji = false;
    bool ok = read_property_file(name, [&](int32_t low, int32_t high, std::string_view value, int number) {
        uint8_t bit = 0;
        for (const auto &p : PROPERTIES)
            if (value == p.name)
                bit = p.bit;
        if (bit == 0)
            return bad_line(name, number, "bad emoji property");
        for (int32_t c = low; c <= high; ++c)
            e->properties[static_cast<size_t>(c)] |= bit;
        any_emoji = any_emoji || bit == EMOJI;
        return true;
    });
    return ok && (any_emoji || no_data(name, "Emoji property"));
}

namespace {

// Reads a sequence file of the database, "code points ; fields # comment",
// and hands each of its data lines to on_line(codes, fields, line, number):
// the code points, what follows their ";" up to the comment, the whole line
// and its number.  on_line returns false after its message.  False after the
// message of the first failure.
template <typename F> bool read_sequence_file(const char *name, F on_line)
{
    std::string text;
    if (!read_file(name, &text))
        return false;
    line_reader r{text};
    std::string_view line;
    sequence codes;
    while (next_line(&r, &line)) {
        std::string_view data = trim(line.substr(0, line.find('#')));
        if (data.empty())
            continue;
        size_t semi = data.find(';');
        if (semi == std::string_view::npos)
            return bad_line(name, r.number, "no ';' after the code points");
        if (const char *what = parse_code_points(data.substr(0, semi), &codes))
            return bad_line(name, r.number, what);
        if (!on_line(codes, data.substr(semi + 1), line, r.number))
            return false;
    }
    return true;
}

// "base FE0E ; text style; # ..." and "base FE0F ; emoji style; # ...".
} // namespace

bool load_variation_sequences(const char *name, emoji_db *e)
{
    bool any = false;
    bool ok = read_sequence_file(name, [&](const sequence &codes, std::string_view style, std::string_view, int number) {
        if (codes.size() != 2 || (codes[1] != VS15 && codes[1] != VS16))
            return bad_line(name, number, "not a base and FE0E or FE0F");
        style = trim(style.substr(0, style.find(';')));
        if (style != (codes[1] == VS15 ? "text style" : "emoji style"))
            return bad_line(name, number, "style does not match the selector");
        e->styles[static_cast<size_t>(codes[0])] |= codes[1] == VS15 ? TEXT_STYLE : EMOJI_STYLE;
        any = true;
        return true;
    });
    return ok && (any || no_data(name, "emoji variation sequence"));
}

namespace {

// "E<major>.<minor>", both decimal.
bool parse_emoji_version(std::string_view s, version *v)
{
    if (s.size() < 4 || s.front() != 'E')
        return false;
    size_t dot = s.find('.');
    if (dot == std::string_view::npos)
        return false;
    v->name = std::string(s);
    return parse_version_part(s.substr(1, dot - 1), &v->major) && parse_version_part(s.substr(dot + 1), &v->minor);
}

// "code points ; status # emoji E<version> name": the version of each
// sequence.
} // namespace

bool load_emoji_test(const char *name, emoji_db *e)
{
    std::vector<version> seen;
    std::map<sequence, size_t> first_seen; // index into seen
    bool ok = read_sequence_file(name, [&](const sequence &codes, std::string_view status, std::string_view line,
                                           int number) {
        status = trim(status);
        if (status != "fully-qualified" && status != "minimally-qualified" && status != "unqualified" &&
            status != "component")
            return bad_line(name, number, "bad status");
        // The comment: the emoji itself, then its version.
        size_t hash = line.find('#');
        std::string_view comment = hash == std::string_view::npos ? "" : trim(line.substr(hash + 1));
        size_t blank = comment.find_first_of(" \t");
        comment = blank == std::string_view::npos ? "" : trim(comment.substr(blank));
        version v;
        if (!parse_emoji_version(comment.substr(0, comment.find_first_of(" \t")), &v))
            return bad_line(name, number, "no version E<major>.<minor> after the emoji in the comment");
        size_t i = 0;
        while (i < seen.size() && seen[i].name != v.name)
            ++i;
        if (i == seen.size())
            seen.push_back(v);
        if (!first_seen.emplace(codes, i).second)
            return bad_line(name, number, "sequence listed twice");
        return true;
    });
    if (!ok)
        return false;
    if (seen.empty())
        return no_data(name, "emoji test");

    std::vector<size_t> rank = sort_versions(seen, &e->versions);
    for (const auto &[codes_of, i] : first_seen)
        e->version_of.emplace(codes_of, rank[i]);
    return true;
}

namespace {

// ---------------------------------------------------------------------------
// Kinds and expected widths.

// What each kind expects, as the summary shows it.
constexpr const char *KIND_EXPECTS[KIND_COUNT] = {"2", "1", "2", "2", "2", "2", "2", "base", "2", "own", "-"};

using codes_span = std::span<const int32_t>;

bool is_regional_indicator(int32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool is_keycap_base(int32_t c) { return (c >= '0' && c <= '9') || c == '#' || c == '*'; }

// The conjoining jamo by Hangul_Syllable_Type: leading consonants, vowels and
// trailing consonants.
bool is_jamo_l(int32_t c) { return (c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97C); }
bool is_jamo_v(int32_t c) { return (c >= 0x1160 && c <= 0x11A7) || (c >= 0xD7B0 && c <= 0xD7C6); }
bool is_jamo_t(int32_t c) { return (c >= 0x11A8 && c <= 0x11FF) || (c >= 0xD7CB && c <= 0xD7FB); }

bool has(const emoji_db &e, int32_t c, uint8_t property)
{
    return (e.properties[static_cast<size_t>(c)] & property) != 0;
}

// An emoji character and the selector, a pair that the variation file lists.
bool is_presentation_sequence(const emoji_db &e, codes_span s, int32_t selector)
{
    return s.size() == 2 && s[1] == selector && has(e, s[0], EMOJI) &&
           (e.styles[static_cast<size_t>(s[0])] & (selector == VS16 ? EMOJI_STYLE : TEXT_STYLE)) != 0;
}

bool is_modifier_sequence(const emoji_db &e, codes_span s)
{
    return s.size() == 2 && has(e, s[0], EMOJI_MODIFIER_BASE) && has(e, s[1], EMOJI_MODIFIER);
}

// An emoji character, an emoji presentation sequence or a modifier sequence:
// what a ZWJ sequence joins and what a tag sequence starts with.
bool is_emoji_element(const emoji_db &e, codes_span s)
{
    return (s.size() == 1 && has(e, s[0], EMOJI)) || is_presentation_sequence(e, s, VS16) ||
           is_modifier_sequence(e, s);
}

bool is_tag_sequence(const emoji_db &e, codes_span s)
{
    if (s.size() < 3 || s.back() != CANCEL_TAG)
        return false;
    // The base ends where the tag characters before the cancel tag begin.
    size_t base = s.size() - 1;
    while (base > 0 && s[base - 1] >= TAG_FIRST && s[base - 1] <= TAG_LAST)
        --base;
    return base > 0 && base < s.size() - 1 && is_emoji_element(e, s.first(base));
}

bool is_zwj_sequence(const emoji_db &e, codes_span s)
{
    size_t elements = 0, start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && s[i] != ZWJ)
            continue;
        if (!is_emoji_element(e, s.subspan(start, i - start)))
            return false;
        ++elements;
        start = i + 1;
    }
    return elements >= 2;
}

bool is_combining_sequence(const code_point_info &cp, codes_span s)
{
    if (s.size() < 2)
        return false;
    const char *base = CATEGORIES[cp.category[static_cast<size_t>(s[0])]];
    if (!std::strchr("LNPS", base[0]) && std::strcmp(base, "Zs") != 0)
        return false;
    for (size_t i = 1; i < s.size(); ++i) {
        const char *mark = CATEGORIES[cp.category[static_cast<size_t>(s[i])]];
        if (std::strcmp(mark, "Mn") != 0 && std::strcmp(mark, "Me") != 0)
            return false;
    }
    return true;
}

// The first kind whose definition the sequence meets, in the order of the
// list at the top of this file.
kind kind_of(const code_point_info &cp, const emoji_db &e, codes_span s)
{
    if (s.size() == 1)
        return KIND_SINGLE;
    if ((s.size() == 2 || s.size() == 3) && is_jamo_l(s[0]) && is_jamo_v(s[1]) && (s.size() == 2 || is_jamo_t(s[2])))
        return KIND_HANGUL;
    if (s.size() == 2 && is_regional_indicator(s[0]) && is_regional_indicator(s[1]))
        return KIND_FLAG;
    if (s.size() == 3 && is_keycap_base(s[0]) && s[1] == VS16 && s[2] == KEYCAP)
        return KIND_KEYCAP;
    if (is_modifier_sequence(e, s))
        return KIND_MODIFIER;
    if (is_presentation_sequence(e, s, VS16))
        return KIND_EMOJI_PRESENTATION;
    if (is_presentation_sequence(e, s, VS15))
        return KIND_TEXT_PRESENTATION;
    if (is_tag_sequence(e, s))
        return KIND_TAG;
    if (is_zwj_sequence(e, s))
        return KIND_ZWJ;
    if (is_combining_sequence(cp, s))
        return KIND_COMBINING;
    return KIND_OTHER;
}

// The width a sequence of kind k should take; -1 for none.
int expected_width(const code_point_info &cp, kind k, codes_span s)
{
    switch (k) {
    case KIND_SINGLE:
    case KIND_COMBINING:
        return cp.expected[static_cast<size_t>(s[0])];
    case KIND_TEXT_PRESENTATION:
        return 1;
    case KIND_OTHER:
        return -1;
    default:
        return 2;
    }
}

// ---------------------------------------------------------------------------
// Output.

// What widthdiff makes of one sequence of the report.
struct verdict {
    kind k;
    int expected;
    size_t version; // index into the emoji versions; SIZE_MAX when emoji-test.txt does not list it
};

std::vector<verdict> verdicts_of(const std::vector<measured> &report, const code_point_info &cp, const emoji_db &e)
{
    std::vector<verdict> j;
    j.reserve(report.size());
    for (const measured &m : report) {
        kind k = kind_of(cp, e, m.codes);
        auto v = e.version_of.find(m.codes);
        j.push_back({k, expected_width(cp, k, m.codes), v == e.version_of.end() ? SIZE_MAX : v->second});
    }
    return j;
}

sequence_judgement count_kinds(const std::vector<measured> &report, const std::vector<verdict> &j)
{
    sequence_judgement s;
    for (size_t i = 0; i < report.size(); ++i) {
        for (int r : {static_cast<int>(j[i].k), static_cast<int>(KIND_COUNT)}) {
            kind_row &row = s.rows[r];
            ++row.widths[width_column(report[i].width)];
            ++row.total;
            row.judged += j[i].expected >= 0;
            row.drawn += j[i].expected >= 0 && report[i].width == j[i].expected;
        }
    }
    return s;
}

void append_sequence(std::string *out, const sequence &codes)
{
    for (size_t i = 0; i < codes.size(); ++i)
        appendf(out, i == 0 ? "%x" : " %x", static_cast<unsigned>(codes[i]));
}

void write_summary(std::string *out, const sequence_judgement &s)
{
    appendf(out, "Sequences by kind (rows) and measured width (columns; -2: no answer):\n");
    appendf(out, "%-20s%9s%9s%9s%9s%9s%9s%9s%9s%9s\n", "kind", "expects", "-2", "0", "1", "2", "other", "total",
            "drawn", "drawn%");
    for (int r = 0; r <= KIND_COUNT; ++r) {
        const kind_row &row = s.rows[r];
        appendf(out, "%-20s%9s", r < KIND_COUNT ? KIND_NAMES[r] : "total", r < KIND_COUNT ? KIND_EXPECTS[r] : "");
        for (long long n : row.widths)
            appendf(out, "%9lld", n);
        appendf(out, "%9lld", row.total);
        if (row.judged == 0)
            appendf(out, "%9s", "-");
        else
            appendf(out, "%9lld", row.drawn);
        append_share(out, row.drawn, row.judged);
        appendf(out, "\n");
    }
}

void write_versions(std::string *out, const emoji_db &e, const std::vector<measured> &report,
                    const std::vector<verdict> &j)
{
    struct tally {
        long long sequences = 0, judged = 0, drawn = 0;
    };
    std::vector<tally> t(e.versions.size() + 1); // the last: not in emoji-test.txt
    for (size_t i = 0; i < report.size(); ++i) {
        tally &v = t[j[i].version == SIZE_MAX ? e.versions.size() : j[i].version];
        ++v.sequences;
        v.judged += j[i].expected >= 0;
        v.drawn += j[i].expected >= 0 && report[i].width == j[i].expected;
    }
    appendf(out, "\nSequences drawn as expected, by the emoji version that emoji-test.txt gives them\n"
                 "(none: not in emoji-test.txt):\n");
    appendf(out, "%-8s%10s%9s%9s%9s\n", "version", "sequences", "judged", "drawn", "drawn%");
    for (size_t i = 0; i < t.size(); ++i) {
        appendf(out, "%-8s%10lld%9lld%9lld", i < e.versions.size() ? e.versions[i].name.c_str() : "none",
                t[i].sequences, t[i].judged, t[i].drawn);
        append_share(out, t[i].drawn, t[i].judged);
        appendf(out, "\n");
    }
}

// First how many differ, of how many judged, and by kind, most first; then
// every sequence with an expected width drawn at another, in report order.
void write_differences(std::string *out, const std::vector<measured> &report, const std::vector<verdict> &j,
                       const sequence_judgement &s)
{
    const kind_row &all = s.rows[KIND_COUNT];
    appendf(out, "\nSequences drawn other than expected: %lld of the %lld with an expected width", all.judged - all.drawn,
            all.judged);
    int order[KIND_COUNT];
    for (int k = 0; k < KIND_COUNT; ++k)
        order[k] = k;
    std::stable_sort(order, order + KIND_COUNT, [&](int a, int b) {
        return s.rows[a].judged - s.rows[a].drawn > s.rows[b].judged - s.rows[b].drawn;
    });
    const char *separator = ": ";
    for (int k : order) {
        long long wrong = s.rows[k].judged - s.rows[k].drawn;
        if (wrong == 0)
            continue;
        appendf(out, "%s%s %lld", separator, KIND_NAMES[k], wrong);
        separator = ", ";
    }
    appendf(out, "\n");
    appendf(out, "\nEvery sequence drawn other than expected (sequence measured expected kind):\n");
    for (size_t i = 0; i < report.size(); ++i) {
        if (j[i].expected < 0 || report[i].width == j[i].expected)
            continue;
        append_sequence(out, report[i].codes);
        appendf(out, " %d %d %s\n", report[i].width, j[i].expected, KIND_NAMES[j[i].k]);
    }
}

} // namespace

void clear(emoji_db *e)
{
    e->properties.assign(CODES, 0);
    e->styles.assign(CODES, 0);
    e->versions.clear();
    e->version_of.clear();
}

sequence_judgement judge_sequences(const std::vector<measured> &report, const code_point_info &cp, const emoji_db &e)
{
    return count_kinds(report, verdicts_of(report, cp, e));
}

std::string sequence_report_text(const char *report_name, const std::string &data,
                                 const std::vector<measured> &report, const code_point_info &cp, const emoji_db &e)
{
    std::vector<verdict> j = verdicts_of(report, cp, e);
    sequence_judgement s = count_kinds(report, j);
    size_t listed = 0;
    for (const verdict &x : j)
        listed += x.version != SIZE_MAX;

    std::string out;
    appendf(&out, "%s: %zu sequences, %zu of them in emoji-test.txt\n%s\n\n", report_name, report.size(), listed,
            data.c_str());
    write_summary(&out, s);
    write_versions(&out, e, report, j);
    write_differences(&out, report, j, s);
    return out;
}
