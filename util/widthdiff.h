// What the two parts of widthdiff share: widthdiff.cpp (the width report of
// code points, and the program's main) and widthdiff_sequences.cpp (the
// sequence report, widthdiff --sequences).

#ifndef UTIL_WIDTHDIFF_H
#define UTIL_WIDTHDIFF_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ucd_read.h"

// Failures: a reader that meets a malformed line or a file it cannot read
// writes "widthdiff: FILE:LINE: what" or "widthdiff: FILE: error" (with the
// helpers of ucd_read.h) and returns false; main then ends with status 255.
// Nothing is written to standard output before all input has been read.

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

// Share of n in total, in tenths of a percent rounded down, right-aligned in
// nine columns; "-" when total is 0.
void append_share(std::string *out, int64_t n, int64_t total);

// The column of the summaries for a measured width: -2, 0, 1, 2, any other.
constexpr int WIDTH_COLUMNS = 5;
int width_column(int32_t w);

// Writes the output built in memory to standard output: 0, or 255 after
// "widthdiff: write error: ...".
int write_output(const std::string &out);

// The usage lines on standard error; returns 255.
int usage();

// What widthdiff knows of each code point from UnicodeData.txt and
// EastAsianWidth.txt: its general category and the width it expects (-1:
// none), as in the report of code points.
struct code_point_info {
    std::vector<uint8_t> category; // category_name() gives its two letters
    std::vector<int8_t> expected;
};

// "Lu", "Mn", ...; "Cn" for an unassigned code point.
const char *category_name(uint8_t category);

// False after the message of the reader that failed.
bool load_code_points(const char *unidata, const char *east_asian_width, code_point_info *info);

// widthdiff --sequences REPORT ...: argv[1] is "--sequences".
int sequences_main(int argc, char **argv);

#endif
