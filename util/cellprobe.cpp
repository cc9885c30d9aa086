// cellprobe: measures how many cells the terminal gives each code point.
//
//   cellprobe 2> widths.txt
//
// For every code point from 1 to 0x10FFFF it prints the character at the start
// of a line, a bar and a cursor position request (ESC [ 6 n), and takes the
// width from the column of the reply: column - 2.  Every measurement is logged
// on standard output; every run of code points whose width is not 1 goes to
// standard error as "first..last width".  Standard input and output must be
// the terminal to be measured.
//
// The terminal's attributes are put back at the end, when the run is
// interrupted by any signal that would end the program (which then ends by
// that signal, after writing the run still open), while it is suspended, when
// the width report cannot be written and when the terminal hangs up.  Signal
// handlers only set flags; the probe loop does the work at its next step, so
// that a reply already on its way is read off the terminal first.

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// The last code point probed.  Only the tests build the probe with a shorter
// range.
#ifndef CELLPROBE_LAST
#define CELLPROBE_LAST 0x10FFFF
#endif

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

// Set by full_read when the terminal is gone: end of file, EIO, or a poll
// that reports a hang-up (or an error) with no data.  It is never cleared.
bool terminal_gone = false;

// Reads up to total bytes from standard input into p, waiting at most timeout
// ms for each batch.  Returns the number of bytes read: fewer than total when
// a wait ran out, poll failed (an interrupted poll, say), or the terminal is
// gone, which also sets terminal_gone (a hung-up terminal stays "ready" for
// ever, so that has to end the wait).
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
        if (!(item.revents & POLLIN)) {
            terminal_gone = true; // POLLHUP, POLLERR or POLLNVAL and nothing to read
            return amount_read;
        }
        ssize_t len = read(STDIN_FILENO, p, static_cast<size_t>(total));
        if (len <= 0) {
            // No byte after all: the input was flushed in between (by an
            // interrupt character, say; the read then ends with EINTR), the
            // terminal has VMIN 0, or it is gone.
            if ((len == 0 && (item.revents & POLLHUP)) || (len < 0 && errno == EIO))
                terminal_gone = true;
            return amount_read;
        }
        amount_read += static_cast<int>(len);
        p += len;
        total -= static_cast<int>(len);
        if (total == 0)
            return amount_read;
    }
}

// ---------------------------------------------------------------------------
// Signals.  The handlers of the signals that end the program, of Ctrl-Z and of
// continuing only note the signal; the probe loop acts on it.

volatile std::sig_atomic_t ending_signal = 0; // the first ending signal caught
volatile std::sig_atomic_t stop_wanted = 0;   // SIGTSTP caught
volatile std::sig_atomic_t continued = 0;     // SIGCONT caught
volatile std::sig_atomic_t probe_mode_on = 0; // for the fault handler only

bool signal_noted() { return ending_signal || stop_wanted || continued; }

// Room for one reply and its zero byte.
constexpr int REPLY_SIZE = 16;

// Results of get_line.
constexpr int reply_complete = 0;     // ESC ... R in buf
constexpr int reply_missing = -1;     // a byte did not come in time
constexpr int reply_interrupted = -2; // a signal was noted (interruptible only)
constexpr int reply_hung_up = -3;     // the terminal is gone

// Collects one reply, from its ESC up to and including the first 'R' after
// it, into buf, which must hold REPLY_SIZE bytes.  Bytes before an ESC are not
// part of the reply: each ESC starts it afresh, and an 'R' before any ESC
// (a key typed during the probe) does not end it.  Each byte may take up to
// timeout attempts of 32 ms.  At most REPLY_SIZE - 1 bytes are stored and any
// further ones up to the 'R' are read and dropped, so buf always ends in a
// zero byte.  When interruptible, a noted signal ends the wait before the next
// byte is read.
int get_line(char *buf, int timeout, bool interruptible = false)
{
    std::memset(buf, 0, REPLY_SIZE);
    int stored = 0;
    for (;;) {
        unsigned char c;
        int x = 0;
        for (;;) {
            if (interruptible && signal_noted())
                return reply_interrupted;
            if (x == timeout)
                return reply_missing;
            int n = full_read(&c, 1, 32);
            if (terminal_gone)
                return reply_hung_up;
            if (n == 1)
                break;
            ++x;
        }
        if (c == '\033') {
            std::memset(buf, 0, REPLY_SIZE);
            stored = 0;
        }
        if (stored < REPLY_SIZE - 1)
            buf[stored++] = static_cast<char>(c);
        if (c == 'R' && buf[0] == '\033')
            return reply_complete;
    }
}

