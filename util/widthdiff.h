// What the two parts of widthdiff share: widthdiff.cpp (the width report of
// code points, and the program's main) and widthdiff_sequences.cpp (the
// sequence report, widthdiff --sequences).

#ifndef UTIL_WIDTHDIFF_H
#define UTIL_WIDTHDIFF_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int32_t MAX_CODE = 0x10FFFF;
constexpr size_t CODES = MAX_CODE + 1;

// Failures: a reader that meets a malformed line or a file it cannot read
// writes "widthdiff: FILE:LINE: what" or "widthdiff: FILE: error" and returns
// false; main then ends with status 255.  Nothing is written to standard
// output before all input has been read.  Messages go to standard error, or,
// when a harness sets message_capture, into that string.
extern std::string *message_capture;
void complain(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Both write their message and return false.
bool bad_line(const char *file, int line, const char *what);
bool bad_file(const char *file, int err);

// The whole file into text; false after the message.
bool read_file(const char *name, std::string *text);

// Hands out the lines of a text one by one, without the line feed and without
// a carriage return before it.  The line number counts from 1.
struct line_reader {
    std::string_view text;
    size_t pos = 0;
    int number = 0;
};

bool next_line(line_reader *r, std::string_view *line);

bool is_blank(char c);
std::string_view trim(std::string_view s);

// Takes a hexadecimal number (either case) from the front of s.  Returns 1
// for a code point (0..0x10FFFF), 0 when s does not start with a digit, -1
// for a larger number.
int take_hex(std::string_view *s, int32_t *value);

// A data line of a property file: "range;value", blanks allowed around both,
// a comment from "#".  Returns 1 for a data line, 0 for a line without data,
// -1 after the message for a malformed one.
int split_property_line(const char *name, int number, std::string_view line, int32_t *low,
                         int32_t *high, std::string_view *value);

void appendf(std::string *out, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Share of n in total, in tenths of a percent rounded down, right-aligned in
// nine columns; "-" when total is 0.
void append_share(std::string *out, int64_t n, int64_t total);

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
