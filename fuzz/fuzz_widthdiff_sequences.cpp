// libFuzzer target for one of the readers of widthdiff --sequences, chosen at
// compile time by FUZZ_SEQUENCE_REPORT, FUZZ_EMOJI_DATA,
// FUZZ_EMOJI_VARIATION or FUZZ_EMOJI_TEST.  The input is the file that reader
// reads; the others are tests/fixtures/emoji-test-sample.report and the files
// of data/ucd and data/ucd/emoji, read once.  Besides what the sanitizers
// catch, an input the reader accepts must leave no message and give the whole
// output (every part, a total row that counts every sequence of the report);
// one it refuses must give exactly one message "widthdiff: FILE:LINE: what",
// with a line of the input and one of the readers' reasons, or "widthdiff:
// FILE: no ... data" for a file without the lines its reader needs.

#include "../util/widthdiff/judge.h"
#include "../util/widthdiff/sequences.h"

#include "fuzz_widthdiff_check.h"

#include <cstdint>
#include <sstream>
#include <string>

using namespace fuzz_check;

namespace {

constexpr const char *REASONS[] = {
    // The sequence report.
    "bad code point", "code point not in lower-case hex", "code point with a leading zero",
    "code point outside 1..10ffff", "bad width", "empty line", "fields not separated by one blank",
    "not a line \"code points width\"", "sequence longer than 32 code points",
    // The emoji files.
    "no ';' after the range", "code point above 10FFFF", "range ends before it starts", "bad emoji property",
    "no ';' after the code points", "no code points", "not a base and FE0E or FE0F",
    "style does not match the selector", "bad status", "no version E<major>.<minor> after the emoji in the comment",
    "sequence listed twice"};

constexpr const char *FILE_REASONS[] = {"no sequence report data", "no Emoji property data", "no emoji variation sequence data",
                                        "no emoji test data"};

struct fixed_input {
    std::vector<measured> report;
    code_point_info cp;
    emoji_db e;
};

fixed_input empty_input()
{
    fixed_input x;
    clear(&x.e);
    return x;
}

// What is not fuzzed, read once.
const fixed_input &fixed()
{
    static fixed_input f = [] {
        fixed_input x = empty_input();
        const std::string ucd = UCD_DIR "/", emoji = UCD_DIR "/emoji/";
        bool ok = load_code_points((ucd + "UnicodeData.txt").c_str(), (ucd + "EastAsianWidth.txt").c_str(), &x.cp);
#ifndef FUZZ_SEQUENCE_REPORT
        ok = ok && load_sequence_report(FIXTURES_DIR "/emoji-test-sample.report", &x.report);
#endif
#ifndef FUZZ_EMOJI_DATA
        ok = ok && load_emoji_data((emoji + "emoji-data.txt").c_str(), &x.e);
#endif
#ifndef FUZZ_EMOJI_VARIATION
        ok = ok && load_variation_sequences((emoji + "emoji-variation-sequences.txt").c_str(), &x.e);
#endif
#ifndef FUZZ_EMOJI_TEST
        ok = ok && load_emoji_test((emoji + "emoji-test.txt").c_str(), &x.e);
#endif
        if (!ok) {
            std::fprintf(stderr, "fuzz: the fixed files do not read\n");
            std::abort();
        }
        return x;
    }();
    return f;
}

// The numbers of the summary's total row: five widths, then the total.
bool total_row_adds_up(const std::string &out, size_t sequences)
{
    size_t at = out.find("\ntotal ");
    if (at == std::string::npos)
        return false;
    std::istringstream row(out.substr(at + 7, out.find('\n', at + 1) - at - 7));
    long long n, sum = 0;
    for (int i = 0; i < 5; ++i) {
        if (!(row >> n))
            return false;
        sum += n;
    }
    return row >> n && n == static_cast<long long>(sequences) && sum == n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fixed_input in;
    static std::string messages;
    const fixed_input &f = fixed();
    in.report = f.report; // empty when the report is fuzzed
    in.e = f.e;           // without the emoji file that is fuzzed
    messages.clear();
    message_capture = &messages;
    std::string path = make_memfile(data, size);

#if defined(FUZZ_SEQUENCE_REPORT)
    bool ok = load_sequence_report(path.c_str(), &in.report);
#elif defined(FUZZ_EMOJI_DATA)
    bool ok = load_emoji_data(path.c_str(), &in.e);
#elif defined(FUZZ_EMOJI_VARIATION)
    bool ok = load_variation_sequences(path.c_str(), &in.e);
#elif defined(FUZZ_EMOJI_TEST)
    bool ok = load_emoji_test(path.c_str(), &in.e);
#else
#error "define FUZZ_SEQUENCE_REPORT, FUZZ_EMOJI_DATA, FUZZ_EMOJI_VARIATION or FUZZ_EMOJI_TEST"
#endif

    if (!ok) {
        if (!message_well_formed(messages, path, data, size, REASONS, FILE_REASONS))
            finding("a refusal without a well-formed message", "", messages);
        return 0;
    }
    if (!messages.empty())
        finding("a message on success", "", messages);
    std::string out = sequence_report_text("sequences.txt", "data", in.report, f.cp, in.e);
    if (out.compare(0, 15, "sequences.txt: ") != 0 ||
        out.find("\n\nSequences drawn as expected, by the emoji version") == std::string::npos ||
        out.find("\n\nEvery sequence drawn other than expected") == std::string::npos || out.back() != '\n')
        finding("output without every part", out, messages);
    if (!total_row_adds_up(out, in.report.size()))
        finding("a total row that does not count every sequence", out, messages);
    if (!messages.empty())
        finding("a message while writing", out, messages);
    return 0;
}
