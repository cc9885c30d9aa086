// widthdiff run as a program: the rows of the summary, the version a terminal
// is found to follow, the runs of differences, every message, and the reports
// of real terminals kept in data/terminals.

#include <gtest/gtest.h>

#include "tool_run.h"

#include <sys/wait.h>
#include <unistd.h>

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
//   expected 0: 00AD, 0300, 0301, 0302 (Me), 1160, 11A8, 302A (Mn and W), D7B0
//   expected 1: 0041, 3248
//   expected 2: 1100, 4E00..4E0F (a First/Last range), FF01 (F)
//   private use E000..F8FF, control 0009, surrogates D800..DFFF
//   unassigned W/F: 1101..115F, 302B..302D, 4E10..9FFF, 20000..2FFFD
const std::string UNIDATA =
    "0009;<control>;Cc;0;S;;;;;N;CHARACTER TABULATION;;;;\n"
    "0041;LATIN CAPITAL LETTER A;Lu;0;L;;;;;N;;;;0061;\n"
    "00AD;SOFT HYPHEN;Cf;0;BN;;;;;N;;;;;\n"
    "0300;COMBINING GRAVE ACCENT;Mn;230;NSM;;;;;N;NON-SPACING GRAVE;;;;\n"
    "0301;COMBINING ACUTE ACCENT;Mn;230;NSM;;;;;N;NON-SPACING ACUTE;;;;\n"
    "0302;COMBINING ENCLOSING TEST;Me;0;NSM;;;;;N;;;;;\n"
    "1100;HANGUL CHOSEONG KIYEOK;Lo;0;L;;;;;N;;;;;\n"
    "1160;HANGUL JUNGSEONG FILLER;Lo;0;L;;;;;N;;;;;\n"
    "11A8;HANGUL JONGSEONG KIYEOK;Lo;0;L;;;;;N;;;;;\n"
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
                        "1100;1.1\n"
                        "1160;1.1\n"
                        "11A8;1.1\n"
                        "302A;1.1\n"
                        "4E00..4E0F;1.1\n"
                        "E000..F8FF;1.1\n"
                        "FF01;1.1\n"
                        "D800..DFFF;2.0\n"
                        "3248;5.2\n"
                        "D7B0;5.2\n";

struct ucd {
    std::string unidata = UNIDATA, eaw = EAW, age = AGE;
};

