// widthdiff run as a program: the rows of the summary, the version a terminal
// is found to follow, the runs of differences, every message, and the reports
// of real terminals kept in data/terminals.

#include <gtest/gtest.h>

#include "tool_run.h"

#include <gnu/libc-version.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using tool_run::result;
using tool_run::slurp;
using tool_run::write_file;

fs::path scratch_dir() { return tool_run::scratch_dir("widthdiff_test"); }

// Runs widthdiff with the given arguments; stdout_to replaces the capture of
// standard output when given.
result run(const std::vector<std::string> &args, const std::string &stdout_to = "")
{
    return tool_run::run_program(WIDTHDIFF, args, "widthdiff_test", stdout_to);
}

// A small database: one code point or range of each class.
//   expected 0: 0300, 0301, 0302 (Me), 1160, 11A8, 200B (Cf), 302A (Mn and W),
//               D7B0
//   expected 1: 0041, 3248
//   expected 2: 1100, 4E00..4E0F (a First/Last range), FF01 (F)
//   disputed: 00AD (Cf), 0600..0601 (Cf, Prepended_Concatenation_Mark)
//   private use E000..F8FF, control 0009, surrogates D800..DFFF
//   unassigned W/F: 1101..115F, 302B..302D, 4E10..9FFF, 20000..2FFFD
//   unassigned: 0602 among them, a Prepended_Concatenation_Mark that
//               UnicodeData.txt does not list
const std::string UNIDATA =
    "0009;<control>;Cc;0;S;;;;;N;CHARACTER TABULATION;;;;\n"
    "0041;LATIN CAPITAL LETTER A;Lu;0;L;;;;;N;;;;0061;\n"
    "00AD;SOFT HYPHEN;Cf;0;BN;;;;;N;;;;;\n"
    "0300;COMBINING GRAVE ACCENT;Mn;230;NSM;;;;;N;NON-SPACING GRAVE;;;;\n"
    "0301;COMBINING ACUTE ACCENT;Mn;230;NSM;;;;;N;NON-SPACING ACUTE;;;;\n"
    "0302;COMBINING ENCLOSING TEST;Me;0;NSM;;;;;N;;;;;\n"
    "0600;ARABIC NUMBER SIGN;Cf;0;AN;;;;;N;;;;;\n"
    "0601;ARABIC SIGN SANAH;Cf;0;AN;;;;;N;;;;;\n"
    "1100;HANGUL CHOSEONG KIYEOK;Lo;0;L;;;;;N;;;;;\n"
    "1160;HANGUL JUNGSEONG FILLER;Lo;0;L;;;;;N;;;;;\n"
    "11A8;HANGUL JONGSEONG KIYEOK;Lo;0;L;;;;;N;;;;;\n"
    "200B;ZERO WIDTH SPACE;Cf;0;BN;;;;;N;;;;;\n"
    "302A;IDEOGRAPHIC LEVEL TONE MARK;Mn;218;NSM;;;;;N;;;;;\n"
    "3248;CIRCLED NUMBER TEN ON BLACK SQUARE;No;0;L;;;;10;N;;;;;\n"
    "4E00;<CJK Ideograph, First>;Lo;0;L;;;;;N;;;;;\n"
    "4E0F;<CJK Ideograph, Last>;Lo;0;L;;;;;N;;;;;\n"
    "D7B0;HANGUL JUNGSEONG O-YEO;Lo;0;L;;;;;N;;;;;\n"
    "D800;<Non Private Use High Surrogate, First>;Cs;0;L;;;;;N;;;;;\n"
    "DFFF;<Low Surrogate, Last>;Cs;0;L;;;;;N;;;;;\n"
    "E000;<Private Use, First>;Co;0;L;;;;;N;;;;;\n"
    "F8FF;<Private Use, Last>;Co;0;L;;;;;N;;;;;\n"
    "FF01;FULLWIDTH EXCLAMATION MARK;Po;0;ON;<wide> 0021;;;;N;;;;;\n";

const std::string EAW = "# EastAsianWidth-test.txt\n"
                        "# @missing: 0000..10FFFF; N\n"
                        "0041;Na          # Lu         LATIN CAPITAL LETTER A\n"
                        "00AD;A\n"
                        "1100..115F;W     # Lo    [96] HANGUL CHOSEONG KIYEOK..\n"
                        "302A..302D;W\n"
                        "3248..324F;A\n"
                        "4E00..9FFF;W\n"
                        "E000..F8FF;A\n"
                        "FF01;F\n"
                        "20000..2FFFD;W\n";

const std::string AGE = "# DerivedAge-test.txt\n"
                        "\n"
                        "0009          ; 1.1 #       <control-0009>\n"
                        "0041..0041    ; 1.1\n"
                        "00AD;1.1\n"
                        "0300..0302;1.1\n"
                        "0600..0601;1.1\n"
                        "1100;1.1\n"
                        "1160;1.1\n"
                        "11A8;1.1\n"
                        "200B;1.1\n"
                        "302A;1.1\n"
                        "4E00..4E0F;1.1\n"
                        "E000..F8FF;1.1\n"
                        "FF01;1.1\n"
                        "D800..DFFF;2.0\n"
                        "3248;5.2\n"
                        "D7B0;5.2\n";

// Other properties are read past.
const std::string PROPLIST = "# PropList-test.txt\n"
                             "0009..000D    ; White_Space # Cc   [5] <control-0009>..<control-000D>\n"
                             "0600..0602    ; Prepended_Concatenation_Mark # Cf   [3] ARABIC NUMBER SIGN..\n"
                             "200B;Other_Default_Ignorable_Code_Point\n";

// For the picture: a block of each kind, and a gap (0080..02FF) between
// blocks.
const std::string BLOCKS = "# Blocks-test.txt\n"
                           "0000..007F; Basic Latin\n"
                           "0300..036F; Combining Diacritical Marks\n"
                           "4E00..9FFF; CJK Unified Ideographs\n"
                           "D800..DB7F; High Surrogates\n"
                           "E000..F8FF; Private Use Area\n"
                           "20000..2A6DF; CJK Unified Ideographs Extension B\n";

struct ucd {
    std::string unidata = UNIDATA, eaw = EAW, age = AGE, props = PROPLIST;
};

const char *const UCD_NAMES[] = {"UnicodeData.txt", "EastAsianWidth.txt", "DerivedAge.txt", "PropList.txt"};

// Writes the report and the four database files and runs widthdiff on them.
result run_on(const std::string &report, const ucd &db = ucd{}, const std::string &stdout_to = "")
{
    fs::path d = scratch_dir();
    write_file(d / "widths.txt", report);
    const std::string *texts[] = {&db.unidata, &db.eaw, &db.age, &db.props};
    std::vector<std::string> args{(d / "widths.txt").string()};
    for (int i = 0; i < 4; ++i) {
        write_file(d / UCD_NAMES[i], *texts[i]);
        args.push_back((d / UCD_NAMES[i]).string());
    }
    result r = run(args, stdout_to);
    fs::remove_all(d);
    return r;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        v.push_back(line);
    return v;
}

// The numbers of the summary row that starts with label.
std::vector<long long> summary_row(const std::string &out, const std::string &label)
{
    for (const std::string &line : lines_of(out)) {
        if (line.rfind(label, 0) != 0 || line.size() <= label.size() || line[label.size()] != ' ')
            continue;
        std::istringstream in(line.substr(label.size()));
        std::vector<long long> v;
        for (long long n; in >> n;)
            v.push_back(n);
        return v;
    }
    return {};
}

// The lines after the line that starts with heading, up to an empty line.
std::vector<std::string> section(const std::string &out, const std::string &heading)
{
    std::vector<std::string> all = lines_of(out), v;
    size_t i = 0;
    while (i < all.size() && all[i].rfind(heading, 0) != 0)
        ++i;
    for (++i; i < all.size() && !all[i].empty(); ++i)
        v.push_back(all[i]);
    return v;
}

const std::string DIFFERENCES = "Assigned code points drawn other than expected";

// The first n fields of each line.
std::vector<std::string> first_fields(const std::vector<std::string> &lines, int n)
{
    std::vector<std::string> v;
    for (const std::string &l : lines) {
        size_t end = 0;
        for (int i = 0; i < n && end != std::string::npos; ++i)
            end = l.find(' ', end + (i > 0));
        v.push_back(l.substr(0, end));
    }
    return v;
}

// The difference lines without their version and block (which
// Differences.VersionAndBlock checks): run, measured, expected, category.
std::vector<std::string> differences(const std::string &out) { return first_fields(section(out, DIFFERENCES), 4); }

// The same for the disputed code points: run, measured, category.
std::vector<std::string> disputed(const std::string &out)
{
    return first_fields(section(out, "Disputed code points"), 3);
}

