// factgen: writes the editor's Unicode tables as one C source text.
//
//   factgen Blocks.txt UnicodeData.txt CaseFolding.txt EastAsianWidth.txt > tables.c
//
// The four generators run in that order, each reading its own file and
// appending its sections to standard output as it goes.  The first one that
// fails ends the run with exit status 255; what was written stays written.
// The text includes the consumer's "types.h", which defines struct interval,
// struct unicat and REPLLEN.
//
// Defining FACTGEN_NO_MAIN leaves out main, so that a test or fuzz harness can
// include this file and call the generators itself (see factgen_reset).

#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// Lines of UnicodeData.txt are split 16 bytes at a time with SSE2 where the
// machine has it (FACTGEN_PORTABLE asks for the portable code instead; the
// test factgen_portable builds both and compares their output).
#if defined(__SSE2__) && !defined(FACTGEN_PORTABLE)
#define FACTGEN_SSE2 1
#include <emmintrin.h>
#endif

namespace {

// Every input file is read through a buffer of this size: one read takes at
// most 1023 bytes, and a longer line arrives (and is handled) in pieces.
constexpr int LINE_BUF = 1024;

// Codes of the database's code space.
constexpr uint64_t MAX_CODE = 0x10FFFF;

// Row builders mark "no open row" with -2 in both ends.
constexpr int32_t NO_ROW = -2;

// The value of each byte as a hexadecimal digit, -1 for all other bytes.
constexpr struct hex_digits {
    int8_t v[256] = {};
    constexpr hex_digits()
    {
        for (int c = 0; c < 256; ++c)
            v[c] = c >= '0' && c <= '9' ? static_cast<int8_t>(c - '0')
                 : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
                 : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
                 : -1;
    }
} hex_digit_values;

int hex_value(char c) { return hex_digit_values.v[static_cast<unsigned char>(c)]; }

bool is_hex_digit(char c) { return hex_value(c) >= 0; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

template <typename P> P skip_blanks(P p)
{
    while (is_blank(*p))
        ++p;
    return p;
}

// Reads a base-16 number as strtoul does: leading white space, a sign and a
// 0x prefix are accepted.  A value too large for 64 bits reads as UINT64_MAX
// and a negative one wraps, so every such text reads as a large number.
// Returns false when no digit is found; otherwise *end is where it stopped.
// With like_scanf, a "0x" not followed by a digit is taken as the number 0
// ending after the x, as the "%x" scan conversion takes it; strtoul stops
// after the 0 instead.
bool read_hex(const char *s, uint64_t *value, const char **end, bool like_scanf = false)
{
    // The common case first: a few digits, no prefix.
    if (is_hex_digit(s[0]) && s[1] != 'x' && s[1] != 'X') {
        uint64_t v = 0;
        const char *p = s;
        int d;
        for (; (d = hex_value(*p)) >= 0 && p - s < 15; ++p)
            v = v * 16 + static_cast<uint64_t>(d);
        if (!is_hex_digit(*p)) {
            *value = v;
            *end = p;
            return true;
        }
    }
    const char *p = s;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        if (is_hex_digit(p[2])) {
            p += 2;
        } else if (like_scanf) {
            *value = 0;
            *end = p + 2;
            return true;
        }
    }
    const char *digits = p;
    uint64_t v = 0;
    bool overflow = false;
    for (; is_hex_digit(*p); ++p) {
        if (v >> 60)
            overflow = true;
        v = v * 16 + static_cast<uint64_t>(hex_value(*p));
    }
    if (p == digits)
        return false;
    *value = overflow ? UINT64_MAX : negative ? 0 - v : v;
    *end = p;
    return true;
}

// Comparison "code == high + 1" in 32-bit arithmetic, so that a row end of
// INT32_MAX cannot overflow.
bool follows(int32_t code, int32_t high)
{
    return static_cast<uint32_t>(code) == static_cast<uint32_t>(high) + 1u;
}

// ---------------------------------------------------------------------------
// Output.  The text goes through one buffer to descriptor 1 (or, in a test
// harness, into a string).  The first failed write is kept in `error`; later
// output is dropped, and the generators stop at the next line they read.

struct output {
    static constexpr size_t SIZE = 1 << 16;
    int fd = 1;
    std::string *capture = nullptr; // when set, the text is appended here
    size_t capture_limit = SIZE_MAX;
    int error = 0; // errno of the first failed write
    size_t len = 0;
    char buf[SIZE];
};

output out;

void write_out(const char *p, size_t n)
{
    if (out.error)
        return;
    if (out.capture) {
        if (out.capture->size() + n > out.capture_limit) {
            out.error = EFBIG;
            return;
        }
        out.capture->append(p, n);
        return;
    }
    while (n) {
        ssize_t w = ::write(out.fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            out.error = w < 0 ? errno : EIO;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void flush_out()
{
    write_out(out.buf, out.len);
    out.len = 0;
}

void put(const char *s, size_t n)
{
    if (out.len + n > output::SIZE) {
        flush_out();
        if (n > output::SIZE) {
            write_out(s, n);
            return;
        }
    }
    std::memcpy(out.buf + out.len, s, n);
    out.len += n;
}

void put(std::string_view s) { put(s.data(), s.size()); }

void put_char(char c)
{
    if (out.len == output::SIZE)
        flush_out();
    out.buf[out.len++] = c;
}

// "0x%x": lowercase hexadecimal with the prefix, no leading zeros.
void put_hex(uint32_t v)
{
    char t[10];
    char *p = t + sizeof t;
    do {
        *--p = "0123456789abcdef"[v & 15];
        v >>= 4;
    } while (v);
    *--p = 'x';
    *--p = '0';
    put(p, static_cast<size_t>(t + sizeof t - p));
}

void put_hex(int32_t v) { put_hex(static_cast<uint32_t>(v)); }

void put_dec(int64_t v)
{
    char t[24];
    char *p = t + sizeof t;
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0)
        *--p = '-';
    put(p, static_cast<size_t>(t + sizeof t - p));
}

// "\t{ 0x%x, 0x%x }"
void put_interval(uint32_t low, uint32_t high)
{
    put("\t{ ");
    put_hex(low);
    put(", ");
    put_hex(high);
    put(" }");
}

// Messages on standard error (or, in a test harness, into a string).
std::string *message_capture = nullptr;

[[gnu::format(printf, 1, 2)]] void complain(const char *format, ...)
{
    char small[512];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    std::string text;
    if (static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else {
        text.resize(static_cast<size_t>(n) + 1);
        va_start(ap, format);
        std::vsnprintf(text.data(), text.size(), format, ap);
        va_end(ap);
        text.resize(static_cast<size_t>(n));
    }
    if (message_capture)
        message_capture->append(text);
    else
        std::fputs(text.c_str(), stderr);
}

// ---------------------------------------------------------------------------
// Input.  Each file is read in large blocks and handed out the way fgets with
// a buffer of LINE_BUF bytes would: a piece of at most LINE_BUF - 1 bytes,
// ending after a line feed if one comes first, followed by a zero byte.  A
// longer line arrives in pieces, and a zero byte within a piece ends its text.
// One file is open at a time.

struct input {
    int fd = -1;
    int error = 0; // errno of a failed read
    bool eof = false;
    size_t start = 0, end = 0; // the bytes of in_buf not handed out yet
    size_t cut = 0;            // where the last piece's terminating zero stands
    char saved = 0;            // the byte it replaced
};

constexpr size_t IN_SIZE = 1 << 16;
// Room past the block for the terminating zero and for reading a piece in
// blocks of 16 bytes up to its end.
char in_buf[IN_SIZE + 32];

bool open_input(input &in, const char *name)
{
    in = input{};
    in.fd = ::open(name, O_RDONLY | O_CLOEXEC);
    return in.fd >= 0;
}

void close_input(input &in)
{
    ::close(in.fd);
    in.fd = -1;
}

// What ends a reader's loop early: a failed write (the driver reports it) or
// a failed read, reported here.  Returns -1 then, 0 otherwise.
int input_failed(input &in, const char *name)
{
    if (out.error)
        return -1;
    if (in.error) {
        complain("Couldn't read %s\n", name);
        return -1;
    }
    return 0;
}

// The next piece, or null at the end of the file, after a read error (then
// `error` is set) or once a write has failed.  The piece may be changed; it is gone with the next call.
char *next_line(input &in)
{
    in_buf[in.cut] = in.saved;
    if (in.error || out.error)
        return nullptr;
    if (in.end - in.start < LINE_BUF - 1 && !in.eof) {
        std::memmove(in_buf, in_buf + in.start, in.end - in.start);
        in.end -= in.start;
        in.start = 0;
        while (in.end < LINE_BUF - 1 && !in.eof) {
            ssize_t got = ::read(in.fd, in_buf + in.end, IN_SIZE - in.end);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                in.error = errno;
                in.cut = 0;
                in.saved = in_buf[0];
                return nullptr;
            }
            if (got == 0)
                in.eof = true;
            in.end += static_cast<size_t>(got);
        }
    }
    if (in.start == in.end)
        return nullptr;
    char *p = in_buf + in.start;
    size_t max = in.end - in.start < LINE_BUF - 1 ? in.end - in.start : LINE_BUF - 1;
    const char *nl = static_cast<const char *>(std::memchr(p, '\n', max));
    size_t len = nl ? static_cast<size_t>(nl - p) + 1 : max;
    in.start += len;
    in.cut = in.start;
    in.saved = in_buf[in.cut];
    in_buf[in.cut] = '\0';
    return p;
}

// ---------------------------------------------------------------------------
// Heap storage.  Nothing that factgen allocates is released while it runs, so
// texts and records come from chunks that live until the process ends.  The
// chunks are linked from `arena`, which keeps them reachable (a leak checker
// sees no leak) and lets a harness that runs the generators many times give
// them back with factgen_reset.

struct chunk {
    chunk *prev;
};

chunk *arena = nullptr;
char *arena_next = nullptr;
size_t arena_room = 0;

void *arena_alloc(size_t n)
{
    constexpr size_t CHUNK = 1 << 16;
    n = (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    if (n > arena_room) {
        size_t size = n > CHUNK - sizeof(std::max_align_t) ? n + sizeof(std::max_align_t) : CHUNK;
        chunk *c = static_cast<chunk *>(::operator new(size));
        c->prev = arena;
        arena = c;
        arena_next = reinterpret_cast<char *>(c) + sizeof(std::max_align_t);
        arena_room = size - sizeof(std::max_align_t);
    }
    void *p = arena_next;
    arena_next += n;
    arena_room -= n;
    return p;
}

char *arena_text(const char *s, size_t n)
{
    char *t = static_cast<char *>(arena_alloc(n + 1));
    std::memcpy(t, s, n);
    t[n] = '\0';
    return t;
}

[[noreturn]] void out_of_memory()
{
    std::fputs("factgen: out of memory\n", stderr);
    std::_Exit(255);
}

// ---------------------------------------------------------------------------
// Texts copied into the generated C.  Names that need no change (every name of
// the published files) are written byte for byte.

// The length of the UTF-8 sequence at p that a compiler takes without a
// warning, or 0: a byte that is not UTF-8 (a stray continuation byte, an
// overlong form, a surrogate, a code past 10FFFF, a cut sequence), a control
// character other than the tab, or a bidirectional control, which gcc warns
// about when it stands unpaired.
int plain_length(const unsigned char *p)
{
    unsigned c = p[0];
    if (c < 0x80)
        return c == '\t' || (c >= 0x20 && c != 0x7f) ? 1 : 0;
    int n;
    unsigned cp;
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
        cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        cp = cp << 6 | (p[i] & 0x3f);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    if (cp == 0x61c || cp == 0x200e || cp == 0x200f || (cp >= 0x202a && cp <= 0x202e) ||
        (cp >= 0x2066 && cp <= 0x2069))
        return 0;
    return n;
}

// Inside a string literal: a backslash before \ and ", "??" written as "?\?"
// so that no trigraph can form, and every byte that plain_length refuses as a
// three-digit octal escape, which reads back as the same byte.
void put_c_string_body(const char *s)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    while (*p) {
        int n = plain_length(p);
        if (n == 0) {
            char esc[4] = {'\\', static_cast<char>('0' + (*p >> 6)),
                           static_cast<char>('0' + (*p >> 3 & 7)), static_cast<char>('0' + (*p & 7))};
            put(esc, 4);
            ++p;
            continue;
        }
        if (*p == '\\' || *p == '"' || (*p == '?' && p > reinterpret_cast<const unsigned char *>(s) &&
                                            p[-1] == '?'))
            put_char('\\');
        put(reinterpret_cast<const char *>(p), static_cast<size_t>(n));
        p += n;
    }
}

// Inside a /* */ comment: "*/" would end the comment early and "/*" makes
// compilers warn, so a backslash goes between their two characters; a byte
// that plain_length refuses is written as the text \xNN.
void put_comment_body(const char *s)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    while (*p) {
        int n = plain_length(p);
        if (n == 0) {
            char esc[4] = {'\\', 'x', "0123456789abcdef"[*p >> 4], "0123456789abcdef"[*p & 15]};
            put(esc, 4);
            ++p;
            continue;
        }
        put(reinterpret_cast<const char *>(p), static_cast<size_t>(n));
        if ((p[0] == '*' && p[1] == '/') || (p[0] == '/' && p[1] == '*'))
            put_char('\\');
        p += n;
    }
}

// A category name becomes part of the identifier NAME_table, which must not
// be one of the other tables the text defines.
bool forms_identifier(const char *s)
{
    for (const char *taken : {"toupper", "tolower", "totitle", "fold", "width"})
        if (std::strcmp(s, taken) == 0)
            return false;
    if (!*s)
        return true;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!alpha(*s))
        return false;
    for (const char *p = s + 1; *p; ++p)
        if (!alpha(*p) && !(*p >= '0' && *p <= '9'))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Class registry: every named class of the class index, newest first.  An
// index from name to record finds a name without walking the list.

struct cat {
    cat *next;
    char *name;
    int64_t size;
    int64_t idx; // -1: a category class; otherwise the block's row in uniblocks
};

cat *cats = nullptr;
std::unordered_map<std::string_view, cat *> cat_index;

cat *addcat(const char *s)
{
    std::string_view key(s);
    auto found = cat_index.find(key);
    if (found != cat_index.end())
        return found->second;
    cat *c = static_cast<cat *>(arena_alloc(sizeof(cat)));
    c->next = cats;
    c->name = arena_text(s, key.size());
    c->size = 0;
    c->idx = -1;
    cats = c;
    cat_index.emplace(std::string_view(c->name, key.size()), c);
    return c;
}

// ---------------------------------------------------------------------------
// Data lines of Blocks.txt and EastAsianWidth.txt: a range field, then a
// second field (block name or width property), e.g.
//   "0000..007F; Basic Latin"
//   "0000..001F     ; N  # Cc    [32] <control-0000>..<control-001F>"

struct data_line {
    uint64_t low, high; // a range of one number has high == low
    char *field;        // cut at its end; may be empty
};

bool is_range_stop(char c)
{
    return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == ';';
}

bool is_field_end(char c) { return c == '\0' || c == '\n' || c == '\r' || c == '#' || c == ';'; }

// Finds the end of a line's data (its first "#", carriage return, line feed or
// zero byte) and the first 15 semicolons before it; tells whether a '>'
// stands before it.  Reads the line in blocks that may reach 15 bytes past
// its terminating zero.
char *split_line(char *p, char **semis, int *count, bool *angle);

#if !defined(FACTGEN_SSE2)
// Of the eight bytes of w, as they lie in memory, those equal to c: the top
// bit of each such byte is set, all other bits are clear.
uint64_t bytes_equal(uint64_t w, unsigned char c)
{
    static_assert(std::endian::native == std::endian::little);
    constexpr uint64_t low7 = 0x7f7f7f7f7f7f7f7full;
    uint64_t t = w ^ (c * 0x0101010101010101ull);
    return ~(((t & low7) + low7) | t | low7);
}
#endif

// Reads "%x..%x" as the scan conversion does; a range of one number (or
// anything after the first number that is not ".." and a number) has
// high == low.
void read_range(const char *s, uint64_t *low, uint64_t *high)
{
    const char *rest;
    read_hex(s, low, &rest, true); // cannot fail: s begins with a digit
    if (!(rest[0] == '.' && rest[1] == '.' && read_hex(rest + 2, high, &rest, true)))
        *high = *low;
}

// A range within the code space whose last code is not below its first.
bool in_code_space(const data_line &d)
{
    return d.low <= MAX_CODE && d.high <= MAX_CODE && d.low <= d.high;
}

// Returns false for a line that is not a data line (it does not begin with a
// hexadecimal digit).  Writes a zero byte into buf at the second field's end.
// With cut_range the range is read from the range field alone, otherwise
// from the line as it stands (so blanks after the ".." are passed over, as
// the scan conversion does).
bool scan_data_line(char *buf, data_line *d, bool cut_range)
{
    if (!is_hex_digit(buf[0]))
        return false;
    char *p = buf;
    while (!is_range_stop(*p))
        ++p;
    char stop = *p;
    if (cut_range)
        *p = '\0';
    read_range(buf, &d->low, &d->high);
    *p = stop;

    // Blanks may stand on both sides of the ';' before the second field.
    p = skip_blanks(p);
    if (*p == ';')
        ++p;
    p = skip_blanks(p);
    char *e = p;
    while (!is_field_end(*e))
        ++e;
    *e = '\0';
    d->field = p;
    return true;
}

// ---------------------------------------------------------------------------
// Block table.

int uniblocks(const char *name)
{
    input f;
    if (!open_input(f, name)) {
        complain("Couldn't open %s\n", name);
        return -1;
    }
    put("\n/* Unicode blocks */\n\nstruct interval uniblocks[] = {\n");
    int64_t rows = 0, line = 0;
    data_line d;
    while (char *buf = next_line(f)) {
        ++line;
        if (!scan_data_line(buf, &d, false))
            continue;
        if (!in_code_space(d)) {
            complain("%s %" PRId64 ": Bad range\n", name, line);
            close_input(f);
            return -1;
        }
        if (rows)
            put(",\n");
        put_interval(static_cast<uint32_t>(d.low), static_cast<uint32_t>(d.high));
        put(" /* ");
        put_comment_body(d.field);
        put(" */");
        cat *c = addcat(d.field);
        c->size = 1;
        c->idx = rows++;
    }
    int failed = input_failed(f, name);
    close_input(f);
    if (failed)
        return -1;
    // No array may be empty in C: a file without blocks gets one row that
    // holds no code point and that no row of the class index points at.
    if (!rows)
        put("\t{ 0x1, 0x0 } /* no blocks */");
    put("\n};\n");
    return 0;
}

// ---------------------------------------------------------------------------
// Character database loader.  uniload reads UnicodeData.txt and hands each
// data line to the table builders as one record.  A range end (a name with
// " Last>") stands for all the codes of its range: from the code after the
// record before it (normally its range start) up to its own code.  No record
// is kept after it has been taken.

struct unidata {
    int64_t line;
    char *code_string;
    int32_t code; // the first code the record stands for
    int32_t last; // its last code: `code` unless the record ends a range
    char *char_name;
    char *cat;
    size_t cat_length;
    char *ddigval;
    char *upper_string;
    int32_t upper;
    char *lower_string;
    int32_t lower;
    char *title_string;
    int32_t title;
};

// One category table while UnicodeData.txt is read.  Its rows are kept until
// the tables are written in registry order.  A segment of `singles` stands for
// one row per code from low to high.
struct segment {
    int32_t low, high;
    bool singles;
};

struct category_table {
    bool nd;            // the digit rule of class "Nd"
    int64_t first_line; // line of the class's first record
    int32_t low = NO_ROW, high = NO_ROW, dighigh = 0;
    std::vector<segment> rows;
};

// One case conversion table while UnicodeData.txt is read.  A row of
// `singles` stands for one row per code from low to high, each with the
// conversion value cvt, leaving out the code cvt itself.
struct case_row {
    int32_t low, high, cvt;
    bool singles;
};

struct case_table {
    const char *kind;
    int32_t unidata::*field;
    int32_t low = NO_ROW, high = NO_ROW, diglow = NO_ROW, dighigh = NO_ROW;
    std::vector<case_row> rows;
};

// What unicat builds while the loader reads.
struct tables {
    std::unordered_map<const cat *, category_table> categories;
    case_table cases[3] = {{"toupper", &unidata::upper, NO_ROW, NO_ROW, NO_ROW, NO_ROW, {}},
                           {"tolower", &unidata::lower, NO_ROW, NO_ROW, NO_ROW, NO_ROW, {}},
                           {"totitle", &unidata::title, NO_ROW, NO_ROW, NO_ROW, NO_ROW, {}}};
    int64_t bad_name_line = 0; // first record of a category that forms no identifier
    // The class of the last record, and its category text as read.
    std::string last_text;
    bool have_last = false;
    cat *last_class = nullptr;
    category_table *last_table = nullptr;
};

// The codes first..last of one category, under the general rule: they join
// the open row when the first follows it, and extend it to the last.
void take_general(category_table &t, int32_t first, int32_t last)
{
    if (follows(first, t.high)) {
        t.high = last;
        return;
    }
    if (t.low != NO_ROW)
        t.rows.push_back({t.low, t.high, false});
    t.low = first;
    t.high = last;
}

// The codes first..last of class "Nd", all with one digit value: the first
// may extend the open row; every later code's value does not ascend, so each
// stands in a row of its own.
void take_digits(category_table &t, int32_t first, int32_t last, int32_t digval)
{
    if (follows(first, t.high) && digval == t.dighigh + 1) {
        t.high = first;
    } else {
        if (t.low != NO_ROW)
            t.rows.push_back({t.low, t.high, false});
        t.low = t.high = first;
    }
    t.dighigh = digval;
    if (last == first)
        return;
    t.rows.push_back({t.low, t.high, false});
    if (last - first >= 2)
        t.rows.push_back({first + 1, last - 1, true});
    t.low = t.high = last;
}

void take_case_code(case_table &t, int32_t code, int32_t m)
{
    if (follows(code, t.high) && follows(m, t.dighigh)) {
        t.high = code;
        t.dighigh = m;
        return;
    }
    if (t.low != NO_ROW)
        t.rows.push_back({t.low, t.high, t.diglow, false});
    t.low = t.high = code;
    t.diglow = t.dighigh = m;
}

// The codes first..last, all with the mapping m.  The first code other than
// m may extend the open row; the mapping of every later one does not move
// with its code, so each stands in a row of its own, and m itself, which maps
// to itself, in none.
void take_case(case_table &t, int32_t first, int32_t last, int32_t m)
{
    if (m == -1)
        return;
    int32_t n = first == m ? first + 1 : first;
    if (n > last)
        return;
    take_case_code(t, n, m);
    int32_t end = last == m ? last - 1 : last;
    if (end <= n)
        return;
    t.rows.push_back({t.low, t.high, t.diglow, false});
    if (end - n >= 2)
        t.rows.push_back({n + 1, end - 1, m, true});
    t.low = t.high = end;
    t.diglow = t.dighigh = m;
}

// Category names are short: a loop beats a call to memcmp.
bool same_text(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

void take_record(tables &tb, const unidata &r)
{
    // Register the record's category; consecutive records mostly share it.
    std::string_view text(r.cat, r.cat_length);
    if (!tb.have_last || !same_text(tb.last_text, text)) {
        cat *c = addcat(r.cat);
        tb.last_text = text;
        tb.have_last = true;
        tb.last_class = c;
        tb.last_table = nullptr;
        if (c->idx == -1) {
            auto [it, created] = tb.categories.try_emplace(c);
            if (created) {
                it->second.nd = std::strcmp(c->name, "Nd") == 0;
                it->second.first_line = r.line;
                if (!tb.bad_name_line && !forms_identifier(c->name))
                    tb.bad_name_line = r.line;
            }
            tb.last_table = &it->second;
        }
    }
    if (category_table *t = tb.last_table) {
        if (!t->nd) {
            take_general(*t, r.code, r.last);
        } else {
            char d = r.ddigval[0];
            if (d >= '0' && d <= '9')
                take_digits(*t, r.code, r.last, d - '0');
        }
    }
    if (r.upper != -1 || r.lower != -1 || r.title != -1)
        for (case_table &t : tb.cases)
            take_case(t, r.code, r.last, r.*t.field);
}

// A case mapping: -1 when the text holds no number.  Returns false for one
// outside the code space.
bool mapping(const char *s, int32_t *m)
{
    uint64_t v;
    const char *end;
    if (!*s || !read_hex(s, &v, &end)) {
        *m = -1;
        return true;
    }
    *m = static_cast<int32_t>(v);
    return v <= MAX_CODE;
}

// Returns 0 after the whole file, -1 after a message (or, for a file without
// data lines, without one).
int uniload(const char *name, tables &tb)
{
    input f;
    if (!open_input(f, name)) {
        complain("Couldn't open %s\n", name);
        return -1;
    }
    int64_t line = 0;
    bool any = false;
    int32_t prev = 0;    // the code of the record before
    int64_t pending = 0; // the line of a code outside the code space
    auto fail = [&](const char *complaint, int64_t at) {
        complain("%s %" PRId64 ": %s\n", name, at, complaint);
        close_input(f);
        return -1;
    };
    while (char *buf = next_line(f)) {
        ++line;
        char *p = skip_blanks(buf);
        if (*p == '\0' || *p == '\n' || *p == '\r' || *p == '#')
            continue;

        // The line's data ends at "#", a line end or the end of the text;
        // within it, each field ends at a ';'.  Past a ';' the next field
        // starts after the blanks; past the data's end every field is empty.
        char *semis[15];
        int n;
        bool angles; // any '>': only then can the name hold " Last>"
        char *q = split_line(p, semis, &n, &angles);
        *q = '\0';
        // Field i, cut at its end; only the fields that the tables read.
        auto field = [&](int i, size_t *length) {
            *length = 0;
            if (i > n)
                return q;
            char *start = i == 0 ? p : skip_blanks(semis[i - 1] + 1);
            char *e = i < n ? semis[i] : q;
            *length = static_cast<size_t>(e - start);
            return start;
        };
        size_t name_length, ignored;
        unidata r;
        r.line = line;
        r.code_string = field(0, &ignored);
        r.char_name = field(1, &name_length);
        r.cat = field(2, &r.cat_length);
        r.ddigval = field(6, &ignored);
        r.upper_string = field(12, &ignored);
        r.lower_string = field(13, &ignored);
        r.title_string = field(14, &ignored);
        for (int i : {0, 1, 2, 6, 12, 13, 14})
            if (i < n)
                *semis[i] = '\0';

        bool range_end = angles && std::memchr(r.char_name, '>', name_length) &&
                         std::strstr(r.char_name, " Last>");
        if (pending) {
            // The record before has a code outside the code space: as the
            // start of this range it makes a bad range, alone a bad code.
            if (range_end)
                return fail("Bad range", line);
            return fail("Couldn't parse code", pending);
        }
        uint64_t code;
        const char *end;
        if (!read_hex(r.code_string, &code, &end) || !mapping(r.upper_string, &r.upper) ||
            !mapping(r.lower_string, &r.lower) || !mapping(r.title_string, &r.title))
            return fail("Couldn't parse code", line);
        if (code > MAX_CODE) {
            if (range_end)
                return fail("Bad range", line);
            pending = line;
            continue;
        }
        r.code = r.last = static_cast<int32_t>(code);

        // A range end stands for every code after the record before it.
        if (any && range_end && prev + 1 < r.last)
            r.code = prev + 1;
        prev = r.last;
        any = true;
        take_record(tb, r);
    }
    if (input_failed(f, name)) {
        close_input(f);
        return -1;
    }
    if (pending)
        return fail("Couldn't parse code", pending);
    close_input(f);
    return any ? 0 : -1;
}

char *split_line(char *p, char **semis, int *count, bool *angle)
{
    int n = 0;
    bool gt = false;
#if defined(FACTGEN_SSE2)
    const __m128i semicolon = _mm_set1_epi8(';'), greater = _mm_set1_epi8('>');
    const __m128i hash = _mm_set1_epi8('#'), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    for (char *b = p;; b += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
        __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, hash), _mm_cmpeq_epi8(v, cr)),
                                    _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, zero)));
        unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(stop));
        unsigned semi = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, semicolon)));
        unsigned angles = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, greater)));
        if (ends) {
            unsigned before = (ends & (0u - ends)) - 1; // the bytes before the first end
            semi &= before;
            angles &= before;
        }
        gt |= angles != 0;
        for (; semi && n < 15; semi &= semi - 1)
            semis[n++] = b + std::countr_zero(semi);
        if (ends) {
            *count = n;
            *angle = gt;
            return b + std::countr_zero(ends);
        }
    }
