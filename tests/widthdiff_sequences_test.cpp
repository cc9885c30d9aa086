// widthdiff --sequences run as a program: the sequence report reader, the
// kind and expected width of each sequence, the three parts of the output,
// every message, and the emoji files and sequence files kept in data/.

#include <gtest/gtest.h>

#include "tool_run.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using tool_run::result;
using tool_run::slurp;
using tool_run::write_file;

// A small database.  Bases: 0009 (Cc), 0023, 0030, 0041, 0061, 3000 (Zs, F),
// 4E00 (W), E000 (Co).  Marks: 0300, 0301 (Mn), 20DD, 20E3 (Me), FE0E, FE0F
// (Mn); 0903 is Mc.  Jamo: 1100, A960 (L), 1161, D7B0 (V), 11A8, D7CB (T).
// Emoji: 263A, 2764 (text default), 1F1E6..1F1FF, 1F3F4, 1F3FB..1F3FF
// (modifiers), 1F44D, 1F468, 1F469 (modifier bases), 1F4BB, 1F600.
const std::string UNIDATA =
    "0009;<control>;Cc;0;S;;;;;N;CHARACTER TABULATION;;;;\n"
    "0023;NUMBER SIGN;Po;0;ET;;;;;N;;;;;\n"
    "0030;DIGIT ZERO;Nd;0;EN;;0;0;0;N;;;;;\n"
    "0041;LATIN CAPITAL LETTER A;Lu;0;L;;;;;N;;;;0061;\n"
    "0061;LATIN SMALL LETTER A;Ll;0;L;;;;;N;;;0041;;0041\n"
    "0300;COMBINING GRAVE ACCENT;Mn;230;NSM;;;;;N;;;;;\n"
    "0301;COMBINING ACUTE ACCENT;Mn;230;NSM;;;;;N;;;;;\n"
    "0903;DEVANAGARI SIGN VISARGA;Mc;0;L;;;;;N;;;;;\n"
    "1100;HANGUL CHOSEONG KIYEOK;Lo;0;L;;;;;N;;;;;\n"
    "1161;HANGUL JUNGSEONG A;Lo;0;L;;;;;N;;;;;\n"
    "11A8;HANGUL JONGSEONG KIYEOK;Lo;0;L;;;;;N;;;;;\n"
    "200D;ZERO WIDTH JOINER;Cf;0;BN;;;;;N;;;;;\n"
    "20DD;COMBINING ENCLOSING CIRCLE;Me;0;NSM;;;;;N;;;;;\n"
    "20E3;COMBINING ENCLOSING KEYCAP;Me;0;NSM;;;;;N;;;;;\n"
    "263A;WHITE SMILING FACE;So;0;ON;;;;;N;;;;;\n"
    "2764;HEAVY BLACK HEART;So;0;ON;;;;;N;;;;;\n"
    "3000;IDEOGRAPHIC SPACE;Zs;0;WS;<wide> 0020;;;;N;;;;;\n"
    "4E00;<CJK Ideograph, First>;Lo;0;L;;;;;N;;;;;\n"
    "4E0F;<CJK Ideograph, Last>;Lo;0;L;;;;;N;;;;;\n"
    "A960;HANGUL CHOSEONG TIKEUT-MIEUM;Lo;0;L;;;;;N;;;;;\n"
    "D7B0;HANGUL JUNGSEONG O-YEO;Lo;0;L;;;;;N;;;;;\n"
    "D7CB;HANGUL JONGSEONG NIEUN-RIEUL;Lo;0;L;;;;;N;;;;;\n"
    "E000;<Private Use, First>;Co;0;L;;;;;N;;;;;\n"
    "F8FF;<Private Use, Last>;Co;0;L;;;;;N;;;;;\n"
    "FE0E;VARIATION SELECTOR-15;Mn;0;NSM;;;;;N;;;;;\n"
    "FE0F;VARIATION SELECTOR-16;Mn;0;NSM;;;;;N;;;;;\n"
    "1F1E6;REGIONAL INDICATOR SYMBOL LETTER A;So;0;L;;;;;N;;;;;\n"
    "1F1E9;REGIONAL INDICATOR SYMBOL LETTER D;So;0;L;;;;;N;;;;;\n"
    "1F1EA;REGIONAL INDICATOR SYMBOL LETTER E;So;0;L;;;;;N;;;;;\n"
    "1F3F4;WAVING BLACK FLAG;So;0;ON;;;;;N;;;;;\n"
    "1F3FD;EMOJI MODIFIER FITZPATRICK TYPE-4;Sk;0;ON;;;;;N;;;;;\n"
    "1F44D;THUMBS UP SIGN;So;0;ON;;;;;N;;;;;\n"
    "1F468;MAN;So;0;ON;;;;;N;;;;;\n"
    "1F469;WOMAN;So;0;ON;;;;;N;;;;;\n"
    "1F4BB;PERSONAL COMPUTER;So;0;ON;;;;;N;;;;;\n"
    "1F600;GRINNING FACE;So;0;ON;;;;;N;;;;;\n"
    "E0062;TAG LATIN SMALL LETTER B;Cf;0;BN;;;;;N;;;;;\n"
    "E0065;TAG LATIN SMALL LETTER E;Cf;0;BN;;;;;N;;;;;\n"
    "E0067;TAG LATIN SMALL LETTER G;Cf;0;BN;;;;;N;;;;;\n"
    "E006E;TAG LATIN SMALL LETTER N;Cf;0;BN;;;;;N;;;;;\n"
    "E007F;CANCEL TAG;Cf;0;BN;;;;;N;;;;;\n";

// Code points left out, such as 0041, still have to come out at width 1. 263A, 2764 and the
// regional indicators are N on purpose: alone they expect 1, but an emoji presentation or a flag
// made of them expects 2, so the two sources of a width can be told apart.
const std::string EAW = "1100..115F;W\n"
                        "263A;N\n"
                        "2764;N\n"
                        "3000;F\n"
                        "4E00..9FFF;W\n"
                        "A960..A97C;W\n"
                        "1F1E6..1F1FF;N\n"
                        "1F3F4;W\n"
                        "1F3FB..1F3FF;W\n"
                        "1F44D;W\n"
                        "1F468..1F469;W\n"
                        "1F4BB;W\n"
                        "1F600;W\n";

