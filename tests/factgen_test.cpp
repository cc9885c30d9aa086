// factgen run as a program on small fixture files: messages, exit statuses,
// what standard output holds at each failure, and the rows of each section.

#include <gtest/gtest.h>

#include "tool_run.h"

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

// The tests hold two of these directories at once, as when run_redirected works beside the files
// of write_inputs, and remove one while the other is still needed. They therefore depend on
// separate calls giving separate directories.
fs::path scratch_dir() { return tool_run::scratch_dir("factgen_test"); }

// Runs factgen with the given arguments (argv[0] is the program's path).
result run(const std::vector<std::string> &args) { return tool_run::run_program(FACTGEN, args, "factgen_test"); }

// The four input files of one run.
struct inputs {
    // The defaults form a complete valid run, so a test changes one member and knows that any
    // difference comes from it. DEFAULT_OUTPUT, INDEX_END and several expected rows spell out
    // these values, so a change here must be carried over to them.
    std::string blocks = "0000..007F; Basic Latin\n";
    // Counted from 0, field 2 is the category, and fields 12, 13 and 14 hold the upper, lower and
    // title case mappings. 0041 fills field 13, and 0061 fills fields 12 and 14, so each of the
    // three case tables gets exactly one row.
    std::string unidata = "0041;LATIN CAPITAL LETTER A;Lu;0;L;;;;;N;;;;0061;\n"
                          "0061;LATIN SMALL LETTER A;Ll;0;L;;;;;N;;;0041;;0041\n";
    std::string folding = "0041; C; 0061; # LATIN CAPITAL LETTER A\n";
    std::string widths = "3000;F\n";
};

// Plain paths without a destructor: the files live until the caller removes dir.
struct run_files {
    fs::path dir, blocks, unidata, folding, widths;
};

// Writes the four files into a fresh scratch directory. The caller must remove f.dir after its
// last run, as run_inputs does; tests that reorder, replace or reuse the files call this function
// directly.
run_files write_inputs(const inputs &in)
{
    run_files f;
    f.dir = scratch_dir();
    f.blocks = f.dir / "Blocks.txt";
    f.unidata = f.dir / "UnicodeData.txt";
    f.folding = f.dir / "CaseFolding.txt";
    f.widths = f.dir / "EastAsianWidth.txt";
    write_file(f.blocks, in.blocks);
    write_file(f.unidata, in.unidata);
    write_file(f.folding, in.folding);
    write_file(f.widths, in.widths);
    return f;
}

// The files are gone when this returns, which is possible because the result holds the text of
// both streams and not paths to them.
result run_inputs(const inputs &in)
{
    run_files f = write_inputs(in);
    result r = run({f.blocks.string(), f.unidata.string(), f.folding.string(), f.widths.string()});
    fs::remove_all(f.dir);
    return r;
}

// The section that begins with the line `opening` and ends with its
// `closings`-th line "};", both included; empty when there is no such line.
std::string section(const std::string &out, const std::string &opening, int closings = 1)
{
    // The line feeds on both sides make the opening match a whole line, so at is the index of the
    // line feed before the section and at + 1 is its first character.
    size_t at = out.find("\n" + opening + "\n");
    if (at == std::string::npos)
        return "";
    size_t end = at;
    for (int i = 0; i < closings; ++i) {
        // Starting one past the last hit moves on to the next closing line. A case table with its
        // conversion array needs two closings: the first hit ends the interval table, the second
        // the int array.
        end = out.find("\n};\n", end + 1);
        // With too few closing lines the rest of the output is returned, so a failed comparison
        // shows what was really written.
        if (end == std::string::npos)
            return out.substr(at + 1);
    }
    // end is the line feed before "};", so the section's last character, the line feed after it,
    // is at end + 3. The length from at + 1 to there is end + 3 - at.
    return out.substr(at + 1, end + 3 - at);
}

// Tells section() how many arrays an expected text spans. The result is at least 1, because an
// expected text may be empty, and with 0 closings section() would return three characters of a
// section that it did find.
int closing_lines(const std::string &text)
{
    int n = 0;
    // A match counts when it starts a line. The step ++at moves past the match just seen,
    // otherwise find would return the same place forever.
    for (size_t at = 0; (at = text.find("};\n", at)) != std::string::npos; ++at)
        if (at == 0 || text[at - 1] == '\n')
            ++n;
    return n ? n : 1;
}

