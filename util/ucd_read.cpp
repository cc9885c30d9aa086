// Reading the text files of the Unicode Character Database (see ucd_read.h).

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "ucd_read.h"

// Loads a database file into one string, hands it out line by line, and cuts lines into trimmed
// fields and hexadecimal numbers. Lines and fields are views into that string, so it must outlive
// them and stay unchanged while they are in use. File errors are reported through complain and
// come back as false, which leaves the caller to decide how to end. appendf builds report text in
// memory.
std::string *message_capture = nullptr;

void complain(const char *format, ...)
{
    va_list args, again;
    va_start(args, format);
    // The measuring pass uses up args, so the formatting pass needs its own copy.
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // Has room for the terminating null that vsnprintf writes, dropped again by pop_back; if
    // formatting fails or gives nothing, the message ends up empty.
    std::string text(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.pop_back();
    if (message_capture)
        message_capture->append(text);
    else
        std::fputs(text.c_str(), stderr);
}

bool bad_line(const char *file, int line, const char *what)
{
    complain("%s: %s:%d: %s\n", program_name, file, line, what);
    return false;
}

bool bad_file(const char *file, int err)
{
    complain("%s: %s: %s\n", program_name, file, std::strerror(err));
    return false;
}

// Reads the whole file into memory.
bool read_file(const char *name, std::string *text)
{
    FILE *f = std::fopen(name, "rb");
    if (!f)
        return bad_file(name, errno);
    char buf[1 << 16];
    size_t n;
    // Appends to what text already holds, and a read error leaves the part read so far in it.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text->append(buf, n);
    if (std::ferror(f)) {
        // Saved first, because fclose may change errno.
        int err = errno;
        std::fclose(f);
        return bad_file(name, err);
    }
    std::fclose(f);
    return true;
}

bool next_line(line_reader *r, std::string_view *line)
{
    if (r->pos >= r->text.size())
        return false;
    size_t end = r->text.find('\n', r->pos);
    if (end == std::string_view::npos)
        end = r->text.size();
    *line = r->text.substr(r->pos, end - r->pos);
    if (!line->empty() && line->back() == '\r')
        line->remove_suffix(1);
    // For a last line without a line feed this is one past the size, which the test at the top
    // takes as the end.
    r->pos = end + 1;
    ++r->number;
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Takes a hexadecimal number from the front of s.  Returns 1 for a code
// point (0..0x10FFFF), 0 when s does not start with a digit, -1 for a larger
// number.
int take_hex(std::string_view *s, int32_t *value)
{
    size_t i = 0;
    int64_t v = 0;
    bool too_big = false;
    for (; i < s->size() && hex_value((*s)[i]) >= 0; ++i) {
        v = v * 16 + hex_value((*s)[i]);
        // Holding v at 0x110000 keeps a long run of digits from overflowing, while the loop still
        // consumes them all.
        if (v > MAX_CODE) {
            too_big = true;
            v = MAX_CODE + 1;
        }
    }
    if (i == 0)
        return 0;
    s->remove_prefix(i);
    *value = static_cast<int32_t>(v);
    return too_big ? -1 : 1;
}

bool split_unidata_line(std::string_view line, std::string_view (&fields)[UNIDATA_FIELDS])
{
    int n = 0;
    for (std::string_view rest = line;; ++n) {
        size_t semi = rest.find(';');
        if (n < UNIDATA_FIELDS)
            fields[n] = trim(rest.substr(0, semi));
        if (semi == std::string_view::npos)
            break;
        rest.remove_prefix(semi + 1);
    }
    // n counts the semicolons, also those past the array: 14 of them make 15 fields.
    return n + 1 == UNIDATA_FIELDS;
}

void appendf(std::string *out, const char *format, ...)
{
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    char buf[256];
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    // A result of 255 characters still fits beside its null; 256 takes the second pass.
    if (n > 0 && static_cast<size_t>(n) < sizeof buf) {
        out->append(buf, static_cast<size_t>(n));
    } else if (n > 0) {
        size_t at = out->size();
        out->resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(out->data() + at, static_cast<size_t>(n) + 1, format, again);
        out->resize(at + static_cast<size_t>(n));
    }
    va_end(again);
}