// One line carries a full trailing comment and the others none, so both forms are read. 1F600 is
// an emoji but no Emoji_Modifier_Base, which is what makes "1f600 1f3fd" fall into kind other,
// while 1F44D followed by the same modifier is a modifier sequence.
const std::string EMOJI_DATA = "# emoji-data-test.txt\n"
                               "0023          ; Emoji                # E0.0   [1] (#\xef\xb8\x8f)       hash sign\n"
                               "0030          ; Emoji\n"
                               "263A          ; Emoji\n"
                               "2764          ; Emoji\n"
                               "1F1E6..1F1FF  ; Emoji\n"
                               "1F3F4         ; Emoji\n"
                               "1F3FB..1F3FF  ; Emoji\n"
                               "1F44D         ; Emoji\n"
                               "1F468..1F469  ; Emoji\n"
                               "1F4BB         ; Emoji\n"
                               "1F600         ; Emoji\n"
                               "1F1E6..1F1FF  ; Emoji_Presentation\n"
                               "1F600         ; Emoji_Presentation\n"
                               "1F3FB..1F3FF  ; Emoji_Modifier\n"
                               "1F44D         ; Emoji_Modifier_Base\n"
                               "1F468..1F469  ; Emoji_Modifier_Base\n"
                               "0023          ; Emoji_Component\n"
                               "1F600         ; Extended_Pictographic\n";

// What is absent matters here: 1F600 has no line, so a selector after it is taken as a mark and
// the sequence counts as combining. A new line for 1F600 would change the expected kinds below.
const std::string VARIATIONS = "# emoji-variation-sequences-test.txt\n"
                               "0023 FE0E  ; text style;  # (1.1) NUMBER SIGN\n"
                               "0023 FE0F  ; emoji style; # (1.1) NUMBER SIGN\n"
                               "0030 FE0F  ; emoji style; # (1.1) DIGIT ZERO\n"
                               "263A FE0E  ; text style;  # (1.1) WHITE SMILING FACE\n"
                               "263A FE0F  ; emoji style; # (1.1) WHITE SMILING FACE\n"
                               "2764 FE0E  ; text style;  # (1.1) HEAVY BLACK HEART\n"
                               "2764 FE0F  ; emoji style; # (1.1) HEAVY BLACK HEART\n";

// Versions out of order, and E11.0 to come after E5.0.
const std::string EMOJI_TEST =
    "# emoji-test-test.txt\n"
    "\n"
    "# group: Smileys & Emotion\n"
    "1F600                  ; fully-qualified     # \xf0\x9f\x98\x80 E1.0 grinning face\n"
    "263A FE0F              ; fully-qualified     # \xe2\x98\xba\xef\xb8\x8f E0.6 smiling face\n"
    "263A                   ; unqualified         # \xe2\x98\xba E0.6 smiling face\n"
    "1F468 200D 1F4BB       ; fully-qualified     # x E4.0 man technologist\n"
    "1F44D 1F3FD            ; fully-qualified     # x E1.0 thumbs up: medium skin tone\n"
    "1F469 1F3FD            ; fully-qualified     # x E11.0 woman: medium skin tone\n"
    "0023 FE0F 20E3         ; fully-qualified     # x E0.6 keycap: #\n"
    "0023 20E3              ; unqualified         # x E0.6 keycap: #\n"
    "1F1E9 1F1EA            ; fully-qualified     # x E5.0 flag: Germany\n"
    "1F3FD                  ; component           # x E1.0 medium skin tone\n"
    "\n"
    "#EOF\n";

// The texts of the five data files. Each starts as the good text above, so a test replaces the one
// it wants to break and leaves the rest valid.
struct files {
    std::string unidata = UNIDATA, eaw = EAW, emoji_data = EMOJI_DATA, variations = VARIATIONS,
                emoji_test = EMOJI_TEST;
};

// Writes the six files into d, which must exist, and returns the complete argument list. Element 0
// is the option, 1 the report, and 2 to 6 the data files; tests rely on these positions to name
// the path in a message. The caller removes d after the run.
std::vector<std::string> paths_in(const fs::path &d, const std::string &report, const files &f)
{
    // The order here is that of the command line, and names below must keep to it: an exchange in
    // one array alone would write a text under the wrong name.
    const std::string texts[6] = {report, f.unidata, f.eaw, f.emoji_data, f.variations, f.emoji_test};
    const char *names[6] = {"sequences.txt",  "UnicodeData.txt", "EastAsianWidth.txt",
                            "emoji-data.txt", "emoji-variation-sequences.txt", "emoji-test.txt"};
    std::vector<std::string> args{"--sequences"};
    for (int i = 0; i < 6; ++i) {
        write_file(d / names[i], texts[i]);
        args.push_back((d / names[i]).string());
    }
    return args;
}

// With stdout_to given, standard output goes to that path and the out field of the result stays
// empty.
result run(const std::vector<std::string> &args, const std::string &stdout_to = "")
{
    return tool_run::run_program(WIDTHDIFF, args, "widthdiff_sequences_test", stdout_to);
}

// Writes the report and the five data files and runs widthdiff --sequences.
result run_on(const std::string &report, const files &f = files{})
{
    fs::path d = tool_run::scratch_dir("widthdiff_sequences_test");
    // The outputs are already copied into r when this returns, so the directory can go before the
    // caller looks at them.
    result r = run(paths_in(d, report, f));
    fs::remove_all(d);
    return r;
}

// The directory with the kept database files, used by the tests that do not write their own small
// database.
const fs::path UCD = UCD_DIR;

// The same with the files kept in data/ucd.
result run_kept(const std::string &report_path)
{
    fs::path emoji = UCD / "emoji";
    // The arguments follow the same order as in paths_in; the emoji files lie one directory deeper
    // than the other two.
    return run({"--sequences", report_path, (UCD / "UnicodeData.txt").string(),
                (UCD / "EastAsianWidth.txt").string(), (emoji / "emoji-data.txt").string(),
                (emoji / "emoji-variation-sequences.txt").string(), (emoji / "emoji-test.txt").string()});
}

