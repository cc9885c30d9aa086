// widthdiff's readers of the Unicode Character Database and of cellprobe's
// width report (read.cpp), and the records they fill.  The sequence report
// and the emoji files have their readers in sequences.cpp.
//
// A reader that meets a malformed line, a file it cannot read or a file
// without the lines it needs writes "widthdiff: FILE:LINE: what",
// "widthdiff: FILE: error" or "widthdiff: FILE: no ... data" (with the
// helpers of ucd_read.h) and returns false; main then ends with status 255.
// Nothing is written to standard output before all input has been read.

#ifndef UTIL_WIDTHDIFF_READ_H
#define UTIL_WIDTHDIFF_READ_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../ucd_read.h"
#include "picture.h"

// A range field of the database files, "XXXX" or "XXXX..YYYY", nothing else.
// Returns nullptr or what is wrong with it.
const char *parse_range(std::string_view s, int32_t *low, int32_t *high);

// A data line of a property file: "range;value", blanks allowed around both,
// a comment from "#".  Returns 1 for a data line, 0 for a line without data,
// -1 after the message for a malformed one.
int split_property_line(const char *name, int number, std::string_view line, int32_t *low,
                         int32_t *high, std::string_view *value);

// Reads a property file and hands each of its data lines (as
// split_property_line gives them) to on_line(low, high, value, number),
// which returns false after its message.  False after the message of the
// first failure.
template <typename F> bool read_property_file(const char *name, F on_line)
{
    std::string text;
    if (!read_file(name, &text))
        return false;
    line_reader r{text};
    std::string_view line, value;
    int32_t low, high;
    while (next_line(&r, &line)) {
        int got = split_property_line(name, r.number, line, &low, &high, &value);
        if (got < 0)
            return false;
        if (got > 0 && !on_line(low, high, value, r.number))
            return false;
    }
    return true;
}

// "PROGRAM: FILE: no WHAT data", for a file that has none of the lines a
// reader needs (an empty file, or one of another kind that happens to read);
// returns false.
bool no_data(const char *file, const char *what);

// A version of DerivedAge.txt ("15.0") or emoji-test.txt ("E15.0").
struct version {
    std::string name; // as the file gives it
    int major, minor;
};

// One part of a version number: 1 to 4 decimal digits.
bool parse_version_part(std::string_view s, int *out);

// Appends the versions of seen to sorted, oldest first; returns the place
// of each version of seen in that order.
std::vector<size_t> sort_versions(const std::vector<version> &seen, std::vector<version> *sorted);

// General categories as UnicodeData.txt gives them; index 0 is Cn, the
// category of every code point the file does not list.
constexpr const char *CATEGORIES[] = {"Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd",
                                      "Nl", "No", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm",
                                      "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co"};
constexpr int CATEGORY_COUNT = sizeof CATEGORIES / sizeof CATEGORIES[0];

constexpr int category_index(std::string_view s)
{
    for (int i = 1; i < CATEGORY_COUNT; ++i)
        if (s == CATEGORIES[i])
            return i;
    return -1;
}

constexpr int GC_MN = category_index("Mn"), GC_ME = category_index("Me"), GC_CF = category_index("Cf"),
              GC_CC = category_index("Cc"), GC_CS = category_index("Cs"), GC_CO = category_index("Co");

// The database: one byte per code point for the general category, the East
// Asian Width, the version that assigned it and the one property used of
// PropList.txt; and, for the difference lines, the blocks.
struct database {
    std::vector<uint8_t> gc;          // index into CATEGORIES
    std::vector<uint8_t> wide;        // 1 for East Asian Width W or F
    std::vector<uint8_t> age;         // 1 + index into versions; 0 when not listed
    std::vector<uint8_t> concat_mark; // 1 for Prepended_Concatenation_Mark
    std::vector<version> versions;    // oldest first
    std::vector<block_tally> blocks;  // ascending; empty when no Blocks.txt was read
};

// The width report: cellprobe's runs of code points whose width is not 1.
struct report {
    std::vector<int32_t> width; // per code point; 1 where no run lists it
    struct run {
        int32_t first, last;
    };
    std::vector<run> runs;
};

// A database and a report before anything is read.
void clear(database *db, report *rep);
void clear(report *rep);

bool load_unidata(const char *name, database *db);
bool load_east_asian_width(const char *name, database *db);
bool load_derived_age(const char *name, database *db);
bool load_prop_list(const char *name, database *db);
bool load_blocks(const char *name, std::vector<block_tally> *blocks);
bool load_report(const char *name, report *rep);

// The block that holds c, or nullptr.
const block_tally *block_of(const std::vector<block_tally> &blocks, int32_t c);

#endif