// Reads off and drops the input already waiting: keys typed meanwhile, or a
// second answer to the last request, would be taken for the next reply.  It
// reads rather than flushing the queue (tcflush), because a flush also drops
// bytes the terminal has not looked at yet, and with them the interrupt and
// suspend characters typed just then.  It asks how much is waiting (FIONREAD)
// rather than polling, because a poll that finds nothing first waits for the
// terminal's pending input work, on every code point.
void discard_input()
{
    unsigned char scrap[64];
    int waiting = 0;
    while (ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0) {
        if (full_read(scrap, waiting < 64 ? waiting : 64, 0) == 0)
            return;
    }
}

// A cursor position report: ESC [ row ; column R, each number of one to
// MAX_DIGITS digits and nothing else around it.  Anything longer is no
// measurement, whatever its numbers.
constexpr int MAX_DIGITS = 4;

const char *parse_number(const char *s, int *value)
{
    int n = 0, digits = 0;
    while (*s >= '0' && *s <= '9') {
        if (++digits > MAX_DIGITS)
            return nullptr;
        n = n * 10 + (*s++ - '0');
    }
    if (digits == 0)
        return nullptr;
    *value = n;
    return s;
}

// Returns 0 and sets line and col when reply is a cursor position report;
// -1 otherwise, leaving them alone.
int parse_reply(const char *reply, int *line, int *col)
{
    int l, c;
    const char *s = reply;
    if (*s++ != '\033' || *s++ != '[')
        return -1;
    if (!(s = parse_number(s, &l)) || *s++ != ';')
        return -1;
    if (!(s = parse_number(s, &c)) || *s++ != 'R' || *s != '\0')
        return -1;
    *line = l;
    *col = c;
    return 0;
}

// Room for a reply as shown in the log: four bytes per byte at most.
constexpr int SHOWN_SIZE = 4 * (REPLY_SIZE - 1) + 1;

// Writes reply into out in a form that holds no control byte, so that the
// log never sends the terminal a sequence of its own: ESC as E, the other C0
// bytes and DEL as ^@ .. ^_ and ^?, and every byte from 0x80 up (C1 controls
// among them, in 8-bit form or as UTF-8) as \xNN.
void show_reply(char *out, const char *reply)
{
    static const char hex[] = "0123456789abcdef";
    for (const unsigned char *s = reinterpret_cast<const unsigned char *>(reply); *s; ++s) {
        unsigned char c = *s;
        if (c == 0x1B) {
            *out++ = 'E';
        } else if (c < 0x20 || c == 0x7F) {
            *out++ = '^';
            *out++ = static_cast<char>(c ^ 0x40);
        } else if (c >= 0x80) {
            *out++ = '\\';
            *out++ = 'x';
            *out++ = hex[c >> 4];
            *out++ = hex[c & 0xF];
        } else {
            *out++ = static_cast<char>(c);
        }
    }
    *out = '\0';
}

// ---------------------------------------------------------------------------
// Terminal mode.  The fault handler needs the saved attributes, so they live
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

// Signals whose default action ends the program, in two groups: those that
// also report faults of the program's own instructions (and abort), which
// cannot wait for the loop, and the rest (with the real-time signals, which
// are added where the set is used).
constexpr int fault_signals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};
constexpr int other_ending_signals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2,
                                        SIGPIPE, SIGALRM,   SIGTERM, SIGSTKFLT, SIGXCPU,
                                        SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

// Every signal the program handles; each handler runs with all of them
// blocked.
sigset_t handled_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : fault_signals)
        sigaddset(&set, sig);
    for (int sig : other_ending_signals)
        sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&set, sig);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    return set;
}

void on_ending_signal(int sig)
{
    if (!ending_signal)
        ending_signal = sig;
}

void on_stop(int) { stop_wanted = 1; }

void on_continue(int) { continued = 1; }

