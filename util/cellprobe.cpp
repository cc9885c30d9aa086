// cellprobe: measures how many cells the terminal gives each code point.
//
//   cellprobe 2> widths.txt
//
// For every code point from 1 to 0x10FFFF it prints the character at the start
// of a line, a bar and a cursor position request (ESC [ 6 n), and takes the
// width from the column of the reply: column - 2.  Every measurement is logged
// on standard output; every run of code points whose width is not 1 goes to
// standard error as "first..last width".  Standard input and output must be
// the terminal to be measured.  The terminal's attributes are put back at the
// end, and also when the run is interrupted or suspended.

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Encodes c as UTF-8 in the 31-bit form (up to six bytes; surrogates are not
// special) followed by a zero byte.  buf needs room for 7 bytes.  A negative
// value gives its low 8 bits.  Returns the length without the zero byte.
std::ptrdiff_t utf8_encode(char *buf, int32_t c)
{
    std::ptrdiff_t len;
    unsigned marker;
    if (c <= 0x7F) {
        buf[0] = static_cast<char>(c & 0xFF);
        buf[1] = '\0';
        return 1;
    } else if (c <= 0x7FF) {
        len = 2, marker = 0xC0;
    } else if (c <= 0xFFFF) {
        len = 3, marker = 0xE0;
    } else if (c <= 0x1FFFFF) {
        len = 4, marker = 0xF0;
    } else if (c <= 0x3FFFFFF) {
        len = 5, marker = 0xF8;
    } else {
        len = 6, marker = 0xFC;
    }
    uint32_t v = static_cast<uint32_t>(c);
    buf[0] = static_cast<char>((marker | (v >> (6 * (len - 1)))) & 0xFF);
    for (std::ptrdiff_t i = 1; i < len; ++i)
        buf[i] = static_cast<char>(0x80 | ((v >> (6 * (len - 1 - i))) & 0x3F));
    buf[len] = '\0';
    return len;
}

// Reads up to total bytes from standard input into p, waiting at most timeout
// ms for each batch.  Returns the number of bytes read: fewer than total when
// a wait ran out, poll failed, or the terminal reported end of file or an
// error (a hung-up terminal stays "ready" for ever, so that ends it too).
int full_read(unsigned char *p, int total, int timeout)
{
    pollfd item{};
    item.fd = STDIN_FILENO;
    item.events = POLLIN;
    item.revents = 0;
    if (total == 0)
        return 0;
    int amount_read = 0;
    for (;;) {
        if (poll(&item, 1, timeout) <= 0)
            return amount_read;
        ssize_t len = read(STDIN_FILENO, p, static_cast<size_t>(total));
        if (len <= 0)
            return amount_read;
        amount_read += static_cast<int>(len);
        p += len;
        total -= static_cast<int>(len);
        if (total == 0)
            return amount_read;
    }
}

// Room for one reply and its zero byte.
constexpr int REPLY_SIZE = 16;

// Collects one reply, up to and including its final 'R', into buf, which must
// hold REPLY_SIZE bytes.  Each byte may take up to timeout attempts of 32 ms.
// buf is cleared first; at most REPLY_SIZE - 1 bytes are stored and any
// further ones up to the 'R' are read and dropped, so buf always ends in a
// zero byte.  Returns 0 once an 'R' came, -1 when a byte did not come in time.
int get_line(char *buf, int timeout)
{
    std::memset(buf, 0, REPLY_SIZE);
    int stored = 0;
    for (;;) {
        unsigned char c;
        int x = 0;
        while (x < timeout && full_read(&c, 1, 32) != 1)
            ++x;
        if (x == timeout)
            return -1;
        if (stored < REPLY_SIZE - 1)
            buf[stored++] = static_cast<char>(c);
        if (c == 'R')
            return 0;
    }
}

// ---------------------------------------------------------------------------
// Terminal mode.  The handlers below need the saved attributes, so they live
// at file scope.

termios org_attr; // as the terminal was before the run
termios attr;     // the probe's mode

// Input arrives byte by byte, unechoed and untranslated; output processing,
// the signal characters and flow control stay as they were.
void make_probe_mode(termios *t)
{
    t->c_iflag &= ~static_cast<tcflag_t>(BRKINT | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL |
                                         IUCLC | IXANY);
    t->c_iflag |= IGNBRK | IGNPAR;
    t->c_cflag |= CREAD;
    t->c_lflag &= ~static_cast<tcflag_t>(ICANON | XCASE | ECHO | ECHOK | ECHONL | NOFLSH | ECHOCTL |
                                         ECHOPRT);
    t->c_lflag |= ECHOE | ECHOKE;
}

void set_handler(int sig, void (*handler)(int))
{
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = handler;
    sigaction(sig, &sa, nullptr);
}

// Signals that end the program put the terminal back first and then end it
// by the same signal, so that the shell sees how it ended.
void on_fatal_signal(int sig)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &org_attr);
    std::signal(sig, SIG_DFL);
    std::raise(sig); // delivered as soon as the handler returns
}