#else
    char *q = p + std::strcspn(p, "#\r\n");
    for (char *w8 = p; w8 < q; w8 += 8) {
        uint64_t w;
        std::memcpy(&w, w8, 8);
        uint64_t semi = bytes_equal(w, ';');
        uint64_t angles = bytes_equal(w, '>');
        if (q - w8 < 8) {
            uint64_t inside = (uint64_t{1} << (8 * (q - w8))) - 1;
            semi &= inside;
            angles &= inside;
        }
        gt |= angles != 0;
        for (; semi && n < 15; semi &= semi - 1)
            semis[n++] = w8 + std::countr_zero(semi) / 8;
    }
    *count = n;
    *angle = gt;
    return q;
#endif
}

// ---------------------------------------------------------------------------
// Category tables, case conversion tables and the class index.

void write_category_table(const cat *c, const category_table &t)
{
    put("\nstruct interval ");
    put(c->name);
    put("_table[] = {\n");
    bool any = false;
    auto row = [&](int32_t low, int32_t high) {
        if (any)
            put(",\n");
        put_interval(static_cast<uint32_t>(low), static_cast<uint32_t>(high));
        any = true;
    };
    for (const segment &s : t.rows) {
        if (!s.singles) {
            row(s.low, s.high);
            continue;
        }
        for (int32_t n = s.low; n <= s.high && !out.error; ++n)
            row(n, n);
    }
    if (t.low != NO_ROW)
        row(t.low, t.high);
    // No array may be empty in C: a table without rows (class "Nd" when no
    // record has a digit value) gets one row that holds no code point; its
    // size in the class index stays 0.
    if (!any)
        put("\t{ 0x1, 0x0 }");
    put("\n};\n");
}

