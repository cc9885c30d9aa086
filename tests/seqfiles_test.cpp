// seqfiles run as a program: the base each combining mark gets, the Hangul
// syllables as jamo, every message, and the files kept in data/sequences
// being what seqfiles makes from data/ucd.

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

const fs::path UCD = UCD_DIR;

// Since jamo defaults to the real Jamo.txt, a test can give just the first two texts, as in
// run_on({UNIDATA, SCRIPTS}).
struct inputs {
    std::string unidata, scripts, jamo = slurp(UCD / "Jamo.txt");
};

struct outcome {
    result r;
    std::string combining, hangul;
};

// Writes the three files, runs seqfiles on them into a fresh directory and
// reads back what it wrote.
outcome run_on(const inputs &in)
{
    fs::path d = tool_run::scratch_dir("seqfiles_test");
    write_file(d / "UnicodeData.txt", in.unidata);
    write_file(d / "Scripts.txt", in.scripts);
    write_file(d / "Jamo.txt", in.jamo);
    // seqfiles does not make its output directory, as MissingOutputDirectory shows, so it has to
    // exist before the run.
    fs::create_directory(d / "out");
    outcome o;
    o.r = tool_run::run_program(SEQFILES,
                                {(d / "UnicodeData.txt").string(), (d / "Scripts.txt").string(),
                                 (d / "Jamo.txt").string(), (d / "out").string()},
                                "seqfiles_test");
    // Both files are read whatever the exit status was, because the directory is removed next.
    // Callers therefore assert on r.status before they look at the texts.
    o.combining = slurp(d / "out" / "combining.txt");
    o.hangul = slurp(d / "out" / "hangul.txt");
    fs::remove_all(d);
    return o;
}

// The lines that are not comments and not empty.
std::vector<std::string> data_lines(const std::string &text)
{
    // The empty check comes first because line[0] of an empty line is no character to compare.
    // What remains keeps the file's order, so tests can index it.
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            v.push_back(line);
    return v;
}

// ---------------------------------------------------------------------------
// The base of each mark.

// Devanagari has its mark before its first letter; Cherokee a title-case
// (Lt) and a modifier letter (Lm) before its first Ll; Greek its first letter
// in a First/Last range; Runic only a number; U+0E31 no line in Scripts.txt.
// U+0903 (Mc) is no mark of the file.
const std::string UNIDATA = "0030;DIGIT ZERO;Nd;0;EN;;0;0;0;N;;;;;\n"
                            "0041;LATIN CAPITAL LETTER A;Lu;0;L;;;;;N;;;;0061;\n"
                            "0061;LATIN SMALL LETTER A;Ll;0;L;;;;;N;;;0041;;0041\n"
                            "0300;COMBINING GRAVE ACCENT;Mn;230;NSM;;;;;N;;;;;\n"
                            "0901;DEVANAGARI SIGN CANDRABINDU;Mn;0;NSM;;;;;N;;;;;\n"
                            "0903;DEVANAGARI SIGN VISARGA;Mc;0;L;;;;;N;;;;;\n"
                            "0904;DEVANAGARI LETTER SHORT A;Lo;0;L;;;;;N;;;;;\n"
                            "0E31;THAI CHARACTER MAI HAN-AKAT;Mn;0;NSM;;;;;N;;;;;\n"
                            "13A0;CHEROKEE TEST TITLE;Lt;0;L;;;;;N;;;;;\n"
                            "13A1;CHEROKEE TEST MODIFIER;Lm;0;L;;;;;N;;;;;\n"
                            "13A2;CHEROKEE TEST LETTER;Ll;0;L;;;;;N;;;;;\n"
                            "13A3;CHEROKEE TEST MARK;Mn;0;NSM;;;;;N;;;;;\n"
                            "16EE;RUNIC ARLAUG SYMBOL;Nl;0;L;;;;17;N;;;;;\n"
                            "16F0;RUNIC TEST MARK;Mn;0;NSM;;;;;N;;;;;\n"
                            "1AB0;COMBINING DOUBLED CIRCUMFLEX ACCENT;Mn;230;NSM;;;;;N;;;;;\n"
                            "20DD;COMBINING ENCLOSING CIRCLE;Me;0;NSM;;;;;N;;;;;\n"
                            "3400;<GREEK TEST, First>;Lo;0;L;;;;;N;;;;;\n"
                            "3405;<GREEK TEST, Last>;Lo;0;L;;;;;N;;;;;\n"
                            "3406;GREEK TEST MARK;Mn;0;NSM;;;;;N;;;;;\n"
                            "A6F0;LATIN TEST MARK;Mn;0;NSM;;;;;N;;;;;\n";

