// widthdiff --sequences (sequences.cpp): cellprobe's sequence report against
// the emoji data and the character database: the readers of the report and
// of the emoji files, each sequence's kind and expected width, and the
// report for a person.

#ifndef UTIL_WIDTHDIFF_SEQUENCES_H
#define UTIL_WIDTHDIFF_SEQUENCES_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "judge.h"
#include "read.h"

using sequence = std::vector<int32_t>;

struct measured {
    sequence codes;
    int32_t width;
};

// The emoji files: the properties of emoji-data.txt and the styles of
// emoji-variation-sequences.txt per code point (bits), and the version
// emoji-test.txt gives each of its sequences.
struct emoji_db {
    std::vector<uint8_t> properties;       // per code point
    std::vector<uint8_t> styles;           // per code point
    std::vector<version> versions;         // oldest first
    std::map<sequence, size_t> version_of; // emoji-test.txt's sequences: index into versions
};

// An emoji database before anything is read.
void clear(emoji_db *e);

// Each false after its message (a malformed line, a file that cannot be
// read, or one without the lines it needs).
bool load_sequence_report(const char *name, std::vector<measured> *report);
bool load_emoji_data(const char *name, emoji_db *e);
bool load_variation_sequences(const char *name, emoji_db *e);
bool load_emoji_test(const char *name, emoji_db *e);

// The kinds of sequences, the rows of the summary.
enum kind {
    KIND_EMOJI_PRESENTATION,
    KIND_TEXT_PRESENTATION,
    KIND_KEYCAP,
    KIND_FLAG,
    KIND_MODIFIER,
    KIND_TAG,
    KIND_ZWJ,
    KIND_COMBINING,
    KIND_HANGUL,
    KIND_SINGLE,
    KIND_OTHER,
    KIND_COUNT
};

constexpr const char *KIND_NAMES[KIND_COUNT] = {"emoji-presentation", "text-presentation", "keycap", "flag",
                                                "modifier",           "tag",               "zwj",    "combining",
                                                "hangul",             "single",            "other"};

// Per kind (and in row KIND_COUNT all of them): sequences by measured width,
// how many there are, how many have an expected width and how many of those
// are drawn at it.
struct kind_row {
    long long widths[WIDTH_COLUMNS] = {}, total = 0, judged = 0, drawn = 0;
};
struct sequence_judgement {
    kind_row rows[KIND_COUNT + 1];
};

sequence_judgement judge_sequences(const std::vector<measured> &report, const code_point_info &cp, const emoji_db &e);

// The report for a person: the summary by kind, the shares by emoji version,
// a summary of the differences by kind, then every difference.
std::string sequence_report_text(const char *report_name, const std::string &data,
                                 const std::vector<measured> &report, const code_point_info &cp, const emoji_db &e);

#endif