int64_t category_rows(const category_table &t)
{
    int64_t n = t.low != NO_ROW;
    for (const segment &s : t.rows)
        n += s.singles ? static_cast<int64_t>(s.high) - s.low + 1 : 1;
    return n;
}

// Writes one case conversion table and its conversion array.  A row holds
// codes whose mapping moves in step with the code; its value is the mapping
// of its first code.
void write_case_table(case_table &t)
{
    if (t.low != NO_ROW)
        t.rows.push_back({t.low, t.high, t.diglow, false});
    auto each_row = [&](auto &&emit) {
        for (const case_row &w : t.rows) {
            if (!w.singles) {
                emit(w.low, w.high, w.cvt);
                continue;
            }
            for (int32_t n = w.low; n <= w.high && !out.error; ++n)
                if (n != w.cvt)
                    emit(n, n, w.cvt);
        }
    };
    put("\nstruct interval ");
    put(t.kind);
    put("_table[] = {\n");
    each_row([](int32_t low, int32_t high, int32_t cvt) {
        put_interval(static_cast<uint32_t>(low), static_cast<uint32_t>(high));
        put(", /* ");
        put_hex(cvt);
        put(" */\n");
    });
    put("\t{ 0x0, 0x0 }\n};\nint ");
    put(t.kind);
    put("_cvt[] = {\n");
    each_row([](int32_t low, int32_t high, int32_t cvt) {
        put("\t");
        put_hex(cvt);
        put(", /* ");
        put_hex(low);
        put("..");
        put_hex(high);
        put(" */\n");
    });
    put("\t0x0\n};\n");
}