// Out of order on purpose: the first letter goes by code point.
const std::string SCRIPTS = "# Scripts-test.txt\n"
                            "\n"
                            "0030          ; Common # Nd       DIGIT ZERO\n"
                            "0300..036F    ; Inherited # Mn [112] COMBINING GRAVE ACCENT..\n"
                            "1AB0          ; Inherited\n"
                            "20DD;Common\n"
                            "0901..0904 ; Devanagari\n"
                            "13A0..13A3 ; Cherokee\n"
                            "16EE..16F0 ; Runic\n"
                            "3400..3406 ; Greek\n"
                            "A6F0 ; Latin\n"
                            "0061 ; Latin\n"
                            "0041 ; Latin\n";

// The two constants above cover each way a base is chosen. A mark of a script with letters takes
// the first of them, even one that comes after the mark: 0901 gets 0904. An Inherited mark takes
// 0061, and a script without letters, Common, or a code point with no script takes the dotted
// circle 25CC.
TEST(Combining, EachMarkAfterTheFirstLetterOfItsScriptOrAOrTheDottedCircle)
{
    outcome o = run_on({UNIDATA, SCRIPTS});
    ASSERT_EQ(o.r.status, 0) << o.r.err;
    EXPECT_EQ(o.r.err, "");
    // The marks come in code point order. Cherokee's base is 13A2 because the Lt at 13A0 and the
    // Lm at 13A1 do not count as letters here, and Runic falls back to 25CC because 16EE is Nl.
    // A6F0 gets 0041 although SCRIPTS lists 0061 before it.
    EXPECT_EQ(data_lines(o.combining), (std::vector<std::string>{
                                           "0061 0300 ; Inherited # COMBINING GRAVE ACCENT",
                                           "0904 0901 ; Devanagari # DEVANAGARI SIGN CANDRABINDU",
                                           "25CC 0E31 ; Unknown # THAI CHARACTER MAI HAN-AKAT",
                                           "13A2 13A3 ; Cherokee # CHEROKEE TEST MARK",
                                           "25CC 16F0 ; Runic # RUNIC TEST MARK",
                                           "0061 1AB0 ; Inherited # COMBINING DOUBLED CIRCUMFLEX ACCENT",
                                           "25CC 20DD ; Common # COMBINING ENCLOSING CIRCLE",
                                           "3400 3406 ; Greek # GREEK TEST MARK",
                                           "0041 A6F0 ; Latin # LATIN TEST MARK",
                                       }));
    // 15 is the length of the expected ending, both newlines included, so it has to change along
    // with the text, for instance when the count gains a digit. The leading newline proves that
    // the count stands on a line of its own.
    EXPECT_EQ(o.combining.substr(o.combining.size() - 15), "\n# 9 sequences\n");
}

// Input without a single mark is not an error: the run still ends with status 0, and the file
// holds nothing but comments or blank lines.
TEST(Combining, NoMarksGiveAFileOfNoSequences)
{
    outcome o = run_on({"0041;LATIN CAPITAL LETTER A;Lu;0;L;;;;;N;;;;0061;\n", "0041;Latin\n"});
    ASSERT_EQ(o.r.status, 0) << o.r.err;
    EXPECT_TRUE(data_lines(o.combining).empty()) << o.combining;
}

// ---------------------------------------------------------------------------
// The Hangul syllables.

TEST(Hangul, EverySyllableAsItsJamo)
{
    // UNIDATA has no Hangul line at all, yet every syllable is expected, so the syllables do not
    // depend on what UnicodeData.txt lists.
    outcome o = run_on({UNIDATA, SCRIPTS});
    ASSERT_EQ(o.r.status, 0) << o.r.err;
    std::vector<std::string> lines = data_lines(o.hangul);
    // 19 initials times 21 vowels times 28 finals, counting no final as one, make 11172. This is
    // an ASSERT because the fixed indexes below would run past the end of a shorter list.
    ASSERT_EQ(lines.size(), 11172u);
    EXPECT_EQ(lines[0], "1100 1161 ; AC00 # HANGUL SYLLABLE GA");
    EXPECT_EQ(lines[1], "1100 1161 11A8 ; AC01 # HANGUL SYLLABLE GAG");
    // A line's index is its syllable minus AC00, with the final changing fastest. Index 27 is the
    // last final of the first vowel, and index 28 starts the next vowel, 1162, with no final.
    EXPECT_EQ(lines[27], "1100 1161 11C2 ; AC1B # HANGUL SYLLABLE GAH");
    EXPECT_EQ(lines[28], "1100 1162 ; AC1C # HANGUL SYLLABLE GAE");
    // The silent initial IEUNG has an empty short name.
    EXPECT_EQ(lines[0xC544 - 0xAC00], "110B 1161 ; C544 # HANGUL SYLLABLE A");
    // D55C - AC00 is 10588, which is 18 * 588 + 4: initial 18 is 1112, the vowel is the first,
    // 1161, and final 4 is 11AB.
    EXPECT_EQ(lines[0xD55C - 0xAC00], "1112 1161 11AB ; D55C # HANGUL SYLLABLE HAN");
    EXPECT_EQ(lines.back(), "1112 1175 11C2 ; D7A3 # HANGUL SYLLABLE HIH");
    // As with the combining file, 19 is the length of this ending with both newlines.
    EXPECT_EQ(o.hangul.substr(o.hangul.size() - 19), "\n# 11172 sequences\n");
}