std::vector<std::string> lines_of(const std::string &text)
{
    // getline drops the line feed and gives no extra element after the last one: "a\n\nb\n"
    // becomes "a", "", "b". Empty lines are kept because section stops at them, and a last line
    // without a line feed still counts.
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        v.push_back(line);
    return v;
}

// The lines after the line that starts with heading, up to an empty line.
std::vector<std::string> section(const std::string &out, const std::string &heading)
{
    std::vector<std::string> all = lines_of(out), v;
    size_t i = 0;
    // rfind with position 0 can match at the start of the line alone, which makes this a prefix
    // test. The heading may therefore be given without its ending.
    while (i < all.size() && all[i].rfind(heading, 0) != 0)
        ++i;
    // Steps over the heading first. If it was not found, i is already at the end and the result is
    // empty, the same as for a heading with nothing below it.
    for (++i; i < all.size() && !all[i].empty(); ++i)
        v.push_back(all[i]);
    return v;
}

std::vector<std::string> differences(const std::string &out)
{
    // The summary line begins "Sequences drawn other than expected", so the word "Every" is what
    // selects the list and not the summary.
    return section(out, "Every sequence drawn other than expected");
}

// The fields of the summary row of a kind: expects, -2, 0, 1, 2, other,
// total, drawn, drawn%.
std::vector<std::string> kind_row(const std::string &out, const std::string &kind)
{
    // The section begins with the row of column names, whose first word is "kind", so asking for a
    // real kind passes over it.
    for (const std::string &line : section(out, "Sequences by kind")) {
        std::istringstream in(line);
        std::string first;
        in >> first;
        // Compares the whole first word. The total row has no field under "expects", so its fields
        // sit one place lower: the total is at index 5 there and at 6 in the rows of kinds.
        if (first != kind)
            continue;
        std::vector<std::string> v;
        for (std::string f; in >> f;)
            v.push_back(f);
        return v;
    }
    // A kind without a row gives an empty vector, so a caller has to check the size, or know that
    // the row exists, before indexing.
    return {};
}

// What a reader of the notation of the database's sequence files takes from
// a file: per data line, the code points before the first ";" or "#", in
// hexadecimal separated by blanks.  The report line of each with the width
// given, as cellprobe writes it.
std::string report_of(const std::string &sequence_file, int width)
{
    // Turns "1F468 200D 1F4BB ; fully-qualified" with width 9 into "1f468 200d 1f4bb 9". The width
    // is made up by the caller: the expected one to see sequences accepted, another one to make
    // them appear among the differences.
    std::string report;
    for (const std::string &line : lines_of(sequence_file)) {
        // Without either sign find_first_of gives npos, and substr then takes the whole line.
        std::istringstream in(line.substr(0, line.find_first_of(";#")));
        std::string field, codes;
        while (in >> field) {
            std::ostringstream hex;
            // Reading the number and printing it again gives lower case without leading zeros. The
            // report reader refuses both "1F600" and "0041", so the field cannot be copied as it
            // stands. A field that does not start as a hexadecimal number makes stoul throw, which
            // fails the test.
            hex << std::hex << std::stoul(field, nullptr, 16);
            codes += (codes.empty() ? "" : " ") + hex.str();
        }
        // Comment lines and blank lines have no code points and must add nothing, since the report
        // reader refuses an empty line and a line with a width alone.
        if (!codes.empty())
            report += codes + " " + std::to_string(width) + "\n";
    }
    return report;
}

// ---------------------------------------------------------------------------
// The report reader: good lines come back in the differences (measured at a
// width that nothing expects), bad ones give their message.

struct good_line {
    const char *name;
    // The whole text of the report, line feed included, because some cases are about how the line
    // ends.
    std::string line;
    // The line that comes back: the sequence, the measured width, the expected width and the kind,
    // as in "1f600 3 2 single".
    std::string difference;
};

// googletest finds this through the argument's type and prints the case name instead of the raw
// bytes of the struct. The other case types below have the same.
void PrintTo(const good_line &c, std::ostream *os) { *os << c.name; }

class ReportGood : public testing::TestWithParam<good_line> {};

// The reader is seen through the program's output: a width that differs from the expected one
// brings the sequence back in the list of differences. Comparing the complete list also shows that
// one line gave exactly one entry.
TEST_P(ReportGood, ReadAsWritten)
{
    const good_line &c = GetParam();
    result r = run_on(c.line);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(differences(r.out), std::vector<std::string>{c.difference}) << r.out;
}

// A sequence of n code points, counting the base: 3 gives "41 300 300". It is used at 32, the
// longest that is accepted, and at 33.
std::string many_marks(size_t n)
{
    std::string s = "41";
    for (size_t i = 1; i < n; ++i)
        s += " 300";
    return s;
}

// The widths cover the ends of the accepted range, -2 and 999999999. Case names become part of the
// test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    All, ReportGood,
    testing::Values(good_line{"Zwj", "1f468 200d 1f4bb 4\n", "1f468 200d 1f4bb 4 2 zwj"},
                    good_line{"Keycap", "23 fe0f 20e3 1\n", "23 fe0f 20e3 1 2 keycap"},
                    good_line{"NoAnswer", "1f600 -2\n", "1f600 -2 2 single"},
                    good_line{"ColumnOne", "1f600 -1\n", "1f600 -1 2 single"},
                    good_line{"Zero", "1f600 0\n", "1f600 0 2 single"},
                    good_line{"NineDigits", "1f600 999999999\n", "1f600 999999999 2 single"},
                    good_line{"CarriageReturn", "1f600 3\r\n", "1f600 3 2 single"},
                    good_line{"NoLineFeedAtTheEnd", "1f600 3", "1f600 3 2 single"},
                    good_line{"ThirtyTwoCodePoints", many_marks(32) + " 5\n",
                              many_marks(32) + " 5 1 combining"}),
    [](const testing::TestParamInfo<good_line> &i) { return i.param.name; });

struct bad_line {
    const char *name;
    // The complete text of the report, so that a case can put good lines before the bad one and
    // check the line number.
    std::string report;
    std::string err; // after "widthdiff: PATH:"
};

void PrintTo(const bad_line &c, std::ostream *os) { *os << c.name; }

class ReportBad : public testing::TestWithParam<bad_line> {};

