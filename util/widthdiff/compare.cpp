// widthdiff --compare: the comparison tables of many reports (see compare.h).
// data/terminals/README.md shows them for the kept reports.

#include "compare.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// A number with a comma every three digits.
std::string grouped(long long n)
{
    // The digits of the magnitude alone are grouped; the sign is put back at the end, so it never
    // counts as a digit.
    std::string s = std::to_string(n < 0 ? -n : n), out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A comma goes before a digit when the digits from it to the end are a multiple of three:
        // 1234567 gets one at i = 1 (six left) and at i = 4 (three left), giving 1,234,567. The
        // test i > 0 keeps 123 from becoming ,123.
        if (i > 0 && (s.size() - i) % 3 == 0)
            out.push_back(',');
        out.push_back(s[i]);
    }
    return n < 0 ? "-" + out : out;
}

// A share rounded down to a tenth of a percent, "-" of nothing.
std::string share(long long ok, long long all)
{
    // Nothing judged also means nothing to divide by, so this test must come before the division.
    if (all == 0)
        return "-";
    // Tenths of a percent as a whole number; the division cuts off the rest, so 9999 of 10000
    // gives 999, printed as 99.9%, and 100.0% appears only when nothing was missed.
    long long t = ok * 1000 / all;
    return std::to_string(t / 10) + "." + std::to_string(t % 10) + "%";
}

// Indexed by the column that width_column() returns, so the order here must stay the same as
// there.
const char *const COLUMN_LABELS[WIDTH_COLUMNS] = {"-2", "0", "1", "2", "other"};

// The width most code points of a class are drawn at, from the summary
// (-2, 0, 1, 2, "other", the first of equals); unless it is all of them, its
// share and the other widths drawn.
std::string dominant(const judgement &j, int k)
{
    // The row has one entry more than there are widths: the last, at WIDTH_COLUMNS, is its total,
    // and both loops below must stop before it.
    const int64_t *row = j.count[k];
    int best = 0;
    for (int col = 1; col < WIDTH_COLUMNS; ++col)
        if (row[col] > row[best])
            best = col;
    std::string s = COLUMN_LABELS[best];
    if (row[best] == row[WIDTH_COLUMNS])
        return s;
    s += " (" + share(row[best], row[WIDTH_COLUMNS]) + ")";
    // Only the first of the other widths is introduced by "also". With 60 code points at 0, 900 at
    // 1 and 40 at 2 the cell reads "1 (90.0%), also 0, 2".
    const char *separator = ", also ";
    for (int col = 0; col < WIDTH_COLUMNS; ++col) {
        if (col != best && row[col] > 0) {
            s += separator;
            s += COLUMN_LABELS[col];
            separator = ", ";
        }
    }
    return s;
}

// The widths of some code points of the report: the width alone when all
// have it, else every width with its count, most often first (the smaller
// width first when as often).
std::string widths_of(const report &rep, const std::vector<std::pair<int32_t, int32_t>> &ranges)
{
    // The map keeps the widths in ascending order, which the sort below relies on for equal
    // counts.
    std::map<int32_t, long long> tally;
    // Both ends of a range are included, and ranges that overlap would count their common code
    // points twice.
    for (auto [lo, hi] : ranges)
        for (int32_t c = lo; c <= hi; ++c)
            ++tally[rep.width[static_cast<size_t>(c)]];
    if (tally.size() == 1)
        return std::to_string(tally.begin()->first);
    std::vector<std::pair<int32_t, long long>> order(tally.begin(), tally.end());
    // The sort must be stable, as it compares the counts only. Of the 32 C0 controls, 30 at width
    // 0, one at -1 and one at 1 give "0 (30), -1 (1), 1 (1)".
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    std::string s;
    for (const auto &[w, n] : order)
        s += (s.empty() ? "" : ", ") + std::to_string(w) + " (" + std::to_string(n) + ")";
    return s;
}

// Writes one table line; the number and order of the cells must match the header that the caller
// wrote, less its first column.
void append_row(std::string *out, const std::string &name, const std::string &link,
                const std::vector<std::string> &cells)
{
    *out += "| [`" + name + "`](" + link + ") |";
    for (const std::string &c : cells)
        *out += " " + c + " |";
    *out += "\n";
}

} // namespace

