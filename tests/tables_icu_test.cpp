// The tables generated from data/ucd, compiled in as C, checked against ICU
// (same Unicode version) for every code point from 0 to 0x10FFFF.

#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include "types.h"
// Arrays of unknown bound: sizeof cannot count their rows, so the tests stop at an end row or take
// the count from the index. The C linkage matches tables compiled as C.
extern struct interval uniblocks[];
extern struct unicat unicat[];
extern struct interval toupper_table[], tolower_table[], totitle_table[];
extern int toupper_cvt[], tolower_cvt[], totitle_cvt[];
extern struct interval fold_table[];
extern int fold_repl[][REPLLEN];
extern struct interval width_table[];

// Every general category but Cn (unassigned) has a table.
#define CATEGORIES(X)                                                                              \
    X(Lu) X(Ll) X(Lt) X(Lm) X(Lo) X(Mn) X(Mc) X(Me) X(Nd) X(Nl) X(No) X(Pc) X(Pd) X(Ps) X(Pe)    \
    X(Pi) X(Pf) X(Po) X(Sm) X(Sc) X(Sk) X(So) X(Zs) X(Zl) X(Zp) X(Cc) X(Cf) X(Cs) X(Co)
// Declares one extern array per category, so Lu gives Lu_table, from the same list that ENTRY uses
// below.
#define DECLARE(name) extern struct interval name##_table[];
CATEGORIES(DECLARE)
}