// Uses paths_in and run separately because the expected message contains the path of the report,
// which run_on does not hand back. Standard output must be empty: nothing may be printed before
// the whole report has been accepted.
TEST_P(ReportBad, MessageAndStatus)
{
    const bad_line &c = GetParam();
    fs::path d = tool_run::scratch_dir("widthdiff_sequences_test");
    std::vector<std::string> args = paths_in(d, c.report, files{});
    result r = run(args);
    fs::remove_all(d);
    EXPECT_EQ(r.status, 255);
    // args[1] is the report, after the option.
    EXPECT_EQ(r.err, "widthdiff: " + args[1] + ":" + c.err);
    EXPECT_EQ(r.out, "");
}

// Starts with a blank because the cases put the line number and colon straight in front of it.
const std::string SEPARATORS = " fields not separated by one blank\n";

// Several cases sit one step beyond a good one: 1000000000 after 999999999, 33 code points after
// 32, -3 after -2. "41\t1" has no blank in it, so it gets the same message as a line with a width
// alone. The empty line and the overlong sequence stand after a good line, which shows that the
// count of lines starts at 1.
INSTANTIATE_TEST_SUITE_P(
    All, ReportBad,
    testing::Values(
        bad_line{"EmptyLine", "41 1\n\n42 1\n", "2: empty line\n"},
        bad_line{"WidthOnly", "1\n", "1: not a line \"code points width\"\n"},
        bad_line{"TwoBlanks", "41  1\n", "1:" + SEPARATORS},
        bad_line{"LeadingBlank", " 41 1\n", "1:" + SEPARATORS},
        bad_line{"TrailingBlank", "41 1 \n", "1:" + SEPARATORS},
        bad_line{"Tab", "41\t1\n", "1: not a line \"code points width\"\n"},
        bad_line{"NotHex", "41 4g 1\n", "1: bad code point\n"},
        bad_line{"Prefix", "0x41 1\n", "1: bad code point\n"},
        bad_line{"UpperCase", "1F600 2\n", "1: code point not in lower-case hex\n"},
        bad_line{"LeadingZero", "0041 1\n", "1: code point with a leading zero\n"},
        bad_line{"Zero", "0 1\n", "1: code point outside 1..10ffff\n"},
        bad_line{"AbovePlane16", "110000 1\n", "1: code point outside 1..10ffff\n"},
        bad_line{"HugeNumber", "41 fffffffffffffff 1\n", "1: code point outside 1..10ffff\n"},
        bad_line{"WidthNotANumber", "41 x\n", "1: bad width\n"},
        bad_line{"WidthBelowMinusTwo", "41 -3\n", "1: bad width\n"},
        bad_line{"WidthMinusZero", "41 -0\n", "1: bad width\n"},
        bad_line{"WidthPlus", "41 +1\n", "1: bad width\n"},
        bad_line{"WidthLeadingZero", "41 01\n", "1: bad width\n"},
        bad_line{"WidthTenDigits", "41 1000000000\n", "1: bad width\n"},
        bad_line{"ThirtyThreeCodePoints", "41 1\n" + many_marks(33) + " 1\n",
                 "2: sequence longer than 32 code points\n"}),
    [](const testing::TestParamInfo<bad_line> &i) { return i.param.name; });

// ---------------------------------------------------------------------------
// The kind of each sequence and the width it expects (-1: none).  Each is
// measured at 9, which no kind expects, so that it shows in the differences.

struct kind_case {
    const char *name;
    // The sequence as the report spells it, without the width; the test adds that.
    std::string codes;
    // The first word of a row of the summary table, and also the last word of a line of the
    // differences.
    std::string kind;
    int expected;
};

void PrintTo(const kind_case &c, std::ostream *os) { *os << c.name; }

class Kind : public testing::TestWithParam<kind_case> {};