// ---------------------------------------------------------------------------
// Failures: the message and status 255, and no file left behind.

struct failure_case {
    const char *name;
    // Indexes texts, names and the first three of args in the test below, so all of them must keep
    // this order.
    int file; // 0 UnicodeData, 1 Scripts, 2 Jamo
    // Replaces the whole chosen file; the other two stay good, so the failure can only come from
    // this text.
    std::string text;
    // Compared exactly, so it includes the final newline, and the line number where the message
    // has one.
    std::string err; // after "seqfiles: PATH"
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; otherwise it
// would dump the bytes of the struct.
void PrintTo(const failure_case &c, std::ostream *os) { *os << c.name; }

// Only the TEST_P below uses this fixture. Its cases run as All/Failure, so the plain TESTs
// further down can share the name Failure without mixing with them.
class Failure : public testing::TestWithParam<failure_case> {};

TEST_P(Failure, MessageAndStatus)
{
    const failure_case &c = GetParam();
    fs::path d = tool_run::scratch_dir("seqfiles_test");
    std::string texts[3] = {UNIDATA, SCRIPTS, slurp(UCD / "Jamo.txt")};
    const char *names[3] = {"UnicodeData.txt", "Scripts.txt", "Jamo.txt"};
    // Must come before the loop, which writes the texts out.
    texts[c.file] = c.text;
    std::vector<std::string> args;
    for (int i = 0; i < 3; ++i) {
        write_file(d / names[i], texts[i]);
        args.push_back((d / names[i]).string());
    }
    fs::create_directory(d / "out");
    args.push_back((d / "out").string());
    result r = tool_run::run_program(SEQFILES, args, "seqfiles_test");
    // Has to be asked while the directory still exists. It also catches a leftover .tmp file, not
    // just a finished one.
    bool empty = fs::is_empty(d / "out");
    fs::remove_all(d);
    EXPECT_EQ(r.status, 255);
    // args holds the full path as it was given to the program, and the message must repeat it
    // unchanged.
    EXPECT_EQ(r.err, "seqfiles: " + args[static_cast<size_t>(c.file)] + c.err);
    EXPECT_TRUE(empty);
}

INSTANTIATE_TEST_SUITE_P(
    All, Failure,
    testing::Values(
        failure_case{"UnidataFewFields", 0, "0041;A;Lu;0;L;;;;;N;;;;0061\n", ":1: not 15 fields\n"},
        failure_case{"UnidataBadCode", 0, "0041;A;Lu;0;L;;;;;N;;;;;\n00G1;B;Lu;0;L;;;;;N;;;;;\n",
                     ":2: bad code point\n"},
        failure_case{"UnidataRange", 0, "0041..0042;A;Lu;0;L;;;;;N;;;;;\n", ":1: bad code point\n"},
        failure_case{"UnidataTooBig", 0, "110000;A;Lu;0;L;;;;;N;;;;;\n", ":1: code point above 10FFFF\n"},
        failure_case{"UnidataOutOfOrder", 0, "0042;B;Lu;0;L;;;;;N;;;;;\n0041;A;Lu;0;L;;;;;N;;;;;\n",
                     ":2: code point out of order\n"},
        failure_case{"UnidataBadCategory", 0, "0041;A;L;0;L;;;;;N;;;;;\n", ":1: bad general category\n"},
        failure_case{"ScriptsNoSemicolon", 1, "0041 Latin\n", ":1: no ';' after the range\n"},
        failure_case{"ScriptsBadRange", 1, "0041..00ZZ;Latin\n", ":1: bad code point\n"},
        failure_case{"ScriptsBackwards", 1, "0042..0041;Latin\n", ":1: range ends before it starts\n"},
        failure_case{"ScriptsNoName", 1, "0041;\n", ":1: bad script name\n"},
        failure_case{"ScriptsTwoNames", 1, "0041; Latin Greek\n", ":1: bad script name\n"},
        failure_case{"JamoNoSemicolon", 2, "1100 G\n", ":1: no ';' after the code point\n"},
        failure_case{"JamoOutsideTheBlock", 2, "1100; G\n3131; G\n", ":2: not a jamo of U+1100..U+11FF\n"},
        failure_case{"JamoBadShortName", 2, "1100; g\n", ":1: bad short name\n"},
        // Every jamo of a syllable needs its short name.
        failure_case{"JamoMissing", 2, "1100; G\n", ": no short name for U+1161\n"}),
    [](const testing::TestParamInfo<failure_case> &i) { return i.param.name; });

// Only the first path is missing. The message carries the system's error text and no line number,
// since no line was read.
TEST(Failure, MissingInputFile)
{
    fs::path d = tool_run::scratch_dir("seqfiles_test");
    result r = tool_run::run_program(SEQFILES,
                                     {(d / "absent").string(), (UCD / "Scripts.txt").string(),
                                      (UCD / "Jamo.txt").string(), d.string()},
                                     "seqfiles_test");
    fs::remove_all(d);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "seqfiles: " + (d / "absent").string() + ": No such file or directory\n");
}