// Fills the first two tables' cells in the order of their headers in comparison_text(). The
// sequence cells stay empty, which stands for "no sequence report" until add_sequence_cells()
// fills them.
comparison_row compare_row(const std::string &name, const report &rep, const judgement &j)
{
    comparison_row row{name, {}, {}, {}};
    // A row's total less the column of its expected width is what is drawn otherwise, requests
    // without an answer included: 2000 code points with 1950 at the expected width give 50.
    auto total = [&](int k) { return j.count[k][WIDTH_COLUMNS]; };
    // Columns of the summary: -2, 0, 1, 2, other.
    row.classes = {j.follows.wide,
                   j.follows.zero,
                   j.follows.both,
                   grouped(total(EXPECT_0) - j.count[EXPECT_0][1]),
                   grouped(total(EXPECT_1) - j.count[EXPECT_1][2]),
                   grouped(total(EXPECT_2) - j.count[EXPECT_2][3]),
                   grouped(total(DISPUTED) - j.count[DISPUTED][1] - j.count[DISPUTED][2]),
                   grouped(total(PRIVATE_USE) - j.count[PRIVATE_USE][2])};
    // The controls and surrogates are counted from the report itself: C0 and C1 share one class in
    // the summary, and its columns would fold -1 into "other".
    row.unjudged = {dominant(j, UNASSIGNED),
                    dominant(j, UNASSIGNED_WIDE),
                    widths_of(rep, {{0x1, 0x1F}, {0x7F, 0x7F}}),
                    widths_of(rep, {{0x80, 0x9F}}),
                    widths_of(rep, {{0xD800, 0xDFFF}}),
                    grouped(j.count[TOTAL_ROW][0])};
    return row;
}

void add_sequence_cells(comparison_row *row, const sequence_judgement &s)
{
    // Summing the counts first weighs each kind by its number of sequences: 90 of 100 and 1 of 10
    // make 91 of 110, or 82.7%, not the mean of the two shares.
    long long ok = 0, all = 0;
    // Tag sequences count here although they have no column of their own.
    for (int k : {KIND_EMOJI_PRESENTATION, KIND_TEXT_PRESENTATION, KIND_KEYCAP, KIND_FLAG, KIND_MODIFIER, KIND_TAG,
                  KIND_ZWJ}) {
        ok += s.rows[k].drawn;
        all += s.rows[k].judged;
    }
    row->sequences = {share(ok, all)};
    // The order is that of the third table's header. The unary plus makes each value a plain
    // integer, since the braced list of a range for needs a single type.
    for (int k : {+KIND_EMOJI_PRESENTATION, +KIND_TEXT_PRESENTATION, +KIND_KEYCAP, +KIND_FLAG, +KIND_MODIFIER, +KIND_ZWJ,
                  +KIND_COMBINING, +KIND_HANGUL, +KIND_COUNT})
        row->sequences.push_back(share(s.rows[k].drawn, s.rows[k].judged));
    row->sequences.push_back(grouped(s.rows[KIND_COUNT].widths[0]));
}