bool has_line_starting(const std::vector<std::string> &lines, const std::string &start)
{
    for (const std::string &l : lines)
        if (l.rfind(start, 0) == 0)
            return true;
    return false;
}


// The combined verdict, or with apart set the whole line: "V (wide
// characters alone: W, zero-width alone: Z)".
std::string follows(const std::string &out, bool apart = false)
{
    for (const std::string &line : lines_of(out))
        if (line.rfind("follows: ", 0) == 0)
            return apart ? line.substr(9) : line.substr(9, line.find(' ', 9) - 9);
    return "(no follows line)";
}

// ---------------------------------------------------------------------------
// The summary: each row, from a report that puts code points of its class in
// every column it can.

struct row_case {
    const char *name;
    std::string report;
    std::string label;
    std::vector<long long> row; // -2, 0, 1, 2, other, total
};

void PrintTo(const row_case &c, std::ostream *os) { *os << c.name; }

class SummaryRow : public testing::TestWithParam<row_case> {};

TEST_P(SummaryRow, Counts)
{
    const row_case &c = GetParam();
    result r = run_on(c.report);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(summary_row(r.out, c.label), c.row) << r.out;
}

// Unassigned and not W or F: everything of 1..10FFFF but the 95,088 code
// points the fixture assigns or marks W.
constexpr long long UNASSIGNED = 1114111 - (8 + 2 + 18 + 3 + 6400 + 1 + 2048 + 86608);

INSTANTIATE_TEST_SUITE_P(
    All, SummaryRow,
    testing::Values(
        // A listed width of 1 counts as 1; a width of 3 is "other".
        row_case{"ExpectedZero",
                 "300..301 0\n1160..1160 0\n200b..200b 1\n302a..302a -2\nd7b0..d7b0 3\n",
                 "expected-0", {1, 3, 3, 0, 1, 8}},
        // The soft hyphen and two prepended concatenation marks; U+0602 is a
        // mark but not assigned.
        row_case{"Disputed", "ad..ad 0\n600..600 2\n601..601 -2\n602..602 0\n", "disputed", {1, 1, 0, 1, 0, 3}},
        row_case{"ExpectedOne", "41..41 2\n3248..3248 0\n", "expected-1", {0, 1, 0, 1, 0, 2}},
        row_case{"ExpectedTwo", "1100..1100 2\n4e00..4e07 2\n4e08..4e0f 0\nff01..ff01 -2\n",
                 "expected-2", {1, 8, 0, 9, 0, 18}},
        row_case{"PrivateUse", "e000..e0ff 2\nf000..f8ff -2\n", "private-use", {2304, 0, 3840, 256, 0, 6400}},
        row_case{"Control", "9..9 8\n", "control", {0, 0, 0, 0, 1, 1}},
        row_case{"Surrogate", "d800..dbff 0\n", "surrogate", {0, 1024, 1024, 0, 0, 2048}},
        row_case{"UnassignedWide", "4e10..9fff 2\n20000..2fffd 0\n", "unassigned-W/F",
                 {0, 65534, 98, 20976, 0, 86608}},
        row_case{"Unassigned", "1..8 0\na..40 0\n602..602 2\n10fffe..10ffff -2\n", "unassigned",
                 {2, 63, UNASSIGNED - 66, 1, 0, UNASSIGNED}},
        row_case{"Total", "1..ffff -2\n10000..10ffff 0\n", "total", {65535, 1048576, 0, 0, 0, 1114111}},
        row_case{"WideOfAnyClass", "1100..1100 0\n302a..302a 0\n4e00..4e0f 2\n", "all-W/F",
                 {0, 2, 86609, 16, 0, 86627}},
        // A listed width of 1 is every code point drawn at 1.
        row_case{"EverythingAtOne", "41..41 1\n", "total", {0, 0, 1114111, 0, 0, 1114111}}),
    [](const testing::TestParamInfo<row_case> &i) { return i.param.name; });

