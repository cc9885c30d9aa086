// libFuzzer target for one of factgen's four readers, chosen at compile time
// by FUZZ_BLOCKS, FUZZ_UNIDATA, FUZZ_FOLDING or FUZZ_WIDTHS.  The input is
// the file the reader reads.  Besides what the sanitizers catch, a run that
// succeeds must have written its section up to the closing line of its last
// table, with no message; a run that fails must have said why (the one
// silent failure: UnicodeData.txt without any record).

#define FACTGEN_NO_MAIN
#include "../util/factgen.cpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// An in-memory file that a reader can open by path.
struct memfile {
    int fd = -1;
    std::string path;
};

memfile make_memfile(const char *name)
{
    memfile m;
    m.fd = memfd_create(name, 0);
    if (m.fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    m.path = "/proc/self/fd/" + std::to_string(m.fd);
    return m;
}

void fill(const memfile &m, const void *data, size_t size)
{
    if (ftruncate(m.fd, 0) != 0) {
        std::perror("ftruncate");
        std::abort();
    }
    const char *p = static_cast<const char *>(data);
    for (off_t at = 0; size > 0;) {
        ssize_t w = pwrite(m.fd, p, size, at);
        if (w <= 0) {
            std::perror("pwrite");
            std::abort();
        }
        p += w;
        at += w;
        size -= static_cast<size_t>(w);
    }
}

bool ends_with(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

[[noreturn]] void finding(const char *what, const std::string &text, const std::string &messages)
{
    std::fprintf(stderr, "fuzz: %s\n--- messages:\n%s\n--- last output:\n%s\n", what, messages.c_str(),
                 text.substr(text.size() > 600 ? text.size() - 600 : 0).c_str());
    std::abort();
}

// Output beyond this counts as a failed write: the readers must stop soon
// after it, and memory stays bounded.
constexpr size_t OUTPUT_LIMIT = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static memfile input = make_memfile("fuzz-input");
    static std::string text, messages;
    factgen_reset();
    text.clear();
    messages.clear();
    out.capture = &text;
    out.capture_limit = OUTPUT_LIMIT;
    message_capture = &messages;
    fill(input, data, size);

#if defined(FUZZ_BLOCKS)
    const char *closing = "\n};\n";
    int status = uniblocks(input.path.c_str());
#elif defined(FUZZ_UNIDATA)
    // A registry as after a block table, with a block named like a category.
    static memfile blocks = [] {
        memfile m = make_memfile("fuzz-blocks");
        const char text[] = "0000..007F; Basic Latin\n0080..00FF; Lo\n0100..017F; Nd\n";
        fill(m, text, sizeof text - 1);
        return m;
    }();
    if (uniblocks(blocks.path.c_str()) != 0)
        finding("the fixed block table failed", text, messages);
    flush_out();
    text.clear();
    const char *closing = "\t{ 0, 0, 0, 0 }\n};\n";
    int status = unicat(input.path.c_str());
#elif defined(FUZZ_FOLDING)
    const char *closing = "\n};\n";
    int status = unifold_full(input.path.c_str());
#elif defined(FUZZ_WIDTHS)
    const char *closing = "\t{ 0x0, 0x0 }\n};\n";
    int status = uniwidth(input.path.c_str());
#else
#error "define FUZZ_BLOCKS, FUZZ_UNIDATA, FUZZ_FOLDING or FUZZ_WIDTHS"
#endif
    flush_out();
    if (out.error) {
        if (out.error != EFBIG)
            finding("unexpected write error", text, messages);
        return 0; // cut off at the output limit
    }
    if (status == 0) {
        if (!messages.empty())
            finding("a message on success", text, messages);
        if (!ends_with(text, closing))
            finding("success without the last table closed", text, messages);
#if defined(FUZZ_FOLDING)
        if (text.find("\n};\n\nint fold_repl[][REPLLEN] = {\n") == std::string::npos)
            finding("fold_table not closed before fold_repl", text, messages);
#endif
    } else {
        if (status != -1)
            finding("a status other than 0 and -1", text, messages);
#if defined(FUZZ_UNIDATA)
        bool silent_ok = text.empty();
#else
        bool silent_ok = false;
#endif
        if (messages.empty() && !silent_ok)
            finding("a failure without a message", text, messages);
    }
    return 0;
}
