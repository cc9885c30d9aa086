// libFuzzer target for one of widthdiff's six readers, chosen at compile
// time by FUZZ_REPORT, FUZZ_UNIDATA, FUZZ_EAW, FUZZ_AGE, FUZZ_PROPS or
// FUZZ_BLOCKS.  The input is the file that reader reads; the others are the
// files of data/ucd and the kept tmux report, read once.  Besides what the
// sanitizers catch, an input the reader accepts must leave no message and
// give the whole output (every part, the total row of 1114111 code points;
// for Blocks.txt the picture, a tile group per block); one it refuses must
// give exactly one message "widthdiff: FILE:LINE: what", with a line of the
// input and one of the reader's reasons, or "widthdiff: FILE: no ... data"
// for a file without the lines the reader needs, and nothing else.

#include "../util/widthdiff/judge.h"
#include "../util/widthdiff/picture.h"
#include "../util/widthdiff/read.h"

#include "fuzz_widthdiff_check.h"

#include <cstdint>
#include <string>

using namespace fuzz_check;

namespace {

// What the readers give as the reason for a malformed line.
constexpr const char *REASONS[] = {
    "not a run \"first..last width\"", "code point outside 1..10ffff", "run ends before it starts",
    "run out of order or overlapping", "not 15 fields", "bad code point", "code point above 10FFFF",
    "range ends before it starts", "code point out of order", "bad general category",
    "range start without its Last line", "range ends in another category", "range end without its First line",
    "no ';' after the range", "bad East Asian Width", "bad version", "more than 255 versions",
    "bad property name", "bad block name", "block out of order or overlapping", "block not on multiples of 16"};

// What the readers give for a file without the lines they need.
constexpr const char *FILE_REASONS[] = {"no width report data", "no character data", "no East Asian Width data",
                                        "no Unicode version (DerivedAge.txt) data",
                                        "no Prepended_Concatenation_Mark data", "no block data"};

// The four files that are not fuzzed, read once.
struct fixed_input {
    database db;
    report rep;
};

const fixed_input &fixed()
{
    static fixed_input f = [] {
        fixed_input x;
        clear(&x.db, &x.rep);
        const std::string ucd = UCD_DIR "/";
        bool ok = true;
#ifndef FUZZ_REPORT
        ok = ok && load_report(TERMINALS_DIR "/tmux-3.3a.txt", &x.rep);
#endif
#ifndef FUZZ_UNIDATA
        ok = ok && load_unidata((ucd + "UnicodeData.txt").c_str(), &x.db);
#endif
#ifndef FUZZ_EAW
        ok = ok && load_east_asian_width((ucd + "EastAsianWidth.txt").c_str(), &x.db);
#endif
#ifndef FUZZ_AGE
        ok = ok && load_derived_age((ucd + "DerivedAge.txt").c_str(), &x.db);
#endif
#ifndef FUZZ_PROPS
        ok = ok && load_prop_list((ucd + "PropList.txt").c_str(), &x.db);
#endif
        if (!ok) {
            std::fprintf(stderr, "fuzz: the fixed files do not read\n");
            std::abort();
        }
        return x;
    }();
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static database db;
    static report rep;
    static std::string messages;
    const fixed_input &f = fixed();
    db = f.db;
    rep = f.rep;
    messages.clear();
    message_capture = &messages;
    std::string path = make_memfile(data, size);

#if defined(FUZZ_REPORT)
    bool ok = load_report(path.c_str(), &rep);
#elif defined(FUZZ_UNIDATA)
    bool ok = load_unidata(path.c_str(), &db);
#elif defined(FUZZ_EAW)
    bool ok = load_east_asian_width(path.c_str(), &db);
#elif defined(FUZZ_AGE)
    bool ok = load_derived_age(path.c_str(), &db);
#elif defined(FUZZ_PROPS)
    bool ok = load_prop_list(path.c_str(), &db);
#elif defined(FUZZ_BLOCKS)
    std::vector<block_tally> blocks;
    bool ok = load_blocks(path.c_str(), &blocks);
#else
#error "define FUZZ_REPORT, FUZZ_UNIDATA, FUZZ_EAW, FUZZ_AGE, FUZZ_PROPS or FUZZ_BLOCKS"
#endif

    if (!ok) {
        if (!message_well_formed(messages, path, data, size, REASONS, FILE_REASONS))
            finding("a refusal without a well-formed message", "", messages);
        return 0;
    }
    if (!messages.empty())
        finding("a message on success", "", messages);
#if defined(FUZZ_BLOCKS)
    db.blocks = blocks;
    blocks = tally_blocks(db, rep);
    std::string svg = code_space_svg("widths.txt", blocks);
    size_t groups = 0;
    for (size_t at = 0; (at = svg.find("\n<g id=\"b", at)) != std::string::npos; ++at)
        ++groups;
    if (svg.compare(0, 5, "<?xml") != 0 || svg.size() < 7 || svg.compare(svg.size() - 7, 7, "</svg>\n") != 0 ||
        groups != blocks.size())
        finding("a picture without every block", svg, messages);
    for (const block_tally &b : blocks) {
        int64_t n = 0;
        for (int64_t m : b.measured)
            n += m;
        if (n != b.last - std::max(b.first, 1) + 1 || b.right > b.judged || b.judged > n)
            finding("block figures that do not add up", b.name, messages);
    }
    return 0;
#endif
    std::string out = report_text("widths.txt", "data", db, rep);
    if (out.compare(0, 12, "widths.txt: ") != 0 || out.find("\nfollows: ") == std::string::npos ||
        out.find("\n\nAssigned code points drawn other than expected") == std::string::npos ||
        out.find("\n\nDisputed code points") == std::string::npos || out.back() != '\n')
        finding("output without every part", out, messages);
    if (row_total(out, "total") != MAX_CODE)
        finding("a total row other than 1114111", out, messages);
    if (!messages.empty())
        finding("a message while writing", out, messages);
    return 0;
}