int unicat(const char *name)
{
    tables tb;
    if (uniload(name, tb) != 0)
        return -1;
    if (tb.bad_name_line) {
        complain("%s %" PRId64 ": Bad category name\n", name, tb.bad_name_line);
        return -1;
    }

    for (cat *c = cats; c; c = c->next)
        if (c->idx == -1) {
            const category_table &t = tb.categories.at(c);
            write_category_table(c, t);
            c->size = category_rows(t);
        }

    for (case_table &t : tb.cases)
        write_case_table(t);

    put("\nstruct unicat unicat[] = {\n");
    for (const cat *c = cats; c; c = c->next) {
        put("\t{ \"");
        put_c_string_body(c->name);
        put("\", ");
        put_dec(c->size);
        if (c->idx == -1) {
            put(", ");
            put(c->name);
            put("_table, 0 },\n");
        } else {
            put(", uniblocks + ");
            put_dec(c->idx);
            put(", 0 },\n");
        }
    }
    put("\t{ 0, 0, 0, 0 }\n};\n");
    return 0;
}

// ---------------------------------------------------------------------------
// Case folding: the common (C) and full (F) foldings of CaseFolding.txt.

// Where a field of CaseFolding.txt ends: its codes and its status letter.
bool is_fold_field_end(char c)
{
    return c == '\0' || c == '#' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Takes the field at p as one base-16 code that must fill it exactly.
// Returns 1 for a code, 0 for an empty field, -1 for one that does not convert.
int take_code(const char *p, const char **end, uint32_t *value)
{
    const char *e = p;
    while (!is_fold_field_end(*e))
        ++e;
    *end = e;
    if (e == p)
        return 0;
    const char *stop;
    uint64_t v;
    if (!read_hex(p, &v, &stop) || stop != e || v > MAX_CODE)
        return -1;
    *value = static_cast<uint32_t>(v);
    return 1;
}

int unifold_full(const char *name)
{
    input f;
    if (!open_input(f, name)) {
        complain("couldn't open %s\n", name);
        return -1;
    }
    put("\nstruct interval fold_table[] = {\n");

    struct repl_row {
        uint32_t v[3];
    };
    std::vector<repl_row> repl;
    uint32_t in_low = 0, in_high = 0, out_low = 0, out_high = 0;
    int first = 0;
    int64_t line = 0;
    auto row = [&](uint32_t low, uint32_t high, repl_row r) {
        if (first)
            put(",\n");
        put_interval(low, high);
        repl.push_back(r);
        first = 1;
    };
    auto write_run = [&] { row(in_low, in_high, {{out_low, 0, 0}}); };
    auto fail = [&](const char *complaint) {
        complain("%s %" PRId64 ": %s", name, line, complaint);
        close_input(f);
        return -1;
    };

    while (char *buf = next_line(f)) {
        ++line;
        constexpr int OUTVAL = 8;
        uint32_t outval[OUTVAL] = {};
        int outval_ptr = 0;

        const char *p = skip_blanks(buf);
        if (*p == '\0' || *p == '\n' || *p == '\r' || *p == '#')
            continue;
        const char *e;
        uint32_t inval;
        if (take_code(p, &e, &inval) != 1)
            return fail("invalid input character code\n");

        p = skip_blanks(*e == ';' ? e + 1 : e);
        const char *flag = p;
        while (!is_fold_field_end(*p))
            ++p;
        if (p == flag) {
            // No status letter: "bad flag" when more of the line follows the
            // character that ended the field, "unknown flag" at the line's end.
            if (*p != '\0' && p[1] != '\0')
                return fail("bad flag character\n");
            return fail("unknown flag");
        }
        if (*flag == 'S' || *flag == 'T')
            continue;
        if (*flag != 'C' && *flag != 'F')
            return fail("unknown flag");

        // The mapping: codes separated by blanks, up to a ';' where a code
        // would begin, a '#' or the line's end.  Codes past the eighth are
        // counted, not kept.
        for (;;) {
            p = skip_blanks(*p == ';' ? p + 1 : p);
            uint32_t v;
            int got = take_code(p, &e, &v);
            if (got == 0)
                break;
            if (got < 0)
                return fail("invalid output character code\n");
            if (outval_ptr < OUTVAL)
                outval[outval_ptr] = v;
            ++outval_ptr;
            p = e;
        }
        if (outval_ptr == 0 || outval_ptr > 3)
            return fail("invalid output string\n");

        if (outval_ptr == 1) {
            if (in_low && inval == in_high + 1 && outval[0] == out_high + 1) {
                in_high = inval;
                out_high = outval[0];
                continue;
            }
            if (in_low)
                write_run();
            in_low = in_high = inval;
            out_low = out_high = outval[0];
        } else {
            if (in_low)
                write_run();
            row(inval, inval, {{outval[0], outval[1], outval[2]}});
            in_low = 0;
        }
    }
    if (input_failed(f, name)) {
        close_input(f);
        return -1;
    }
    if (in_low)
        write_run();
    if (first)
        put(",\n");
    put("\t{ 0x0, 0x0 }\n};\n\nint fold_repl[][REPLLEN] = {\n");
    // No array may be empty in C: without foldings fold_repl gets one row of
    // zeros, which no row of fold_table (its closing row aside) refers to.
    if (repl.empty())
        put("\t{ 0x0, 0x0, 0x0 }");
    for (size_t z = 0; z < repl.size(); ++z) {
        if (z)
            put(",\n");
        put("\t{ ");
        put_hex(repl[z].v[0]);
        put(", ");
        put_hex(repl[z].v[1]);
        put(", ");
        put_hex(repl[z].v[2]);
        put(" }");
    }
    put("\n};\n");
    close_input(f);
    return 0;
}

// ---------------------------------------------------------------------------
// Double-width table: the W and F ranges of EastAsianWidth.txt, merged where
// they follow each other without a gap.

int uniwidth(const char *name)
{
    input f;
    if (!open_input(f, name)) {
        complain("Couldn't open %s\n", name);
        return -1;
    }
    put("\n/* Double-wide characters */\n\nstruct interval width_table[] = {\n");
    int32_t low = NO_ROW, high = NO_ROW;
    data_line d;
    auto write_row = [&] {
        put_interval(static_cast<uint32_t>(low), static_cast<uint32_t>(high));
        put(",\n");
    };
    int64_t line = 0;
    while (char *buf = next_line(f)) {
        ++line;
        if (!scan_data_line(buf, &d, true))
            continue;
        if (!in_code_space(d)) {
            complain("%s %" PRId64 ": Bad range\n", name, line);
            close_input(f);
            return -1;
        }
        if (d.field[0] != 'W' && d.field[0] != 'F')
            continue;
        if (follows(static_cast<int32_t>(d.low), high)) {
            high = static_cast<int32_t>(d.high);
            continue;
        }
        if (low != NO_ROW)
            write_row();
        low = static_cast<int32_t>(d.low);
        high = static_cast<int32_t>(d.high);
    }
    int failed = input_failed(f, name);
    close_input(f);
    if (failed)
        return -1;
    if (low != NO_ROW)
        write_row();
    put("\t{ 0x0, 0x0 }\n};\n");
    return 0;
}

// The four generators in order, after the file header; the first failure
// ends the run.  All output is flushed before the status is decided, and a
// failed write makes any run a failure.  Returns 0 or -1.
int factgen(const char *blocks, const char *unidata, const char *folding, const char *widths)
{
    put("/* Unicode facts */\n\n#include \"types.h\"\n");
    int status = uniblocks(blocks);
    if (status == 0)
        status = unicat(unidata);
    if (status == 0)
        status = unifold_full(folding);
    if (status == 0)
        status = uniwidth(widths);
    flush_out();
    if (out.error) {
        complain("factgen: write error: %s\n", std::strerror(out.error));
        return -1;
    }
    return status;
}

// Forgets everything a run left behind, so that a harness can run the
// generators again as if in a new process.
[[maybe_unused]] void factgen_reset()
{
    cats = nullptr;
    cat_index.clear();
    while (arena) {
        chunk *prev = arena->prev;
        ::operator delete(arena);
        arena = prev;
    }
    arena_next = nullptr;
    arena_room = 0;
    out.len = 0;
    out.error = 0;
}

} // namespace

#ifndef FACTGEN_NO_MAIN
int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "%s Blocks.txt UnicodeData.txt CaseFolding.txt EastAsianWidth.txt",
                     argv[0] ? argv[0] : "factgen");
        return 255;
    }
    std::set_new_handler(out_of_memory);
    // A descriptor 1 that is not open would be taken by the first input file.
    if (fcntl(1, F_GETFD) == -1) {
        complain("factgen: write error: %s\n", std::strerror(errno));
        return 255;
    }
    int status = factgen(argv[1], argv[2], argv[3], argv[4]);
    return status == 0 ? 0 : 255;
}
#endif
