// Writes the width report that a terminal drawing every code point from 1 to
// 0x10FFFF at the C library's wcwidth in C.UTF-8 would give, in cellprobe's
// form: "first..last width" per run of code points whose width is not 1.
// wcwidth's -1 (not a printable character: controls, surrogates, unassigned
// code points, U+2028 and U+2029) is no width at all, written as -2 (no
// answer), so that it is never taken for a measured width.  Exit status 77
// when the locale is missing.

#include <clocale>
#include <cstdio>
#include <cwchar>

int main()
{
    if (!std::setlocale(LC_ALL, "C.UTF-8")) {
        std::fprintf(stderr, "wcwidth_report: no C.UTF-8 locale\n");
        return 77;
    }
    long first = -1;
    int width = 1;
    for (long c = 1; c <= 0x110000; ++c) {
        int w = 1; // past the end: closes the last run
        if (c <= 0x10FFFF) {
            w = wcwidth(static_cast<wchar_t>(c));
            if (w < 0)
                w = -2;
        }
        if (first >= 0 && w != width) {
            std::printf("%lx..%lx %d\n", first, c - 1, width);
            first = -1;
        }
        if (first < 0 && w != 1)
            first = c;
        width = w;
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