// A fault signal sent by another process (kill, sigqueue) is an ending signal
// like the others.  A real fault, or an abort, cannot wait for the loop: the
// terminal is put back here and the signal ends the program at once.
void on_fault(int sig, siginfo_t *info, void *)
{
    if (info->si_code == SI_USER || info->si_code == SI_QUEUE) {
        on_ending_signal(sig);
        return;
    }
    if (probe_mode_on)
        tcsetattr(STDIN_FILENO, TCSANOW, &org_attr);
    std::signal(sig, SIG_DFL);
    std::raise(sig); // delivered as soon as the handler returns
}

// Installs handler for sig, unless sig is ignored: a program started with a
// signal ignored (nohup, say) keeps it so.
//
// The signals of the interrupt, quit and suspend characters do not restart
// the call they interrupt.  Those characters flush the terminal's input, and
// when that happens between the poll that saw a reply and the read of it,
// the read would wait for a byte that never comes.
void set_handler(int sig, void (*handler)(int), void (*fault)(int, siginfo_t *, void *) = nullptr)
{
    struct sigaction old{};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
        return;
    struct sigaction sa{};
    sa.sa_mask = handled_signals();
    sa.sa_flags = sig == SIGINT || sig == SIGQUIT || sig == SIGTSTP ? 0 : SA_RESTART;
    if (fault) {
        sa.sa_flags |= SA_SIGINFO;
        sa.sa_sigaction = fault;
    } else {
        sa.sa_handler = handler;
    }
    sigaction(sig, &sa, nullptr);
}

void catch_signals()
{
    for (int sig : fault_signals)
        set_handler(sig, nullptr, on_fault);
    for (int sig : other_ending_signals)
        set_handler(sig, on_ending_signal);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        set_handler(sig, on_ending_signal);
    set_handler(SIGTSTP, on_stop);
    set_handler(SIGCONT, on_continue);
}

// Ends the program by sig, with the default action of that signal.
[[noreturn]] void die_by(int sig)
{
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
    std::_Exit(128 + sig); // not reached: every signal here ends the program
}

// ---------------------------------------------------------------------------
// The run of code points whose width is not 1, still open; first == -1 while
// there is none.

struct open_run {
    int first = -1, last = -1, wid = -1;
};

// Writes one line of the width report; returns -1 when it cannot be written.
// Written with write(), which an interrupt must not cut short.
int report_run(int first, int last, int wid)
{
    char line[32];
    int len = std::snprintf(line, sizeof line, "%x..%x %d\n", first, last, wid);
    for (int done = 0; done < len;) {
        ssize_t n = write(STDERR_FILENO, line + done, static_cast<size_t>(len - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        done += static_cast<int>(n);
    }
    return 0;
}

// tcsetattr, again when a signal interrupted it while it waited for the
// output to drain.
int set_attributes(int when, const termios *t)
{
    int r;
    while ((r = tcsetattr(STDIN_FILENO, when, t)) != 0 && errno == EINTR) {
    }
    return r;
}

void restore_terminal(int when)
{
    set_attributes(when, &org_attr);
    probe_mode_on = 0;
}

// The reply to a request already written may still be on its way when the
// run stops or ends.  It is read here, with a short wait, so that none of it
// reaches whatever reads the terminal next (the shell, most often).
void take_reply_in_flight()
{
    char scrap[REPLY_SIZE];
    get_line(scrap, 8);
}

// An ending signal was caught: the run still open goes to the width report,
// the terminal gets its attributes back, and the signal ends the program.
[[noreturn]] void end_by_signal(const open_run &run)
{
    int sig = ending_signal;
    if (run.first != -1)
        report_run(run.first, run.last, run.wid); // whatever happens, sig ends it
    std::fflush(stdout);
    restore_terminal(TCSANOW);
    die_by(sig);
}

// The width report cannot be written: nothing more can be measured.  When a
// signal caused this (SIGPIPE, SIGXFSZ), the program ends by it.
[[noreturn]] void report_failed()
{
    std::fflush(stdout);
    if (ending_signal) {
        restore_terminal(TCSANOW);
        die_by(ending_signal);
    }
    restore_terminal(TCSADRAIN);
    std::printf("Couldn't write the width report\n");
    std::fflush(stdout);
    std::exit(255);
}

// The terminal is gone.  Its attributes are put back if it is still there at
// all, and the message most likely reaches no one.
[[noreturn]] void end_by_hang_up(const open_run &run)
{
    if (run.first != -1)
        report_run(run.first, run.last, run.wid);
    std::fflush(stdout);
    restore_terminal(TCSANOW);
    if (ending_signal)
        die_by(ending_signal);
    std::printf("Terminal hung up\n");
    std::fflush(stdout);
    std::exit(255);
}

// Ctrl-Z: the terminal gets its own mode back while the program is stopped.
// An orphaned process group is not stopped at all; either way the caller
// applies the probe's mode again before its next request.
void suspend()
{
    std::fflush(stdout);
    restore_terminal(TCSANOW);
    stop_wanted = 0;
    std::signal(SIGTSTP, SIG_DFL);
    std::raise(SIGTSTP); // stops here until SIGCONT
    set_handler(SIGTSTP, on_stop);
}

// Standard input and output are one terminal when they are the same device.
bool same_terminal(int a, int b)
{
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) &&
           sa.st_rdev == sb.st_rdev;
}

} // namespace