// Looks at the classification from two sides: the row of the kind must have counted the sequence,
// and the list of differences must show the expected width. "2764 fe0f" gives "2764 fe0f 9 2
// emoji-presentation".
TEST_P(Kind, AndExpectedWidth)
{
    const kind_case &c = GetParam();
    result r = run_on(c.codes + " 9\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> row = kind_row(r.out, c.kind);
    // An ASSERT, since the indexing below needs the nine fields; kind_row gives none when the row
    // is missing.
    ASSERT_EQ(row.size(), 9u) << r.out;
    // The report has one line, so a total of 1 in this row means the sequence was put under this
    // kind and no other.
    EXPECT_EQ(row[6], "1") << "not counted as " << c.kind << ":\n" << r.out;
    if (c.expected >= 0) {
        EXPECT_EQ(differences(r.out),
                  std::vector<std::string>{c.codes + " 9 " + std::to_string(c.expected) + " " + c.kind});
    } else {
        // Without an expected width there is nothing to differ from, so the sequence must be
        // absent from the list and the drawn column must show "-" rather than 0.
        EXPECT_TRUE(differences(r.out).empty()) << r.out;
        EXPECT_EQ(row[7], "-") << r.out;
    }
}

// The cases lean on what the small database holds. 10FFFF has no line in it and expects no width.
// "2764 fe0f fe0f" is not the listed pair, so it is a base of width 1 with two marks. 2764 and
// 263A are both N, yet joined by 200D they expect 2, because a joined sequence has its own width
// whatever its parts have.
INSTANTIATE_TEST_SUITE_P(
    All, Kind,
    testing::Values(
        // A listed emoji or text variation sequence; an unlisted selector is
        // a mark, and the base's width counts.
        kind_case{"EmojiPresentation", "2764 fe0f", "emoji-presentation", 2},
        kind_case{"TextPresentation", "2764 fe0e", "text-presentation", 1},
        kind_case{"NumberSignPresentation", "23 fe0f", "emoji-presentation", 2},
        kind_case{"UnlistedEmojiSelectorOnWideEmoji", "1f600 fe0f", "combining", 2},
        kind_case{"UnlistedTextSelectorOnWideEmoji", "1f600 fe0e", "combining", 2},
        kind_case{"SelectorOnALetter", "41 fe0f", "combining", 1},
        kind_case{"TwoSelectors", "2764 fe0f fe0f", "combining", 1},
        // Keycaps: only with FE0F; without, the base and a mark.
        kind_case{"Keycap", "23 fe0f 20e3", "keycap", 2},
        kind_case{"KeycapDigit", "30 fe0f 20e3", "keycap", 2},
        kind_case{"KeycapWithoutSelector", "23 20e3", "combining", 1},
        kind_case{"KeycapOfALetter", "41 fe0f 20e3", "combining", 1},
        // Any two regional indicators; one alone is a character.
        kind_case{"Flag", "1f1e9 1f1ea", "flag", 2},
        kind_case{"FlagOfNoRegion", "1f1e6 1f1e6", "flag", 2},
        kind_case{"ThreeRegionalIndicators", "1f1e9 1f1ea 1f1e6", "other", -1},
        kind_case{"RegionalIndicatorAlone", "1f1e6", "single", 1},
        kind_case{"Modifier", "1f44d 1f3fd", "modifier", 2},
        kind_case{"ModifierAfterNoBase", "1f600 1f3fd", "other", -1},
        kind_case{"Tag", "1f3f4 e0067 e0062 e0065 e006e e0067 e007f", "tag", 2},
        kind_case{"TagAfterModifier", "1f44d 1f3fd e0067 e007f", "tag", 2},
        kind_case{"TagAfterPresentation", "2764 fe0f e0067 e007f", "tag", 2},
        kind_case{"TagWithoutSpec", "1f3f4 e007f", "other", -1},
        kind_case{"TagWithoutCancel", "1f3f4 e0067 e0062", "other", -1},
        kind_case{"TagAfterALetter", "41 e0067 e007f", "other", -1},
        kind_case{"Zwj", "1f468 200d 1f4bb", "zwj", 2},
        kind_case{"ZwjOfPresentations", "1f469 200d 2764 fe0f 200d 1f468", "zwj", 2},
        kind_case{"ZwjOfModifierSequence", "1f468 1f3fd 200d 1f4bb", "zwj", 2},
        kind_case{"ZwjOfTextDefaultEmoji", "2764 200d 263a", "zwj", 2},
        kind_case{"ZwjAtTheEnd", "1f468 200d", "other", -1},
        kind_case{"ZwjAtTheStart", "200d 1f468", "other", -1},
        kind_case{"ZwjTwice", "1f468 200d 200d 1f4bb", "other", -1},
        kind_case{"ZwjAfterALetter", "41 200d 1f4bb", "other", -1},
        kind_case{"ZwjOfTextPresentation", "2764 fe0e 200d 1f468", "other", -1},
        kind_case{"HangulLV", "1100 1161", "hangul", 2},
        kind_case{"HangulLVT", "1100 1161 11a8", "hangul", 2},
        kind_case{"HangulExtendedJamo", "a960 d7b0 d7cb", "hangul", 2},
        kind_case{"HangulVL", "1161 1100", "other", -1},
        kind_case{"HangulLVV", "1100 1161 1161", "other", -1},
        kind_case{"HangulLOnly", "1100", "single", 2},
        // The width of the base as for code points, whatever follows.
        kind_case{"CombiningOnLetter", "61 301", "combining", 1},
        kind_case{"CombiningOnWide", "4e00 300", "combining", 2},
        kind_case{"CombiningOnFullwidthSpace", "3000 301", "combining", 2},
        kind_case{"CombiningManyMarks", "41 300 301 20dd", "combining", 1},
        kind_case{"CombiningOnControl", "9 300", "other", -1},
        kind_case{"CombiningOnPrivateUse", "e000 300", "other", -1},
        kind_case{"CombiningOnMark", "300 301", "other", -1},
        kind_case{"CombiningSpacingMark", "41 903", "other", -1},
        kind_case{"Single", "41", "single", 1},
        kind_case{"SingleWide", "4e00", "single", 2},
        kind_case{"SingleMark", "300", "single", 0},
        kind_case{"SingleControl", "9", "single", -1},
        kind_case{"SingleUnassigned", "10ffff", "single", -1}),
    [](const testing::TestParamInfo<kind_case> &i) { return i.param.name; });

// ---------------------------------------------------------------------------
// The three parts of the output.

TEST(Output, WholeTextOfASmallRun)
{
    // Thirteen lines chosen to fill different cells: 263a fe0f appears twice with different
    // widths, and "9" and "1f600 1f3fd" expect no width, which leaves 11 to be judged. Four lines
    // are not in the emoji test file: 61 301, the Hangul one, 9 and 1f600 1f3fd.
    result r = run_on("1f600 2\n"
                      "263a fe0f 1\n"
                      "1f468 200d 1f4bb 4\n"
                      "1f44d 1f3fd 4\n"
                      "1f469 1f3fd 2\n"
                      "23 fe0f 20e3 -2\n"
                      "23 20e3 1\n"
                      "1f1e9 1f1ea 2\n"
                      "61 301 1\n"
                      "1100 1161 11a8 3\n"
                      "9 8\n"
                      "1f600 1f3fd 4\n"
                      "263a fe0f 2\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The first line begins with the path of the report in a scratch directory, which changes from
    // run to run, so the comparison starts at the colon after it.
    std::string tail = r.out.substr(r.out.find(':'));
    // The second line names the data: its newest emoji version and folder.
    std::string data = lines_of(r.out).at(1);
    // E11.0 must win although E5.0 comes later in the file and would also sort later as text:
    // versions have to be compared by their numbers. The folder is checked no further than its
    // leading slash, as it changes too.
    EXPECT_EQ(data.rfind("Unicode emoji E11.0 data in /", 0), 0u) << data;
    // Removes the second line, checked above, from just behind the first line feed; the extra 1
    // takes the line feed that ends it.
    tail.erase(tail.find('\n') + 1, data.size() + 1);
    // The figures hang together. Of 13 sequences 11 are judged and 6 drawn as expected, and 6 / 11
    // gives 54.5%; the remaining 5 are the lines at the end. In the row "none" 4 sequences are
    // counted but 2 judged. Versions run from E0.6 to E11.0 by number, and a kind with nothing
    // judged has "-" instead of a percentage.
    EXPECT_EQ(tail,
              ": 13 sequences, 9 of them in emoji-test.txt\n"
              "\n"
              "Sequences by kind (rows) and measured width (columns; -2: no answer):\n"
              "kind                  expects       -2        0        1        2    other    total    drawn   drawn%\n"
              "emoji-presentation          2        0        0        1        1        0        2        1    50.0%\n"
              "text-presentation           1        0        0        0        0        0        0        -        -\n"
              "keycap                      2        1        0        0        0        0        1        0     0.0%\n"
              "flag                        2        0        0        0        1        0        1        1   100.0%\n"
              "modifier                    2        0        0        0        1        1        2        1    50.0%\n"
              "tag                         2        0        0        0        0        0        0        -        -\n"
              "zwj                         2        0        0        0        0        1        1        0     0.0%\n"
              "combining                base        0        0        2        0        0        2        2   100.0%\n"
              "hangul                      2        0        0        0        0        1        1        0     0.0%\n"
              "single                    own        0        0        0        1        1        2        1   100.0%\n"
              "other                       -        0        0        0        0        1        1        -        -\n"
              "total                                1        0        3        4        5       13        6    54.5%\n"
              "\n"
              "Sequences drawn as expected, by the emoji version that emoji-test.txt gives them\n"
              "(none: not in emoji-test.txt):\n"
              "version  sequences   judged    drawn   drawn%\n"
              "E0.6             4        4        2    50.0%\n"
              "E1.0             2        2        1    50.0%\n"
              "E4.0             1        1        0     0.0%\n"
              "E5.0             1        1        1   100.0%\n"
              "E11.0            1        1        1   100.0%\n"
              "none             4        2        1    50.0%\n"
              "\n"
              "Sequences drawn other than expected: 5 of the 11 with an expected width: emoji-presentation 1, "
              "keycap 1, modifier 1, zwj 1, hangul 1\n"
              "\n"
              "Every sequence drawn other than expected (sequence measured expected kind):\n"
              "263a fe0f 1 2 emoji-presentation\n"
              "1f468 200d 1f4bb 4 2 zwj\n"
              "1f44d 1f3fd 4 2 modifier\n"
              "23 fe0f 20e3 -2 2 keycap\n"
              "1100 1161 11a8 3 2 hangul\n");
}

// Five lines that all differ, two of them repeated. They must come back in the order of the
// report, neither sorted nor merged.
TEST(Output, DifferencesInReportOrderWithRepeats)
{
    result r = run_on("4e00 300 1\n41 2\n4e00 300 1\n1f600 -2\n41 2\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(differences(r.out), (std::vector<std::string>{"4e00 300 1 2 combining", "41 2 1 single",
                                                            "4e00 300 1 2 combining", "1f600 -2 2 single",
                                                            "41 2 1 single"}));
}