namespace {

constexpr int CODES = 0x110000;

// Pairs a category's short name with the address of its table, so that an index row can be tested
// against both.
struct category_table {
    const char *name;
    const struct interval *table;
};
// Name and table come from one token: ENTRY(Lu) becomes {"Lu", Lu_table}, so the two cannot drift
// apart.
#define ENTRY(name) {#name, name##_table},
const category_table category_tables[] = {CATEGORIES(ENTRY)};

// An index row of a category points at that category's own table; every
// other row points into uniblocks.
bool is_category_row(const struct unicat &u)
{
    // Compares addresses, not contents. A row that points at a category's table under another name
    // is not a category row.
    for (const category_table &t : category_tables)
        if (u.intervals == t.table)
            return std::strcmp(u.name, t.name) == 0;
    return false;
}

bool is_block_row(const struct unicat &u) { return !is_category_row(u); }

// Counts the rows of uniblocks from the index: the highest offset used, plus one. A highest
// pointer of uniblocks + 326 gives 327, and no block rows give 0.
int block_rows()
{
    int rows = 0;
    for (const struct unicat *u = unicat; u->name; ++u)
        if (is_block_row(*u))
            rows = std::max(rows, static_cast<int>(u->intervals - uniblocks) + 1);
    return rows;
}

std::string category_name(int32_t code)
{
    // u_charType returns the category's number, while the property names used here belong to bit
    // masks. U_UPPERCASE_LETTER is 1, its mask is 2, and the short name of that mask is Lu.
    auto type = static_cast<int32_t>(U_MASK(u_charType(code)));
    // General_Category_Mask values name the single categories by short name.
    const char *name = u_getPropertyValueName(UCHAR_GENERAL_CATEGORY_MASK, type, U_SHORT_PROPERTY_NAME);
    // A std::string must not be built from null. "?" equals no table name, so it would show up as
    // a mismatch.
    return name ? name : "?";
}

TEST(Tables, CategoryOfEveryCodePoint)
{
    // found keeps the last category that claimed a code point, and times how many claims there
    // were. Without the count, a code point in two rows would go unnoticed whenever the right
    // category came last.
    std::vector<std::string> found(CODES);
    std::vector<int> times(CODES);
    int classes = 0;
    for (const struct unicat *u = unicat; u->name; ++u) {
        if (!is_category_row(*u))
            continue;
        ++classes;
        for (int i = 0; i < u->size; ++i) {
            const struct interval &iv = u->intervals[i];
            ASSERT_LE(iv.first, iv.last) << u->name;
            for (int c = iv.first; c <= iv.last; ++c) {
                // The range checks come before the indexing, and a failed ASSERT leaves the test,
                // so a bad row cannot write outside the vectors.
                ASSERT_GE(c, 0);
                ASSERT_LT(c, CODES);
                found[c] = u->name;
                ++times[c];
            }
        }
    }
    EXPECT_EQ(classes, 29); // every category but Cn
    int mismatches = 0;
    for (int c = 0; c < CODES; ++c) {
        // An unassigned code point must be in no table: the wanted name is empty and the wanted
        // count 0.
        bool assigned = u_charType(c) != U_UNASSIGNED;
        std::string want = assigned ? category_name(c) : "";
        if (found[c] != want || times[c] != (assigned ? 1 : 0)) {
            // Counting goes on after the tenth message, so the final check reports the full number
            // without flooding the log.
            if (++mismatches <= 10)
                ADD_FAILURE() << std::hex << "U+" << c << ": tables " << found[c] << " x" << times[c]
                              << ", ICU " << want;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Tables, BlocksAgreeWithIcu)
{
    int rows = block_rows();
    EXPECT_EQ(rows, 327);
    // ublock_getCode gives UBLOCK_NO_BLOCK outside the blocks, so gaps between rows compare equal
    // without a special case.
    std::vector<int> block(CODES, UBLOCK_NO_BLOCK);
    for (const struct unicat *u = unicat; u->name; ++u) {
        if (!is_block_row(*u))
            continue;
        EXPECT_EQ(u->size, 1) << u->name;
        // ICU matches property names loosely, ignoring case, blanks, hyphens and underscores. A
        // name it does not know gives UCHAR_INVALID_CODE.
        int code = u_getPropertyValueEnum(UCHAR_BLOCK, u->name);
        ASSERT_NE(code, UCHAR_INVALID_CODE) << u->name;
        const struct interval &iv = *u->intervals;
        for (int c = iv.first; c <= iv.last; ++c) {
            ASSERT_EQ(block[c], UBLOCK_NO_BLOCK) << "overlap at " << c;
            block[c] = code;
        }
    }
    // Rows ascend and every row is named by the index.
    for (int i = 1; i < rows; ++i) {
        // Strictly less, so rows may leave a gap but may not share a code point.
        EXPECT_LT(uniblocks[i - 1].last, uniblocks[i].first) << i;
    }
    int mismatches = 0;
    for (int c = 0; c < CODES; ++c)
        if (block[c] != ublock_getCode(c) && ++mismatches <= 10)
            ADD_FAILURE() << std::hex << "U+" << c << ": tables " << block[c] << ", ICU "
                          << ublock_getCode(c);
    EXPECT_EQ(mismatches, 0);
}

// The mapping of every code point by one conversion table: identity outside
// every row.
std::vector<int> mapping(const struct interval *table, const int *cvt)
{
    std::vector<int> map(CODES);
    std::vector<bool> seen(CODES);
    for (int c = 0; c < CODES; ++c)
        map[c] = c;
    // Declared outside the loop because the index of the end row is needed afterwards to look at
    // cvt.
    int i = 0;
    for (; table[i].first || table[i].last; ++i) {
        EXPECT_LE(table[i].first, table[i].last);
        for (int c = table[i].first; c <= table[i].last; ++c) {
            EXPECT_FALSE(seen[c]) << "code " << c << " in two rows";
            seen[c] = true;
            // cvt[i] is the target of the row's first code point and the others keep their
            // distance. A row 0x61..0x7a with target 0x41 maps 0x63 to 0x41 + 2 = 0x43.
            map[c] = cvt[i] + (c - table[i].first);
        }
    }
    // The conversion array must have its closing 0 at the same index as the table's end row.
    EXPECT_EQ(cvt[i], 0) << "conversion array longer or shorter than its table";
    return map;
}

TEST(Tables, SimpleCaseMappings)
{
    struct kind {
        const char *name;
        const struct interval *table;
        const int *cvt;
        UChar32 (*icu)(UChar32);
    };
    for (const kind &k : {kind{"upper", toupper_table, toupper_cvt, u_toupper},
                          kind{"lower", tolower_table, tolower_cvt, u_tolower},
                          kind{"title", totitle_table, totitle_cvt, u_totitle}}) {
        std::vector<int> map = mapping(k.table, k.cvt);
        int mismatches = 0;
        for (int c = 0; c < CODES; ++c)
            if (map[c] != k.icu(c) && ++mismatches <= 10)
                ADD_FAILURE() << k.name << std::hex << " U+" << c << ": tables " << map[c] << ", ICU "
                              << k.icu(c);
        EXPECT_EQ(mismatches, 0) << k.name;
    }
}

std::vector<int32_t> icu_fold(int32_t c)
{
    UChar src[2], dst[16];
    int32_t n = 0;
    // Writes one unit, or a surrogate pair, and advances n: 0x1F600 becomes D83D DE00 with n at 2.
    U16_APPEND_UNSAFE(src, n, c);
    UErrorCode err = U_ZERO_ERROR;
    // Full folding can lengthen the text, U+00DF giving 73 73, hence the larger dst. The default
    // option leaves out the special Turkic mappings of i.
    int32_t len = u_strFoldCase(dst, 16, src, n, U_FOLD_CASE_DEFAULT, &err);
    EXPECT_TRUE(U_SUCCESS(err)) << c;
    std::vector<int32_t> out;
    // U16_NEXT moves i by one or two units itself, so the loop header has no increment.
    for (int32_t i = 0; i < len;) {
        UChar32 x;
        U16_NEXT(dst, i, len, x);
        out.push_back(x);
    }
    return out;
}

TEST(Tables, FullCaseFolding)
{
    std::vector<std::vector<int32_t>> fold(CODES);
    for (int c = 0; c < CODES; ++c)
        fold[c] = {c};
    int rows = 0;
    for (int i = 0; fold_table[i].first || fold_table[i].last; ++i, ++rows) {
        const struct interval &iv = fold_table[i];
        ASSERT_LE(iv.first, iv.last);
        const int *r = fold_repl[i];
        for (int c = iv.first; c <= iv.last; ++c) {
            // A zero second element marks a folding to one code point, shifted along the row:
            // 0x41..0x5a with 0x61 folds 0x43 to 0x63.
            if (r[1] == 0)
                fold[c] = {r[0] + (c - iv.first)};
            else {
                EXPECT_EQ(iv.first, iv.last) << "a folding to a string covers one code";
                // A zero in the last slot means a string of two code points; REPLLEN leaves room
                // for three and no terminator.
                fold[c] = r[2] ? std::vector<int32_t>{r[0], r[1], r[2]} : std::vector<int32_t>{r[0], r[1]};
            }
        }
    }
    EXPECT_GT(rows, 100);
    int mismatches = 0;
    for (int c = 0; c < CODES; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue; // not a string ICU can fold
        if (fold[c] != icu_fold(c) && ++mismatches <= 10)
            { ADD_FAILURE() << std::hex << "U+" << c << " folds differently"; }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Tables, DoubleWidthOfAssignedCodePoints)
{
    std::vector<bool> wide(CODES);
    for (int i = 0; width_table[i].first || width_table[i].last; ++i) {
        ASSERT_LE(width_table[i].first, width_table[i].last);
        if (i) {
            // Adjacent rows count as unmerged too: after a row ending at 20, one starting at 21
            // fails and one starting at 22 passes.
            EXPECT_GT(width_table[i].first, width_table[i - 1].last + 1) << "rows not merged";
        }
        for (int c = width_table[i].first; c <= width_table[i].last; ++c)
            wide[c] = true;
    }
    int mismatches = 0;
    for (int c = 0; c < CODES; ++c) {
        // The East Asian Width property has Wide as the default in some unassigned ranges, so
        // unassigned code points are not compared.
        if (u_charType(c) == U_UNASSIGNED)
            continue;
        int eaw = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
        bool want = eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH;
        if (wide[c] != want && ++mismatches <= 10)
            ADD_FAILURE() << std::hex << "U+" << c << ": tables " << wide[c] << ", ICU " << want;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Tables, IcuIsTheSameUnicodeVersion)
{
    UVersionInfo v;
    u_getUnicodeVersion(v);
    // With another ICU version the comparisons above could fail for correct tables; this check
    // names that cause.
    EXPECT_EQ(v[0], 15);
    EXPECT_EQ(v[1], 0);
}

} // namespace