// Writes the report and the three database files and runs widthdiff on them.
result run_on(const std::string &report, const ucd &db = ucd{})
{
    fs::path d = scratch_dir();
    write_file(d / "widths.txt", report);
    write_file(d / "UnicodeData.txt", db.unidata);
    write_file(d / "EastAsianWidth.txt", db.eaw);
    write_file(d / "DerivedAge.txt", db.age);
    result r = run({(d / "widths.txt").string(), (d / "UnicodeData.txt").string(),
                    (d / "EastAsianWidth.txt").string(), (d / "DerivedAge.txt").string()});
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

std::vector<std::string> differences(const std::string &out) { return section(out, DIFFERENCES); }

std::string follows(const std::string &out)
{
    for (const std::string &line : lines_of(out))
        if (line.rfind("follows: ", 0) == 0)
            return line.substr(9);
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

// Unassigned and not W or F: everything of 1..10FFFF but the 95,085 code
// points the fixture assigns or marks W.
constexpr long long UNASSIGNED = 1114111 - (8 + 2 + 18 + 6400 + 1 + 2048 + 86608);

INSTANTIATE_TEST_SUITE_P(
    All, SummaryRow,
    testing::Values(
        // A listed width of 1 counts as 1; a width of 3 is "other".
        row_case{"ExpectedZero",
                 "ad..ad 1\n300..301 0\n1160..1160 0\n302a..302a -2\nd7b0..d7b0 3\n",
                 "expected-0", {1, 3, 3, 0, 1, 8}},
        row_case{"ExpectedOne", "41..41 2\n3248..3248 0\n", "expected-1", {0, 1, 0, 1, 0, 2}},
        row_case{"ExpectedTwo", "1100..1100 2\n4e00..4e07 2\n4e08..4e0f 0\nff01..ff01 -2\n",
                 "expected-2", {1, 8, 0, 9, 0, 18}},
        row_case{"PrivateUse", "e000..e0ff 2\nf000..f8ff -2\n", "private-use", {2304, 0, 3840, 256, 0, 6400}},
        row_case{"Control", "9..9 8\n", "control", {0, 0, 0, 0, 1, 1}},
        row_case{"Surrogate", "d800..dbff 0\n", "surrogate", {0, 1024, 1024, 0, 0, 2048}},
        row_case{"UnassignedWide", "4e10..9fff 2\n20000..2fffd 0\n", "unassigned-W/F",
                 {0, 65534, 98, 20976, 0, 86608}},
        row_case{"Unassigned", "1..8 0\na..40 0\n10fffe..10ffff -2\n", "unassigned",
                 {2, 63, UNASSIGNED - 65, 0, 0, UNASSIGNED}},
        row_case{"Total", "1..ffff -2\n10000..10ffff 0\n", "total", {65535, 1048576, 0, 0, 0, 1114111}},
        row_case{"WideOfAnyClass", "1100..1100 0\n302a..302a 0\n4e00..4e0f 2\n", "all-W/F",
                 {0, 2, 86609, 16, 0, 86627}},
        row_case{"EmptyReport", "", "total", {0, 0, 1114111, 0, 0, 1114111}}),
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

TEST(Output, WholeTextOfASmallRun)
{
    result r = run_on("300..301 1\n1160..1160 2\n4e00..4e0f 2\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string tail = r.out.substr(r.out.find(':'));
    EXPECT_EQ(tail,
              ": 3 runs, 0 of them of unassigned code points only\n"
              "\n"
              "Code points by class (rows) and measured width (columns; -2: no answer):\n"
              "class                  -2        0        1        2    other    total\n"
              "expected-0              0        0        7        1        0        8\n"
              "expected-1              0        0        2        0        0        2\n"
              "expected-2              0        0        2       16        0       18\n"
              "private-use             0        0     6400        0        0     6400\n"
              "control                 0        0        1        0        0        1\n"
              "surrogate               0        0     2048        0        0     2048\n"
              "unassigned-W/F          0        0    86608        0        0    86608\n"
              "unassigned              0        0  1019026        0        0  1019026\n"
              "total                   0        0  1114094       17        0  1114111\n"
              "all-W/F                 0        0    86611       16        0    86627\n"
              "\n"
              "Characters drawn as expected, by the version that added them:\n"
              "version    wide  drawn   zero  drawn    wide%    zero%  upto-w%  upto-z% follows\n"
              "1.1          18     16      7      0    88.8%     0.0%    88.8%     0.0%      no\n"
              "2.0           0      0      0      0        -        -    88.8%     0.0%       -\n"
              "5.2           0      0      1      0        -     0.0%    88.8%     0.0%      no\n"
              "follows: none\n"
              "\n"
              "Assigned code points drawn other than expected (first..last measured expected category):\n"
              "ad..ad 1 0 Cf\n"
              "300..301 1 0 Mn\n"
              "302..302 1 0 Me\n"
              "1100..1100 1 2 Lo\n"
              "1160..1160 2 0 Lo\n"
              "11a8..11a8 1 0 Lo\n"
              "302a..302a 1 0 Mn\n"
              "d7b0..d7b0 1 0 Lo\n"
              "ff01..ff01 1 2 Po\n");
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
                                      "ad..ad 1 0 Cf",
                                      "300..301 2 0 Mn",
                                      "302..302 2 0 Me",
                                      "1100..1100 0 2 Lo",
                                      "1160..1160 1 0 Lo",
                                      "11a8..11a8 1 0 Lo",
                                      "302a..302a 1 0 Mn",
                                      "4e00..4e07 0 2 Lo",
                                      "4e09..4e0a 0 2 Lo",
                                      "4e0b..4e0f 1 2 Lo",
                                      "d7b0..d7b0 1 0 Lo",
                                      "e000..e001 0 1 Co",
                                      "ff01..ff01 1 2 Po",
                                  }));
}

TEST(Differences, NoneWhenEverythingIsDrawnAsExpected)
{
    result r = run_on("ad..ad 0\n300..302 0\n1100..1100 2\n1160..1160 0\n11a8..11a8 0\n"
                      "302a..302a 0\n4e00..4e0f 2\nd7b0..d7b0 0\nff01..ff01 2\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(differences(r.out).empty()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 11), "category):\n");
}

// ---------------------------------------------------------------------------
// The version a terminal follows.  DerivedAge lists the versions out of order:
// 10.0 must come after 9.0.

const ucd VERSIONS{
    "0041;LATIN CAPITAL LETTER A;Lu;0;L;;;;;N;;;;0061;\n"
    "0300;COMBINING GRAVE ACCENT;Mn;230;NSM;;;;;N;;;;;\n"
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
    "1AB0;14.0\n1F900;14.0\n"
    "3400..3463;10.0\n"
    "4E00..4E09;13.0\n"};

struct version_case {
    const char *name;
    std::string report;
    std::string follows;
};

void PrintTo(const version_case &c, std::ostream *os) { *os << c.name; }

class Version : public testing::TestWithParam<version_case> {};

TEST_P(Version, Follows)
{
    const version_case &c = GetParam();
    result r = run_on(c.report, VERSIONS);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(follows(r.out), c.follows) << r.out;
}

const std::string ALL_RIGHT = "300..300 0\n1ab0..1ab0 0\n3400..3463 2\n4e00..4e09 2\n1f900..1f900 2\n";

INSTANTIATE_TEST_SUITE_P(
    All, Version,
    testing::Values(version_case{"EveryVersion", ALL_RIGHT + "31350..3135f 2\n", "15.0"},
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
                    version_case{"NothingRight", "1..10ffff 3\n", "none"}),
    [](const testing::TestParamInfo<version_case> &i) { return i.param.name; });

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
                  "follows: 14.0",
              }));
}