// An empty report is refused; one sequence gives every version of
// emoji-test.txt its row.
TEST(Output, EmptyReportRefusedAndEveryVersionHasItsRow)
{
    fs::path d = tool_run::scratch_dir("widthdiff_sequences_test");
    std::vector<std::string> args = paths_in(d, "", files{});
    result r = run(args);
    fs::remove_all(d);
    EXPECT_EQ(r.status, 255);
    // The message concerns the file as a whole, so no line number follows the path.
    EXPECT_EQ(r.err, "widthdiff: " + args[1] + ": no sequence report data\n");
    EXPECT_EQ(r.out, "");
    r = run_on("41 1\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // Seven lines: the column names, the five versions E0.6, E1.0, E4.0, E5.0 and E11.0, and
    // "none". The one sequence measured is in no version, so the rows must come from the emoji
    // test file and not from the report.
    EXPECT_EQ(section(r.out, "(none: not in emoji-test.txt)").size(), 7u) << r.out;
    EXPECT_TRUE(differences(r.out).empty());
}

// ---------------------------------------------------------------------------
// Failures of the data files and of the command line.

struct file_failure {
    const char *name;
    // Also the index into texts in the test below, and one less than the position of that file's
    // path in the arguments.
    int file; // 1 UnicodeData, 2 EastAsianWidth, 3 emoji-data, 4 variations, 5 emoji-test
    // Replaces the whole text of that file, so line numbers in the message count from its start.
    std::string text;
    std::string err; // after "widthdiff: PATH:"
};

void PrintTo(const file_failure &c, std::ostream *os) { *os << c.name; }

class FileFailure : public testing::TestWithParam<file_failure> {};

// The report is good and four of the data files are too, so the message can come from nothing but
// the replaced one. Again nothing may have reached standard output.
TEST_P(FileFailure, MessageAndStatus)
{
    const file_failure &c = GetParam();
    files f;
    // Index 0 stands for the report, which is not part of files, hence the null pointer; the cases
    // use 1 to 5.
    std::string *texts[6] = {nullptr, &f.unidata, &f.eaw, &f.emoji_data, &f.variations, &f.emoji_test};
    *texts[c.file] = c.text;
    fs::path d = tool_run::scratch_dir("widthdiff_sequences_test");
    std::vector<std::string> args = paths_in(d, "41 1\n", f);
    result r = run(args);
    fs::remove_all(d);
    EXPECT_EQ(r.status, 255);
    // The option and the report come before the data files: file 1, UnicodeData, is args[2].
    EXPECT_EQ(r.err, "widthdiff: " + args[static_cast<size_t>(c.file) + 1] + ":" + c.err);
    EXPECT_EQ(r.out, "");
}

// The rest of a valid emoji test line, from the semicolon on. Cases about code points put theirs
// in front, so that nothing else in the line can be the cause of the message.
const std::string TEST_LINE_END = "; fully-qualified # x E1.0 grinning face\n";

// In TestListedTwice the second line spells the code point in lower case, so sequences have to be
// compared by value and not by spelling. Messages about a file without usable lines start with a
// blank, because no line number follows the path. EmojiDataWithoutEmoji shows that a valid line of
// another property is not enough.
INSTANTIATE_TEST_SUITE_P(
    All, FileFailure,
    testing::Values(
        file_failure{"UnidataAsForCodePoints", 1, "0041;A;Lu;0;L;;;;;N;;;;0061\n", "1: not 15 fields\n"},
        file_failure{"EastAsianWidthAsForCodePoints", 2, "0041;X\n", "1: bad East Asian Width\n"},
        file_failure{"EmojiDataBadProperty", 3, "0023 ; Emoji\n0023 ; Emoji_Sequence\n", "2: bad emoji property\n"},
        file_failure{"EmojiDataBadRange", 3, "0023..0022 ; Emoji\n", "1: range ends before it starts\n"},
        file_failure{"EmojiDataNoSemicolon", 3, "0023 Emoji\n", "1: no ';' after the range\n"},
        file_failure{"VariationNoSemicolon", 4, "0023 FE0E text style\n", "1: no ';' after the code points\n"},
        file_failure{"VariationOneCodePoint", 4, "0023 ; text style;\n", "1: not a base and FE0E or FE0F\n"},
        file_failure{"VariationOtherSelector", 4, "0023 FE00 ; text style;\n", "1: not a base and FE0E or FE0F\n"},
        file_failure{"VariationStyleMismatch", 4, "0023 FE0E ; emoji style;\n",
                     "1: style does not match the selector\n"},
        file_failure{"VariationBadCodePoint", 4, "00G3 FE0E ; text style;\n", "1: bad code point\n"},
        file_failure{"TestNoSemicolon", 5, "1F600 fully-qualified # x E1.0 x\n", "1: no ';' after the code points\n"},
        file_failure{"TestBadStatus", 5, "1F600 ; qualified # x E1.0 x\n", "1: bad status\n"},
        file_failure{"TestNoComment", 5, "1F600 ; fully-qualified\n",
                     "1: no version E<major>.<minor> after the emoji in the comment\n"},
        file_failure{"TestNoVersion", 5, "1F600 ; fully-qualified # x grinning face\n",
                     "1: no version E<major>.<minor> after the emoji in the comment\n"},
        file_failure{"TestVersionWithoutMinor", 5, "1F600 ; fully-qualified # x E1 x\n",
                     "1: no version E<major>.<minor> after the emoji in the comment\n"},
        file_failure{"TestNoCodePoints", 5, " ; fully-qualified # x E1.0 x\n", "1: no code points\n"},
        file_failure{"TestCodePointZero", 5, "0000 " + TEST_LINE_END, "1: code point outside 1..10ffff\n"},
        file_failure{"TestCodePointTooBig", 5, "110000 " + TEST_LINE_END, "1: code point outside 1..10ffff\n"},
        file_failure{"TestCommaBetweenCodePoints", 5, "1F600,1F600 " + TEST_LINE_END, "1: bad code point\n"},
        file_failure{"TestListedTwice", 5, "1F600 " + TEST_LINE_END + "1f600 " + TEST_LINE_END,
                     "2: sequence listed twice\n"},
        file_failure{"TestTooLong", 5, many_marks(33) + " " + TEST_LINE_END,
                     "1: sequence longer than 32 code points\n"},
        // Files without the lines their reader needs.
        file_failure{"UnidataEmpty", 1, "", " no character data\n"},
        file_failure{"EastAsianWidthEmpty", 2, "", " no East Asian Width data\n"},
        file_failure{"EmojiDataEmpty", 3, "", " no Emoji property data\n"},
        file_failure{"EmojiDataWithoutEmoji", 3, "1F3FB..1F3FF ; Emoji_Modifier\n", " no Emoji property data\n"},
        file_failure{"VariationEmpty", 4, "# emoji-variation-sequences.txt\n", " no emoji variation sequence data\n"},
        file_failure{"TestEmpty", 5, "", " no emoji test data\n"},
        file_failure{"TestCommentsOnly", 5, "# group: Smileys\n\n#EOF\n", " no emoji test data\n"}),
    [](const testing::TestParamInfo<file_failure> &i) { return i.param.name; });

// Each of the six files missing in turn, the others good.
TEST(Failure, MissingFile)
{
    fs::path d = tool_run::scratch_dir("widthdiff_sequences_test");
    const std::vector<std::string> args = paths_in(d, "41 1\n", files{});
    // Starts at 1 because element 0 is the option.
    for (size_t missing = 1; missing < args.size(); ++missing) {
        // A fresh copy each time, so the path replaced in one round is good again in the next.
        std::vector<std::string> call = args;
        // Nothing creates this name, and it lies in a directory of the test's own, so the open
        // fails in every round.
        call[missing] = (d / "absent").string();
        result r = run(call);
        EXPECT_EQ(r.status, 255) << args[missing];
        EXPECT_EQ(r.err, "widthdiff: " + (d / "absent").string() + ": No such file or directory\n") << args[missing];
        EXPECT_EQ(r.out, "") << args[missing];
    }
    fs::remove_all(d);
}

TEST(Failure, WrongArgumentCountGivesTheUsage)
{
    // Six files are required. The counts are none, too few, one too few and one too many.
    for (size_t n : {0, 2, 5, 7}) {
        // No file x is needed: the count has to be checked before anything is opened, or the
        // message would be about x and not the usage.
        std::vector<std::string> args(n, "x");
        args.insert(args.begin(), "--sequences");
        result r = run(args);
        EXPECT_EQ(r.status, 255) << n;
        // Looks at the start alone, as more lines follow; the next check finds the line for
        // --sequences among them.
        EXPECT_EQ(r.err.rfind("usage: widthdiff [--ucd DIR] [--svg PICTURE.svg] widths.txt\n", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("\n       widthdiff --sequences sequences.txt UnicodeData.txt EastAsianWidth.txt "
                             "emoji-data.txt emoji-variation-sequences.txt emoji-test.txt\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// On Linux each write to /dev/full fails for lack of space. Buffered output may not meet that
// error until it is flushed, so the program passes this test only if it checks the stream at the
// end as well. The message is on standard error, which is still captured.
TEST(Failure, WriteError)
{
    fs::path d = tool_run::scratch_dir("widthdiff_sequences_test");
    result r = run(paths_in(d, "41 1\n", files{}), "/dev/full");
    fs::remove_all(d);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "widthdiff: write error: No space left on device\n");
}

// ---------------------------------------------------------------------------
// The files kept in data/ and the fixtures in tests/fixtures.

const fs::path FIXTURES = FIXTURES_DIR;

// The sample of emoji-test.txt and its report, against the kept data: the
// report holds the sample's sequences in its order, and each difference is
// one that the sample's widths were chosen to show (the first six those of
// the terminals measured when sequences were first looked at).
TEST(Fixture, ReportOfTheEmojiTestSample)
{
    // Checks the pair of fixtures against each other before the program runs. The width 0 given to
    // report_of is a filler: both loops cut off everything from the last blank, which leaves the
    // code points.
    std::string report = slurp(FIXTURES / "emoji-test-sample.report");
    std::vector<std::string> sample_codes, report_codes;
    for (const std::string &l : lines_of(report_of(slurp(FIXTURES / "emoji-test-sample.txt"), 0)))
        sample_codes.push_back(l.substr(0, l.rfind(' ')));
    for (const std::string &l : lines_of(report))
        report_codes.push_back(l.substr(0, l.rfind(' ')));
    // Order matters as well as content. If the sample is changed without its report, the test ends
    // here and not with a puzzling list of differences.
    ASSERT_EQ(report_codes, sample_codes);

    result r = run_kept((FIXTURES / "emoji-test-sample.report").string());
    ASSERT_EQ(r.status, 0) << r.err;
    // Cuts the path off in front of the colon, as it depends on where the fixtures lie.
    EXPECT_EQ(lines_of(r.out).at(0).substr(lines_of(r.out).at(0).find(':')),
              ": 25 sequences, 25 of them in emoji-test.txt");
    EXPECT_EQ(differences(r.out), (std::vector<std::string>{
                                      "263a fe0f 1 2 emoji-presentation",
                                      "1fae8 0 2 single",
                                      "2764 fe0f 1 2 emoji-presentation",
                                      "1f441 fe0f 200d 1f5e8 fe0f 4 2 zwj",
                                      "1faf8 -2 2 single",
                                      "1faf8 1f3fb -2 2 modifier",
                                      "1f44d 1f3fd 4 2 modifier",
                                      "1f3c3 200d 2642 fe0f 3 2 zwj",
                                      "23 fe0f 20e3 1 2 keycap",
                                  }));
    // Element 0 holds the column names, so the first version is at 1; with 14 versions and "none"
    // that makes 16 lines.
    std::vector<std::string> versions = section(r.out, "(none: not in emoji-test.txt)");
    ASSERT_EQ(versions.size(), 16u) << r.out;
    EXPECT_EQ(versions[1], "E0.6             8        8        5    62.5%");
    EXPECT_EQ(versions[8], "E11.0            1        1        1   100.0%");
    EXPECT_EQ(versions[14], "E15.0            3        3        0     0.0%");
    EXPECT_EQ(versions[15], "none             0        0        0        -");
    // Two of the nine joined sequences differ, both of them in the list above. 7 / 9 is 77.77...%,
    // printed as 77.7%: the percentage is cut off, not rounded.
    EXPECT_EQ(kind_row(r.out, "zwj"), (std::vector<std::string>{"2", "0", "0", "0", "7", "2", "9", "7", "77.7%"}));
    EXPECT_EQ(kind_row(r.out, "other")[5], "0");
}

// Every line of emoji-test.txt: no sequence of another kind than the emoji
// kinds, except the unqualified keycaps (a base and U+20E3) and the single
// code points; every one has its version.
TEST(KeptData, EveryEmojiTestSequenceHasAnEmojiKind)
{
    fs::path d = tool_run::scratch_dir("widthdiff_sequences_test");
    // Measured at 9, which no kind expects, so each sequence that has an expected width appears in
    // the differences, where the loop below can look at it.
    write_file(d / "report", report_of(slurp(UCD / "emoji" / "emoji-test.txt"), 9));
    result r = run_kept((d / "report").string());
    fs::remove_all(d);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(kind_row(r.out, "total")[5], "4733"); // no "expects" field
    EXPECT_EQ(kind_row(r.out, "other")[6], "0");
    EXPECT_EQ(kind_row(r.out, "text-presentation")[6], "0");
    // The twelve keycap bases, the digits with # and *, occur once with FE0F and once without. The
    // second form lacks the selector that a keycap needs and is counted as combining, hence 12 in
    // both rows.
    EXPECT_EQ(kind_row(r.out, "keycap")[6], "12");
    EXPECT_EQ(kind_row(r.out, "combining")[6], "12");
    EXPECT_EQ(kind_row(r.out, "flag")[6], "258");
    EXPECT_EQ(kind_row(r.out, "tag")[6], "3");
    std::vector<std::string> versions = section(r.out, "(none: not in emoji-test.txt)");
    ASSERT_EQ(versions.size(), 16u);
    // The report was made from the same file that supplies the versions, so no sequence may be
    // left without one.
    EXPECT_EQ(versions.back(), "none             0        0        0        -");
    for (const std::string &l : differences(r.out)) {
        if (l.find("combining") != std::string::npos) {
            // A line here ends with its last code point, the measured 9, the expected 1 and the
            // kind. The check holds the combining sequences to those ending in 20E3 on a base of
            // width 1.
            EXPECT_NE(l.find(" 20e3 9 1 combining"), std::string::npos) << l;
        }
    }
}

// The generated files, read as the notation of the database's sequence files
// is read: every line is of its kind.
TEST(KeptData, GeneratedSequenceFilesAreOfTheirKind)
{
    // Here the sequences get the widths they should be drawn at, 1 for combining and 2 for Hangul,
    // so that whatever is left in the differences is an exception.
    fs::path d = tool_run::scratch_dir("widthdiff_sequences_test");
    fs::path kept = SEQUENCES_DIR;
    write_file(d / "report", report_of(slurp(kept / "combining.txt"), 1) + report_of(slurp(kept / "hangul.txt"), 2));
    result r = run_kept((d / "report").string());
    fs::remove_all(d);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(kind_row(r.out, "combining")[6], "1998");
    // The fields are those that kind_row describes: all 11172 stand in the column for width 2, and
    // the same number as total and as drawn.
    EXPECT_EQ(kind_row(r.out, "hangul"), (std::vector<std::string>{"2", "0", "0", "0", "11172", "0", "11172",
                                                                    "11172", "100.0%"}));
    // 1998 combining and 11172 Hangul sequences make 13170, so none went to another kind.
    EXPECT_EQ(kind_row(r.out, "total")[5], "13170"); // no "expects" field
    // Drawn at 1, every mark is right but the one on a wide base (U+16FE4
    // after U+18B00, Khitan Small Script).
    EXPECT_EQ(differences(r.out), std::vector<std::string>{"18b00 16fe4 1 2 combining"});
}

} // namespace