TEST(Summary, RunsOfUnassignedCodePointsOnly)
{
    // 1..8 and 20000..20001 are unassigned; 9 is a control; 4e0a..4e12 is
    // partly assigned.
    result r = run_on("1..8 0\n9..9 8\n4e0a..4e12 2\n20000..20001 0\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string first = lines_of(r.out).at(0);
    EXPECT_TRUE(first.find(": 4 runs, 2 of them of unassigned code points only") != std::string::npos)
        << first;
}

TEST(Summary, LineEndsWithCarriageReturnAndUpperCaseHex)
{
    result r = run_on("41..41 2\r\n4E00..4E0F 0\r\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(summary_row(r.out, "expected-1"), (std::vector<long long>{0, 0, 1, 1, 0, 2}));
    EXPECT_EQ(summary_row(r.out, "expected-2"), (std::vector<long long>{0, 16, 2, 0, 0, 18}));
}

// The files of a database folder, as --ucd DIR reads them.
void write_folder(const fs::path &d, const ucd &db, const std::string &blocks)
{
    const std::string *texts[] = {&db.unidata, &db.eaw, &db.age, &db.props};
    for (int i = 0; i < 4; ++i)
        write_file(d / UCD_NAMES[i], *texts[i]);
    write_file(d / "Blocks.txt", blocks);
}

// With --ucd DIR the data comes from DIR, Blocks.txt included, and the
// output names the folder and the newest version of DerivedAge.txt.
TEST(Output, WholeTextOfASmallRun)
{
    fs::path d = scratch_dir();
    write_folder(d, ucd{}, BLOCKS);
    write_file(d / "widths.txt", "300..301 1\n1160..1160 2\n4e00..4e0f 2\n");
    result r = run({"--ucd", d.string(), (d / "widths.txt").string()});
    fs::remove_all(d);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string tail = r.out.substr(r.out.find(':'));
    EXPECT_EQ(tail,
              ": 3 runs, 0 of them of unassigned code points only\n"
              "Unicode 5.2 data in " + d.string() + "\n"
              "\n"
              "Code points by class (rows) and measured width (columns; -2: no answer):\n"
              "class                  -2        0        1        2    other    total\n"
              "expected-0              0        0        7        1        0        8\n"
              "expected-1              0        0        2        0        0        2\n"
              "expected-2              0        0        2       16        0       18\n"
              "disputed                0        0        3        0        0        3\n"
              "private-use             0        0     6400        0        0     6400\n"
              "control                 0        0        1        0        0        1\n"
              "surrogate               0        0     2048        0        0     2048\n"
              "unassigned-W/F          0        0    86608        0        0    86608\n"
              "unassigned              0        0  1019023        0        0  1019023\n"
              "total                   0        0  1114094       17        0  1114111\n"
              "all-W/F                 0        0    86611       16        0    86627\n"
              "\n"
              "Characters drawn as expected, by the version that added them:\n"
              "version    wide  drawn   zero  drawn    wide%    zero%  upto-w%  upto-z% follows\n"
              "1.1          18     16      7      0    88.8%     0.0%    88.8%     0.0%      no\n"
              "2.0           0      0      0      0        -        -    88.8%     0.0%       -\n"
              "5.2           0      0      1      0        -     0.0%    88.8%     0.0%      no\n"
              "follows: none (wide characters alone: none, zero-width alone: none)\n"
              "\n"
              "Assigned code points drawn other than expected (code point or first..last, measured, expected, "
              "category, version that added it, block):\n"
              "300..301 1 0 Mn 1.1 Combining Diacritical Marks\n"
              "302 1 0 Me 1.1 Combining Diacritical Marks\n"
              "1100 1 2 Lo 1.1 -\n"
              "1160 2 0 Lo 1.1 -\n"
              "11a8 1 0 Lo 1.1 -\n"
              "200b 1 0 Cf 1.1 -\n"
              "302a 1 0 Mn 1.1 -\n"
              "d7b0 1 0 Lo 5.2 -\n"
              "ff01 1 2 Po 1.1 -\n"
              "\n"
              "Disputed code points, 0 or 1 expected (code point or first..last, measured, category, version, "
              "block):\n"
              "ad 1 Cf 1.1 -\n"
              "600..601 1 Cf 1.1 -\n");
}

// ---------------------------------------------------------------------------
// Differences: a run holds adjacent code points of one measured width, one
// expected width and one category.

TEST(Differences, RunsSplitAndMerged)
{
    result r = run_on("300..302 2\n"     // Mn, Mn, Me: split by category
                      "1100..1100 0\n"   //
                      "1160..1160 1\n"   // 11a8 is not adjacent: two runs
                      "11a8..11a8 1\n"   //
                      "4e00..4e03 0\n"   // merged with the next report run
                      "4e04..4e07 0\n"   //
                      "4e08..4e08 2\n"   // drawn as expected: splits
                      "4e09..4e0a 0\n"   //
                      "4e0b..4e0f 1\n"   // another measured width: splits
                      "4e10..4e20 0\n"   // unassigned: no run
                      "d800..d801 0\n"   // surrogates: no run
                      "e000..e001 0\n"); // private use: expected 1
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(differences(r.out), (std::vector<std::string>{
                                      "300..301 2 0 Mn",
                                      "302 2 0 Me",
                                      "1100 0 2 Lo",
                                      "1160 1 0 Lo",
                                      "11a8 1 0 Lo",
                                      "200b 1 0 Cf",
                                      "302a 1 0 Mn",
                                      "4e00..4e07 0 2 Lo",
                                      "4e09..4e0a 0 2 Lo",
                                      "4e0b..4e0f 1 2 Lo",
                                      "d7b0 1 0 Lo",
                                      "e000..e001 0 1 Co",
                                      "ff01 1 2 Po",
                                  }));
}

TEST(Differences, NoneWhenEverythingIsDrawnAsExpected)
{
    result r = run_on("ad..ad 0\n300..302 0\n1100..1100 2\n1160..1160 0\n11a8..11a8 0\n"
                      "200b..200b 0\n302a..302a 0\n4e00..4e0f 2\nd7b0..d7b0 0\nff01..ff01 2\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(differences(r.out).empty()) << r.out;
    EXPECT_NE(r.out.find("block):\n\nDisputed code points"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------------------
// Disputed code points: drawn at 0 or at 1 they are as expected and listed
// apart with the width drawn; at any other width they are differences too.

TEST(Disputed, ZeroOrOneExpectedAndListedApart)
{
    result r = run_on("ad..ad 0\n600..600 2\n601..601 -2\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(disputed(r.out), (std::vector<std::string>{"ad 0 Cf", "600 2 Cf", "601 -2 Cf"}));
    std::vector<std::string> diffs = differences(r.out);
    EXPECT_TRUE(has_line_starting(diffs, "600 2 0/1 Cf")) << r.out;
    EXPECT_TRUE(has_line_starting(diffs, "601 -2 0/1 Cf")) << r.out;
    EXPECT_FALSE(has_line_starting(diffs, "ad ")) << r.out;
    EXPECT_EQ(lines_of(r.out).back(), "601 -2 Cf 1.1 -");
}

TEST(Disputed, RunsOfOneWidth)
{
    // U+0602 is not assigned: it ends the run although PropList.txt lists it.
    result r = run_on("ad..ad 1\n600..601 0\n602..602 0\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(disputed(r.out), (std::vector<std::string>{"ad 1 Cf", "600..601 0 Cf"}));
    for (const std::string &l : differences(r.out))
        EXPECT_EQ(l.find("0/1"), std::string::npos) << l;
    // PropList.txt's one mark is on U+0602, which is not assigned.
    ucd no_marks;
    no_marks.props = "0009..000D    ; White_Space\n0602 ; Prepended_Concatenation_Mark\n";
    r = run_on("ad..ad 1\n600..601 0\n", no_marks);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(disputed(r.out), (std::vector<std::string>{"ad 1 Cf"}));
    EXPECT_EQ(summary_row(r.out, "expected-0"), (std::vector<long long>{0, 2, 8, 0, 0, 10}));
    EXPECT_EQ(differences(r.out).at(0), "300..301 1 0 Mn");
}

// ---------------------------------------------------------------------------
// The version a terminal follows.  DerivedAge lists the versions out of order:
// 10.0 must come after 9.0.  U+00AD and U+0890 (a prepended concatenation
// mark of 14.0) are disputed and decide no version.

const ucd VERSIONS{
    "0041;LATIN CAPITAL LETTER A;Lu;0;L;;;;;N;;;;0061;\n"
    "00AD;SOFT HYPHEN;Cf;0;BN;;;;;N;;;;;\n"
    "0300;COMBINING GRAVE ACCENT;Mn;230;NSM;;;;;N;;;;;\n"
    "0890;ARABIC POUND MARK ABOVE;Cf;0;AN;;;;;N;;;;;\n"
    "0CF3;KANNADA SIGN COMBINING ANUSVARA ABOVE RIGHT;Mc;0;L;;;;;N;;;;;\n"
    "1AB0;COMBINING DOUBLED CIRCUMFLEX ACCENT;Mn;230;NSM;;;;;N;;;;;\n"
    "3400;<CJK Ideograph Extension A, First>;Lo;0;L;;;;;N;;;;;\n"
    "3463;<CJK Ideograph Extension A, Last>;Lo;0;L;;;;;N;;;;;\n"
    "4E00;<CJK Ideograph, First>;Lo;0;L;;;;;N;;;;;\n"
    "4E09;<CJK Ideograph, Last>;Lo;0;L;;;;;N;;;;;\n"
    "1F900;CIRCLED CROSS FORMEE WITH FOUR DOTS;So;0;ON;;;;;N;;;;;\n"
    "31350;<CJK Ideograph Extension H, First>;Lo;0;L;;;;;N;;;;;\n"
    "3135F;<CJK Ideograph Extension H, Last>;Lo;0;L;;;;;N;;;;;\n",
    "3400..4DBF;W\n4E00..9FFF;W\n1F900;W\n31350..323AF;W\n",
    "31350..3135F;15.0\n0CF3;15.0\n"
    "0041;9.0\n0300;9.0\n"
    "00AD;9.0\n"
    "1AB0;14.0\n1F900;14.0\n0890;14.0\n"
    "3400..3463;10.0\n"
    "4E00..4E09;13.0\n",
    "0890;Prepended_Concatenation_Mark\n"};

// The same without the property on U+0890 (only on U+0891, which is not
// assigned here): U+0890 is then expected at 0 like any Cf.
ucd versions_without_marks()
{
    ucd db = VERSIONS;
    db.props = "0891;Prepended_Concatenation_Mark\n";
    return db;
}

struct version_case {
    const char *name;
    std::string report;
    std::string follows;
    ucd db = VERSIONS;
};

void PrintTo(const version_case &c, std::ostream *os) { *os << c.name; }

class Version : public testing::TestWithParam<version_case> {};

TEST_P(Version, Follows)
{
    const version_case &c = GetParam();
    result r = run_on(c.report, c.db);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(follows(r.out), c.follows) << r.out;
}

const std::string ALL_RIGHT = "300..300 0\n1ab0..1ab0 0\n3400..3463 2\n4e00..4e09 2\n1f900..1f900 2\n";

// Every version right, U+00AD and U+0890 drawn at width w.
std::string disputed_at(const std::string &w)
{
    return "ad..ad " + w + "\n300..300 0\n890..890 " + w +
           "\n1ab0..1ab0 0\n3400..3463 2\n4e00..4e09 2\n1f900..1f900 2\n31350..3135f 2\n";
}

INSTANTIATE_TEST_SUITE_P(
    All, Version,
    testing::Values(version_case{"EveryVersion", ALL_RIGHT + "31350..3135f 2\n", "15.0"},
                    // U+00AD and U+0890 drawn at 1 above, at 0 here, at 2 or
                    // not at all: the verdict stays.
                    version_case{"DisputedDrawnZero", disputed_at("0"), "15.0"},
                    version_case{"DisputedDrawnTwo", disputed_at("2"), "15.0"},
                    version_case{"DisputedUnanswered", disputed_at("-2"), "15.0"},
                    // Without Prepended_Concatenation_Mark, U+0890 drawn at 1
                    // is one of 14.0's two zero-width characters drawn wrong;
                    // at 0 it is right.
                    version_case{"MarkNotInPropList", ALL_RIGHT + "31350..3135f 2\n", "13.0",
                                 versions_without_marks()},
                    version_case{"MarkNotInPropListDrawnZero", disputed_at("0"), "15.0", versions_without_marks()},
                    // Unknown characters drawn narrow: 15.0's one narrow
                    // addition is right, its 16 wide ones are not.
                    version_case{"FourteenNotFifteen", ALL_RIGHT, "14.0"},
                    version_case{"ThirteenOnly", "300..300 0\n3400..3463 2\n4e00..4e09 2\n", "13.0"},
                    // 99 of 10.0's 100 wide characters are enough, 98 are not.
                    version_case{"NinetyNinePercent", "300..300 0\n3400..3462 2\n", "10.0"},
                    version_case{"NinetyEightPercent", "300..300 0\n3400..3461 2\n", "9.0"},
                    // With 98, the later versions, all right, fall short of
                    // 99% of all additions up to them.
                    version_case{"ShortfallHoldsBackLaterVersions",
                                 "300..300 0\n1ab0..1ab0 0\n3400..3461 2\n4e00..4e09 2\n1f900..1f900 2\n"
                                 "31350..3135f 2\n",
                                 "9.0"},
                    // Wide and zero-width additions are judged apart: with
                    // U+0300 wrong, half of the zero-width characters up to
                    // any version are wrong, however right the wide ones are.
                    version_case{"OldMissAlone",
                                 "1ab0..1ab0 0\n3400..3463 2\n4e00..4e09 2\n1f900..1f900 2\n31350..3135f 2\n",
                                 "none"},
                    // A narrow addition drawn wrong does not count: 15.0's
                    // U+0CF3 at width 2.
                    version_case{"NarrowMissIgnored",
                                 "300..300 0\ncf3..cf3 2\n1ab0..1ab0 0\n3400..3463 2\n4e00..4e09 2\n"
                                 "1f900..1f900 2\n31350..3135f 2\n",
                                 "15.0"},
                    // Unknown characters drawn at width 0, as tmux does: 15.0's
                    // narrow addition is wrong too.
                    version_case{"UnknownDrawnZero",
                                 "300..300 0\ncf3..cf3 0\n1ab0..1ab0 0\n3400..3463 2\n4e00..4e09 2\n"
                                 "1f900..1f900 2\n31350..3135f 0\n",
                                 "14.0"},
                    version_case{"NothingRight", "1..10ffff 3\n", "none"},
                    // Drawn at 0 or 1 as expected, the disputed ones do not
                    // make up for the rest.
                    version_case{"OnlyDisputedRight", "1..ac 3\nad..ad 0\nae..88f 3\n891..10ffff 3\n", "none"}),
    [](const testing::TestParamInfo<version_case> &i) { return i.param.name; });

// A DerivedAge.txt of n versions, 1.0 to n.0, one code point each from U+4001.
std::string versions_file(int n)
{
    std::string t;
    char line[32];
    for (int v = 1; v <= n; ++v) {
        std::snprintf(line, sizeof line, "%04X;%d.0\n", 0x4000 + v, v);
        t += line;
    }
    return t;
}

// A code point's version is kept in a byte: 255 versions are read, in
// numeric order (the 256th is refused, under Failure).
TEST(Version, AsManyVersionsAsAByteHolds)
{
    ucd db;
    db.age = versions_file(255);
    result r = run_on(ALL_RIGHT, db);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rows = section(r.out, "Characters drawn as expected");
    ASSERT_EQ(rows.size(), 257u);
    for (size_t v : {1, 2, 10, 100, 255})
        EXPECT_EQ(rows[v].rfind(std::to_string(v) + ".0 ", 0), 0u) << rows[v];
}

// U+0890 is not among the zero-width characters of 14.0.
TEST(Version, RowsInVersionOrderWithCounts)
{
    result r = run_on(ALL_RIGHT, VERSIONS);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(section(r.out, "Characters drawn as expected"),
              (std::vector<std::string>{
                  "version    wide  drawn   zero  drawn    wide%    zero%  upto-w%  upto-z% follows",
                  "9.0           0      0      1      1        -   100.0%        -   100.0%     yes",
                  "10.0        100    100      0      0   100.0%        -   100.0%   100.0%     yes",
                  "13.0         10     10      0      0   100.0%        -   100.0%   100.0%     yes",
                  "14.0          1      1      1      1   100.0%   100.0%   100.0%   100.0%     yes",
                  "15.0         16      0      0      0     0.0%        -    87.4%   100.0%      no",
                  "follows: 14.0 (wide characters alone: 14.0, zero-width alone: 14.0)",
              }));
}

// The wide and the zero-width characters judged apart, beside the verdict on
// both: each of these gives three different versions or none.
TEST(Version, WideAndZeroWidthApart)
{
    const struct {
        std::string report, follows;
    } cases[] = {
        // U+1F900 (14.0, wide) and U+1AB0 (14.0, zero-width) drawn at 1.
        {"300..300 0\n3400..3463 2\n4e00..4e09 2\n", "13.0 (wide characters alone: 13.0, zero-width alone: 9.0)"},
        // U+0300 (9.0) wrong: half of the zero-width characters.
        {"1ab0..1ab0 0\n3400..3463 2\n4e00..4e09 2\n1f900..1f900 2\n31350..3135f 2\n",
         "none (wide characters alone: 15.0, zero-width alone: none)"},
        // No wide character right: 9.0, which added none, is the newest
        // version followed for both at once.
        {"300..300 0\n1ab0..1ab0 0\n", "9.0 (wide characters alone: none, zero-width alone: 14.0)"},
    };
    for (const auto &c : cases) {
        result r = run_on(c.report, VERSIONS);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(follows(r.out, true), c.follows) << c.report;
    }
}

// ---------------------------------------------------------------------------
// Failures: the message, status 255 and nothing on standard output.

// The inputs of a run with the picture, in the order of the command line.
const char *const INPUT_NAMES[6] = {"widths.txt",   "UnicodeData.txt", "EastAsianWidth.txt",
                                    "DerivedAge.txt", "PropList.txt",    "Blocks.txt"};
const std::string GOOD_INPUT[6] = {"41..41 2\n", UNIDATA, EAW, AGE, PROPLIST, BLOCKS};

struct failure_case {
    const char *name;
    int file; // 0 report, 1 UnicodeData, 2 EastAsianWidth, 3 DerivedAge, 4 PropList, 5 Blocks
    std::string text;
    std::string err; // after "widthdiff: PATH:"
};

void PrintTo(const failure_case &c, std::ostream *os) { *os << c.name; }

class Failure : public testing::TestWithParam<failure_case> {};

TEST_P(Failure, MessageAndStatus)
{
    const failure_case &c = GetParam();
    fs::path d = scratch_dir();
    std::vector<std::string> texts(std::begin(GOOD_INPUT), std::end(GOOD_INPUT));
    texts[c.file] = c.text;
    // Blocks.txt is read for the picture only.
    int files = c.file == 5 ? 6 : 5;
    std::vector<std::string> args;
    if (files == 6)
        args = {"--svg", (d / "picture.svg").string()};
    for (int i = 0; i < files; ++i) {
        write_file(d / INPUT_NAMES[i], texts[i]);
        args.push_back((d / INPUT_NAMES[i]).string());
    }
    result r = run(args);
    bool picture = fs::exists(d / "picture.svg");
    fs::remove_all(d);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "widthdiff: " + args[args.size() - static_cast<size_t>(files - c.file)] + ":" + c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(picture);
}

const std::string RUN_SHAPE = " not a run \"first..last width\"\n";

INSTANTIATE_TEST_SUITE_P(
    All, Failure,
    testing::Values(
        failure_case{"ReportNoRange", 0, "41 2\n", "1:" + RUN_SHAPE},
        failure_case{"ReportNotHex", 0, "41..41 2\nzz..41 2\n", "2:" + RUN_SHAPE},
        failure_case{"ReportNoWidth", 0, "41..41\n", "1:" + RUN_SHAPE},
        failure_case{"ReportNoBlankBeforeWidth", 0, "41..41-2\n", "1:" + RUN_SHAPE},
        failure_case{"ReportBadWidth", 0, "41..41 2x\n", "1:" + RUN_SHAPE},
        failure_case{"ReportSignOnly", 0, "41..41 -\n", "1:" + RUN_SHAPE},
        failure_case{"ReportWidthTooLong", 0, "41..41 1234567890\n", "1:" + RUN_SHAPE},
        failure_case{"ReportEmptyLine", 0, "41..41 2\n\n", "2:" + RUN_SHAPE},
        failure_case{"ReportCodePointZero", 0, "0..41 2\n", "1: code point outside 1..10ffff\n"},
        failure_case{"ReportAbovePlane16", 0, "10ffff..110000 2\n", "1: code point outside 1..10ffff\n"},
        failure_case{"ReportHugeNumber", 0, "41..fffffffffff 2\n", "1: code point outside 1..10ffff\n"},
        failure_case{"ReportBackwards", 0, "42..41 2\n", "1: run ends before it starts\n"},
        failure_case{"ReportOverlap", 0, "41..50 2\n50..60 0\n", "2: run out of order or overlapping\n"},
        failure_case{"ReportOutOfOrder", 0, "41..50 2\n30..31 0\n", "2: run out of order or overlapping\n"},
        failure_case{"UnidataFewFields", 1, "0041;LATIN CAPITAL LETTER A;Lu;0;L;;;;;N;;;;0061\n",
                     "1: not 15 fields\n"},
        failure_case{"UnidataManyFields", 1, "0041;A;Lu;0;L;;;;;N;;;;0061;;\n", "1: not 15 fields\n"},
        failure_case{"UnidataBadCode", 1, "0041;A;Lu;0;L;;;;;N;;;;;\n00G2;B;Lu;0;L;;;;;N;;;;;\n",
                     "2: bad code point\n"},
        failure_case{"UnidataRangeAsCode", 1, "0041..0042;A;Lu;0;L;;;;;N;;;;;\n", "1: bad code point\n"},
        failure_case{"UnidataCodeTooBig", 1, "110000;A;Lu;0;L;;;;;N;;;;;\n", "1: code point above 10FFFF\n"},
        failure_case{"UnidataBadCategory", 1, "0041;A;Xx;0;L;;;;;N;;;;;\n", "1: bad general category\n"},
        failure_case{"UnidataUnassignedCategory", 1, "0041;A;Cn;0;L;;;;;N;;;;;\n", "1: bad general category\n"},
        failure_case{"UnidataOutOfOrder", 1, "0042;B;Lu;0;L;;;;;N;;;;;\n0041;A;Lu;0;L;;;;;N;;;;;\n",
                     "2: code point out of order\n"},
        failure_case{"UnidataFirstWithoutLast", 1,
                     "4E00;<CJK Ideograph, First>;Lo;0;L;;;;;N;;;;;\n4E01;X;Lo;0;L;;;;;N;;;;;\n",
                     "1: range start without its Last line\n"},
        failure_case{"UnidataFirstAtEnd", 1, "0041;A;Lu;0;L;;;;;N;;;;;\n4E00;<CJK Ideograph, First>;Lo;0;L;;;;;N;;;;;\n",
                     "2: range start without its Last line\n"},
        failure_case{"UnidataLastWithoutFirst", 1, "9FFF;<CJK Ideograph, Last>;Lo;0;L;;;;;N;;;;;\n",
                     "1: range end without its First line\n"},
        failure_case{"UnidataRangeChangesCategory", 1,
                     "E000;<Private Use, First>;Co;0;L;;;;;N;;;;;\nF8FF;<Private Use, Last>;Lo;0;L;;;;;N;;;;;\n",
                     "2: range ends in another category\n"},
        failure_case{"EawNoSemicolon", 2, "# c\n0041 Na\n", "2: no ';' after the range\n"},
        failure_case{"EawBadValue", 2, "0041;Q\n", "1: bad East Asian Width\n"},
        failure_case{"EawEmptyValue", 2, "0041;  # Lu\n", "1: bad East Asian Width\n"},
        failure_case{"EawBackwards", 2, "0050..0041;N\n", "1: range ends before it starts\n"},
        failure_case{"EawNoRange", 2, " ;N\n", "1: bad code point\n"},
        failure_case{"EawOpenRange", 2, "0041..;N\n", "1: bad code point\n"},
        failure_case{"EawBlankInRange", 2, "0041 ..0042;N\n", "1: bad code point\n"},
        failure_case{"EawTooBig", 2, "0041..110000;N\n", "1: code point above 10FFFF\n"},
        failure_case{"AgeBadVersion", 3, "0041;1.x\n", "1: bad version\n"},
        failure_case{"AgeNoMinor", 3, "0041;1\n", "1: bad version\n"},
        failure_case{"AgeNoSemicolon", 3, "0041\n", "1: no ';' after the range\n"},
        failure_case{"AgeVersionTooLong", 3, "0041;12345.0\n", "1: bad version\n"},
        // A code point's version is kept in a byte: 255 versions at most.
        failure_case{"AgeTooManyVersions", 3, versions_file(256), "256: more than 255 versions\n"},
        failure_case{"PropBlankInName", 4, "0600..0605 ; Prepended Concatenation Mark\n", "1: bad property name\n"},
        failure_case{"PropNoName", 4, "# c\n\n0041 ;  # Lu\n", "3: bad property name\n"},
        // DerivedAge.txt or EastAsianWidth.txt in PropList.txt's place.
        failure_case{"PropVersionForName", 4, "0600..0605;1.1\n", "1: bad property name\n"},
        failure_case{"PropNoSemicolon", 4, "0600..0605 Prepended_Concatenation_Mark\n",
                     "1: no ';' after the range\n"},
        failure_case{"PropTooBig", 4, "10FFFF..110000;Noncharacter_Code_Point\n", "1: code point above 10FFFF\n"},
        failure_case{"BlocksNoName", 5, "0000..007F; Basic Latin\n0080..00FF;   # c\n", "2: bad block name\n"},
        failure_case{"BlocksControlInName", 5, "0000..007F; Basic\tLatin\n", "1: bad block name\n"},
        failure_case{"BlocksNotAscii", 5, "0000..007F; Basic Lat\xc3\xadn\n", "1: bad block name\n"},
        failure_case{"BlocksOverlap", 5, "0000..007F; Basic Latin\n0070..00FF; Latin-1\n",
                     "2: block out of order or overlapping\n"},
        failure_case{"BlocksOutOfOrder", 5, "0080..00FF; Latin-1\n0000..007F; Basic Latin\n",
                     "2: block out of order or overlapping\n"},
        failure_case{"BlocksNoSemicolon", 5, "0000..007F Basic Latin\n", "1: no ';' after the range\n"},
        failure_case{"BlocksTooBig", 5, "100000..110000; Beyond\n", "1: code point above 10FFFF\n"}),
    [](const testing::TestParamInfo<failure_case> &i) { return i.param.name; });

// Each of the files missing in turn, the others good: every reader stops at
// its own file, and nothing is written.
TEST(Failure, MissingFile)
{
    fs::path d = scratch_dir();
    std::vector<std::string> args{"--svg", (d / "picture.svg").string()};
    for (int i = 0; i < 6; ++i) {
        write_file(d / INPUT_NAMES[i], GOOD_INPUT[i]);
        args.push_back((d / INPUT_NAMES[i]).string());
    }
    for (size_t missing = 2; missing < args.size(); ++missing) {
        std::vector<std::string> call = args;
        call[missing] = (d / "absent").string();
        result r = run(call);
        EXPECT_EQ(r.status, 255) << INPUT_NAMES[missing - 2];
        EXPECT_EQ(r.err, "widthdiff: " + (d / "absent").string() + ": No such file or directory\n")
            << INPUT_NAMES[missing - 2];
        EXPECT_EQ(r.out, "") << INPUT_NAMES[missing - 2];
        EXPECT_FALSE(fs::exists(d / "picture.svg")) << INPUT_NAMES[missing - 2];
    }
    fs::remove_all(d);
}

TEST(Failure, DirectoryGivenForAFile)
{
    fs::path d = scratch_dir();
    write_file(d / "w", "");
    result r = run({d.string(), (d / "w").string(), (d / "w").string(), (d / "w").string(), (d / "w").string()});
    fs::remove_all(d);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "widthdiff: " + d.string() + ": Is a directory\n");
}

const std::string USAGE =
    "usage: widthdiff [--ucd DIR] [--svg PICTURE.svg] widths.txt\n"
    "       widthdiff [--ucd DIR] --sequences sequences.txt\n"
    "       widthdiff [--ucd DIR] --compare REPORT...\n"
    "       widthdiff --table widths.txt\n"
    "       widthdiff widths.txt UnicodeData.txt EastAsianWidth.txt DerivedAge.txt PropList.txt\n"
    "       widthdiff --svg PICTURE.svg widths.txt UnicodeData.txt EastAsianWidth.txt DerivedAge.txt PropList.txt "
    "Blocks.txt\n"
    "       widthdiff --sequences sequences.txt UnicodeData.txt EastAsianWidth.txt emoji-data.txt "
    "emoji-variation-sequences.txt emoji-test.txt\n"
    "       widthdiff --help | --version\n";

// Command lines of no form: the usage lines, status 255, nothing written.
TEST(Failure, CommandLineOfNoFormGivesTheUsage)
{
    const std::vector<std::string> x(5, "x");
    std::vector<std::vector<std::string>> calls{
        {}, {"x", "x", "x", "x"}, {"x", "x", "x", "x", "x", "x"}, {"--svg"}, {"--svg", "p.svg"},
        {"--ucd"}, {"--ucd", "d"}, {"--ucd", "d", "x", "x", "x", "x", "x"}, {"--ucd", "d", "--ucd", "d", "x"},
        {"--svg", "p.svg", "--sequences", "x"}, {"--compare", "--svg", "p.svg", "x"}, {"--sequences", "--compare", "x"},
        {"--sequences", "x", "x"}, {"--sequences", "x", "x", "x", "x", "x", "x", "x"}, {"--compare"},
        {"--bogus", "x"}, {"--help", "x"}, {"--version", "x"}, {"x", "--help"}};
    calls.push_back({"--svg", "p.svg"}); // the five paths but no Blocks.txt
    calls.back().insert(calls.back().end(), x.begin(), x.end());
    calls.push_back(calls.back()); // one path too many
    calls.back().push_back("x");
    calls.back().push_back("x");
    for (const std::vector<std::string> &args : calls) {
        result r = run(args);
        std::string line;
        for (const std::string &a : args)
            line += " " + a;
        EXPECT_EQ(r.status, 255) << line;
        EXPECT_EQ(r.err, USAGE) << line;
        EXPECT_EQ(r.out, "") << line;
    }
}

TEST(CommandLine, HelpAndVersionOnStandardOutput)
{
    result r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind(USAGE, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n  --ucd DIR "), std::string::npos) << r.out;
    r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "widthdiff " UNITOOLS_VERSION "\n");
}

// ---------------------------------------------------------------------------
// Data that cannot be judged: a database file without the lines its reader
// needs, or a file of another kind in its place, is refused with a message
// that names it, status 255 and nothing written.  An empty width report too:
// cellprobe writes at least the runs of the controls, so it is a run that
// did not happen (cellprobe 2> widths.txt where it could not measure).

struct empty_case {
    const char *name;
    int file; // as in INPUT_NAMES
    std::string text;
    std::string err; // after "widthdiff: PATH: "
};

void PrintTo(const empty_case &c, std::ostream *os) { *os << c.name; }

class NoData : public testing::TestWithParam<empty_case> {};

TEST_P(NoData, Refused)
{
    const empty_case &c = GetParam();
    fs::path d = scratch_dir();
    std::vector<std::string> args{"--svg", (d / "picture.svg").string()};
    for (int i = 0; i < 6; ++i) {
        write_file(d / INPUT_NAMES[i], i == c.file ? c.text : GOOD_INPUT[i]);
        args.push_back((d / INPUT_NAMES[i]).string());
    }
    result r = run(args);
    bool picture = fs::exists(d / "picture.svg");
    fs::remove_all(d);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "widthdiff: " + (d / INPUT_NAMES[c.file]).string() + ": " + c.err + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(picture);
}

INSTANTIATE_TEST_SUITE_P(
    All, NoData,
    testing::Values(empty_case{"ReportEmpty", 0, "", "no width report data"},
                    empty_case{"UnidataEmpty", 1, "", "no character data"},
                    empty_case{"UnidataBlankLinesOnly", 1, "\n  \n", "no character data"},
                    empty_case{"EawEmpty", 2, "", "no East Asian Width data"},
                    // Nothing wide: no wide character would be expected at all.
                    empty_case{"EawWithoutWide", 2, "# c\n0000..10FFFF;N\n0041;Na\n", "no East Asian Width data"},
                    empty_case{"AgeEmpty", 3, "", "no Unicode version (DerivedAge.txt) data"},
                    empty_case{"AgeCommentsOnly", 3, "# DerivedAge-15.0.0.txt\n# 1.1\n",
                               "no Unicode version (DerivedAge.txt) data"},
                    empty_case{"PropEmpty", 4, "", "no Prepended_Concatenation_Mark data"},
                    empty_case{"PropOtherPropertiesOnly", 4, "0009..000D ; White_Space\n",
                               "no Prepended_Concatenation_Mark data"},
                    empty_case{"BlocksEmpty", 5, "", "no block data"}),
    [](const testing::TestParamInfo<empty_case> &i) { return i.param.name; });

// Every file of data/ucd, data/ucd/emoji and a kept report in the place of
// every input of the other kinds, the other inputs right: the reader of that
// place refuses it and names it.  For the width report, with the picture;
// for the sequence report, with --sequences.
TEST(BadData, EveryFileOfAnotherKindInEachPlaceIsRefused)
{
    const fs::path u = UCD_DIR, t = TERMINALS_DIR;
    const std::vector<fs::path> width_form{t / "tmux-3.3a.txt",  u / "UnicodeData.txt", u / "EastAsianWidth.txt",
                                           u / "DerivedAge.txt", u / "PropList.txt",    u / "Blocks.txt"};
    const std::vector<fs::path> sequence_form{t / "tmux-3.3a.sequences.txt", u / "UnicodeData.txt",
                                              u / "EastAsianWidth.txt",       u / "emoji/emoji-data.txt",
                                              u / "emoji/emoji-variation-sequences.txt", u / "emoji/emoji-test.txt"};
    // Besides the inputs themselves, a property file that reads as
    // PropList.txt but for the property used, and two sequence files.
    std::vector<fs::path> files{u / "Scripts.txt", u / "emoji/emoji-zwj-sequences.txt",
                                t / "../sequences/combining.txt"};
    for (const fs::path &f : width_form)
        files.push_back(f);
    for (const fs::path &f : sequence_form)
        files.push_back(f);
    for (const fs::path &f : files)
        if (!fs::exists(f))
            GTEST_SKIP() << f << " is missing";
    fs::path d = scratch_dir();
    for (const std::vector<fs::path> *form : {&width_form, &sequence_form}) {
        for (size_t place = 0; place < form->size(); ++place) {
            for (const fs::path &f : files) {
                if (fs::equivalent(f, (*form)[place]))
                    continue;
                std::vector<std::string> args;
                if (form == &width_form)
                    args = {"--svg", (d / "picture.svg").string()};
                else
                    args = {"--sequences"};
                for (size_t i = 0; i < form->size(); ++i)
                    args.push_back((i == place ? f : (*form)[i]).string());
                result r = run(args);
                std::string what = f.string() + " as " + (*form)[place].filename().string();
                EXPECT_EQ(r.status, 255) << what;
                EXPECT_EQ(r.err.rfind("widthdiff: " + f.string() + ":", 0), 0u) << what << ": " << r.err;
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
                EXPECT_EQ(r.out, "") << what;
                EXPECT_FALSE(fs::exists(d / "picture.svg")) << what;
            }
        }
    }
    fs::remove_all(d);
}

// widthdiff --table: the whole text of a small report, with each kind of
// width at its edges (U+0001, U+10FFFF, adjacent runs of other widths kept
// apart by width, a run of width 1 between two of width 0 splitting them).
TEST(Table, WholeTextOfASmallReport)
{
    fs::path d = scratch_dir();
    write_file(d / "w.txt", "1..1 0\n41..42 3\n43..43 -2\n44..45 0\n46..46 0\n48..48 0\n49..49 2\n"
                            "4A..4b 8\n10fffe..10ffff 2\n");
    result r = run({"--table", (d / "w.txt").string()});
    fs::remove_all(d);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "/* Cell widths as measured in a terminal: " + (d / "w.txt").string() +
                         " */\n"
                         "\n"
                         "#include \"types.h\"\n"
                         "\n"
                         "/* Drawn in zero cells */\n"
                         "\n"
                         "struct interval zero_width_table[] = {\n"
                         "\t{ 0x1, 0x1 },\n"
                         "\t{ 0x44, 0x46 },\n"
                         "\t{ 0x48, 0x48 },\n"
                         "\t{ 0x0, 0x0 }\n"
                         "};\n"
                         "\n"
                         "/* Drawn in two cells */\n"
                         "\n"
                         "struct interval double_width_table[] = {\n"
                         "\t{ 0x49, 0x49 },\n"
                         "\t{ 0x10fffe, 0x10ffff },\n"
                         "\t{ 0x0, 0x0 }\n"
                         "};\n"
                         "\n"
                         "/* Drawn at another width (in the comment): not to be written as they are */\n"
                         "\n"
                         "struct interval other_width_table[] = {\n"
                         "\t{ 0x41, 0x42 }, /* 3 */\n"
                         "\t{ 0x43, 0x43 }, /* -2 */\n"
                         "\t{ 0x4a, 0x4b }, /* 8 */\n"
                         "\t{ 0x0, 0x0 }\n"
                         "};\n");
}

// A report of one cell everywhere gives three tables of the end row alone; a
// report named with a comment's end, a '?' and a control byte cannot end the
// comment or make a trigraph.
TEST(Table, AllNarrowReportAndAnAwkwardName)
{
    fs::path d = scratch_dir();
    fs::create_directories(d / "a*" / "b??");
    const std::string name = (d / "a*/b?\?/c\td.txt").string();
    write_file(name, "41..41 1\n");
    result r = run({"--table", name});
    fs::remove_all(d);
    EXPECT_EQ(r.status, 0);
    std::string shown = d.string() + "/a_/b__/c_d.txt";
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "/* Cell widths as measured in a terminal: " + shown + " */");
    for (const char *table : {"zero_width_table", "double_width_table", "other_width_table"})
        EXPECT_NE(r.out.find("struct interval " + std::string(table) + "[] = {\n\t{ 0x0, 0x0 }\n};\n"),
                  std::string::npos)
            << table;
}

// A report that cannot be read or is malformed: the reader's message, status
// 255 and nothing on standard output; a count of arguments other than one
// gives the usage.
TEST(Table, Failures)
{
    fs::path d = scratch_dir();
    write_file(d / "bad.txt", "41..41 2\n30..31 0\n");
    struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--table", (d / "absent").string()}, "widthdiff: " + (d / "absent").string() + ": No such file or directory\n"},
        {{"--table", (d / "bad.txt").string()},
         "widthdiff: " + (d / "bad.txt").string() + ":2: run out of order or overlapping\n"},
        {{"--table", d.string()}, "widthdiff: " + d.string() + ": Is a directory\n"},
        {{"--table"}, "usage"},
        {{"--table", "a", "b"}, "usage"},
    };
    for (const auto &c : cases) {
        result r = run(c.args);
        EXPECT_EQ(r.status, 255) << c.args.size();
        if (c.err == "usage")
            EXPECT_EQ(r.err.rfind("usage: widthdiff", 0), 0u) << r.err;
        else
            EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    write_file(d / "good.txt", "41..41 2\n");
    result full = run({"--table", (d / "good.txt").string()}, "/dev/full");
    EXPECT_EQ(full.status, 255);
    EXPECT_EQ(full.err.rfind("widthdiff: write error: ", 0), 0u) << full.err;
    fs::remove_all(d);
}

TEST(Failure, WriteError)
{
    result r = run_on("41..41 1\n", ucd{}, "/dev/full");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "widthdiff: write error: No space left on device\n");
}

// ---------------------------------------------------------------------------
// The picture: widthdiff --svg PICTURE ... Blocks.txt.  tests/widthdiff_svg.py
// renders it; here, its text.

struct picture {
    result r;
    std::string svg;
};

picture run_svg(const std::string &report, const std::string &picture_path = "",
                const std::string &report_name = "widths.txt", const std::string &blocks = BLOCKS)
{
    fs::path d = scratch_dir();
    fs::path pic = picture_path.empty() ? d / "picture.svg" : fs::path(picture_path);
    write_file(d / report_name, report);
    std::vector<std::string> args{"--svg", pic.string(), (d / report_name).string()};
    const ucd db;
    const std::string *texts[] = {&db.unidata, &db.eaw, &db.age, &db.props, &blocks};
    for (int i = 0; i < 5; ++i) {
        write_file(d / INPUT_NAMES[i + 1], *texts[i]);
        args.push_back((d / INPUT_NAMES[i + 1]).string());
    }
    picture p{run(args), picture_path.empty() ? slurp(pic) : ""};
    fs::remove_all(d);
    return p;
}

// The tile group of the block that starts at first (hex), up to its </g>.
std::string tile(const std::string &svg, const std::string &first)
{
    size_t at = svg.find("<g id=\"b" + first + "\"");
    if (at == std::string::npos)
        return "(no tile)";
    return svg.substr(at, svg.find("</g>", at) - at);
}

// The fill of the legend's swatch with this label.
std::string legend_fill(const std::string &svg, const std::string &label)
{
    size_t text = svg.find(">" + label + "</text>");
    size_t fill = svg.rfind("fill=\"", text);
    if (text == std::string::npos || fill == std::string::npos)
        return "(no swatch " + label + ")";
    return svg.substr(fill + 6, 7);
}

std::string fill_of(const std::string &group)
{
    size_t at = group.find("fill=\"");
    return at == std::string::npos ? "(no fill)" : group.substr(at + 6, 7);
}

struct tile_case {
    const char *name;
    std::string report, block, legend, figures;
};

void PrintTo(const tile_case &c, std::ostream *os) { *os << c.name; }

class PictureTile : public testing::TestWithParam<tile_case> {};

TEST_P(PictureTile, ColourOfTheLegendAndFigures)
{
    const tile_case &c = GetParam();
    picture p = run_svg(c.report);
    ASSERT_EQ(p.r.status, 0) << p.r.err;
    std::string group = tile(p.svg, c.block);
    EXPECT_EQ(fill_of(group), legend_fill(p.svg, c.legend)) << group;
    EXPECT_NE(group.find(c.figures), std::string::npos) << group;
}

// 4E00..4E0F are the block's 16 assigned code points (the rest is unassigned
// W); E000..F8FF are 6400 private-use code points, expected 1.
INSTANTIATE_TEST_SUITE_P(
    All, PictureTile,
    testing::Values(
        tile_case{"All", "4e00..4e0f 2\n", "4e00", "100 %",
                  "CJK Unified Ideographs\nU+4E00..U+9FFF, 20992 code points\n16 with an expected width, 16 of "
                  "them drawn as expected (100.0 %)\nmeasured at -2: 0, 0: 0, 1: 20976, 2: 16, other: 0</title>"},
        tile_case{"OneMissOf6400", "e000..e000 2\n", "e000", "99 % or more", "6399 of them drawn as expected (99.9 %)"},
        tile_case{"NinetyNine", "e000..e03f 2\n", "e000", "99 % or more", "6336 of them drawn as expected (99.0 %)"},
        tile_case{"JustBelowNinetyNine", "e000..e040 2\n", "e000", "90 % or more",
                  "6335 of them drawn as expected (98.9 %)"},
        tile_case{"Fifteen", "4e00..4e0e 2\n", "4e00", "90 % or more", "15 of them drawn as expected (93.7 %)"},
        tile_case{"Half", "4e00..4e07 2\n", "4e00", "50 % or more", "8 of them drawn as expected (50.0 %)"},
        tile_case{"One", "4e00..4e00 2\n", "4e00", "more than 0 %", "1 of them drawn as expected (6.2 %)"},
        tile_case{"None", "41..41 1\n", "4e00", "0 %", "0 of them drawn as expected (0.0 %)"},
        // U+0000 is left out; U+0009 has no expected width, U+0041 is drawn wide.
        tile_case{"BasicLatin", "9..9 8\n41..41 2\n", "0", "0 %",
                  "U+0000..U+007F, 128 code points\n1 with an expected width, 0 of them drawn as expected (0.0 %)\n"
                  "measured at -2: 0, 0: 0, 1: 125, 2: 1, other: 1</title>"},
        tile_case{"Surrogates", "41..41 1\n", "d800", "nothing to judge", "none with an expected width"},
        tile_case{"UnassignedOnly", "20000..2a6df 0\n", "20000", "nothing to judge",
                  "none with an expected width\nmeasured at -2: 0, 0: 42720, 1: 0"}),
    [](const testing::TestParamInfo<tile_case> &i) { return i.param.name; });

TEST(Picture, SameTextAndEveryPlane)
{
    const std::string report = "300..301 0\n4e00..4e0f 2\n";
    picture p = run_svg(report);
    ASSERT_EQ(p.r.status, 0) << p.r.err;
    // The same text as with --ucd on a folder of the same files, but for
    // the line that names the folder.
    fs::path d = scratch_dir();
    write_folder(d, ucd{}, BLOCKS);
    write_file(d / "widths.txt", report);
    result plain = run({"--ucd", d.string(), (d / "widths.txt").string()});
    fs::remove_all(d);
    ASSERT_EQ(plain.status, 0) << plain.err;
    auto past_folder = [](const std::string &out) { return out.substr(out.find("\n\n")); };
    EXPECT_EQ(past_folder(p.r.out), past_folder(plain.out));
    EXPECT_EQ(p.svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
    EXPECT_EQ(p.svg.substr(p.svg.size() - 7), "</svg>\n");
    for (const char *first : {"0", "300", "4e00", "d800", "e000", "20000"})
        EXPECT_NE(tile(p.svg, first), "(no tile)") << first;
    // Planes 0 to 3 always as maps; the others, without a block here, as strips.
    for (int plane = 0; plane < 4; ++plane)
        EXPECT_NE(p.svg.find(">Plane " + std::to_string(plane) + ": U+"), std::string::npos) << plane;
    for (int plane = 4; plane <= 16; ++plane) {
        char title[64];
        std::snprintf(title, sizeof title, "<title>Plane %d (U+%X0000..U+%XFFFF): no block</title>", plane, plane,
                      plane);
        EXPECT_NE(p.svg.find(title), std::string::npos) << plane;
    }
}

// The report's path and the block names go into the picture's text: the
// markup characters escaped, any byte that is not printable ASCII as '?'.
TEST(Picture, NamesAreEscaped)
{
    std::string blocks = BLOCKS;
    blocks.replace(blocks.find("Basic Latin"), 11, "Basic & <Latin>");
    picture p = run_svg("41..41 1\n", "", "a&b<c>\"d\"\xc3\xa9.txt", blocks);
    ASSERT_EQ(p.r.status, 0) << p.r.err;
    // The title: the report, its verdicts and the data's version.
    EXPECT_NE(p.svg.find("/a&amp;b&lt;c&gt;&quot;d&quot;??.txt: follows Unicode none (wide characters alone: none, "
                         "zero-width alone: none); Unicode 5.2 data in "),
              std::string::npos)
        << p.svg.substr(0, 600);
    EXPECT_NE(tile(p.svg, "0").find("<title>Basic &amp; &lt;Latin&gt;\nU+0000..U+007F"), std::string::npos)
        << tile(p.svg, "0");
    EXPECT_EQ(p.svg.find("a&b"), std::string::npos);
    EXPECT_EQ(p.svg.find("<Latin>"), std::string::npos);
}

TEST(Picture, WriteErrors)
{
    fs::path d = scratch_dir();
    for (const std::string &path : {std::string("/dev/full"), (d / "absent" / "p.svg").string()}) {
        picture p = run_svg("41..41 1\n", path);
        EXPECT_EQ(p.r.status, 255) << path;
        EXPECT_EQ(p.r.err, "widthdiff: " + path + ": " +
                               (path == "/dev/full" ? "No space left on device" : "No such file or directory") + "\n");
        EXPECT_EQ(p.r.out, "");
    }
    fs::remove_all(d);
}

// ---------------------------------------------------------------------------
// The reports of real terminals kept in data/terminals, against data/ucd.

result run_kept(const std::string &report)
{
    std::vector<std::string> args{report};
    for (const char *name : UCD_NAMES)
        args.push_back((fs::path(UCD_DIR) / name).string());
    return run(args);
}

class KeptReport : public testing::TestWithParam<const char *> {};

TEST_P(KeptReport, ReadsAndAddsUp)
{
    fs::path report = fs::path(TERMINALS_DIR) / GetParam();
    if (!fs::exists(report))
        GTEST_SKIP() << report << " is missing";
    result r = run_kept(report.string());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<long long> total = summary_row(r.out, "total");
    ASSERT_EQ(total.size(), 6u) << r.out;
    EXPECT_EQ(total[5], 1114111);
    EXPECT_EQ(total[0] + total[1] + total[2] + total[3] + total[4], 1114111);
    EXPECT_NE(follows(r.out), "(no follows line)");
    for (const std::string &l : differences(r.out)) {
        unsigned first, last;
        int measured;
        char expected[4], category[3];
        // A run of one code point is written as that code point alone.
        if (std::sscanf(l.c_str(), "%x..%x %d %3s %2s", &first, &last, &measured, expected, category) == 5) {
            EXPECT_LT(first, last) << l;
        } else {
            ASSERT_EQ(std::sscanf(l.c_str(), "%x %d %3s %2s", &first, &measured, expected, category), 4) << l;
        }
        EXPECT_NE(std::to_string(measured), expected) << l;
    }
    // The soft hyphen and the 13 prepended concatenation marks of 15.0.
    std::vector<long long> row = summary_row(r.out, "disputed");
    ASSERT_EQ(row.size(), 6u) << r.out;
    EXPECT_EQ(row[5], 14);
}

INSTANTIATE_TEST_SUITE_P(All, KeptReport,
                         testing::Values("alacritty-0.11.0.txt", "kitty-0.26.5.txt", "konsole-22.12.3.txt",
                                         "mlterm-3.9.0.txt", "rxvt-unicode-9.30.txt", "screen-4.9.0.txt",
                                         "st-0.9.txt", "terminology-1.13.0.txt", "tmux-3.3a.txt", "vte-0.70.6.txt",
                                         "xfce4-terminal-1.0.4.txt", "xterm-379.txt", "zutty-0.14.txt"),
                         [](const testing::TestParamInfo<const char *> &i) {
                             std::string s = i.param;
                             return s.substr(0, s.find('-'));
                         });

// The verdicts written down in the README and data/terminals/README.md.
struct verdict_case {
    const char *report, *follows;
    std::vector<std::string> disputed;
};

void PrintTo(const verdict_case &c, std::ostream *os) { *os << c.report; }

class KeptVerdict : public testing::TestWithParam<verdict_case> {};

TEST_P(KeptVerdict, FollowsAndDisputed)
{
    const verdict_case &c = GetParam();
    fs::path report = fs::path(TERMINALS_DIR) / c.report;
    if (!fs::exists(report))
        GTEST_SKIP() << report << " is missing";
    result r = run_kept(report.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(follows(r.out), c.follows) << r.out;
    EXPECT_EQ(disputed(r.out), c.disputed) << r.out;
}

// The disputed part when U+00AD is drawn at width soft_hyphen and every
// prepended concatenation mark at width marks (U+0600..U+0603 came with 4.0,
// U+0604 with 6.1, U+0605 with 7.0: three runs).
std::vector<std::string> disputed_at(int soft_hyphen, int marks)
{
    std::vector<std::string> v{"ad " + std::to_string(soft_hyphen) + " Cf"};
    for (const char *run : {"600..603", "604", "605", "6dd", "70f", "890..891", "8e2", "110bd", "110cd"})
        v.push_back(std::string(run) + " " + std::to_string(marks) + " Cf");
    return v;
}

const std::vector<std::string> ALL_DISPUTED_AT_ONE = disputed_at(1, 1);

INSTANTIATE_TEST_SUITE_P(
    All, KeptVerdict,
    testing::Values(
        verdict_case{"alacritty-0.11.0.txt", "5.1", disputed_at(1, 0)},
        verdict_case{"kitty-0.26.5.txt", "none", disputed_at(0, 0)},
        verdict_case{"konsole-22.12.3.txt", "none", disputed_at(1, 0)},
        verdict_case{"mlterm-3.9.0.txt", "none", ALL_DISPUTED_AT_ONE},
        // These four draw U+0890..U+0891 (14.0) at 1: 14.0 is followed,
        // where 13.0 was while the marks were expected at 0.
        verdict_case{"rxvt-unicode-9.30.txt", "14.0", ALL_DISPUTED_AT_ONE},
        verdict_case{"st-0.9.txt", "14.0", ALL_DISPUTED_AT_ONE},
        verdict_case{"tmux-3.3a.txt", "14.0", ALL_DISPUTED_AT_ONE},
        verdict_case{"zutty-0.14.txt", "14.0", ALL_DISPUTED_AT_ONE},
        verdict_case{"screen-4.9.0.txt", "5.0",
                     {"ad 1 Cf", "600..603 0 Cf", "604 1 Cf", "605 1 Cf", "6dd 0 Cf", "70f 0 Cf",
                      "890..891 1 Cf", "8e2 1 Cf", "110bd 1 Cf", "110cd 1 Cf"}},
        verdict_case{"terminology-1.13.0.txt", "none", ALL_DISPUTED_AT_ONE},
        verdict_case{"vte-0.70.6.txt", "15.0", disputed_at(1, 0)},
        verdict_case{"xfce4-terminal-1.0.4.txt", "15.0", disputed_at(1, 0)},
        verdict_case{"xterm-379.txt", "none", ALL_DISPUTED_AT_ONE}),
    [](const testing::TestParamInfo<verdict_case> &i) {
        std::string s = i.param.report;
        return s.substr(0, s.find('-'));
    });

TEST(KeptReport, TmuxDifferences)
{
    fs::path report = fs::path(TERMINALS_DIR) / "tmux-3.3a.txt";
    if (!fs::exists(report))
        GTEST_SKIP() << report << " is missing";
    result r = run_kept(report.string());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> diffs = differences(r.out);
    // CJK Extension H, new in 15.0, is drawn at width 0.
    EXPECT_TRUE(has_line_starting(diffs, "31350..323af 0 2 Lo")) << r.out;
    // Circled numbers on black squares, ambiguous in 15.0, are drawn wide.
    EXPECT_TRUE(has_line_starting(diffs, "3248..324f 2 1 ")) << r.out;
}

// ---------------------------------------------------------------------------
// A report made from the C library's wcwidth in C.UTF-8 (tests/wcwidth_report.cpp):
// glibc 2.36 follows 14.0 once the disputed code points decide nothing, and
// gives every one of them width 1.

TEST(LibcReport, GlibcFollowsFourteen)
{
    fs::path d = scratch_dir();
    fs::path report = d / "wcwidth.txt";
    int w = std::system(("'" WCWIDTH_REPORT "' >'" + report.string() + "'").c_str());
    int status = WIFEXITED(w) ? WEXITSTATUS(w) : 1000;
    if (status == 77) {
        fs::remove_all(d);
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    ASSERT_EQ(status, 0);
    result r = run_kept(report.string());
    fs::remove_all(d);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<long long> total = summary_row(r.out, "total");
    ASSERT_EQ(total.size(), 6u) << r.out;
    EXPECT_EQ(total[5], 1114111);
    std::string libc = gnu_get_libc_version();
    if (libc != "2.36")
        GTEST_SKIP() << "glibc " << libc << ", not 2.36: " << follows(r.out);
    EXPECT_EQ(follows(r.out), "14.0") << r.out;
    EXPECT_EQ(disputed(r.out), ALL_DISPUTED_AT_ONE) << r.out;
    // Not printable (wcwidth -1), written as no answer: the controls.
    EXPECT_EQ(summary_row(r.out, "control"), (std::vector<long long>{64, 0, 0, 0, 0, 64}));
}

} // namespace
