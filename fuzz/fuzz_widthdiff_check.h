// What the fuzz targets of widthdiff's readers share: the input as a file
// a reader can open, the check of a refusal's message, and the report of a
// finding.

#ifndef FUZZ_WIDTHDIFF_CHECK_H
#define FUZZ_WIDTHDIFF_CHECK_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace fuzz_check {

// An in-memory file that a reader can open by path.
inline std::string make_memfile(const void *data, size_t size)
{
    static int fd = -1;
    if (fd < 0)
        fd = memfd_create("fuzz-input", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0) {
        std::perror("memfd");
        std::abort();
    }
    const char *p = static_cast<const char *>(data);
    for (off_t at = 0; size > 0;) {
        ssize_t w = pwrite(fd, p, size, at);
        if (w <= 0) {
            std::perror("pwrite");
            std::abort();
        }
        p += w;
        at += w;
        size -= static_cast<size_t>(w);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

[[noreturn]] inline void finding(const char *what, const std::string &out, const std::string &messages)
{
    std::fprintf(stderr, "fuzz: %s\n--- messages:\n%s\n--- output (start):\n%s\n", what, messages.c_str(),
                 out.substr(0, 1500).c_str());
    std::abort();
}

// The message must be "widthdiff: PATH:LINE: what\n", LINE a line of the
// input (counted as the readers count them) and what one of reasons, or
// "widthdiff: PATH: what\n" with what one of file_reasons.
template <size_t N, size_t M>
inline bool message_well_formed(const std::string &m, const std::string &path, const uint8_t *data, size_t size,
                         const char *const (&reasons)[N], const char *const (&file_reasons)[M])
{
    for (const char *r : file_reasons)
        if (m == "widthdiff: " + path + ": " + r + "\n")
            return true;
    std::string head = "widthdiff: " + path + ":";
    if (m.compare(0, head.size(), head) != 0 || m.empty() || m.back() != '\n')
        return false;
    size_t at = head.size(), digits = 0;
    long line = 0;
    for (; at < m.size() && m[at] >= '0' && m[at] <= '9' && digits < 10; ++at, ++digits)
        line = line * 10 + (m[at] - '0');
    long lines = 0;
    for (size_t i = 0; i < size; ++i)
        lines += data[i] == '\n';
    if (size > 0 && data[size - 1] != '\n')
        ++lines;
    if (digits == 0 || line < 1 || line > lines || m.compare(at, 2, ": ") != 0)
        return false;
    std::string what = m.substr(at + 2, m.size() - at - 3);
    for (const char *r : reasons)
        if (what == r)
            return true;
    return false;
}

// The number at the end of the row that starts with label.
inline long long row_total(const std::string &out, const std::string &label)
{
    size_t at = out.find("\n" + label + " ");
    if (at == std::string::npos)
        return -1;
    size_t end = out.find('\n', at + 1);
    size_t blank = out.rfind(' ', end);
    return std::atoll(out.substr(blank + 1, end - blank - 1).c_str());
}

} // namespace fuzz_check

#endif
