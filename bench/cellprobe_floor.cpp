// cellprobe_floor: what a batched run of cellprobe draws, with nothing asked
// in between, for the bench's floor: the time a terminal needs just to draw
// a whole run.
//
//   cellprobe_floor [--range FIRST..LAST] [any other argument, ignored]
//
// For every code point of the range (default 1..10ffff) it writes what a
// batched run writes for it: the character at the start of a line, its bar
// and line end, and a log line of the usual length; then one cursor position
// request, and it ends when the answer has come (the terminal has drawn it
// all by then).  Nothing goes to standard error, so that a runner's width
// report stays empty.  The terminal's settings are put back at the end.
// Exit status 0 once answered, 1 when the answer did not come within ten
// minutes, 2 on a bad command line or a terminal that cannot be set.

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void append_utf8(std::string *out, uint32_t c)
{
    // The 31-bit form, surrogates as they come: what cellprobe writes.
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (c >> 18));
        *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool write_all(const std::string &s)
{
    for (size_t done = 0; done < s.size();) {
        ssize_t n = write(STDOUT_FILENO, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    unsigned long first = 1, last = 0x10FFFF;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--range") == 0 && i + 1 < argc) {
            char *end = nullptr;
            first = std::strtoul(argv[++i], &end, 16);
            if (!end || std::strncmp(end, "..", 2) != 0)
                return 2;
            last = std::strtoul(end + 2, &end, 16);
            if (*end || first < 1 || last > 0x10FFFF || first > last)
                return 2;
        }
    }
    termios before, raw;
    if (tcgetattr(STDIN_FILENO, &before) != 0)
        return 2;
    raw = before;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) != 0)
        return 2;

    std::string out;
    char log[48];
    bool ok = true;
    for (unsigned long c = first; c <= last && ok; ++c) {
        out += '\r';
        append_utf8(&out, static_cast<uint32_t>(c));
        out += "|\r\n";
        // Where a batched run recovers, after a control that may open a
        // string that swallows all after it (DCS, OSC, APC and the like):
        // ST and CAN end it.
        if (c < 0xA0)
            out += "\033\\\030";
        int n = std::snprintf(log, sizeof log, "%lx: E[24;3R 24 3\n", c);
        out.append(log, static_cast<size_t>(n));
        if (out.size() >= (1 << 16) || c == last) {
            ok = write_all(out);
            out.clear();
        }
    }
    int status = 1;
    if (ok && write_all("\r\033[6n")) {
        // The answer comes once all before it is drawn.
        std::string got;
        for (int waited = 0; waited < 600 * 10;) {
            pollfd item{STDIN_FILENO, POLLIN, 0};
            int r = poll(&item, 1, 100);
            if (r == 0) {
                ++waited;
                continue;
            }
            if (r < 0 && errno == EINTR)
                continue;
            char buf[256];
            ssize_t n = r > 0 ? read(STDIN_FILENO, buf, sizeof buf) : -1;
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
            if (got.find('R') != std::string::npos) {
                status = 0;
                break;
            }
        }
    }
    tcsetattr(STDIN_FILENO, TCSADRAIN, &before);
    std::printf("\r\ncellprobe_floor: %s\r\n", status == 0 ? "drawn" : "no answer");
    return status;
}