// Suspending: the terminal gets its own mode back while the program is
// stopped; on continuing, the probe's mode is applied again.
void on_suspend(int)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &org_attr);
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    std::raise(SIGTSTP); // stops here until SIGCONT
    // An orphaned process group is not stopped at all: the probe's mode is
    // needed again either way.
    tcsetattr(STDIN_FILENO, TCSANOW, &attr);
    set_handler(SIGTSTP, on_suspend);
}

void on_continue(int) { tcsetattr(STDIN_FILENO, TCSANOW, &attr); }

void catch_signals()
{
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP})
        set_handler(sig, on_fatal_signal);
    set_handler(SIGTSTP, on_suspend);
    set_handler(SIGCONT, on_continue);
}

void report_run(int first, int last, int wid) { std::fprintf(stderr, "%x..%x %d\n", first, last, wid); }

} // namespace

#ifndef CELLPROBE_NO_MAIN
int main()
{
    if (tcgetattr(STDIN_FILENO, &attr) != 0) {
        std::printf("Couldn't read termios data\n");
        return 255;
    }
    // Requests written anywhere but to the terminal get no answer, and every
    // code point would wait out its time-out.
    if (!isatty(STDOUT_FILENO)) {
        std::printf("Standard output is not a terminal\n");
        return 255;
    }
    org_attr = attr;
    make_probe_mode(&attr);
    catch_signals();
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &attr) != 0) {
        std::printf("Couldn't set termios data\n");
        return 255;
    }

    // One write per code point: the previous log line and the next request.
    static char out_buf[1 << 12];
    std::setvbuf(stdout, out_buf, _IOFBF, sizeof out_buf);

    char buf[REPLY_SIZE];
    int first = -1, last = -1, wid = -1;
    for (int x = 1; x <= 0x10FFFF; ++x) {
        utf8_encode(buf, x);
        std::printf("\r%s|\033[6n", buf);
        std::fflush(stdout);
        get_line(buf, 100);
        if (buf[0] == '\033')
            buf[0] = 'E';
        // A missing or garbled reply reads as row 0, column 0: width -2.
        int line = 0, col = 0;
        std::sscanf(buf, "E[%d;%dR", &line, &col);
        std::printf("\r\n%x: %s %d %d\n", x, buf, line, col);
        col = static_cast<int>(static_cast<unsigned>(col) - 2u);
        if (col == wid) {
            last = x;
            continue;
        }
        if (first != -1) {
            report_run(first, last, wid);
            first = last = wid = -1;
        }
        if (col != 1) {
            first = last = x;
            wid = col;
        }
    }
    if (first != -1)
        report_run(first, last, wid);
    std::fflush(stdout);
    // From here on nothing may bring the probe's mode back.
    std::signal(SIGCONT, SIG_DFL);
    std::signal(SIGTSTP, SIG_DFL);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &org_attr);
    return 0;
}
#endif