std::string comparison_text(const std::vector<comparison_row> &rows, const std::string &data, const database &db)
{
    // Class sizes come from the Unicode data, not from a report, so they hold for every row.
    // U+0000 is left out, as it is in count_classes().
    long long size[CLASS_COUNT] = {};
    for (int32_t c = 1; c <= MAX_CODE; ++c)
        ++size[class_of(db, c)];
    std::string out;
    appendf(&out,
            "Each width report judged by the %s (`widthdiff --compare`).\n"
            "**follows**: the newest Unicode version whose additions the terminal draws as\n"
            "expected, judged by\n"
            "widthdiff's rule: at least 99 %% of the characters that version added and at\n"
            "least 99 %% of all those added up to and including it drawn at their expected\n"
            "width. *wide* applies the rule to the wide characters alone (`expected-2`),\n"
            "*zero-width* to the zero-width ones alone (`expected-0`), a version that added\n"
            "none of a kind naming nothing for it; *both* is widthdiff's own `follows` (both\n"
            "kinds at once). `none`: not even Unicode 1.1. **Differences**: how many code\n"
            "points of each class are drawn at another width than expected (`expected-0`:\n"
            "%s code points, `expected-1`: %s, `expected-2`: %s, `private-use`: %s); for\n"
            "the %s `disputed` ones (U+00AD and the prepended concatenation marks), how many\n"
            "are drawn at neither 0 nor 1.\n\n",
            data.c_str(), grouped(size[EXPECT_0]).c_str(), grouped(size[EXPECT_1]).c_str(),
            grouped(size[EXPECT_2]).c_str(), grouped(size[PRIVATE_USE]).c_str(), grouped(size[DISPUTED]).c_str());
    out += "| report | wide | zero-width | both | expected-0 | expected-1 | expected-2 | disputed | private use |\n"
           "| --- | --- | --- | --- | ---: | ---: | ---: | ---: | ---: |\n";
    // The link is a bare file name, so it resolves when the text is kept in the same folder as the
    // reports.
    for (const comparison_row &r : rows)
        append_row(&out, r.name, r.name + ".txt", r.classes);

    // The strings made by grouped() live until the end of this statement, long enough for the
    // pointers passed here; their order must follow that of the placeholders.
    appendf(&out,
            "\nWhat has no expected width. **unassigned**, **unassigned W/F**: the width most\n"
            "of the code points are drawn at and, unless it is all of them, its share and\n"
            "the other widths drawn; **C0**, **C1**, **surrogates**: the width, or every\n"
            "width drawn with its count, most often first. **unassigned**: the %s code\n"
            "points that UnicodeData.txt does not assign and East Asian Width does not make\n"
            "wide; **unassigned W/F**: the %s it does (unassigned CJK and planes 2 and 3);\n"
            "**C0**: U+0001..U+001F and U+007F; **C1**: U+0080..U+009F; **surrogates**:\n"
            "U+D800..U+DFFF, written as the three bytes of their UTF-8 form; -1: the cursor\n"
            "went back (the control took the bar that follows it), -2: no answer; \"other\":\n"
            "a width besides -2, 0, 1 and 2. **no answer**: code points of all classes whose\n"
            "request got no answer.\n\n",
            grouped(size[UNASSIGNED]).c_str(), grouped(size[UNASSIGNED_WIDE]).c_str());
    out += "| report | unassigned | unassigned W/F | C0 | C1 | surrogates | no answer |\n"
           "| --- | --- | --- | --- | --- | --- | ---: |\n";
    for (const comparison_row &r : rows)
        append_row(&out, r.name, r.name + ".txt", r.unjudged);

    out += "\nEvery sequence report (`NAME.sequences.txt` beside `NAME.txt`), as `widthdiff\n"
           "--sequences` gives it: the share of each kind of sequence drawn at its expected\n"
           "width, rounded down to a tenth. **emoji**: the emoji sequences of all kinds\n"
           "together (emoji presentation, text presentation, keycap, flag, modifier, tag and\n"
           "ZWJ sequences; the single emoji of `emoji-test.txt` are code points of the\n"
           "tables above); **FE0F**, **FE0E**: emoji and text presentation sequences\n"
           "(expected 2 and 1); **combining**: a base and its marks, expected the width of\n"
           "the base; **Hangul**: conjoining jamo L V (T), expected 2; **all**: every\n"
           "sequence of the report with an expected width, single code points included;\n"
           "**no answer**: sequences whose request got no answer.\n\n"
           "| report | emoji | FE0F | FE0E | keycap | flag | modifier | ZWJ | combining | Hangul | all | no answer |\n"
           "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n";
    for (const comparison_row &r : rows) {
        // A report without sequences still gets a line, with one text cell and ten dashes to fill
        // the eleven columns after the name.
        if (r.sequences.empty())
            out += "| `" + r.name + "` | no sequence report | - | - | - | - | - | - | - | - | - | - |\n";
        else
            append_row(&out, r.name, r.name + ".sequences.txt", r.sequences);
    }
    return out;
}
