// Judging a width report (judge.cpp): every code point's class and expected
// width, the verdicts by Unicode version, and the report for a person.

#ifndef UTIL_WIDTHDIFF_JUDGE_H
#define UTIL_WIDTHDIFF_JUDGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "read.h"

// The classes of code points (the names are the rows of the summary):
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

width_class class_of(const database &db, int32_t c);

// The expected width of a class; -1 for the classes without one, and
// EITHER_0_OR_1 for the disputed code points.
constexpr int EITHER_0_OR_1 = -3;
int expected_width(width_class k);

// Whether measured width m is what expected_width e asks for (e not -1).
bool drawn_as_expected(int e, int32_t m);

// The column of the summaries for a measured width: -2, 0, 1, 2, any other.
constexpr int WIDTH_COLUMNS = 5;
int width_column(int32_t w);

// Share of n in total, in tenths of a percent rounded down, right-aligned in
// nine columns; "-" when total is 0.
void append_share(std::string *out, int64_t n, int64_t total);

// The newest versions a terminal follows: wide and zero-width characters
// judged apart, and both at once (the combined verdict); each "none" when no
// version is followed.
struct verdicts {
    std::string both, wide, zero;
};

// What a report comes to: the code points by class (and the total and the W
// and F code points of every class, rows CLASS_COUNT and CLASS_COUNT + 1) and
// measured width (the last column: the row's total), and the verdicts.
constexpr int TOTAL_ROW = CLASS_COUNT, ALL_WIDE_ROW = CLASS_COUNT + 1;
struct judgement {
    int64_t count[CLASS_COUNT + 2][WIDTH_COLUMNS + 1] = {};
    verdicts follows;
};

judgement judge(const database &db, const report &rep);

// The report for a person: summary, versions and verdicts, differences (with
// block and version; "-" for a block when no Blocks.txt was read), and the
// disputed code points.  data is the line that names the data used.
std::string report_text(const char *report_name, const std::string &data, const database &db, const report &rep);

// The figures of each block of db.blocks for the picture.
std::vector<block_tally> tally_blocks(const database &db, const report &rep);

// What --sequences needs to know of each code point from UnicodeData.txt and
// EastAsianWidth.txt: its general category and the width it expects (-1:
// none), as in the report of code points.
struct code_point_info {
    std::vector<uint8_t> category; // an index into CATEGORIES
    std::vector<int8_t> expected;
};

// False after the message of the reader that failed.
bool load_code_points(const char *unidata, const char *east_asian_width, code_point_info *info);

#endif