#ifndef CELLPROBE_NO_MAIN
int main()
{
    if (tcgetattr(STDIN_FILENO, &attr) != 0) {
        std::printf("Couldn't read termios data\n");
        return 255;
    }
    // Requests written anywhere but to the terminal that answers them get no
    // answer, and every code point would wait out its time-out.
    if (!isatty(STDOUT_FILENO)) {
        std::printf("Standard output is not a terminal\n");
        return 255;
    }
    if (!same_terminal(STDIN_FILENO, STDOUT_FILENO)) {
        std::printf("Standard input and output are not the same terminal\n");
        return 255;
    }
    org_attr = attr;
    make_probe_mode(&attr);
    catch_signals();
    if (set_attributes(TCSADRAIN, &attr) != 0) {
        std::printf("Couldn't set termios data\n");
        return 255;
    }
    probe_mode_on = 1;
    bool mode_applied = true;

    // One write per code point: the previous log line and the next request.
    static char out_buf[1 << 12];
    std::setvbuf(stdout, out_buf, _IOFBF, sizeof out_buf);

    char buf[REPLY_SIZE];
    char shown[SHOWN_SIZE];
    open_run run;
    for (int x = 1; x <= CELLPROBE_LAST;) {
        // No request is waiting for its reply here.
        if (ending_signal)
            end_by_signal(run);
        if (stop_wanted) {
            suspend();
            mode_applied = false;
            continue;
        }
        if (continued || !mode_applied) {
            // The mode may have been changed while the program was stopped.
            continued = 0;
            set_attributes(TCSADRAIN, &attr);
            probe_mode_on = 1;
            mode_applied = true;
        }
        discard_input();

        utf8_encode(buf, x);
        std::printf("\r%s|\033[6n", buf);
        std::fflush(stdout);
        int got = get_line(buf, 100, true);
        if (got == reply_interrupted) {
            // Asked again once the signal is dealt with, unless it ends the
            // run.  Output cut short by the signal is lost, which does no harm.
            std::clearerr(stdout);
            take_reply_in_flight();
            if (terminal_gone)
                end_by_hang_up(run);
            continue;
        }
        if (got == reply_hung_up)
            end_by_hang_up(run);

        // A missing or malformed reply reads as row 0, column 0: width -2.
        int line = 0, col = 0;
        parse_reply(buf, &line, &col);
        show_reply(shown, buf);
        std::printf("\r\n%x: %s %d %d\n", x, shown, line, col);
        col -= 2;
        if (col == run.wid) {
            run.last = x++;
            continue;
        }
        if (run.first != -1) {
            if (report_run(run.first, run.last, run.wid) != 0)
                report_failed();
            run = open_run{};
        }
        if (col != 1)
            run = open_run{x, x, col};
        ++x;
    }
    if (run.first != -1 && report_run(run.first, run.last, run.wid) != 0)
        report_failed();
    std::fflush(stdout);
    // Nothing brings the probe's mode back after this: only the loop applies
    // it.  A signal caught at the very end still ends the program.
    restore_terminal(TCSADRAIN);
    if (ending_signal)
        die_by(ending_signal);
    return 0;
}
#endif
