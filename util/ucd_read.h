// Reading the text files of the Unicode Character Database and the reports
// made from them: what widthdiff and seqfiles share (ucd_read.cpp).

#ifndef UTIL_UCD_READ_H
#define UTIL_UCD_READ_H

#include <cstdint>
#include <string>
#include <string_view>

constexpr int32_t MAX_CODE = 0x10FFFF;
constexpr size_t CODES = MAX_CODE + 1;

// The name the messages start with, "widthdiff" or "seqfiles": defined by
// each program.
extern const char *const program_name;

// Messages go to standard error, or, when a harness sets message_capture,
// into that string.
extern std::string *message_capture;
void complain(const char *format, ...) __attribute__((format(printf, 1, 2)));

// "PROGRAM: FILE:LINE: what" and "PROGRAM: FILE: error"; both return false.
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

// The fields of a UnicodeData.txt line, separated by ';', each trimmed.
// Only the first UNIDATA_FIELDS are kept; returns whether the line has
// exactly that many.
constexpr int UNIDATA_FIELDS = 15;
bool split_unidata_line(std::string_view line, std::string_view (&fields)[UNIDATA_FIELDS]);

void appendf(std::string *out, const char *format, ...) __attribute__((format(printf, 2, 3)));

#endif