// The inputs are the real ones, so the run gets as far as writing. The path in the message shows
// that combining.txt is the first output and that it is written under a .tmp name.
TEST(Failure, MissingOutputDirectory)
{
    fs::path d = tool_run::scratch_dir("seqfiles_test");
    fs::path out = d / "absent";
    result r = tool_run::run_program(SEQFILES,
                                     {(UCD / "UnicodeData.txt").string(), (UCD / "Scripts.txt").string(),
                                      (UCD / "Jamo.txt").string(), out.string()},
                                     "seqfiles_test");
    fs::remove_all(d);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "seqfiles: " + (out / "combining.txt.tmp").string() + ": No such file or directory\n");
}

// A directory where a sequence file goes: the file cannot take its place,
// and its .tmp is not left behind.
TEST(Failure, OutputThatCannotTakeItsPlace)
{
    fs::path d = tool_run::scratch_dir("seqfiles_test");
    // The inner directory keeps combining.txt from being empty, so a plain remove could not clear
    // it out of the way either.
    fs::create_directories(d / "combining.txt" / "inside");
    result r = tool_run::run_program(SEQFILES,
                                     {(UCD / "UnicodeData.txt").string(), (UCD / "Scripts.txt").string(),
                                      (UCD / "Jamo.txt").string(), d.string()},
                                     "seqfiles_test");
    // Looked up before remove_all, which would delete a leftover .tmp and hide it.
    bool tmp_left = fs::exists(d / "combining.txt.tmp");
    fs::remove_all(d);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "seqfiles: " + (d / "combining.txt").string() + ": Is a directory\n");
    EXPECT_FALSE(tmp_left);
}

// Four arguments are right, so this tries none, one too few and one too many. No file named x is
// complained about: the count is checked before any path is opened.
TEST(Failure, WrongArgumentCountGivesTheUsage)
{
    for (size_t n : {0, 3, 5}) {
        result r = tool_run::run_program(SEQFILES, std::vector<std::string>(n, "x"), "seqfiles_test");
        EXPECT_EQ(r.status, 255) << n;
        EXPECT_EQ(r.err, "usage: seqfiles UnicodeData.txt Scripts.txt Jamo.txt DIR\n");
    }
}

// ---------------------------------------------------------------------------
// The kept files.

TEST(KeptFiles, AreWhatSeqfilesMakesFromDataUcd)
{
    // The output goes to a scratch directory, so the test compares with the kept files and never
    // rewrites them.
    fs::path d = tool_run::scratch_dir("seqfiles_test");
    result r = tool_run::run_program(SEQFILES,
                                     {(UCD / "UnicodeData.txt").string(), (UCD / "Scripts.txt").string(),
                                      (UCD / "Jamo.txt").string(), d.string()},
                                     "seqfiles_test");
    std::string combining = slurp(d / "combining.txt"), hangul = slurp(d / "hangul.txt");
    fs::remove_all(d);
    // Comes after the clean-up because a failed ASSERT leaves the test at once and would otherwise
    // leave the directory behind.
    ASSERT_EQ(r.status, 0) << r.err;
    fs::path kept = SEQUENCES_DIR;
    // On a difference: cmake --build build --target sequence_files
    EXPECT_TRUE(combining == slurp(kept / "combining.txt"))
        << "data/sequences/combining.txt is not what seqfiles makes from data/ucd";
    // EXPECT_TRUE on == keeps a difference to one short message, where EXPECT_EQ would print both
    // files.
    EXPECT_TRUE(hangul == slurp(kept / "hangul.txt"))
        << "data/sequences/hangul.txt is not what seqfiles makes from data/ucd";
    // Two empty texts would compare equal, and the counts rule that out. 1998 depends on the marks
    // in data/ucd and must follow when that data changes; 11172 is fixed by the jamo arithmetic.
    EXPECT_EQ(data_lines(combining).size(), 1998u);
    EXPECT_EQ(data_lines(hangul).size(), 11172u);
}

} // namespace