// The size test must come first: with a longer tail the unsigned subtraction would wrap round, and
// compare would throw std::out_of_range for that position.
bool ends_with(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// These strings are built at start-up in the order of their definitions, so HEADER and
// DEFAULT_BLOCKS have to stay above the constants that join them.
const std::string HEADER = "/* Unicode facts */\n\n#include \"types.h\"\n";
// The last row has no comma. Where another block follows, the comma comes after the row's comment,
// as the cases with several blocks show.
const std::string DEFAULT_BLOCKS = "\n/* Unicode blocks */\n\nstruct interval uniblocks[] = {\n"
                                   "\t{ 0x0, 0x7f } /* Basic Latin */\n};\n";

// What factgen writes for the default inputs, section by section.
const std::string DEFAULT_OUTPUT =
    HEADER + DEFAULT_BLOCKS +
    "\nstruct interval Ll_table[] = {\n\t{ 0x61, 0x61 }\n};\n"
    "\nstruct interval Lu_table[] = {\n\t{ 0x41, 0x41 }\n};\n"
    "\nstruct interval toupper_table[] = {\n\t{ 0x61, 0x61 }, /* 0x41 */\n\t{ 0x0, 0x0 }\n};\n"
    "int toupper_cvt[] = {\n\t0x41, /* 0x61..0x61 */\n\t0x0\n};\n"
    "\nstruct interval tolower_table[] = {\n\t{ 0x41, 0x41 }, /* 0x61 */\n\t{ 0x0, 0x0 }\n};\n"
    "int tolower_cvt[] = {\n\t0x61, /* 0x41..0x41 */\n\t0x0\n};\n"
    "\nstruct interval totitle_table[] = {\n\t{ 0x61, 0x61 }, /* 0x41 */\n\t{ 0x0, 0x0 }\n};\n"
    "int totitle_cvt[] = {\n\t0x41, /* 0x61..0x61 */\n\t0x0\n};\n"
    "\nstruct unicat unicat[] = {\n"
    "\t{ \"Ll\", 1, Ll_table, 0 },\n"
    "\t{ \"Lu\", 1, Lu_table, 0 },\n"
    "\t{ \"Basic Latin\", 1, uniblocks + 0, 0 },\n"
    "\t{ 0, 0, 0, 0 }\n};\n"
    "\nstruct interval fold_table[] = {\n\t{ 0x41, 0x41 },\n\t{ 0x0, 0x0 }\n};\n"
    "\nint fold_repl[][REPLLEN] = {\n\t{ 0x61, 0x0, 0x0 }\n};\n"
    "\n/* Double-wide characters */\n\nstruct interval width_table[] = {\n"
    "\t{ 0x3000, 0x3000 },\n\t{ 0x0, 0x0 }\n};\n";

// ---------------------------------------------------------------------------
// The driver.

TEST(Driver, WholeOutputOfASmallRun)
{
    result r = run_inputs(inputs{});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Comparing the whole text also fixes the order of the sections and the empty lines between
    // them, which the section cases further down cannot see.
    EXPECT_EQ(r.out, DEFAULT_OUTPUT);
}

TEST(Driver, WrongArgumentCountGivesTheUsageWithoutLineFeed)
{
    for (size_t n : {0, 3, 5}) {
        // The paths do not exist, so a program that opened a file before counting its arguments
        // would print the message about opening instead of the usage.
        std::vector<std::string> args(n, "/nonexistent");
        result r = run(args);
        EXPECT_EQ(r.status, 255) << n;
        EXPECT_EQ(r.out, "") << n;
        EXPECT_EQ(r.err, std::string(FACTGEN) +
                             " Blocks.txt UnicodeData.txt CaseFolding.txt EastAsianWidth.txt")
            << n;
    }
}

TEST(Driver, SamePathForTwoArgumentsIsReadTwice)
{
    // One file that serves as Blocks.txt and as EastAsianWidth.txt.
    inputs in;
    run_files f = write_inputs(in);
    // The line "3000; F" means something under both readings: a block of one code named F, and a
    // wide character of property F. The file at f.widths is still written but is not passed.
    write_file(f.blocks, "3000; F\n");
    result r = run({f.blocks.string(), f.unidata.string(), f.folding.string(), f.blocks.string()});
    fs::remove_all(f.dir);
    EXPECT_EQ(r.status, 0);
    // The closing line directly after the row shows that the first reading ended there. The next
    // check needs the second reading to begin again at the start of the file.
    EXPECT_NE(r.out.find("\t{ 0x3000, 0x3000 } /* F */\n};\n"), std::string::npos);
    EXPECT_TRUE(ends_with(r.out, "width_table[] = {\n\t{ 0x3000, 0x3000 },\n\t{ 0x0, 0x0 }\n};\n"));
}

// Every failure: its message, what standard output then ends with, status 255.
struct failure_case {
    // Also becomes part of the test's name, so it must be unique within the suite and made of
    // letters, digits and underscores.
    std::string name;
    int missing;          // 0: none; 1..4: that file does not exist
    int named;            // 1..4: the file that the message names
    inputs in;
    std::string err;      // "@" stands for the path of the failing file
    std::string out_tail; // standard output ends with this
    // Set where the output up to the failure is short enough to spell out. Otherwise the long
    // sections before the tail are left unchecked here.
    bool out_exact;       // standard output is exactly out_tail
};

// Each search begins again at the start of the string, so the path put in must not contain "@"
// itself.
std::string replace_at(std::string s, const std::string &path)
{
    for (size_t at; (at = s.find('@')) != std::string::npos;)
        s.replace(at, 1, path);
    return s;
}

const std::string INDEX_END = "\t{ \"Basic Latin\", 1, uniblocks + 0, 0 },\n\t{ 0, 0, 0, 0 }\n};\n";
const std::string FOLD_OPEN = "\nstruct interval fold_table[] = {\n";
// No comma and no line feed: the separator is written together with the next row, so a failure
// after this row leaves the output ending right here.
const std::string DF_ROW = "\t{ 0xdf, 0xdf }";
// Folds to two codes, so it forms a row of its own that is written at once and does not wait for a
// run to end. That gives the folding failures a row that must survive.
const std::string DF_LINE = "00DF; F; 0073 0073; # LATIN SMALL LETTER SHARP S\n";

std::vector<failure_case> failure_cases()
{
    std::vector<failure_case> v;
    auto add = [&](std::string name, int missing, inputs in, std::string err, std::string tail,
                   bool exact = false) {
        // Without a missing file the message is taken to name file 2, UnicodeData.txt. Cases where
        // another file has the bad content therefore push their entry directly instead of calling
        // add.
        v.push_back({name, missing, missing ? missing : 2, in, err, tail, exact});
    };
    // These two helpers replace one input and leave the other three at their valid defaults.
    auto unidata = [](std::string s) { inputs in; in.unidata = s; return in; };
    auto folding = [](std::string s) { inputs in; in.folding = s; return in; };

    // The header is already out when Blocks.txt is opened, but the heading of the block table is
    // not.
    add("BlocksMissing", 1, {}, "Couldn't open @\n", HEADER, true);
    // The block table is complete and closed before UnicodeData.txt is opened, so each failure in
    // that file leaves exactly these two parts.
    add("UnicodeDataMissing", 2, {}, "Couldn't open @\n", HEADER + DEFAULT_BLOCKS, true);
    // A file without a single record fails with status 255 but without a message, whether it holds
    // just blank and comment lines or, as in the next case, nothing at all.
    add("UnicodeDataWithoutRecords", 0, unidata("# comment\n\n   \t\n"), "", HEADER + DEFAULT_BLOCKS,
        true);
    add("UnicodeDataEmpty", 0, unidata(""), "", HEADER + DEFAULT_BLOCKS, true);
    // Blank and comment lines count: the message names the physical line.
    add("CodeDoesNotParse", 0, unidata("0041;A;Lu;;;;;;;;;;;;\n\n# c\nG041;B;Lu;;;;;;;;;;;;\n0043;C;Lu\n"),
        "@ 4: Couldn't parse code\n", HEADER + DEFAULT_BLOCKS, true);
    // An empty code field is an error and does not count as code 0.
    add("CodeFieldEmpty", 0, unidata(";A;Lu\n"), "@ 1: Couldn't parse code\n",
        HEADER + DEFAULT_BLOCKS, true);
    // Pieces of a long line count as lines.
    add("CodeDoesNotParseAfterLongLine", 0,
        unidata("0041;" + std::string(1100, '0') + ";Lu\n;B;Lu\n"), "@ 3: Couldn't parse code\n",
        HEADER + DEFAULT_BLOCKS, true);
    // The second piece of that line begins with a code of 82 digits.
    add("CodeOfAPieceOutsideTheCodeSpace", 0,
        unidata("0041;" + std::string(1100, 'A') + ";Lu\n0042;B;Lu\n"), "@ 2: Couldn't parse code\n",
        HEADER + DEFAULT_BLOCKS, true);
    // Fillers past 0x10FFFF, or below 0, are refused before any is made.
    add("RangePastTheCodeSpace", 0,
        unidata("10FFF0;<Big, First>;Co;;;;;;;;;;;;\n110005;<Big, Last>;Co;;;;;;;;;;;;\n"),
        "@ 2: Bad range\n", HEADER + DEFAULT_BLOCKS, true);
    add("RangeFromANegativeCode", 0,
        unidata("FFFFFFF0;<Wrap, First>;Co;;;;;;;;;;;;\n0005;<Wrap, Last>;Co;;;;;;;;;;;;\n"),
        "@ 2: Bad range\n", HEADER + DEFAULT_BLOCKS, true);
    // The range would hold 2147483648 codes, so the run can end at once only if the bounds are
    // compared before anything is filled in.
    add("RangeOfBillions", 0,
        unidata("0000;<All, First>;Co;;;;;;;;;;;;\n7FFFFFFF;<All, Last>;Co;;;;;;;;;;;;\n"),
        "@ 2: Bad range\n", HEADER + DEFAULT_BLOCKS, true);
    // A category that cannot form NAME_table is refused, naming its first record.
    add("CategoryWithBlank", 0, unidata("0041;A;Lu;\n0042;B;L u;\n0043;C;L u\n"),
        "@ 2: Bad category name\n", HEADER + DEFAULT_BLOCKS, true);
    add("CategoryWithTrailingBlank", 0, unidata("\n0041;A;Lu ;\n"), "@ 2: Bad category name\n",
        HEADER + DEFAULT_BLOCKS, true);
    // A C identifier cannot begin with a digit, so 1x_table could not be declared.
    add("CategoryStartingWithDigit", 0, unidata("0041;A;1x\n"), "@ 1: Bad category name\n",
        HEADER + DEFAULT_BLOCKS, true);
    add("CategoryEndingAComment", 0, unidata("0041;A;x*/y\n"), "@ 1: Bad category name\n",
        HEADER + DEFAULT_BLOCKS, true);

    // The code space ends at 10FFFF: codes and mappings past it are refused.
    add("CodePastTheCodeSpace", 0, unidata("0041;A;Lu\n110000;B;Lu\n0043;C;Lu\n"),
        "@ 2: Couldn't parse code\n", HEADER + DEFAULT_BLOCKS, true);
    // The low 32 bits of 100000041 are 41, so a reader that cut the number off would accept it as
    // the letter A.
    add("CodeOfMoreThan32Bits", 0, unidata("100000041;A;Lu\n"), "@ 1: Couldn't parse code\n",
        HEADER + DEFAULT_BLOCKS, true);
    // Read into a signed 32-bit number this is -1, which a test against the upper limit alone
    // would let through.
    add("CodeAllOnes", 0, unidata("FFFFFFFF;A;Lu\n"), "@ 1: Couldn't parse code\n",
        HEADER + DEFAULT_BLOCKS, true);
    add("CodeNegative", 0, unidata("-41;A;Lu\n"), "@ 1: Couldn't parse code\n",
        HEADER + DEFAULT_BLOCKS, true);
    // A last line without a line feed is still a record and has its own line number.
    add("CodePastTheCodeSpaceOnTheLastLine", 0, unidata("0041;A;Lu\n110000;B;Lu"),
        "@ 2: Couldn't parse code\n", HEADER + DEFAULT_BLOCKS, true);
    // The counter runs on through the mapping, block and width loops, so the numbered names within
    // this suite stay distinct.
    int n = 0;
    // Appended after field 11, the columns put the bad value into the upper, lower and title case
    // field in turn. The last two try values that turn negative in 32 bits or are written with a
    // minus sign.
    for (const char *column : {"110000;;", ";110000;", ";;110000", ";;FFFFFFFE", ";;-1"})
        add("MappingPastTheCodeSpace" + std::to_string(n++), 0,
            unidata("0041;A;Lu;;;;;;;;;;" + std::string(column) + "\n"), "@ 1: Couldn't parse code\n",
            HEADER + DEFAULT_BLOCKS, true);
    // The same code 110000 in an ordinary record gives "Couldn't parse code". With a name ending
    // in "Last>" the record closes a range, and the range is what gets reported.
    add("RangeEndPastTheCodeSpace", 0, unidata("0041;A;Lu\n110000;<R, Last>;Co\n"),
        "@ 2: Bad range\n", HEADER + DEFAULT_BLOCKS, true);
    // A category whose table would take the name of another table.
    for (const char *taken : {"toupper", "tolower", "totitle", "fold", "width"})
        add(std::string("CategoryNamedLike_") + taken, 0, unidata(std::string("0041;A;Lu\n0042;B;") + taken + "\n"),
            "@ 2: Bad category name\n", HEADER + DEFAULT_BLOCKS, true);

    // Blocks.txt and EastAsianWidth.txt: a range outside the code space or
    // running backwards.  The rows written so far stay, the table open.
    const std::string BLOCKS_OPEN = HEADER + "\n/* Unicode blocks */\n\nstruct interval uniblocks[] = {\n";
    // Without the comma and line feed, since those wait for a next row that does not come.
    const std::string FIRST_BLOCK = "\t{ 0x0, 0x7f } /* Basic Latin */";
    // In turn: the end is outside, both ends are outside, a single number is outside, the range
    // runs backwards, all 32 bits are set, more than 32 bits are given, and the end is negative.
    // Cut to 32 bits, 100000080..100000081 would look like the valid range 80..81.
    for (const char *range : {"0080..110000", "110000..110001", "110000", "0100..00FF", "FFFFFFFF",
                              "100000080..100000081", "0..-1"}) {
        inputs in;
        in.blocks = "0000..007F; Basic Latin\n# c\n" + std::string(range) + "; Bad\n0200..02FF; After\n";
        v.push_back({"BlocksBadRange" + std::to_string(n++), 0, 1, in, "@ 3: Bad range\n", BLOCKS_OPEN + FIRST_BLOCK, true});
    }
    // "0000..110000;N" is refused although N does not select a wide character, so the range is
    // checked before the property is looked at.
    for (const char *line : {"0005..0001;W", "0000..110000;N", "110000;F", "F0000..1000000;W"}) {
        inputs in;
        in.widths = "1100..115F;W\n# c\n" + std::string(line) + "\n3000;F\n";
        // The tail ends with the opening line although 1100..115F;W came first: that row was still
        // waiting for a neighbour to join and is not written when the run fails.
        v.push_back({"WidthBadRange" + std::to_string(n++), 0, 4, in, "@ 3: Bad range\n",
                     "\nstruct interval width_table[] = {\n", false});
    }

    // This message begins with a small letter, unlike those for the other three files. The tail
    // shows that the file is opened before the opening line of fold_table is written.
    add("CaseFoldingMissing", 3, {}, "couldn't open @\n", INDEX_END);
    // Both folding arrays are finished, and the heading for the double-wide characters is not yet
    // out, when this file is opened.
    add("EastAsianWidthMissing", 4, {}, "Couldn't open @\n",
        "\nint fold_repl[][REPLLEN] = {\n\t{ 0x61, 0x0, 0x0 }\n};\n");

    // CaseFolding.txt: the rows written so far stay, the table is not closed.
    struct fold_msg {
        // msg is what follows the path and line number. The "unknown flag" messages have no line
        // feed at their end, the others do.
        const char *name, *line, *msg;
    };
    // The list type is spelled out because a range-based for cannot deduce an element type from
    // nested braces.
    for (fold_msg m : std::initializer_list<fold_msg>{
             {"InputNotHex", "zz41; C; 0061;\n", "invalid input character code\n"},
             {"InputTrailingLetter", "0041x; C; 0061;\n", "invalid input character code\n"},
             {"InputPrefixOnly", "0x; C; 0061;\n", "invalid input character code\n"},
             {"InputOnSLine", "00G1; S; 0061;\n", "invalid input character code\n"},
             {"BlankBeforeCodeSemicolon", "0041 ; C; 0061;\n", "bad flag character\n"},
             {"NoFlagCRLF", "0041;\r\n", "bad flag character\n"},
             {"NoFlagLF", "0041;\n", "unknown flag"},
             {"NoFlagNoLineFeed", "0041;", "unknown flag"},
             {"NoFlagBlanksNoLineFeed", "0041;  ", "unknown flag"},
             {"OtherFlag", "0041; X; 0061;\n", "unknown flag"},
             {"LowerCaseFlag", "0041; c; 0061;\n", "unknown flag"},
             {"OutputNotHex", "0041; C; 00zz;\n", "invalid output character code\n"},
             {"NoOutput", "0041; C; ;\n", "invalid output string\n"},
             {"BlankBeforeFlagSemicolon", "0041; C ; 0061;\n", "invalid output string\n"},
             {"FourCodes", "0041; F; 0061 0062 0063 0064;\n", "invalid output string\n"},
             {"NineCodes", "0041; F; 1 2 3 4 5 6 7 8 9;\n", "invalid output string\n"},
             {"TwentyCodes", "0041; F; 1 2 3 4 5 6 7 8 9 a b c d e f 10 11 12 13 14;\n",
              "invalid output string\n"},
             {"BadCodeAfterTheEighth", "0041; F; 1 2 3 4 5 6 7 8 9 zz;\n",
              "invalid output character code\n"},
             {"InputPastTheCodeSpace", "110000; C; 0061;\n", "invalid input character code\n"},
             {"InputOfMoreThan32Bits", "100000041; C; 0061;\n", "invalid input character code\n"},
             {"InputPastTheCodeSpaceOnSLine", "110000; S; 0061;\n", "invalid input character code\n"},
             {"OutputPastTheCodeSpace", "0041; C; 110000;\n", "invalid output character code\n"},
             {"OutputAllOnes", "0041; F; 0061 FFFFFFFF;\n", "invalid output character code\n"},
         }) {
        v.push_back({m.name, 0, 3, folding(DF_LINE + "# c\n" + m.line),
                     std::string("@ 3: ") + m.msg, FOLD_OPEN + DF_ROW, false});
    }
    // A pending run is not written before the failing line.
    v.push_back({"FoldFailsWithRunPending", 0, 3, folding("0041; C; 0061;\n0042; X; 0062;\n"),
                 "@ 2: unknown flag", INDEX_END + FOLD_OPEN, false});
    return v;
}

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// failure_case. Without it a failing test would print the parameter as raw bytes.
void PrintTo(const failure_case &c, std::ostream *os) { *os << c.name; }

class Failure : public testing::TestWithParam<failure_case> {};

TEST_P(Failure, MessageOutputAndStatus)
{
    const failure_case &c = GetParam();
    run_files f = write_inputs(c.in);
    // The order is both the order of factgen's arguments and the meaning of the numbers 1 to 4 in
    // missing and named; hence the - 1 below.
    fs::path paths[4] = {f.blocks, f.unidata, f.folding, f.widths};
    if (c.missing)
        paths[c.missing - 1] = f.dir / "absent.txt";
    // Taken after the replacement above, so that for a missing file the message is expected to
    // name absent.txt.
    std::string failing = paths[c.named - 1].string();
    result r = run({paths[0].string(), paths[1].string(), paths[2].string(), paths[3].string()});
    fs::remove_all(f.dir);
    // All cases share this status, including those without a message.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, replace_at(c.err, failing));
    if (c.out_exact)
        EXPECT_EQ(r.out, c.out_tail);
    else
        EXPECT_TRUE(ends_with(r.out, c.out_tail)) << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0);
    // A backward search limited to position 0 tests for a prefix. Whatever fails later, the header
    // has already been written.
    EXPECT_EQ(r.out.rfind(HEADER, 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(All, Failure, testing::ValuesIn(failure_cases()),
                         [](const testing::TestParamInfo<failure_case> &i) { return i.param.name; });

// ---------------------------------------------------------------------------
// Sections on small fixtures: each case gives one file and the exact text of
// one section of the output.

struct section_case {
    // Also the name of the test, so the same limits hold as for a failure case: unique, and
    // letters, digits and underscores alone.
    const char *name;
    inputs in;
    // Given without line feeds, because section() adds them on both sides.
    std::string opening; // the section's opening line
    // Includes the opening line and each closing line, whose count decides how far section()
    // reads. An empty text means that the section must be absent.
    std::string expected;
};

std::vector<section_case> section_cases()
{
    std::vector<section_case> v;
    // Takes just the rows and puts the array's opening and closing lines around them. No end row
    // is added, since the block table has none.
    auto blocks = [&](const char *name, std::string file, std::string rows) {
        inputs in;
        in.blocks = file;
        v.push_back({name, in, "struct interval uniblocks[] = {",
                     "struct interval uniblocks[] = {\n" + rows + "};\n"});
    };
    // No empty array: one row that holds no code point.
    blocks("BlocksNoDataLines", "# only\n\n", "\t{ 0x1, 0x0 } /* no blocks */\n");
    blocks("BlocksBlankBeforeSemicolon", "0000..007F ; Basic Latin\n0080..00FF\t;\tLatin-1\n",
           "\t{ 0x0, 0x7f } /* Basic Latin */,\n\t{ 0x80, 0xff } /* Latin-1 */\n");
    blocks("BlocksNoBlankAfterSemicolon", "0000..007F;Basic Latin\n",
           "\t{ 0x0, 0x7f } /* Basic Latin */\n");
    // The semicolon may be missing: the name then starts after the blanks.
    blocks("BlocksNoSemicolon", "0000..007F   Basic Latin\n", "\t{ 0x0, 0x7f } /* Basic Latin */\n");
    // Four ways for a name to be missing: line feed, comment, carriage return with line feed, and
    // end of file. The row's comment then holds just its two outer blanks.
    blocks("BlocksEmptyNames", "0000..007F\n0080..00FF#x\n0100..017F\r\n0200..02FF",
           "\t{ 0x0, 0x7f } /*  */,\n\t{ 0x80, 0xff } /*  */,\n\t{ 0x100, 0x17f } /*  */,\n"
           "\t{ 0x200, 0x2ff } /*  */\n");
    // "#" ends the name, but the two blanks before it belong to it. With the blank that stands
    // before the closing marker, three blanks follow "Latin".
    blocks("BlocksBlanksBeforeCommentStay", "0000..007F; Basic Latin  # c\n",
           "\t{ 0x0, 0x7f } /* Basic Latin   */\n");
    blocks("BlocksCRLF", "0000..007F; Basic Latin\r\n0080..00FF; Latin-1 Supplement\r\n",
           "\t{ 0x0, 0x7f } /* Basic Latin */,\n\t{ 0x80, 0xff } /* Latin-1 Supplement */\n");
    // A line that does not begin with a hexadecimal digit, be it for a blank, "#" or x, is passed
    // over without a message. Upper and lower case digits may be mixed.
    blocks("BlocksSkippedLines", " 0000..007F; A\n#0000..007F; B\nx0000..007F; C\n00ab..00CD; D\n",
           "\t{ 0xab, 0xcd } /* D */\n");
    // A single number stands for a range of one code.
    blocks("BlocksOneNumber", "0041; One\n0100..017F; Two\n00E9 ; Three\n",
           "\t{ 0x41, 0x41 } /* One */,\n\t{ 0x100, 0x17f } /* Two */,\n\t{ 0xe9, 0xe9 } /* Three */\n");
    // Rows keep the order of the file and are neither sorted nor joined, because the index refers
    // to them by position, as in uniblocks + 2.
    blocks("BlocksKeepOrderAndOverlap", "0100..01FF; Later\n0000..0FFF; Wide\n0010..0020; Inside\n",
           "\t{ 0x100, 0x1ff } /* Later */,\n\t{ 0x0, 0xfff } /* Wide */,\n\t{ 0x10, 0x20 } /* Inside */\n");
    // The last code of the code space is a code like any other; a range
    // field reads as "%x..%x" reads it, a bare 0x prefix included.
    blocks("BlocksEdgesOfTheCodeSpace", "10FFFF; Last\n0000..10FFFF; All\n0x..5; Prefix\n0X..0x5; Prefixes\n",
           "\t{ 0x10ffff, 0x10ffff } /* Last */,\n\t{ 0x0, 0x10ffff } /* All */,\n"
           "\t{ 0x0, 0x5 } /* Prefix */,\n\t{ 0x0, 0x5 } /* Prefixes */\n");
    blocks("BlocksCommentOpenerInName", "0000..007F; a/*b/*/c\n", "\t{ 0x0, 0x7f } /* a/\\*b/\\*\\/c */\n");
    blocks("BlocksCommentCloserInName", "0000..007F; a*/b*//c\n", "\t{ 0x0, 0x7f } /* a*\\/b*\\//c */\n");
    {
        // The second piece of a long line is a line of its own.
        std::string first = "0000..007F; ";
        // Lines are read in pieces of at most 1023 characters. The prefix takes 12, so 1011
        // letters fill the first piece exactly and "0100" begins the next one.
        std::string name(1023 - first.size(), 'x');
        blocks("BlocksLongLineInPieces", first + name + "0100..017F; Second\n",
               "\t{ 0x0, 0x7f } /* " + name + " */,\n\t{ 0x100, 0x17f } /* Second */\n");
    }

    // Adds the row of zeros that ends the index; the second number in the other rows is the count
    // of intervals.
    auto index = [&](const char *name, inputs in, std::string rows) {
        v.push_back({name, in, "struct unicat unicat[] = {",
                     "struct unicat unicat[] = {\n" + rows + "\t{ 0, 0, 0, 0 }\n};\n"});
    };
    {
        // Categories newest first, then the blocks from the last to the first.
        inputs in;
        in.blocks = "0000..007F; Basic Latin\n0080..00FF; Latin-1 Supplement\n0100..017F; Latin Extended-A\n";
        // The categories first appear as Nd, Lu, Ll and are listed in reverse. Later records of a
        // known category do not move it. Codes 41 and 42 share one row although 61 stands between
        // them, which gives Lu the count 1.
        in.unidata = "0030;DIGIT ZERO;Nd;0;EN;;0;0;0;N;;;;;\n0041;A;Lu\n0061;a;Ll\n0042;B;Lu\n0031;ONE;Nd;;;;1\n";
        index("IndexRegistryOrder", in,
              "\t{ \"Ll\", 1, Ll_table, 0 },\n\t{ \"Lu\", 1, Lu_table, 0 },\n"
              "\t{ \"Nd\", 1, Nd_table, 0 },\n"
              "\t{ \"Latin Extended-A\", 1, uniblocks + 2, 0 },\n"
              "\t{ \"Latin-1 Supplement\", 1, uniblocks + 1, 0 },\n"
              "\t{ \"Basic Latin\", 1, uniblocks + 0, 0 },\n");
    }
    {
        inputs in;
        // The repeated name keeps the place of its first appearance, after "Other" in the reversed
        // list, but refers to the last row that carried it, number 2.
        in.blocks = "0000..007F; Twice\n0080..00FF; Other\n0100..017F; Twice\n";
        index("IndexRepeatedBlockName", in,
              "\t{ \"Ll\", 1, Ll_table, 0 },\n\t{ \"Lu\", 1, Lu_table, 0 },\n"
              "\t{ \"Other\", 1, uniblocks + 1, 0 },\n\t{ \"Twice\", 1, uniblocks + 2, 0 },\n");
    }
    {
        // A category named like a block gets no table of its own.
        inputs in;
        in.blocks = "0000..007F; Lu\n";
        index("IndexCategoryNamedLikeBlock", in,
              "\t{ \"Ll\", 1, Ll_table, 0 },\n\t{ \"Lu\", 1, uniblocks + 0, 0 },\n");
        // The opening line must not occur at all: the index entry Lu already refers to the block
        // row.
        v.push_back({"NoTableForCategoryNamedLikeBlock", in, "struct interval Lu_table[] = {", ""});
    }
    {
        // A block name that is no identifier is fine: it only forms a string.
        inputs in;
        // The name ends in two question marks and a slash; the backslash in this source keeps them
        // from being read as a trigraph. The program must escape the same sequence in its own
        // output.
        in.blocks = "0000..007F; A \"quoted\" \\ name\n0080..00FF; What?\?/\n0100..017F; L u\n";
        // Alone, this category would be refused for its blank. Here a block has the same name, so
        // no table name is formed from it and the run succeeds.
        in.unidata = "0041;A;L u\n";
        index("IndexNamesEscapedInStrings", in,
              "\t{ \"L u\", 1, uniblocks + 2, 0 },\n\t{ \"What?\\?/\", 1, uniblocks + 1, 0 },\n"
              "\t{ \"A \\\"quoted\\\" \\\\ name\", 1, uniblocks + 0, 0 },\n");
    }
    {
        // "#" in the name field ends the record's data: the category is empty.
        inputs in;
        in.unidata = "0041;A#;Lu\n0042;B;Lu\n";
        index("IndexEmptyCategoryName", in,
              "\t{ \"Lu\", 1, Lu_table, 0 },\n\t{ \"\", 1, _table, 0 },\n"
              "\t{ \"Basic Latin\", 1, uniblocks + 0, 0 },\n");
    }

    // Category tables have no end row; their length is in the index. The case tables below do end
    // with a row of zeros.
    auto table = [&](const char *name, std::string unidata, std::string cat, std::string rows) {
        inputs in;
        in.unidata = unidata;
        std::string opening = "struct interval " + cat + "_table[] = {";
        v.push_back({name, in, opening, opening + "\n" + rows + "};\n"});
    };
    table("CategorySingleCode", "0041;A;Lu\n", "Lu", "\t{ 0x41, 0x41 }\n");
    // Records are taken in file order, so 43..44 comes before 41..42. The record 61 of another
    // category does not end the run, but the step from 42 to 46 does.
    table("CategoryRunsInListOrder", "0043;C;Lu\n0044;D;Lu\n0041;A;Lu\n0042;B;Lu\n0061;a;Ll\n0046;F;Lu\n",
          "Lu", "\t{ 0x43, 0x44 },\n\t{ 0x41, 0x42 },\n\t{ 0x46, 0x46 }\n");
    table("CategoryBlanksAroundFields", "  0041 ;A;\t Lu;\n\t0042; B ;Lu\r\n", "Lu", "\t{ 0x41, 0x42 }\n");
    // The codes between First and Last are filled in, and the neighbour 4E02 joins the second
    // range as any next code would. 4DC0 has another category and stays out.
    table("CategoryFirstLastRange",
          "33FF;SQUARE GAL;So\n3400;<CJK Ideograph Extension A, First>;Lo;0;L;;;;;N;;;;;\n"
          "4DBF;<CJK Ideograph Extension A, Last>;Lo;0;L;;;;;N;;;;;\n4DC0;HEXAGRAM;So\n"
          "4E00;<CJK Ideograph, First>;Lo\n4E01;<CJK Ideograph, Last>;Lo\n4E02;X;Lo\n",
          "Lo", "\t{ 0x3400, 0x4dbf },\n\t{ 0x4e00, 0x4e02 }\n");
    // The end lies below the code before it, so there is nothing to fill in and both records stand
    // alone.
    table("CategoryLastAfterHigherCode", "0050;<R, First>;Lo\n0045;<R, Last>;Lo\n", "Lo",
          "\t{ 0x50, 0x50 },\n\t{ 0x45, 0x45 }\n");
    // The word Last is enough: the fill starts from whatever record came before, even one not
    // marked First.
    table("CategoryLastFilledFromOrdinaryRecord", "0040;X;Lo\n0043;<R, Last>;Lo\n", "Lo",
          "\t{ 0x40, 0x43 }\n");
    // With no record before it, a range end counts as a single code.
    table("CategoryLastFirstInFile", "0043;<R, Last>;Lo\n0044;X;Lo\n", "Lo", "\t{ 0x43, 0x44 }\n");
    // 41 and 42 are filled in with the category of the closing record, Lo. Code 40 keeps its own
    // category Lm and is missing here.
    table("CategoryFillersTakeTheLastRecordsFields", "0040;<R, First>;Lm\n0043;<R, Last>;Lo\n", "Lo",
          "\t{ 0x41, 0x43 }\n");
    // FFFFE and FFFFF have no record, so the planes stay apart. 10FFFE and 10FFFF each follow the
    // code before directly: there is nothing to fill in, and they extend the row.
    table("CategoryRangeEndingAtTheLastCode",
          "F0000;<Plane 15 Private Use, First>;Co\nFFFFD;<Plane 15 Private Use, Last>;Co\n"
          "100000;<Plane 16 Private Use, First>;Co\n10FFFD;<Plane 16 Private Use, Last>;Co\n"
          "10FFFE;<R, Last>;Co\n10FFFF;<R, Last>;Co\n",
          "Co", "\t{ 0xf0000, 0xffffd },\n\t{ 0x100000, 0x10ffff }\n");
    {
        // Twenty codes in a row, 30 to 43, with digit values 0 to 9 twice over.
        std::string digits;
        for (int i = 0; i < 10; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "%04X;D;Nd;0;EN;;%d;%d;%d;N;;;;;\n", 0x30 + i, i, i, i);
            digits += line;
        }
        for (int i = 0; i < 10; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "%04X;D;Nd;0;EN;;%d;%d;%d;N;;;;;\n", 0x3A + i, i, i, i);
            digits += line;
        }
        // 39 and 3A are neighbours, but the value falls from 9 to 0. Within a row of Nd code and
        // value must rise together, so a new row starts.
        table("NdTwoSetsSideBySide", digits, "Nd", "\t{ 0x30, 0x39 },\n\t{ 0x3a, 0x43 }\n");
    }
    // The codes are consecutive, but 5 does not follow 1, which splits the row between 31 and 32.
    table("NdValueNotFollowing", "0030;D;Nd;;;;0\n0031;D;Nd;;;;1\n0032;D;Nd;;;;5\n0033;D;Nd;;;;6\n",
          "Nd", "\t{ 0x30, 0x31 },\n\t{ 0x32, 0x33 }\n");
    // Codes with an empty or unreadable value are dropped and so end the row of 30. The field 47
    // still continues the value 3, as its first digit 4 would.
    table("NdWithoutValueIsLeftOut",
          "0030;D;Nd;;;;0\n0031;D;Nd;;;;\n0032;D;Nd;;;;x\n0033;D;Nd;;;;3\n0034;D;Nd;;;;47\n",
          "Nd", "\t{ 0x30, 0x30 },\n\t{ 0x33, 0x34 }\n");
    // In the second record the 1 stands in field 7 and not in field 6, so neither code has a
    // value. The table then gets the row 1..0, which contains nothing.
    table("NdNoValuesAtAll", "0030;D;Nd\n0031;D;Nd;;;;;1\n", "Nd", "\t{ 0x1, 0x0 }\n");
    // A range of digits: every code has the same value, so each stands in a
    // row of its own.
    table("NdRangeOfOneDigitValue", "002F;D;Nd;;;;6\n0030;<D, First>;Nd;;;;7\n0033;<D, Last>;Nd;;;;7\n",
          "Nd", "\t{ 0x2f, 0x30 },\n\t{ 0x31, 0x31 },\n\t{ 0x32, 0x32 },\n\t{ 0x33, 0x33 }\n");
    // Here the last row is open when the code space ends, so it must be closed without a code
    // after it.
    table("CategoryLastCodeOfTheSpace", "10FFFE;X;Co\n10FFFF;X;Co\n", "Co", "\t{ 0x10fffe, 0x10ffff }\n");
    // The same jump from 0 to 5 and the missing value make no difference outside Nd.
    table("NdLikeRuleOnlyForNd", "0030;D;Nx;;;;0\n0031;D;Nx;;;;5\n0032;D;Nx\n", "Nx", "\t{ 0x30, 0x32 }\n");

    // Expects the interval table and its conversion array as one text. As that holds two closing
    // lines, the comparison covers both arrays and the way they adjoin.
    auto cases = [&](const char *name, std::string unidata, std::string kind, std::string rows,
                     std::string cvt) {
        inputs in;
        in.unidata = unidata;
        std::string opening = "struct interval " + kind + "_table[] = {";
        v.push_back({name, in, opening,
                     opening + "\n" + rows + "\t{ 0x0, 0x0 }\n};\nint " + kind + "_cvt[] = {\n" + cvt +
                         "\t0x0\n};\n"});
    };
    {
        std::string az;
        for (int c = 'a'; c <= 'z'; ++c) {
            char line[80];
            std::snprintf(line, sizeof line, "%04X;SMALL;Ll;0;L;;;;;N;;;%04X;;%04X\n", c, c - 32, c - 32);
            az += line;
        }
        // All 26 mappings have the same distance, -32, so one row is enough. The conversion array
        // then holds just the target of the first code: 62 maps to 41 + (62 - 61) = 42.
        cases("CaseLettersAToZ", az, "toupper", "\t{ 0x61, 0x7a }, /* 0x41 */\n", "\t0x41, /* 0x61..0x7a */\n");
        // Without a single mapping of this kind both arrays still appear, with just their end
        // rows.
        cases("CaseNoneOfTheKind", az, "tolower", "", "");
    }
    {
        // 0100 and 0102 have a lower case mapping, 0101 and 0103 an upper one. In each table every
        // second code is missing, so equal distances do not help and each code needs a row.
        const std::string pairs = "0100;A;Lu;;;;;;;;;;;0101;\n0101;a;Ll;;;;;;;;;;0100;;0100\n"
                                  "0102;A;Lu;;;;;;;;;;;0103;\n0103;a;Ll;;;;;;;;;;0102;;0102\n";
        cases("CaseAlternatingUpper", pairs, "toupper",
              "\t{ 0x101, 0x101 }, /* 0x100 */\n\t{ 0x103, 0x103 }, /* 0x102 */\n",
              "\t0x100, /* 0x101..0x101 */\n\t0x102, /* 0x103..0x103 */\n");
        cases("CaseAlternatingLower", pairs, "tolower",
              "\t{ 0x100, 0x100 }, /* 0x101 */\n\t{ 0x102, 0x102 }, /* 0x103 */\n",
              "\t0x101, /* 0x100..0x100 */\n\t0x103, /* 0x102..0x102 */\n");
    }
    // 01C5 maps to itself and gets no row. 01C4 and 01C6 share a target and are two apart, so they
    // stand in rows of their own.
    cases("CaseSameMappingTwice", "01C4;X;Lu;;;;;;;;;;;;01C5\n01C5;X;Lt;;;;;;;;;;;;01C5\n01C6;X;Ll;;;;;;;;;;;;01C5\n",
          "totitle", "\t{ 0x1c4, 0x1c4 }, /* 0x1c5 */\n\t{ 0x1c6, 0x1c6 }, /* 0x1c5 */\n",
          "\t0x1c5, /* 0x1c4..0x1c4 */\n\t0x1c5, /* 0x1c6..0x1c6 */\n");
    // 62 has a mapping, but to itself, which counts as none. The run therefore ends at 61 and
    // starts again at 63.
    cases("CaseSelfMappingBreaksTheRun",
          "0061;a;Ll;;;;;;;;;;0041\n0062;b;Ll;;;;;;;;;;0062\n0063;c;Ll;;;;;;;;;;0043\n0064;d;Ll;;;;;;;;;;0044\n",
          "toupper", "\t{ 0x61, 0x61 }, /* 0x41 */\n\t{ 0x63, 0x64 }, /* 0x43 */\n",
          "\t0x41, /* 0x61..0x61 */\n\t0x43, /* 0x63..0x64 */\n");
    // "zz" is taken as no mapping and the run goes on without a message, whereas a number outside
    // the code space ends the program.
    cases("CaseUnreadableMappingIsNone",
          "0061;a;Ll;;;;;;;;;;0041\n0062;b;Ll;;;;;;;;;;zz\n0063;c;Ll;;;;;;;;;;0043\n",
          "toupper", "\t{ 0x61, 0x61 }, /* 0x41 */\n\t{ 0x63, 0x63 }, /* 0x43 */\n",
          "\t0x41, /* 0x61..0x61 */\n\t0x43, /* 0x63..0x63 */\n");
    // 61 lies below 63 and so starts a new row. Rows are not sorted afterwards.
    cases("CaseOutOfOrderRecords",
          "0063;c;Ll;;;;;;;;;;0043\n0061;a;Ll;;;;;;;;;;0041\n0062;b;Ll;;;;;;;;;;0042\n",
          "toupper", "\t{ 0x63, 0x63 }, /* 0x43 */\n\t{ 0x61, 0x62 }, /* 0x41 */\n",
          "\t0x43, /* 0x63..0x63 */\n\t0x41, /* 0x61..0x62 */\n");
    // A range end with a mapping: one row per code, none for the code that
    // maps to itself.
    cases("CaseRangeWithAMapping", "0040;<R, First>;Lu;;;;;;;;;;;0043;\n0044;<R, Last>;Lu;;;;;;;;;;;0043;\n",
          "tolower",
          "\t{ 0x40, 0x40 }, /* 0x43 */\n\t{ 0x41, 0x41 }, /* 0x43 */\n\t{ 0x42, 0x42 }, /* 0x43 */\n"
          "\t{ 0x44, 0x44 }, /* 0x43 */\n",
          "\t0x43, /* 0x40..0x40 */\n\t0x43, /* 0x41..0x41 */\n\t0x43, /* 0x42..0x42 */\n"
          "\t0x43, /* 0x44..0x44 */\n");
    // The highest permitted target; one more is refused, as the failure cases show.
    cases("CaseMappingToTheLastCode", "10FFFE;X;Ll;;;;;;;;;;10FFFF\n", "toupper",
          "\t{ 0x10fffe, 0x10fffe }, /* 0x10ffff */\n", "\t0x10ffff, /* 0x10fffe..0x10fffe */\n");
    // The title case field is the last on its line, so the carriage return follows its digits
    // directly and must not spoil the number.
    cases("CaseCRLFMapping", "0061;a;Ll;;;;;;;;;;0041;;0041\r\n", "totitle",
          "\t{ 0x61, 0x61 }, /* 0x41 */\n", "\t0x41, /* 0x61..0x61 */\n");
    {
        // Far more rows than a fixed store of 2048 would hold.
        std::string file, rows, cvt;
        for (int i = 0; i < 3000; ++i) {
            // Codes two apart cannot join, so 3000 pairs give 3000 rows. The highest code is
            // 0x10000 + 2 * 2999 + 1 = 0x1176f, well inside the code space.
            int up = 0x10000 + 2 * i;
            char line[80];
            std::snprintf(line, sizeof line, "%X;U;Lu;;;;;;;;;;;%X;\n%X;L;Ll;;;;;;;;;;%X;;%X\n", up, up + 1,
                          up + 1, up, up);
            file += line;
            std::snprintf(line, sizeof line, "\t{ 0x%x, 0x%x }, /* 0x%x */\n", up, up, up + 1);
            rows += line;
            std::snprintf(line, sizeof line, "\t0x%x, /* 0x%x..0x%x */\n", up + 1, up, up);
            cvt += line;
        }
        cases("CaseManyRows", file, "tolower", rows, cvt);
    }

    // repl comes without a line feed after its last row, because there a comma and line feed
    // separate the rows and do not end them. fold_table has an end row, fold_repl has none.
    auto fold = [&](const char *name, std::string file, std::string rows, std::string repl) {
        inputs in;
        in.folding = file;
        v.push_back({name, in, "struct interval fold_table[] = {",
                     "struct interval fold_table[] = {\n" + rows + "\t{ 0x0, 0x0 }\n};\n\n"
                     "int fold_repl[][REPLLEN] = {\n" + repl + "\n};\n"});
    };
    {
        std::string az;
        for (int c = 'A'; c <= 'Z'; ++c) {
            char line[64];
            std::snprintf(line, sizeof line, "%04X; C; %04X; # LETTER\n", c, c + 32);
            az += line;
        }
        // A run of single-code foldings with equal distance takes one row in each array. The
        // replacement belongs to the first code, and the others follow by their offset.
        fold("FoldOneRun", az, "\t{ 0x41, 0x5a },\n", "\t{ 0x61, 0x0, 0x0 }");
    }
    // Both foldings add 1, but 0101 is missing between the codes, so they do not form a run.
    fold("FoldStepsOfTwo", "0100; C; 0101;\n0102; C; 0103;\n",
         "\t{ 0x100, 0x100 },\n\t{ 0x102, 0x102 },\n", "\t{ 0x101, 0x0, 0x0 },\n\t{ 0x103, 0x0, 0x0 }");
    // A folding to several codes ends the run before it. The pending row 41..42 is written first,
    // then df, and 43 starts a new run. Rows of both arrays must stay in step, as they correspond
    // by position.
    fold("FoldFullInsideARun", "0041; C; 0061;\n0042; C; 0062;\n00DF; F; 0073 0073;\n0043; C; 0063;\n0044; C; 0064;\n",
         "\t{ 0x41, 0x42 },\n\t{ 0xdf, 0xdf },\n\t{ 0x43, 0x44 },\n",
         "\t{ 0x61, 0x0, 0x0 },\n\t{ 0x73, 0x73, 0x0 },\n\t{ 0x63, 0x0, 0x0 }");
    // S and T lines, comments and empty lines are passed over without ending the run, so 42 still
    // continues 41.
    fold("FoldSAndTInsideARun", "0041; C; 0061;\n0042; S; 0062;\n# c\n\n0130; T; 0069;\n0042; C; 0062;\n",
         "\t{ 0x41, 0x42 },\n", "\t{ 0x61, 0x0, 0x0 }");
    // The number of codes decides how a line is stored and not whether the flag is C or F. Further
    // letters after the first are ignored, so CF and Fx are accepted.
    fold("FoldCWithCodesIsFullFWithOneIsSimple",
         "0390; C; 03B9 0308 0301;\n0041; F; 0061;\n0042; CF; 0062;\n0043; Fx; 0063 0064;\n",
         "\t{ 0x390, 0x390 },\n\t{ 0x41, 0x42 },\n\t{ 0x43, 0x43 },\n",
         "\t{ 0x3b9, 0x308, 0x301 },\n\t{ 0x61, 0x0, 0x0 },\n\t{ 0x63, 0x64, 0x0 }");
    // The second field of codes on the line of 0042 is read too and turns its folding into one of
    // two codes. That also keeps 41 and 42 apart.
    fold("FoldBlanksAndFurtherCodeFields", "0041;C;0061 ;\n0042; C; 0062; 0063; # two\n\t0044;\tC;\t0064\r\n",
         "\t{ 0x41, 0x41 },\n\t{ 0x42, 0x42 },\n\t{ 0x44, 0x44 },\n",
         "\t{ 0x61, 0x0, 0x0 },\n\t{ 0x62, 0x63, 0x0 },\n\t{ 0x64, 0x0, 0x0 }");
    // The run that code 0 starts counts as none, so 0001 starts afresh.
    fold("FoldCodeZeroIsNoRun", "0000; C; 0001;\n0001; C; 0002;\n0005; C; 0006;\n",
         "\t{ 0x1, 0x1 },\n\t{ 0x5, 0x5 },\n", "\t{ 0x2, 0x0, 0x0 },\n\t{ 0x6, 0x0, 0x0 }");
    // The row with two replacement codes follows the simple one although its code is lower: the
    // file's order is kept.
    fold("FoldLastCodeOfTheSpace", "10FFFF; C; 10FFFE;\n10FFFE; F; 10FFFF 10FFFF;\n",
         "\t{ 0x10ffff, 0x10ffff },\n\t{ 0x10fffe, 0x10fffe },\n",
         "\t{ 0x10fffe, 0x0, 0x0 },\n\t{ 0x10ffff, 0x10ffff, 0x0 }");
    // fold_table has its end row in any case, but fold_repl would be empty. It gets one row of
    // zeros, as standard C allows no empty initializer list here.
    fold("FoldCommentsOnly", "# CaseFolding\n\n", "", "\t{ 0x0, 0x0, 0x0 }");
    {
        // Far more rows than a fixed table of 1024 would hold.
        std::string file, rows, repl;
        for (int i = 0; i < 1500; ++i) {
            char line[80];
            // Two codes per line, so no folding can be joined with its neighbour and each needs a
            // row in both arrays.
            std::snprintf(line, sizeof line, "%X; F; %X %X;\n", 0x10000 + 2 * i, 0x61 + i, 0x62 + i);
            file += line;
            std::snprintf(line, sizeof line, "\t{ 0x%x, 0x%x },\n", 0x10000 + 2 * i, 0x10000 + 2 * i);
            rows += line;
            // The separator goes before each row but the first, which leaves the last row without
            // one, as the fold helper expects.
            std::snprintf(line, sizeof line, "%s\t{ 0x%x, 0x%x, 0x0 }", i ? ",\n" : "", 0x61 + i, 0x62 + i);
            repl += line;
        }
        fold("FoldManyRows", file, rows, repl);
    }

    auto width = [&](const char *name, std::string file, std::string rows) {
        inputs in;
        in.widths = file;
        v.push_back({name, in, "struct interval width_table[] = {",
                     "struct interval width_table[] = {\n" + rows + "\t{ 0x0, 0x0 }\n};\n"});
    };
    // The property must begin with a capital W or F: "Na", "N" and a small w select nothing, which
    // leaves the end row alone.
    width("WidthNoneSelected", "0000..001F;N\n0020..007E;Na\n3000;w\n", "");
    width("WidthSingleCode", "3000;F\n", "\t{ 0x3000, 0x3000 },\n");
    // The N line between them does not end the run 1100..115F, so 1160 continues it. "Wx" counts
    // by its first letter.
    width("WidthWAndFMerge", "1100..115F;W\n1160..11FF;N\n1160..1161;F\n1162;Wx\n", "\t{ 0x1100, 0x1162 },\n");
    // 1160 is missing, and a gap of a single code is enough for a new row.
    width("WidthGapOfOne", "1100..115F;W\n1161..1162;W\n", "\t{ 0x1100, 0x115f },\n\t{ 0x1161, 0x1162 },\n");
    // A range is joined when it starts exactly one past the end of the last one. Ranges that
    // overlap or lie behind get rows of their own.
    width("WidthOverlapOrBehind", "2000..2FFF;W\n2100..2200;W\n1000..10FF;F\n",
          "\t{ 0x2000, 0x2fff },\n\t{ 0x2100, 0x2200 },\n\t{ 0x1000, 0x10ff },\n");
    // A run that starts at code 0 is kept and extended here, unlike in the folding table.
    width("WidthFromCodeZero", "0000..0001;W\n0002;F\n", "\t{ 0x0, 0x2 },\n");
    // Lines that end or turn into a comment before a property letter are accepted and select
    // nothing. The last one also lacks its line feed.
    width("WidthEmptyProperty", "3000\n3001#W\n3002\r\n3003;\n3004;#W\n3005", "");
    width("WidthSkippedLines", " 3000;W\n#3001;W\n\n", "");
    width("WidthBlankBeforeSemicolon", "3000 ;W\n3001\t; F\n", "\t{ 0x3000, 0x3001 },\n");
    width("WidthNoSemicolon", "3000 W\n", "\t{ 0x3000, 0x3000 },\n");
    // A bare 0x reads as 0, so the last range is 0..0. Its row looks just like the end row after
    // it, and both are expected.
    width("WidthEdgesOfTheCodeSpace", "10FFFF;W\n0x..5;F\n0..0x;W\n",
          "\t{ 0x10ffff, 0x10ffff },\n\t{ 0x0, 0x5 },\n\t{ 0x0, 0x0 },\n");
    width("WidthUpperAndLowerHex", "ff01..FF60;F\n", "\t{ 0xff01, 0xff60 },\n");
    {
        std::string first = "3000;N # ";
        // The first piece is 1023 characters long and holds the N record with its comment. 3001
        // begins the second piece and is read as a new line, although the text has no line feed
        // there.
        width("WidthLongLineInPieces", first + std::string(1023 - first.size(), 'x') + "3001;W\n",
              "\t{ 0x3001, 0x3001 },\n");
    }
    return v;
}

void PrintTo(const section_case &c, std::ostream *os) { *os << c.name; }

class Section : public testing::TestWithParam<section_case> {};

TEST_P(Section, Rows)
{
    const section_case &c = GetParam();
    result r = run_inputs(c.in);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The number of arrays to cut out comes from the expected text, so a case needs no count of
    // its own.
    EXPECT_EQ(section(r.out, c.opening, closing_lines(c.expected)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(All, Section, testing::ValuesIn(section_cases()),
                         [](const testing::TestParamInfo<section_case> &i) { return i.param.name; });

// ---------------------------------------------------------------------------
// Layout rules that hold whatever the data.

TEST(Layout, OneEmptyLineBeforeEachDefinitionButTheConversionArrays)
{
    inputs in;
    // Three categories, one of them Nd with a digit value, and mappings of all three kinds, so
    // that each kind of table has at least one real row.
    in.unidata = "0030;D;Nd;;;;0\n0041;A;Lu;;;;;;;;;;;0061;\n0061;a;Ll;;;;;;;;;;0041;;0041\n";
    result r = run_inputs(in);
    ASSERT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::vector<std::string> all;
    for (std::string l; std::getline(lines, l);)
        all.push_back(l);
    int definitions = 0;
    for (size_t i = 1; i < all.size(); ++i) {
        const std::string &l = all[i];
        bool opens = l.rfind("struct ", 0) == 0 || l.rfind("int ", 0) == 0 || l.rfind("/* ", 0) == 0 ||
                     l.rfind("#include", 0) == 0;
        if (!opens)
            continue;
        ++definitions;
        // toupper_cvt, tolower_cvt and totitle_cvt belong to the table above them and follow its
        // closing line directly. "int fold_repl" does not match this prefix.
        bool cvt = l.rfind("int to", 0) == 0;
        if (cvt) {
            EXPECT_EQ(all[i - 1], "};") << l;
        } else if (l.rfind("struct interval uniblocks", 0) == 0 || l.rfind("struct interval width", 0) == 0) {
            EXPECT_EQ(all[i - 1], "") << l;
            // These two tables have a heading comment, an empty line, and then the definition. The
            // heading is itself counted as a definition and checked for the empty line before it.
            EXPECT_EQ(all[i - 2].rfind("/* ", 0), 0u) << l;
        } else {
            EXPECT_EQ(all[i - 1], "") << l;
            // Together with the line before, this demands exactly one empty line and not two.
            EXPECT_NE(all[i - 2], "") << l;
        }
    }
    // The tables are uniblocks, three categories, three case tables with three conversion arrays,
    // unicat, the two folding arrays and width_table.
    EXPECT_EQ(definitions, 17); // include, 2 comments, 14 tables
    EXPECT_TRUE(ends_with(r.out, "\t{ 0x0, 0x0 }\n};\n"));
}

TEST(Layout, WidthTableSameForPaddedAndOldLayout)
{
    const std::string padded =
        "# EastAsianWidth\n"
        "0000..001F     ; N  # Cc    [32] <control-0000>..<control-001F>\n"
        "1100..115F     ; W  # Lo    [96] HANGUL CHOSEONG KIYEOK..HANGUL CHOSEONG FILLER\n"
        "1160..11FF     ; N  # Lo   [160] HANGUL JUNGSEONG FILLER..HANGUL JONGSEONG SSANGNIEUN\n"
        "231A..231B     ; W  # So     [2] WATCH..HOURGLASS\n"
        "2E80..2E99     ; W  # So    [26] CJK RADICAL REPEAT..CJK RADICAL RAP\n"
        "2E9B..2EF3     ; W  # So    [89] CJK RADICAL CHOKE..CJK RADICAL C-SIMPLIFIED TURTLE\n"
        "3000           ; F  # Zs         IDEOGRAPHIC SPACE\n"
        "3001..3003     ; W  # Po     [3] IDEOGRAPHIC COMMA..DITTO MARK\n"
        "FF01..FF03     ; F  # Po     [3] FULLWIDTH EXCLAMATION MARK..FULLWIDTH NUMBER SIGN\n";
    // The same data with the semicolon directly after the range and the padding moved behind the
    // property.
    const std::string old =
        "# EastAsianWidth\n"
        "0000..001F;N     # Cc    [32] <control-0000>..<control-001F>\n"
        "1100..115F;W     # Lo    [96] HANGUL CHOSEONG KIYEOK..HANGUL CHOSEONG FILLER\n"
        "1160..11FF;N     # Lo   [160] HANGUL JUNGSEONG FILLER..HANGUL JONGSEONG SSANGNIEUN\n"
        "231A..231B;W     # So     [2] WATCH..HOURGLASS\n"
        "2E80..2E99;W     # So    [26] CJK RADICAL REPEAT..CJK RADICAL RAP\n"
        "2E9B..2EF3;W     # So    [89] CJK RADICAL CHOKE..CJK RADICAL C-SIMPLIFIED TURTLE\n"
        "3000;F           # Zs         IDEOGRAPHIC SPACE\n"
        "3001..3003;W     # Po     [3] IDEOGRAPHIC COMMA..DITTO MARK\n"
        "FF01..FF03;F     # Po     [3] FULLWIDTH EXCLAMATION MARK..FULLWIDTH NUMBER SIGN\n";
    inputs a, b;
    a.widths = padded;
    b.widths = old;
    result ra = run_inputs(a), rb = run_inputs(b);
    EXPECT_EQ(ra.status, 0);
    EXPECT_EQ(ra.out, rb.out);
    // Comparing the two outputs alone would also pass if both were wrong. 3000 and 3001..3003 join
    // into one row across F and W, while the missing 2E9A keeps the two radical ranges apart.
    EXPECT_EQ(section(ra.out, "struct interval width_table[] = {"),
              "struct interval width_table[] = {\n\t{ 0x1100, 0x115f },\n\t{ 0x231a, 0x231b },\n"
              "\t{ 0x2e80, 0x2e99 },\n\t{ 0x2e9b, 0x2ef3 },\n\t{ 0x3000, 0x3003 },\n"
              "\t{ 0xff01, 0xff03 },\n\t{ 0x0, 0x0 }\n};\n");
}

TEST(Layout, BlockTableSameForPaddedLayout)
{
    inputs a, b;
    // Blanks before the semicolon must not get into the name, neither in the row's comment nor in
    // the index string.
    a.blocks = "0000..007F     ; Basic Latin\n0080..00FF     ; Latin-1 Supplement\n";
    b.blocks = "0000..007F; Basic Latin\n0080..00FF; Latin-1 Supplement\n";
    result ra = run_inputs(a), rb = run_inputs(b);
    EXPECT_EQ(ra.status, 0);
    EXPECT_EQ(ra.out, rb.out);
}

// ---------------------------------------------------------------------------
// Failed writes and reads end the run with a message and status 255.

// Runs factgen on the files with standard output redirected as given; only
// standard error is kept.
result run_redirected(const run_files &f, const std::string &redirect,
                      const std::string paths[4] = nullptr)
{
    // A directory apart from f.dir, so that removing it leaves the inputs in place for the
    // caller's next run.
    fs::path d = scratch_dir();
    // Single quotes keep blanks in paths together for the shell; the paths must not contain a
    // single quote themselves.
    std::string cmd = "'" + std::string(FACTGEN) + "'";
    const std::string own[4] = {f.blocks.string(), f.unidata.string(), f.folding.string(),
                                f.widths.string()};
    // Without a list of paths the four files of f are used in their normal order.
    for (int i = 0; i < 4; ++i)
        cmd += " '" + (paths ? paths[i] : own[i]) + "'";
    cmd += " " + redirect + " 2>'" + (d / "err").string() + "' </dev/null";
    int w = std::system(cmd.c_str());
    // A signal gives 1000 plus its number, a value beyond any exit status, so a crash cannot pass
    // for the expected 255.
    result r{"", slurp(d / "err"), WIFEXITED(w) ? WEXITSTATUS(w) : 1000 + WTERMSIG(w)};
    fs::remove_all(d);
    return r;
}

TEST(WriteError, FullDeviceAndClosedOrReadOnlyDescriptor)
{
    // Small output fails at the last flush; the large one while the block
    // table is written.
    inputs small, large;
    // About half a megabyte of input, so the block table is far too large to wait in an output
    // buffer until the end.
    for (int i = 0; i < 20000; ++i)
        large.blocks += "0000..007F; Block " + std::to_string(i) + "\n";
    struct way {
        const char *redirect, *err;
    };
    for (const inputs &in : {small, large}) {
        run_files f = write_inputs(in);
        // /dev/full accepts the open and fails each write for lack of space. A closed descriptor
        // and one opened for reading both give the bad descriptor error.
        for (way w : {way{">/dev/full", "factgen: write error: No space left on device\n"},
                      way{">&-", "factgen: write error: Bad file descriptor\n"},
                      way{"1</dev/null", "factgen: write error: Bad file descriptor\n"}}) {
            // The same input files serve all three ways, so they are removed after the inner loop.
            result r = run_redirected(f, w.redirect);
            EXPECT_EQ(r.status, 255) << w.redirect;
            EXPECT_EQ(r.err, w.err) << w.redirect;
        }
        fs::remove_all(f.dir);
    }
}

// On Linux a directory can be opened for reading, but the read fails. That reaches the message
// "Couldn't read", which a missing file does not.
TEST(ReadError, DirectoryAsEachInput)
{
    run_files f = write_inputs(inputs{});
    const std::string own[4] = {f.blocks.string(), f.unidata.string(), f.folding.string(),
                                f.widths.string()};
    // What standard output ends with when input i cannot be read.
    const std::string tails[4] = {HEADER + "\n/* Unicode blocks */\n\nstruct interval uniblocks[] = {\n",
                                  HEADER + DEFAULT_BLOCKS, INDEX_END + FOLD_OPEN,
                                  "\n};\n\n/* Double-wide characters */\n\nstruct interval width_table[] = {\n"};
    for (int i = 0; i < 4; ++i) {
        std::vector<std::string> args(own, own + 4);
        args[i] = f.dir.string();
        result r = run(args);
        EXPECT_EQ(r.status, 255) << i;
        EXPECT_EQ(r.err, "Couldn't read " + f.dir.string() + "\n") << i;
        EXPECT_TRUE(ends_with(r.out, tails[i])) << i << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
        // For the first two inputs the tail is the complete output; for the others long sections
        // come before it.
        if (i < 2) {
            EXPECT_EQ(r.out, tails[i]) << i;
        }
    }
    fs::remove_all(f.dir);
}

// ---------------------------------------------------------------------------
// Whatever names the input holds, the output compiles without a warning.

// Compiles the text as C11 and C++17 with every compiler at hand, warnings as
// errors; returns the script's status.
int compile_tables(const fs::path &tables)
{
    // The script's output goes to a log beside the tables, which the tests print when compiling
    // fails. The log's name is the full file name plus .log, as in tables.c.log.
    std::string cmd = "sh '" + std::string(TESTS_DIR) + "/compile_tables.sh' '" + tables.string() + "' '" +
                      TESTS_DIR + "' >'" + tables.string() + ".log' 2>&1";
    int w = std::system(cmd.c_str());
    return WIFEXITED(w) ? WEXITSTATUS(w) : 1000 + WTERMSIG(w);
}

std::string hex_bytes(const std::string &s)
{
    std::string h;
    // The loop variable is unsigned so that bytes from 80 upwards give two digits. As a negative
    // char, ff would be widened to ffffffff and cut to fit t.
    for (unsigned char c : s) {
        char t[3];
        std::snprintf(t, sizeof t, "%02x", c);
        h += t;
    }
    return h;
}

TEST(Names, EscapedSoThatTheTextCompilesAndReadsBack)
{
    const std::vector<std::string> names = {
        "Basic Latin",           // copied as it is
        "caf\xc3\xa9 \xe4\xb8\x80 \xf0\x9f\x98\x80", // UTF-8, copied as it is
        "a/*b", "*/x/*", "/*/",  // comment markers
        "What?\?/ ?\?=",         // trigraphs
        "quote\" back\\slash",
        "bad \x80\xff bytes",    // not UTF-8
        "\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xe4\xb8", // overlong, surrogate, past 10FFFF, cut
        "ctl\x01\x1b[31m\x7f",   // control characters
        "tab\there",
        "bidi \xe2\x80\xae x \xe2\x81\xa6", // unpaired bidirectional controls
    };
    inputs in;
    in.blocks.clear();
    for (size_t i = 0; i < names.size(); ++i) {
        char range[32];
        // Each name gets a block of 0x100 codes of its own, such as 0100..01FF for the second. The
        // names differ, so each keeps its own index entry.
        std::snprintf(range, sizeof range, "%04zX..%04zX; ", i * 0x100, i * 0x100 + 0xff);
        in.blocks += range + names[i] + "\n";
    }
    result r = run_inputs(in);
    ASSERT_EQ(r.status, 0) << r.err;
    // Names that need no escape stand in the text byte for byte.
    EXPECT_NE(r.out.find("/* Basic Latin */"), std::string::npos);
    // Valid UTF-8 must pass unescaped in both places where a name appears: the comment of the
    // block row and the string in the index.
    EXPECT_NE(r.out.find("/* " + names[1] + " */"), std::string::npos);
    EXPECT_NE(r.out.find("\"" + names[1] + "\""), std::string::npos);

    fs::path d = scratch_dir();
    write_file(d / "tables.c", r.out);
    EXPECT_EQ(compile_tables(d / "tables.c"), 0) << slurp(d / "tables.c.log");
    // A small program walks the index up to the null name and prints each name's bytes in
    // hexadecimal, so control characters, quotes and invalid UTF-8 can be compared as plain text.
    write_file(d / "names.c",
               "#include <stdio.h>\n#include \"types.h\"\nextern struct unicat unicat[];\n"
               "int main(void)\n{\n\tfor (struct unicat *u = unicat; u->name; ++u) {\n"
               "\t\tfor (const unsigned char *p = (const unsigned char *)u->name; *p; ++p)\n"
               "\t\t\tprintf(\"%02x\", *p);\n\t\tprintf(\"\\n\");\n\t}\n\treturn 0;\n}\n");
    // Compiles the tables and the reader together with warnings as errors, then runs the result.
    // With && a failed compilation gives a nonzero status and nothing is run.
    std::string cc = "cc -std=c11 -Wall -Wextra -pedantic -Werror -I'" + std::string(TESTS_DIR) + "' -o '" +
                     (d / "names").string() + "' '" + (d / "tables.c").string() + "' '" +
                     (d / "names.c").string() + "' && '" + (d / "names").string() + "' >'" +
                     (d / "names.txt").string() + "'";
    ASSERT_EQ(std::system(cc.c_str()), 0);
    // The index holds the categories Ll and Lu, then the blocks from the last.
    std::string expected = hex_bytes("Ll") + "\n" + hex_bytes("Lu") + "\n";
    // Counts down with the test before the decrement, since an unsigned i would never be below 0.
    for (size_t i = names.size(); i-- > 0;)
        expected += hex_bytes(names[i]) + "\n";
    // The names must come back byte for byte, which shows that the escapes change the source text
    // and not the strings.
    EXPECT_EQ(slurp(d / "names.txt"), expected);
    fs::remove_all(d);
}

TEST(EmptyTables, CompileAndKeepTheirMeaning)
{
    // No block, no digit value for class Nd, no folding, no wide character.
    inputs in;
    in.blocks = "# no blocks\n";
    in.unidata = "0030;DIGIT ZERO;Nd\n0041;A;Lu\n";
    in.folding = "# no foldings\n";
    in.widths = "0000..001F;N\n";
    result r = run_inputs(in);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("struct interval uniblocks[] = {\n\t{ 0x1, 0x0 } /* no blocks */\n};\n"),
              std::string::npos);
    // Standard C has no empty arrays, so the table holds a row whose start lies above its end and
    // which no code can match.
    EXPECT_NE(r.out.find("struct interval Nd_table[] = {\n\t{ 0x1, 0x0 }\n};\n"), std::string::npos);
    // The count is 0 although the array has a row, so a reader that goes by the count does not
    // look at the filler.
    EXPECT_NE(r.out.find("\t{ \"Nd\", 0, Nd_table, 0 },\n"), std::string::npos);
    EXPECT_NE(r.out.find("int fold_repl[][REPLLEN] = {\n\t{ 0x0, 0x0, 0x0 }\n};\n"), std::string::npos);
    fs::path d = scratch_dir();
    write_file(d / "tables.c", r.out);
    EXPECT_EQ(compile_tables(d / "tables.c"), 0) << slurp(d / "tables.c.log");
    fs::remove_all(d);
}

// ---------------------------------------------------------------------------
// Memory and work bounded by the input: a range costs no more than any other
// record, and a block name is found without a walk over all the others.

#if defined(__SANITIZE_ADDRESS__)
#define FACTGEN_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature. The test is nested because a compiler without
// that macro could not parse its call, even behind a defined() on the same line.
#define FACTGEN_UNDER_ASAN 1
#endif
#endif

// Runs factgen on the inputs with its address space limited to 64 MB.
result run_inputs_in_64mb(const inputs &in)
{
    run_files f = write_inputs(in);
    fs::path d = scratch_dir();
    // ulimit -v counts in units of 1024 bytes, so 65536 is 64 MB. The limit is passed on to
    // factgen, and with && the program does not start if it cannot be set.
    std::string cmd = "ulimit -v 65536 && '" + std::string(FACTGEN) + "' '" + f.blocks.string() +
                      "' '" + f.unidata.string() + "' '" + f.folding.string() + "' '" +
                      f.widths.string() + "' >'" + (d / "out").string() + "' 2>'" +
                      (d / "err").string() + "' </dev/null";
    int w = std::system(cmd.c_str());
    result r{slurp(d / "out"), slurp(d / "err"),
             WIFEXITED(w) ? WEXITSTATUS(w) : 1000 + WTERMSIG(w)};
    fs::remove_all(d);
    fs::remove_all(f.dir);
    return r;
}

TEST(Bounds, FortyWholeCodeSpaceRangesIn64MB)
{
#ifdef FACTGEN_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer reserves far more than 64 MB of address space";
#endif
    inputs in;
    in.unidata.clear();
    // The name ending in "Last>" makes the second record fill the range from 0, though the first
    // is not marked. Each pair covers 1114112 codes, forty of them about 44.6 million. 64 MB is
    // roughly 1.5 bytes for each, so a record per code could not fit.
    for (int i = 0; i < 40; ++i)
        in.unidata += "0;a;Lo\n10FFFF;x Last>;Lo\n";
    result r = run_inputs_in_64mb(in);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string rows;
    // The ranges are equal and not joined: after 10ffff the next one begins again at 0. The last
    // row is the one without a comma.
    for (int i = 0; i < 40; ++i)
        rows += i < 39 ? "\t{ 0x0, 0x10ffff },\n" : "\t{ 0x0, 0x10ffff }\n";
    EXPECT_EQ(section(r.out, "struct interval Lo_table[] = {"),
              "struct interval Lo_table[] = {\n" + rows + "};\n");
    // The count in the index is the number of rows and not the number of codes.
    EXPECT_NE(r.out.find("\t{ \"Lo\", 40, Lo_table, 0 },\n"), std::string::npos);
}

TEST(Bounds, HundredThousandBlockNamesIn64MB)
{
#ifdef FACTGEN_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer reserves far more than 64 MB of address space";
#endif
    constexpr int N = 100000;
    inputs in;
    in.blocks.clear();
    // All blocks cover the same codes and differ in their names, so each needs its own row and its
    // own index entry.
    for (int i = 0; i < N; ++i)
        in.blocks += "0000..007F; Block number " + std::to_string(i) + "\n";
    result r = run_inputs_in_64mb(in);
    ASSERT_EQ(r.status, 0) << r.err;
    // The index lists the blocks from the last to the first.
    std::string index = section(r.out, "struct unicat unicat[] = {");
    size_t last = index.find("\t{ \"Block number 99999\", 1, uniblocks + 99999, 0 },\n");
    size_t first = index.find("\t{ \"Block number 0\", 1, uniblocks + 0, 0 },\n");
    EXPECT_NE(last, std::string::npos);
    EXPECT_NE(first, std::string::npos);
    // The positions of the two outermost names stand for the order of the whole list, and the line
    // count below shows that none is missing.
    EXPECT_LT(last, first);
    // One line for each block, two for the categories Ll and Lu, two for the opening and closing
    // lines, and one for the end row of zeros.
    EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), N + 2 + 2 + 1);
}

} // namespace