// ---------------------------------------------------------------------------
// Failures: the message, status 255 and nothing on standard output.

struct failure_case {
    const char *name;
    int file; // 0 report, 1 UnicodeData, 2 EastAsianWidth, 3 DerivedAge
    std::string text;
    std::string err; // after "widthdiff: PATH:"
};

void PrintTo(const failure_case &c, std::ostream *os) { *os << c.name; }

class Failure : public testing::TestWithParam<failure_case> {};

TEST_P(Failure, MessageAndStatus)
{
    const failure_case &c = GetParam();
    fs::path d = scratch_dir();
    std::string texts[4] = {"41..41 2\n", UNIDATA, EAW, AGE};
    const char *names[4] = {"widths.txt", "UnicodeData.txt", "EastAsianWidth.txt", "DerivedAge.txt"};
    texts[c.file] = c.text;
    std::vector<std::string> args;
    for (int i = 0; i < 4; ++i) {
        write_file(d / names[i], texts[i]);
        args.push_back((d / names[i]).string());
    }
    result r = run(args);
    fs::remove_all(d);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "widthdiff: " + args[static_cast<size_t>(c.file)] + ":" + c.err);
    EXPECT_EQ(r.out, "");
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
        failure_case{"EawOpenRange", 2, "0041..;N\n", "1: bad code point\n"},
        failure_case{"EawBlankInRange", 2, "0041 ..0042;N\n", "1: bad code point\n"},
        failure_case{"EawTooBig", 2, "0041..110000;N\n", "1: code point above 10FFFF\n"},
        failure_case{"AgeBadVersion", 3, "0041;1.x\n", "1: bad version\n"},
        failure_case{"AgeNoMinor", 3, "0041;1\n", "1: bad version\n"},
        failure_case{"AgeNoSemicolon", 3, "0041\n", "1: no ';' after the range\n"}),
    [](const testing::TestParamInfo<failure_case> &i) { return i.param.name; });

TEST(Failure, MissingFile)
{
    fs::path d = scratch_dir();
    write_file(d / "w", "");
    result r = run({(d / "w").string(), (d / "absent").string(), (d / "w").string(), (d / "w").string()});
    fs::remove_all(d);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "widthdiff: " + (d / "absent").string() + ": No such file or directory\n");
    EXPECT_EQ(r.out, "");
}

TEST(Failure, DirectoryGivenForAFile)
{
    fs::path d = scratch_dir();
    write_file(d / "w", "");
    result r = run({d.string(), (d / "w").string(), (d / "w").string(), (d / "w").string()});
    fs::remove_all(d);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "widthdiff: " + d.string() + ": Is a directory\n");
}

TEST(Failure, WrongArgumentCountGivesTheUsage)
{
    for (size_t n : {0, 3, 5}) {
        result r = run(std::vector<std::string>(n, "x"));
        EXPECT_EQ(r.status, 255) << n;
        EXPECT_EQ(r.err, "usage: widthdiff widths.txt UnicodeData.txt EastAsianWidth.txt DerivedAge.txt\n"
                         "       widthdiff --sequences sequences.txt UnicodeData.txt EastAsianWidth.txt "
                         "emoji-data.txt emoji-variation-sequences.txt emoji-test.txt\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(Failure, WriteError)
{
    fs::path d = scratch_dir();
    write_file(d / "widths.txt", "");
    write_file(d / "UnicodeData.txt", UNIDATA);
    write_file(d / "EastAsianWidth.txt", EAW);
    write_file(d / "DerivedAge.txt", AGE);
    result r = run({(d / "widths.txt").string(), (d / "UnicodeData.txt").string(),
                    (d / "EastAsianWidth.txt").string(), (d / "DerivedAge.txt").string()},
                   "/dev/full");
    fs::remove_all(d);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "widthdiff: write error: No space left on device\n");
}

// ---------------------------------------------------------------------------
// The reports of real terminals kept in data/terminals, against data/ucd.

result run_kept(const std::string &report)
{
    fs::path ucd = UCD_DIR;
    return run({report, (ucd / "UnicodeData.txt").string(), (ucd / "EastAsianWidth.txt").string(),
                (ucd / "DerivedAge.txt").string()});
}

bool has_line_starting(const std::vector<std::string> &lines, const std::string &start)
{
    for (const std::string &l : lines)
        if (l.rfind(start, 0) == 0)
            return true;
    return false;
}

// "major.minor" as a number that orders versions: 14.0 -> 1400.
int version_number(const std::string &v)
{
    int major = 0, minor = 0;
    if (std::sscanf(v.c_str(), "%d.%d", &major, &minor) != 2)
        return -1;
    return major * 100 + minor;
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
        int measured, expected;
        char category[3];
        ASSERT_EQ(std::sscanf(l.c_str(), "%x..%x %d %d %2s", &first, &last, &measured, &expected, category), 5)
            << l;
        EXPECT_LE(first, last) << l;
        EXPECT_NE(measured, expected) << l;
    }
}

INSTANTIATE_TEST_SUITE_P(All, KeptReport, testing::Values("tmux-3.3a.txt", "screen-4.9.0.txt", "xterm-379.txt"),
                         [](const testing::TestParamInfo<const char *> &i) {
                             std::string s = i.param;
                             return s.substr(0, s.find('-'));
                         });

TEST(KeptReport, TmuxPredatesFifteen)
{
    fs::path report = fs::path(TERMINALS_DIR) / "tmux-3.3a.txt";
    if (!fs::exists(report))
        GTEST_SKIP() << report << " is missing";
    result r = run_kept(report.string());
    ASSERT_EQ(r.status, 0) << r.err;
    int v = version_number(follows(r.out));
    EXPECT_GE(v, 0) << follows(r.out);
    EXPECT_LT(v, 1500) << follows(r.out);
    std::vector<std::string> diffs = differences(r.out);
    // CJK Extension H, new in 15.0, is drawn at width 0.
    EXPECT_TRUE(has_line_starting(diffs, "31350..323af 0 2 Lo")) << r.out;
    // Circled numbers on black squares, ambiguous in 15.0, are drawn wide.
    EXPECT_TRUE(has_line_starting(diffs, "3248..324f 2 1 ")) << r.out;
}

} // namespace
