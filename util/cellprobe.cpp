// cellprobe: measures how many cells the terminal gives each code point.
//
//   cellprobe [--batch N] [--range FIRST..LAST] [--sequences FILE] 2> widths.txt
//   cellprobe --identify [FILE]
//
// For every code point from 1 to 0x10FFFF (or FIRST to LAST) it prints the
// character at the start of a line, a bar and a cursor position request
// (ESC [ 6 n), and takes the width from the column of the reply: column - 2.
// Every measurement is logged on standard output; every run of code points
// whose width is not 1 goes to standard error as "first..last width".  With
// --sequences each line of FILE is a sequence of code points, drawn and
// measured the same way, and the report has one line per sequence.
// Standard input and output must be the terminal to be measured.
//
// cellprobe --identify [FILE] asks only the probes of FILE (data/identify.txt,
// installed as PREFIX/share/unitools/identify.txt) and prints which kept
// terminal report they fit and the Unicode versions the answers follow.
//
// Without --batch (or with --batch 1) each request waits for its reply
// before the next is written.  With --batch N up to N requests are written
// at once and the batch is closed by a fence, a request the terminal answers
// in order with them: the status request (ESC [ 5 n, answered ESC [ 0 n), or
// Primary Device Attributes (ESC [ c) where that has no answer.  Several
// batches are in flight while the replies of earlier ones are read, each
// tied to its own fence and tag.  A batch
// counts only when exactly one position report per request came back before
// the fence's answer, and is measured again one request at a time, each tied
// to a fence of its own, when not.  Whatever goes wrong, a recovery (ST, and
// a cursor request at a column no measurement gives) brings the exchange back
// to a known state before anything more is asked, and the batch size and the
// waits follow what the terminal does.
//
// The terminal's attributes are put back at the end, when the run is
// interrupted by any signal that would end the program (which then ends by
// that signal, after writing the run still open), while it is suspended, when
// the width report cannot be written and when the terminal hangs up.  Signal
// handlers only set flags; the probe loop does the work at its next step, so
// that the replies already on their way are read off the terminal first.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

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

// Set by read_waiting when the terminal is gone: end of file, EIO, or a poll
// that reports a hang-up (or an error) with no data.  It is never cleared.
bool terminal_gone = false;

// What is still to be written to the terminal, from unsent_from on, in
// batched runs: requests go out while the replies of earlier ones come back,
// so the program must never block on a write while the terminal waits for
// it to read (some terminals stop reading their input while a write of their
// own is blocked, and then neither side would move).  The writes go through
// out_fd, a description of the terminal of the program's own, opened without
// blocking (standard output's description is shared with the shell, whose
// mode must not change); where none can be opened, out_fd is standard
// output itself, each write waits, and no more than one exchange is ever in
// flight (as_it_comes false).
std::string unsent;
size_t unsent_from = 0;
long long queued_total = 0; // bytes ever put in unsent
int out_fd = STDOUT_FILENO;
bool as_it_comes = false;

size_t unsent_bytes() { return unsent.size() - unsent_from; }

// Writes what the terminal takes now (all of it, when out_fd blocks).  A
// write cut short by a signal is taken up again at the next one; a terminal
// that is gone takes nothing more.
void write_some()
{
    while (unsent_from < unsent.size()) {
        ssize_t n = write(out_fd, unsent.data() + unsent_from, unsent.size() - unsent_from);
        if (n > 0) {
            unsent_from += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            unsent_from = unsent.size();
        break;
    }
    if (unsent_from == unsent.size() || unsent_from > (1 << 16)) {
        unsent.erase(0, unsent_from);
        unsent_from = 0;
    }
}

// Opens the terminal of standard output again, for writes that never block.
void open_own_output()
{
    const char *name = ttyname(STDOUT_FILENO);
    int fd = open(name ? name : "/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat a, b;
    if (fd >= 0 && fstat(fd, &a) == 0 && fstat(STDOUT_FILENO, &b) == 0 && S_ISCHR(a.st_mode) &&
        a.st_rdev == b.st_rdev) {
        out_fd = fd;
        as_it_comes = true;
    } else if (fd >= 0) {
        close(fd);
    }
}

// Writes all that is still unsent, waiting for the terminal to take it (up to
// timeout ms without progress); nothing is in flight then.
void finish_output(int timeout)
{
    while (unsent_bytes() > 0) {
        pollfd item{out_fd, POLLOUT, 0};
        int r = poll(&item, 1, timeout);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || !(item.revents & POLLOUT)) {
            unsent.clear();
            unsent_from = 0;
            return;
        }
        write_some();
    }
}

// Waits at most timeout ms for input, then reads what is there, up to size
// bytes, into p; what is unsent is written meanwhile, as the terminal takes
// it.  Returns the number of bytes read: 0 when the wait ran out, poll failed
// (an interrupted poll, say), only output could go on, or the terminal is
// gone, which also sets terminal_gone (a hung-up terminal stays "ready" for
// ever, so that has to end the wait).
int read_waiting(unsigned char *p, int size, int timeout)
{
    pollfd item[2] = {{STDIN_FILENO, POLLIN, 0}, {-1, POLLOUT, 0}};
    if (unsent_bytes() > 0)
        item[1].fd = out_fd;
    if (poll(item, 2, timeout) <= 0)
        return 0;
    if (item[1].revents & POLLOUT)
        write_some();
    if (!(item[0].revents & POLLIN)) {
        if (item[0].revents)
            terminal_gone = true; // POLLHUP, POLLERR or POLLNVAL and nothing to read
        return 0;
    }
    ssize_t len = read(STDIN_FILENO, p, static_cast<size_t>(size));
    if (len <= 0) {
        // No byte after all: the input was flushed in between (by an
        // interrupt character, say), or the terminal is gone.
        if ((len == 0 && (item[0].revents & POLLHUP)) || (len < 0 && errno == EIO))
            terminal_gone = true;
        return 0;
    }
    return static_cast<int>(len);
}

// Reads up to total bytes from standard input into p, waiting at most timeout
// ms for each batch.  Returns the number of bytes read: fewer than total when
// a wait ran out, poll failed or the terminal is gone.
int full_read(unsigned char *p, int total, int timeout)
{
    int amount_read = 0;
    while (total > 0) {
        int len = read_waiting(p, total, timeout);
        if (len == 0)
            break;
        amount_read += len;
        p += len;
        total -= len;
    }
    return amount_read;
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
// the signal characters and flow control stay as they were.  A read never
// waits (VMIN and VTIME 0): every wait is a poll, and the input that a poll
// found may be gone by the read, flushed by an interrupt or suspend character
// whose signal was handled before the read began.  A read that waited would
// then wait for the next key.
void make_probe_mode(termios *t)
{
    t->c_cc[VMIN] = 0;
    t->c_cc[VTIME] = 0;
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

// Writes text to the width report; returns -1 when it cannot be written.
// Written with write(), which an interrupt must not cut short.
int write_report(const char *text, size_t len)
{
    for (size_t done = 0; done < len;) {
        ssize_t n = write(STDERR_FILENO, text + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Writes one line of the width report; returns -1 when it cannot be written.
int report_run(int first, int last, int wid)
{
    char line[32];
    int len = std::snprintf(line, sizeof line, "%x..%x %d\n", first, last, wid);
    return write_report(line, static_cast<size_t>(len));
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

// How long a reply in flight is waited for when the run stops or ends, in
// attempts of 32 ms per byte: about a second, which a terminal on a busy
// machine may take.
constexpr int IN_FLIGHT_ATTEMPTS = 32;
constexpr long IN_FLIGHT_WAIT = IN_FLIGHT_ATTEMPTS * 32; // the same, in ms

// The reply to a request already written may still be on its way when the
// run stops or ends.  It is read here, with a short wait, so that none of it
// reaches whatever reads the terminal next (the shell, most often).
void take_reply_in_flight()
{
    char scrap[REPLY_SIZE];
    get_line(scrap, IN_FLIGHT_ATTEMPTS);
}

// An ending signal was caught: the run still open goes to the width report,
// the terminal gets its attributes back, and the signal ends the program.
[[noreturn]] void end_by_signal(const open_run &run)
{
    int sig = ending_signal;
    if (run.first != -1)
        report_run(run.first, run.last, run.wid); // whatever happens, sig ends it
    finish_output(IN_FLIGHT_WAIT);
    std::fflush(stdout);
    restore_terminal(TCSANOW);
    die_by(sig);
}

// The width report cannot be written: nothing more can be measured.  When a
// signal caused this (SIGPIPE, SIGXFSZ), the program ends by it.
[[noreturn]] void report_failed()
{
    finish_output(IN_FLIGHT_WAIT);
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
    finish_output(IN_FLIGHT_WAIT);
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

// ---------------------------------------------------------------------------
// Options.

// The most requests in a batch that --batch asks for.  The replies to such a
// batch take at most 256 * 12 + 4 = 3,076 bytes (ESC [ row ; column R with
// four digits each, and ESC [ 0 n), less than the 4,096 bytes of the line
// discipline's input buffer alone, and its requests (code points) 256 * 13
// bytes, less than one read of most terminals: where one batch is in flight
// at a time and the program writes it with a write that may wait, the
// terminal never has to wait for the program to read its replies meanwhile
// (some terminals stop reading their input while a write of their own is
// blocked, and then neither side would move).
constexpr int MAX_BATCH = 256;

// With several exchanges in flight the replies are read while requests are
// written, and batches of the most that can be asked for (MAX_BATCH) may grow
// up to this once the window is full: fewer, longer exchanges cost the
// terminal fewer round trips.
constexpr int LARGEST_BATCH = 512;

// The most bytes of requests in one batch of sequences.  tmux 3.3a joins the
// code points of an emoji sequence into one cell or not depending on how much
// of its input it takes in at once: with batches of up to 1,024 bytes, 15 of
// 20 runs over emoji-test.txt drew one or two sequences otherwise than one
// request at a time (and than each other); with 512 bytes none of 20 did.
// Batches of code points (at most 256 * 13 bytes) gave tmux, screen and xterm
// the reports of one request at a time, byte for byte.
constexpr size_t SEQUENCE_BATCH_BYTES = 512;

// The most code points in one sequence of a sequence file: the longest
// emoji sequences of Unicode 15.0 have 10.
constexpr int MAX_SEQUENCE = 32;

constexpr const char *usage_line =
    "usage: cellprobe [--batch N] [--range FIRST..LAST] [--sequences FILE] 2> widths.txt\n"
    "       cellprobe --identify [FILE]\n";

// The version of the tools, set by the build.
#ifndef UNITOOLS_VERSION
#define UNITOOLS_VERSION "unknown"
#endif

struct options {
    int batch = 1; // requests in flight; 1: each waits for its reply
    int32_t first = 1, last = 0x10FFFF;
    const char *sequences = nullptr; // the file of sequences, if any
    bool identify = false;
    const char *identify_file = nullptr; // nullptr: the installed one
    bool help = false, version = false;
};

// A decimal number of one to three digits from 1 to MAX_BATCH, nothing else.
bool parse_batch(const char *s, int *n)
{
    int v = 0, digits = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        if (++digits > 3)
            return false;
        v = v * 10 + (*s - '0');
    }
    if (*s != '\0' || digits == 0 || v < 1 || v > MAX_BATCH)
        return false;
    *n = v;
    return true;
}

// Takes one to six hexadecimal digits from the front of s.
const char *parse_hex(const char *s, int32_t *value)
{
    int32_t v = 0;
    int digits = 0;
    for (;; ++s) {
        int d;
        if (*s >= '0' && *s <= '9')
            d = *s - '0';
        else if (*s >= 'a' && *s <= 'f')
            d = *s - 'a' + 10;
        else if (*s >= 'A' && *s <= 'F')
            d = *s - 'A' + 10;
        else
            break;
        if (++digits > 6)
            return nullptr;
        v = v * 16 + d;
    }
    if (digits == 0)
        return nullptr;
    *value = v;
    return s;
}

// FIRST..LAST in hexadecimal, as the width report writes a run, within
// 1..10FFFF and FIRST no greater than LAST.
bool parse_range(const char *s, int32_t *first, int32_t *last)
{
    int32_t a, b;
    if (!(s = parse_hex(s, &a)) || s[0] != '.' || s[1] != '.' || !(s = parse_hex(s + 2, &b)) || *s)
        return false;
    if (a < 1 || b > 0x10FFFF || a > b)
        return false;
    *first = a;
    *last = b;
    return true;
}

// Reads the command line into o.  Returns 0, or -1 after writing what is
// wrong and the usage line on standard output.  Each option is taken once,
// as "--name VALUE" or "--name=VALUE".
int parse_options(int argc, char **argv, options *o)
{
    bool seen_batch = false, seen_range = false;
    const char *what = nullptr;
    std::string unknown;
    for (int i = 1; i < argc && !what; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "--version") {
            (arg == "--help" ? o->help : o->version) = true;
            continue;
        }
        std::string name = arg.substr(0, arg.find('='));
        const char *value = nullptr;
        if (name == "--identify") {
            // Its file is optional: the next argument, unless it is an option.
            if (o->identify)
                what = "--identify given twice";
            o->identify = true;
            if (name.size() < arg.size())
                o->identify_file = argv[i] + name.size() + 1;
            else if (i + 1 < argc && argv[i + 1][0] != '-')
                o->identify_file = argv[++i];
            if (o->identify_file && *o->identify_file == '\0')
                what = "--identify needs a file";
            continue;
        }
        if (name != "--batch" && name != "--range" && name != "--sequences") {
            // Named as it is, but for any byte that is not printable ASCII
            // (\xNN): the message goes to the terminal, and stays one line.
            unknown = "unknown argument ";
            for (unsigned char c : arg) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                unknown += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : std::string(hex);
            }
            what = unknown.c_str();
            break;
        }
        if (name.size() < arg.size())
            value = argv[i] + name.size() + 1;
        else if (i + 1 < argc)
            value = argv[++i];
        else {
            what = "an option without its value";
            break;
        }
        if (name == "--batch") {
            if (seen_batch)
                what = "--batch given twice";
            else if (!parse_batch(value, &o->batch))
                what = "--batch needs a number from 1 to 256";
            seen_batch = true;
        } else if (name == "--range") {
            if (seen_range)
                what = "--range given twice";
            else if (!parse_range(value, &o->first, &o->last))
                what = "--range needs FIRST..LAST in hexadecimal, 1 <= FIRST <= LAST <= 10ffff";
            seen_range = true;
        } else {
            if (o->sequences)
                what = "--sequences given twice";
            else if (*value == '\0')
                what = "--sequences needs a file";
            o->sequences = value;
        }
    }
    if (!what && o->sequences && seen_range)
        what = "--range and --sequences exclude each other";
    if (!what && o->identify && (seen_batch || seen_range || o->sequences))
        what = "--identify excludes --batch, --range and --sequences";
    if (!what)
        return 0;
    std::printf("cellprobe: %s\n%s", what, usage_line);
    return -1;
}

// ---------------------------------------------------------------------------
// What is probed: the code points first..last, or the sequences of a file.

struct probe_list {
    int32_t first = 1, last = 0x10FFFF;
    // The code points of all sequences one after the other; sequence i ends
    // before codes[ends[i]].
    std::vector<int32_t> codes;
    std::vector<uint32_t> ends;
    bool of_sequences = false;
};

long item_count(const probe_list &l)
{
    return l.of_sequences ? static_cast<long>(l.ends.size()) : l.last - l.first + 1L;
}

// The code points of sequence i.
std::pair<const int32_t *, const int32_t *> sequence_of(const probe_list &l, long i)
{
    size_t at = static_cast<size_t>(i);
    const int32_t *base = l.codes.data();
    return {base + (at == 0 ? 0 : l.ends[at - 1]), base + l.ends[at]};
}

// Appends the characters of item i, in UTF-8.
void append_text(std::string *out, const probe_list &l, long i)
{
    char buf[8];
    if (!l.of_sequences) {
        utf8_encode(buf, l.first + static_cast<int32_t>(i));
        *out += buf;
        return;
    }
    for (auto [c, end] = sequence_of(l, i); c < end; ++c) {
        utf8_encode(buf, *c);
        *out += buf;
    }
}

// Appends the name of item i: its code points in lower-case hexadecimal, one
// blank apart.
void append_name(std::string *out, const probe_list &l, long i)
{
    char buf[16];
    if (!l.of_sequences) {
        std::snprintf(buf, sizeof buf, "%x", l.first + static_cast<int32_t>(i));
        *out += buf;
        return;
    }
    const char *sep = "";
    for (auto [c, end] = sequence_of(l, i); c < end; ++c) {
        std::snprintf(buf, sizeof buf, "%s%x", sep, *c);
        *out += buf;
        sep = " ";
    }
}

// The most sequences a file may give: more than a range of every code point.
constexpr size_t MAX_SEQUENCES = 1 << 21;

bool is_field_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Reads a file of sequences as the sequence files of the Unicode Character
// Database write them: one sequence a line, code points in hexadecimal
// separated by blanks; everything from the first ';' or '#' on is not part of
// it, and a line with no code point before it is skipped.  A range FIRST..LAST
// alone on its line (as emoji-sequences.txt has them) stands for each of its
// code points as a sequence of its own.  Returns 0, or -1 after writing
// "cellprobe: FILE:LINE: what is wrong" (or "cellprobe: FILE: error") on
// standard output.
int read_sequences(const char *name, probe_list *l)
{
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        std::printf("cellprobe: %s: %s\n", name, std::strerror(errno));
        return -1;
    }
    // Longer lines than any sequence file has are refused rather than held.
    constexpr size_t MAX_LINE = 1 << 16;
    long number = 0;
    std::string line;
    auto bad = [&](const char *what) {
        std::printf("cellprobe: %s:%ld: %s\n", name, number, what);
        return -1;
    };
    while (std::getline(in, line)) {
        ++number;
        if (line.size() > MAX_LINE)
            return bad("line too long");
        size_t end = line.find_first_of(";#");
        if (end != std::string::npos)
            line.resize(end);
        std::vector<int32_t> seq;
        int32_t range_end = -1;
        const char *s = line.c_str();
        const char *stop = s + line.size();
        for (;;) {
            while (s < stop && is_field_blank(*s))
                ++s;
            if (s == stop)
                break;
            if (range_end != -1)
                return bad("a range with more after it");
            int32_t c;
            const char *after = parse_hex(s, &c);
            if (after && seq.empty() && stop - after > 2 && after[0] == '.' && after[1] == '.')
                after = parse_hex(after + 2, &range_end);
            if (!after || (after < stop && !is_field_blank(*after)))
                return bad("not a code point in hexadecimal");
            if (c < 1 || c > 0x10FFFF || range_end > 0x10FFFF)
                return bad("code point outside 1..10ffff");
            if (range_end != -1 && range_end < c)
                return bad("a range whose end is before its start");
            if (seq.size() == MAX_SEQUENCE)
                return bad("more than 32 code points in a sequence");
            seq.push_back(c);
            s = after;
        }
        if (seq.empty())
            continue;
        if (l->ends.size() + (range_end == -1 ? 1 : range_end - seq[0] + 1) > MAX_SEQUENCES)
            return bad("more than 2097152 sequences in the file");
        if (range_end == -1) {
            l->codes.insert(l->codes.end(), seq.begin(), seq.end());
            l->ends.push_back(static_cast<uint32_t>(l->codes.size()));
            continue;
        }
        for (int32_t c = seq[0]; c <= range_end; ++c) {
            l->codes.push_back(c);
            l->ends.push_back(static_cast<uint32_t>(l->codes.size()));
        }
    }
    if (in.bad()) {
        std::printf("cellprobe: %s: %s\n", name, std::strerror(errno));
        return -1;
    }
    if (l->ends.empty()) {
        std::printf("cellprobe: %s: no sequence in the file\n", name);
        return -1;
    }
    l->of_sequences = true;
    return 0;
}

// ---------------------------------------------------------------------------
// The width report.

// Takes the width of item i: code points are gathered into runs of one width
// other than 1, each written when it ends; a sequence gets a line of its own.
// Returns -1 when the report cannot be written.
int record_width(const probe_list &l, open_run *run, long i, int wid)
{
    if (l.of_sequences) {
        std::string line;
        append_name(&line, l, i);
        line += ' ' + std::to_string(wid) + '\n';
        return write_report(line.data(), line.size());
    }
    int x = l.first + static_cast<int>(i);
    if (run->first != -1 && wid == run->wid) {
        run->last = x;
        return 0;
    }
    if (run->first != -1) {
        if (report_run(run->first, run->last, run->wid) != 0)
            return -1;
        *run = open_run{};
    }
    if (wid != 1)
        *run = open_run{x, x, wid};
    return 0;
}

// Appends the log line of item i: NAME ": " REPLY " " ROW " " COLUMN "\n",
// after lead (what ends the line of the character, when nothing else has).
void append_log(std::string *out, const char *lead, const probe_list &l, long i, const char *reply,
                int line, int col)
{
    char shown[SHOWN_SIZE];
    show_reply(shown, reply);
    *out += lead;
    append_name(out, l, i);
    *out += ": ";
    *out += shown;
    *out += ' ' + std::to_string(line) + ' ' + std::to_string(col) + '\n';
}

// ---------------------------------------------------------------------------
// Batches tied to a fence.
//
// A batch is a row of position requests and, after them, a fence: a request
// that the terminal answers in order with the others, so that its answer says
// that every request before it has been answered.  The fence is the status
// request, ESC [ 5 n (answered ESC [ 0 n), or, in a terminal that does not
// answer that, Primary Device Attributes, ESC [ c (answered ESC [ ? ... c).

enum fence_kind { fence_status, fence_attributes };

const char *fence_request(fence_kind f) { return f == fence_status ? "\033[5n" : "\033[c"; }

// What a byte of input completes.
enum token_kind { no_token, position_report, status_answer, attributes_answer, secondary_answer, other_answer };

// The replies of the terminal, token by token: anything from an ESC to an
// 'R' (a position report, as get_line takes it), to an 'n' (a status
// answer, or another ESC ... n), or, after ESC [ ?, to a 'c' (the answer to
// Primary Device Attributes, which may be longer than is kept), or after
// ESC [ >, to a 'c' (Secondary Device Attributes).  Bytes outside such a
// reply are keys and count for nothing.
struct token_scan {
    char token[REPLY_SIZE]; // the reply being read, at most REPLY_SIZE - 1 bytes
    int stored = 0;
    bool in_token = false;
};

token_kind scan_byte(token_scan *s, unsigned char c)
{
    if (c == '\033') {
        std::memset(s->token, 0, REPLY_SIZE);
        s->stored = 0;
        s->in_token = true;
    }
    if (!s->in_token)
        return no_token;
    if (s->stored < REPLY_SIZE - 1)
        s->token[s->stored++] = static_cast<char>(c);
    if (c == 'R') {
        s->in_token = false;
        return position_report;
    }
    if (c == 'n') {
        s->in_token = false;
        return std::strcmp(s->token, "\033[0n") == 0 ? status_answer : other_answer;
    }
    if (c == 'c' && std::strncmp(s->token, "\033[?", 3) == 0) {
        s->in_token = false;
        return attributes_answer;
    }
    if (c == 'c' && std::strncmp(s->token, "\033[>", 3) == 0) {
        s->in_token = false;
        return secondary_answer;
    }
    return no_token;
}

// What came back for one exchange: the position reports in order, until the
// answer to its fence.  reports counts them all; the first LARGEST_BATCH + 2
// are kept.
struct tied_replies {
    char reply[LARGEST_BATCH + 2][REPLY_SIZE];
    long requests = 0; // position requests in the exchange, its tag among them
    int reports = 0;
    bool tied = false;
    // Tied by what was read once a signal had come.  The interrupt and
    // suspend characters make the system drop what the terminal has not read
    // yet, and the terminal answers what it reads after them: such a tie does
    // not show that what was written before the exchange reached the
    // terminal.  (Whatever a read brings after the signal has come is seen
    // only after its handler has run.)
    bool after_signal = false;
    int tag = 0; // the exchange's tag (below), 0 for none
    token_scan scan;
};

void start_exchange(tied_replies *t, long requests, int tag = 0)
{
    t->requests = requests;
    t->reports = 0;
    t->tied = false;
    t->after_signal = false;
    t->tag = tag;
    t->scan = token_scan{};
}

// Takes the token just completed into t; true once t is tied.  An answer to
// Primary Device Attributes before the last position report is not the
// fence's: some characters ask for it themselves (U+009A, DECID, in st).
bool take_token(tied_replies *t, fence_kind fence, token_kind kind, const char *token)
{
    if (t->tied)
        return true; // what comes after the fence's answer counts for nothing
    if (kind == position_report) {
        if (t->reports <= LARGEST_BATCH + 1)
            std::memcpy(t->reply[t->reports], token, REPLY_SIZE);
        ++t->reports;
    } else if (fence == fence_status && kind == status_answer) {
        t->tied = true;
    } else if (fence == fence_attributes && kind == attributes_answer && t->reports >= t->requests) {
        t->tied = true;
    }
    if (t->tied)
        t->after_signal = signal_noted();
    return t->tied;
}

using probe_clock = std::chrono::steady_clock;

long ms_since(probe_clock::time_point t)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(probe_clock::now() - t).count());
}

// With several exchanges in flight, replies that trickle in (a terminal that
// writes each one apart) are read after a short pause, so that one read takes
// many: a read and a poll for every reply or two cost more than the terminal
// takes to draw.  The terminal's writes meanwhile go to the kernel's queue,
// which a pause this short never fills.
constexpr long GATHER_US = 500;

// VTE writes each reply as it makes it while the kernel's queue has room, a
// write each, which costs it more than its drawing (4 of the 9 s of a whole
// run here went to the kernel's side of those writes); once a write finds the
// queue full, it keeps the rest in a queue of its own and writes it in large
// writes as the program reads.  So with VTE the pause lets the kernel's queue
// fill (VTE answers some 150,000 requests a second here, 20 KB in about 13 ms).
// Whole runs in sakura, by pause: 0.5 ms 11.1 s, 15 ms 7.4 s, 20 ms 6.9 s,
// 30 ms 8.4 s (over E000..10FFFF: 9.5, 6.7, 5.7, 8.4 s).
constexpr long VTE_GATHER_US = 20000;

// Lets us microseconds pass before the next read; what is unsent is written
// meanwhile, as the terminal takes it, so that it never waits for requests.
void pause_reading(long us)
{
    auto end = probe_clock::now() + std::chrono::microseconds(us);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - probe_clock::now()).count();
        if (left <= 0)
            return;
        if (unsent_bytes() == 0) {
            usleep(static_cast<useconds_t>(left));
            return;
        }
        // Ready may also mean gone: then the write fails and drops what is
        // unsent, and the rest of the pause is slept.
        pollfd item{out_fd, POLLOUT, 0};
        if (poll(&item, 1, static_cast<int>((left + 999) / 1000)) > 0)
            write_some();
    }
}

// Reads input and hands it to take, byte by byte, until take has returned
// true (reply_complete, once the rest of that read has been handed over too),
// no byte has come for silence ms (reply_missing), a signal is noted
// (interruptible only: reply_interrupted; the reading can go on later) or the
// terminal is gone (reply_hung_up).  Input after what completed belongs to no
// request: take drops it.  *longest, if given, gets the longest wait for a
// byte, from the start.  After a read that did not fill the buffer, gather_us
// (if not 0) pass before the next.
template <class Take>
int read_until(Take take, long silence, bool interruptible, long *longest = nullptr, long gather_us = 0)
{
    unsigned char chunk[4096];
    auto last = probe_clock::now();
    for (;;) {
        if (interruptible && signal_noted())
            return reply_interrupted;
        long waited = ms_since(last);
        if (waited >= silence)
            return reply_missing;
        int n = read_waiting(chunk, sizeof chunk, static_cast<int>(std::min(32L, silence - waited)));
        if (terminal_gone)
            return reply_hung_up;
        if (n == 0)
            continue;
        if (longest)
            *longest = std::max(*longest, ms_since(last));
        last = probe_clock::now();
        bool done = false;
        for (int i = 0; i < n; ++i)
            done = take(chunk[i]) || done;
        if (done)
            return reply_complete;
        if (gather_us > 0 && n < static_cast<int>(sizeof chunk))
            pause_reading(gather_us);
    }
}

// Reads on the replies of exchange t until its fence is answered.
int read_tied(tied_replies *t, fence_kind fence, long silence, bool interruptible,
              long *longest = nullptr)
{
    return read_until(
        [&](unsigned char c) { return take_token(t, fence, scan_byte(&t->scan, c), t->scan.token); },
                      silence, interruptible, longest);
}

// Whether item i holds a surrogate, whose bytes are not UTF-8.
bool holds_surrogate(const probe_list &l, long i)
{
    auto surrogate = [](int32_t c) { return c >= 0xD800 && c <= 0xDFFF; };
    if (!l.of_sequences)
        return surrogate(l.first + static_cast<int32_t>(i));
    for (auto [c, end] = sequence_of(l, i); c < end; ++c)
        if (surrogate(*c))
            return true;
    return false;
}

// The requests of items [i, i + k), each at the start of a line of its own,
// and the fence that ties them, at the end of the last line.  Each line ends
// with its line feed, so that the log lines of the batch, written after it,
// need none of their own before them: a code point costs two line feeds as
// one request at a time does, which matters where scrolling is what takes
// the time (xterm without jump scrolling).
//
// Some terminals draw the bytes of a surrogate by how their reads cut them,
// and the kernel hands a write to a terminal over in pieces that it may read
// apart (2048 bytes here), so items that hold a surrogate go in batches of
// their own, short ones (SURROGATE_BATCH), each written alone right after a
// clean exchange: their few hundred bytes come whole to a terminal that has
// read all before them.  A batch ends where items with and without a
// surrogate meet.
//
// With several exchanges in flight, a batch ends with a tag (a cursor request
// after tag blanks, on a line of its own): its report ties the batch's
// replies to it and to no other, whatever the terminal swallowed or answered
// twice.
//
// Returns the number of items written: k, or fewer when the batch ends at
// such an edge or, for sequences, when the next item would take the requests
// past SEQUENCE_BATCH_BYTES (never fewer than one).
long append_requests(std::string *out, const probe_list &l, long i, long k, fence_kind fence, int tag)
{
    size_t start = out->size();
    bool surrogates = holds_surrogate(l, i);
    long j = i;
    for (; j < i + k; ++j) {
        if (j > i && holds_surrogate(l, j) != surrogates)
            break;
        size_t before = out->size();
        if (j > i)
            *out += "\r\n";
        *out += '\r';
        append_text(out, l, j);
        *out += "|\033[6n";
        if (l.of_sequences && j > i && out->size() - start > SEQUENCE_BATCH_BYTES) {
            out->resize(before);
            break;
        }
    }
    if (tag) {
        *out += "\r\n\r";
        out->append(static_cast<size_t>(tag), ' ');
        *out += "\033[6n";
    }
    *out += fence_request(fence);
    if (j > i)
        *out += "\r\n";
    return j - i;
}

// Writes out after all written so far, as much of it as the terminal takes
// now; the rest goes as replies are read.
void send(const std::string &out)
{
    std::fflush(stdout);
    std::clearerr(stdout);
    unsent += out;
    queued_total += static_cast<long long>(out.size());
    write_some();
}

// The program's state between exchanges, for the signal steps.
struct probe_state {
    open_run run;
    bool mode_applied = true;
};

// Deals with the signals noted since the last exchange: an ending signal ends
// the run, Ctrl-Z stops it with the terminal restored, continuing applies the
// probe's mode again.  Returns true when the exchange should be asked afresh
// (after a stop).
bool act_on_signals(probe_state *st)
{
    if (ending_signal)
        end_by_signal(st->run);
    if (stop_wanted) {
        suspend();
        st->mode_applied = false;
        return true;
    }
    if (continued || !st->mode_applied) {
        // The mode may have been changed while the program was stopped.
        continued = 0;
        set_attributes(TCSADRAIN, &attr);
        probe_mode_on = 1;
        st->mode_applied = true;
    }
    return false;
}

// One request at a time, each waiting for its reply before the next, as in a
// terminal that does not answer status requests.
void probe_one_at_a_time(const probe_list &l, probe_state *st)
{
    char buf[REPLY_SIZE];
    std::string out;
    long count = item_count(l);
    for (long i = 0; i < count;) {
        // No request is waiting for its reply here.
        if (act_on_signals(st))
            continue;
        discard_input();

        out.assign("\r");
        append_text(&out, l, i);
        out += "|\033[6n";
        std::fputs(out.c_str(), stdout);
        std::fflush(stdout);
        int got = get_line(buf, 100, true);
        if (got == reply_interrupted) {
            // Asked again once the signal is dealt with, unless it ends the
            // run.  Output cut short by the signal is lost, which does no harm.
            std::clearerr(stdout);
            take_reply_in_flight();
            if (terminal_gone)
                end_by_hang_up(st->run);
            continue;
        }
        if (got == reply_hung_up)
            end_by_hang_up(st->run);

        // A missing or malformed reply reads as row 0, column 0: width -2.
        int line = 0, col = 0;
        parse_reply(buf, &line, &col);
        out.clear();
        append_log(&out, "\r\n", l, i, buf, line, col);
        std::fputs(out.c_str(), stdout);
        if (record_width(l, &st->run, i, col - 2) != 0)
            report_failed();
        ++i;
    }
}

// How often a single request is asked again when its fence was answered with
// other than one position report before it (keys that look like one, a
// duplicate answer), before it counts as unanswered.
constexpr int SINGLE_TRIES = 3;

// The most items in a batch of items that hold a surrogate: 128 requests of a
// code point take 128 * 11 bytes, less than the 2,048 bytes that the kernel
// hands a terminal in one piece.
constexpr long SURROGATE_BATCH = 128;

// Waits, in ms.  The first fence is waited for as long as one request at a
// time waits for a byte.  After that, an exchange waits for each byte
// WAIT_FACTOR times the longest wait the recent exchanges took, never less
// than WAIT_FLOOR (a busy machine of two cores answers within it; a wait that
// runs out costs time, never a measurement) and never more than the first.
// A terminal from which no byte comes for GIVE_UP, however it is asked, has
// stopped answering.
constexpr long FIRST_WAIT = 3200;
constexpr long WAIT_FLOOR = 250;
constexpr long WAIT_FACTOR = 8;
constexpr long GIVE_UP = 30000;
constexpr long NUDGE_FLOOR = 20;

// Cursor requests that tie replies stand at a column that no measurement
// gives: TAG_FIRST + 1 to TAG_FIRST + TAG_COUNT, after as many blanks.  The
// tags of the batches in flight and of a recovery (below) are taken in turn,
// so that the last TAG_COUNT of them differ.
constexpr int TAG_FIRST = 20;
constexpr int TAG_COUNT = 40;
int tags_taken = 0;

int next_tag() { return TAG_FIRST + tags_taken++ % TAG_COUNT; }

// The most exchanges in flight: fewer than TAG_COUNT, so that the tags in
// flight and a recovery's differ.  New batches are queued while less than
// UNSENT_MOST bytes wait to be written: a terminal that reads its input in
// large gulps (VTE) finds them there whenever it reads, rather than one batch
// written each time a batch comes back.
constexpr int MAX_WINDOW = 32;
constexpr size_t UNSENT_MOST = 1 << 18;

// And never more than MOST_IN_FLIGHT requests in flight: their replies (7 to
// 10 bytes each in a terminal of 24 rows and 80 columns, at most 12) must fit
// in what the kernel holds of a terminal's writes to the program (20,480
// bytes here), whenever the program gets to read them.  A terminal whose
// write of a reply fails when that is full may end: weston-terminal aborts.
// VTE keeps its replies in a queue of its own and writes them as the program
// reads; it takes in its input in bursts, some 30 a second, and answers each
// burst whole, so that it is as fast as what is in flight lets it be.  It
// says what it is in its answer to Secondary Device Attributes (ESC [ > c):
// 65, its version, 1.  With VTE only the window bounds what is in flight.
constexpr long MOST_IN_FLIGHT = 1536;

// How the batches of a run adapt to the terminal.
struct pacing {
    long size, most;      // requests in a batch now, and as asked
    long largest;         // and at most, once the window is full
    long window = 1;      // exchanges in flight at most now
    long window_most = 1; // and at most in this run
    long in_flight_most = MOST_IN_FLIGHT; // requests in flight at most
    long gather_us = GATHER_US;           // the pause between reads of trickling replies
    long clean = 0;       // batches come back whole in a row at this size
    long grow_after = 8;  // that many, and the size (then the window) doubles
    bool grown = false;   // the size or window was doubled since the last failure
    long slowest = 0;     // the longest wait for a byte, decaying by exchange
    long shrunk = 0, smallest = 0; // for the log
    long widest = 1;               // for the log
};

long wait_for(const pacing &p)
{
    return std::clamp(WAIT_FACTOR * p.slowest, WAIT_FLOOR, FIRST_WAIT);
}

// A wait of ms for a byte, seen in an exchange that came back.
void note_wait(pacing *p, long ms) { p->slowest = std::max(ms, p->slowest * 15 / 16); }

// A batch came back whole, without a wait that ran out.  The window grows
// first: more in flight is what makes a terminal that writes its replies
// only as it reads more input (Vim's) write them all; then the size, up to
// the most the run was given, then up to the largest.
void note_clean(pacing *p)
{
    if (++p->clean < p->grow_after)
        return;
    if (p->window < p->window_most)
        p->window = std::min(p->window_most, p->window * 2);
    else if (p->size < p->most)
        p->size = std::min(p->most, p->size * 2);
    else if (p->size < p->largest)
        p->size = std::min(p->largest, p->size * 2);
    else
        return;
    p->widest = std::max(p->widest, p->window);
    p->clean = 0;
    p->grown = true;
}

// A batch of k waited out a wait, with in_time position reports come before
// it ran out: the terminal takes replies in pieces (it writes them only as it
// reads more, so in_time is about what one piece holds), or was swallowing
// what it was sent.  Smaller batches and half the window come next: three
// quarters of in_time, or half the size when none or all came; a size that
// failed right after it grew is tried again only after twice as many clean
// batches.
void note_late(pacing *p, long k, long in_time)
{
    if (k < 2)
        return;
    if (p->grown)
        p->grow_after = std::min(p->grow_after * 2, 65536L);
    p->grown = false;
    p->clean = 0;
    p->window = std::max(1L, p->window / 2);
    if (in_time > 0 && in_time < k)
        p->size = std::max(1L, std::min(p->size, in_time * 3 / 4));
    else
        p->size = std::max(1L, std::min(p->size, k) / 2);
    ++p->shrunk;
    p->smallest = p->smallest ? std::min(p->smallest, p->size) : p->size;
}

// A batch came back with replies missing or too many while others were in
// flight: some terminals drop replies (or requests) when too much is asked at
// once (GNU screen does).  Half the window comes next, and a window that
// failed right after it grew is tried again only after twice as many clean
// batches.
void note_crowded(pacing *p)
{
    if (p->window < 2)
        return;
    if (p->grown)
        p->grow_after = std::min(p->grow_after * 2, 65536L);
    p->grown = false;
    p->clean = 0;
    p->window /= 2;
}

// The terminal has stopped answering: no byte for GIVE_UP ms however it was
// asked.  What was measured is reported, and the run fails.
[[noreturn]] void end_by_silence(const open_run &run)
{
    if (run.first != -1)
        report_run(run.first, run.last, run.wid);
    std::fflush(stdout);
    restore_terminal(TCSADRAIN);
    if (ending_signal)
        die_by(ending_signal);
    std::printf("The terminal stopped answering\n");
    std::fflush(stdout);
    std::exit(255);
}

// An exchange written and not yet taken: items [item, item + k).
struct in_flight {
    long item = 0, k = 0;
    long long end = 0; // where its requests end in all that was put out
    bool crowded = false; // others were in flight when it was written
    tied_replies got;
};

// The exchanges in flight, oldest first, in a ring; scan reads the replies
// token by token across them.
struct flight_window {
    in_flight ex[MAX_WINDOW];
    int head = 0, count = 0;
    token_scan scan;
};

in_flight &flight(flight_window *w, int n) { return w->ex[(w->head + n) % MAX_WINDOW]; }

long requests_in_flight(flight_window *w)
{
    long n = 0;
    for (int i = 0; i < w->count; ++i)
        n += flight(w, i).k;
    return n;
}

// A token of the replies goes to the oldest exchange in flight that is not
// tied yet; with none, it counts for nothing.
void give_token(flight_window *w, fence_kind fence, token_kind kind)
{
    for (int n = 0; kind != no_token && n < w->count; ++n) {
        in_flight &e = flight(w, n);
        if (!e.got.tied) {
            take_token(&e.got, fence, kind, w->scan.token);
            return;
        }
    }
}

// Whether a batch with a tag has more position reports than it asked for
// before its fence's answer: it cannot come back whole, and a terminal that
// drops replies when too many wait to be written (Vim's, whose libvterm has
// room for 4 KB of them) may have dropped that answer, so that waiting for it
// only costs time.
bool spoiled(const tied_replies &g) { return g.tag && !g.tied && g.reports > g.requests; }

// Takes byte c of the replies.  True once the oldest exchange is tied or
// spoiled (all: once the newest is tied).
bool take_reply_byte(flight_window *w, fence_kind fence, unsigned char c, bool all)
{
    give_token(w, fence, scan_byte(&w->scan, c));
    if (w->count == 0)
        return false;
    return all ? flight(w, w->count - 1).got.tied : flight(w, 0).got.tied || spoiled(flight(w, 0).got);
}

// Brings the exchange with the terminal back to a known state after a wait
// ran out, an exchange came back with other than it was asked, or a stop:
// replies may still be on their way, and the terminal may be inside a string
// (OSC, DCS, APC and the like) that one of the characters opened and that
// swallows all it is sent.
//
// It writes ST (ESC \), which ends such a string, and a cursor request at a
// column of its own (the tag), and reads until the tag's position report
// comes back: the terminal answers in order, so everything sent before has
// been answered by then, and nothing of it can be taken for a later request.
// What comes before the tag goes to the exchanges in flight in w, in order,
// which may still be tied by it: a late answer is an answer, and a batch's
// own tag tells whether its replies are its own.  While replies keep coming the terminal is nudged with
// ST and a line end (some terminals write their replies only when they read
// more input); a round without any byte sends CAN (0x18), which ends a string
// or sequence that ST did not, or ST again, by turns, with a new tag, and
// doubles the wait.
//
// Returns true once the tag came back; false when a signal was noted (the
// exchange then counts for nothing and the caller recovers again after
// acting on it).  *longest, if given, gets the longest wait for a byte after
// a write of the recovery: how long the terminal takes to answer, which the
// wait that ran out does not tell.
bool recover(flight_window *w, fence_kind fence, const pacing &pace, probe_state *st,
             long *longest = nullptr)
{
    token_scan *scan = &w->scan;
    long wait = wait_for(pace), silent = 0;
    int tag = 0;
    for (int round = 0;; ++round) {
        bool progress = false, found = false;
        std::string out;
        if (round == 0 || silent > 0) {
            // A new tag, after ST or CAN by turns.
            tag = next_tag();
            out = round % 2 == 0 ? "\033\\" : "\030";
            out += '\r';
            out.append(static_cast<size_t>(tag), ' ');
            out += "\033[6n\r\n";
        } else {
            out = "\033\\\r\n";
        }
        send(out);
        auto take = [&](unsigned char c) {
            progress = true;
            if (found)
                return true; // after the tag: keys
            token_kind kind = scan_byte(scan, c);
            int line, col;
            if (kind == position_report && parse_reply(scan->token, &line, &col) == 0 && col == tag + 1)
                return found = true;
            give_token(w, fence, kind);
            return false;
        };
        long round_longest = 0;
        int r = read_until(take, wait, true, &round_longest);
        if (longest)
            *longest = std::max(*longest, round_longest);
        if (r == reply_interrupted) {
            // What is on its way is read off before the signal is acted on.
            r = read_until(take, IN_FLIGHT_WAIT, false);
            if (r == reply_hung_up)
                end_by_hang_up(st->run);
            return false;
        }
        if (r == reply_hung_up)
            end_by_hang_up(st->run);
        if (r == reply_complete)
            return true;
        if (progress) {
            // The terminal answers, but waits for more input to go on: the
            // next nudge comes as soon as it has been silent for a while
            // after its answer.
            silent = 0;
            wait = std::clamp(WAIT_FACTOR * round_longest, NUDGE_FLOOR, wait_for(pace));
            continue;
        }
        silent += wait;
        if (silent >= GIVE_UP)
            end_by_silence(st->run);
        wait = std::min(wait * 2, FIRST_WAIT);
    }
}

// Finds the fence the terminal answers: the status request, else Primary
// Device Attributes.  Returns false when it answers neither within the
// first wait.
bool find_fence(fence_kind *fence, pacing *pace)
{
    for (fence_kind f : {fence_status, fence_attributes}) {
        static tied_replies got;
        start_exchange(&got, 0);
        send(fence_request(f));
        long longest = 0;
        if (read_tied(&got, f, FIRST_WAIT, false, &longest) == reply_complete) {
            *fence = f;
            note_wait(pace, longest);
            return true;
        }
        if (terminal_gone)
            return false;
    }
    return false;
}

// Whether an answer to Secondary Device Attributes is VTE's: ESC [ > 65 ;
// version ; 1 c.
bool says_vte(const char *answer)
{
    const char *p = answer;
    if (std::strncmp(p, "\033[>65;", 6) != 0)
        return false;
    p += 6;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!digit(*p))
        return false;
    while (digit(*p))
        ++p;
    return std::strcmp(p, ";1c") == 0;
}

// Asks the terminal what it is (ESC [ > c), tied to the status request.
// Returns reply_complete and whether it says it is VTE, or how the reading
// ended.  Whatever else comes before the fence's answer counts for nothing.
int ask_secondary_attributes(long wait, bool *vte)
{
    static tied_replies got;
    start_exchange(&got, 0);
    send("\033[>c" + std::string(fence_request(fence_status)));
    *vte = false;
    auto take = [&](unsigned char c) {
        token_kind kind = scan_byte(&got.scan, c);
        if (kind == secondary_answer && says_vte(got.scan.token))
            *vte = true;
        return take_token(&got, fence_status, kind, got.scan.token);
    };
    return read_until(take, wait, false);
}

// Whether the exchange of k items came back as asked: one position report
// per request before the fence's answer, the tag's (if any) last, and, in a
// batch, every report a measurement.
bool came_back_whole(const tied_replies &g, long k)
{
    long want = k + (g.tag ? 1 : 0);
    if (!g.tied || g.reports != want)
        return false;
    int line, col;
    if (g.tag && (parse_reply(g.reply[k], &line, &col) != 0 || col != g.tag + 1))
        return false;
    for (long j = 0; k > 1 && j < k; ++j)
        if (parse_reply(g.reply[j], &line, &col) != 0)
            return false;
    return true;
}

// The log lines of the exchanges taken, as they were put out, until the
// terminal is known to have read them.  An interrupt or suspend character
// typed on the terminal drops what it has not read yet (unless NOFLSH is
// set), the log lines written after the exchanges in flight among it: those
// are written again once the signal is dealt with, if the run goes on.
struct log_chunk {
    long long end; // where it ends in all that was put out
    std::string text;
};

// Puts the log lines text out, written with what comes next, and forgets
// those written before the exchange that ended at heard, which the terminal
// has answered.
void queue_log(std::deque<log_chunk> *logs, const std::string &text, long long heard)
{
    while (!logs->empty() && logs->front().end <= heard)
        logs->pop_front();
    unsent += text;
    queued_total += static_cast<long long>(text.size());
    logs->push_back({queued_total, text});
}

// The log lines put out after heard, when the terminal may have dropped
// them, are put out again.
void write_again(std::deque<log_chunk> *logs, long long heard)
{
    std::deque<log_chunk> again;
    again.swap(*logs);
    bool first = true;
    for (const log_chunk &c : again) {
        if (c.end > heard) {
            // On a line of their own, after whatever part of a line came.
            queue_log(logs, first ? "\r\n" + c.text : c.text, heard);
            first = false;
        }
    }
}

// Reads off the replies of every exchange in flight, so that none of them
// reaches whatever reads the terminal next: until the newest is tied, or no
// byte has come for IN_FLIGHT_WAIT.  Returns true in the first case.
bool settle(flight_window *w, fence_kind fence)
{
    if (w->count == 0 || flight(w, w->count - 1).got.tied)
        return true;
    auto all = [&](unsigned char c) { return take_reply_byte(w, fence, c, true); };
    return read_until(all, IN_FLIGHT_WAIT, false) == reply_complete;
}

// Batches of up to batch requests, each tied to a fence, several in flight
// while the terminal answers.  A batch that does not come back as asked is
// measured again one request at a time, each tied to a fence of its own,
// after a recovery (above); what was written after it is read off by the
// recovery and asked again.  Items that hold a surrogate, the items of a
// sequence file and single requests go alone, with nothing else in flight.
// Returns false when the terminal answers no fence at the start: then
// nothing has been probed.
bool probe_in_batches(const probe_list &l, int batch, probe_state *st)
{
    static tied_replies fence_only;
    static flight_window w;
    static std::deque<log_chunk> logs;
    pacing pace;
    pace.size = pace.most = pace.largest = batch;
    fence_kind fence;
    if (!find_fence(&fence, &pace))
        return false;
    std::printf("\r\nBatches of up to %d requests, tied to %s\r\n", batch,
                fence == fence_status ? "the status request (ESC [ 5 n)"
                                      : "Primary Device Attributes (ESC [ c): no answer to ESC [ 5 n");
    std::fflush(stdout);
    open_own_output();
    bool dirty = fence != fence_status; // replies may be on their way: recover first
    if (as_it_comes && !l.of_sequences) {
        pace.window_most = MAX_WINDOW;
        pace.largest = batch < MAX_BATCH ? batch : LARGEST_BATCH;
        bool vte = false;
        int r = fence == fence_status ? ask_secondary_attributes(wait_for(pace), &vte) : reply_complete;
        if (r == reply_hung_up)
            end_by_hang_up(st->run);
        dirty = dirty || r != reply_complete;
        if (vte) {
            pace.in_flight_most = MAX_WINDOW * LARGEST_BATCH;
            pace.gather_us = VTE_GATHER_US;
            std::printf("VTE (by its answer to ESC [ > c) keeps its replies until they are read: up to "
                        "%ld requests in flight, %ld ms between reads of its replies when they trickle in\r\n",
                        pace.in_flight_most, pace.gather_us / 1000);
            std::fflush(stdout);
        }
    }

    std::string out;
    long count = item_count(l);
    long next = 0;          // the first item not written yet
    long singles_until = 0; // items before this are asked one at a time
    bool fenced = false;    // nothing written since the last clean exchange
    int tries = 0;          // of one request
    bool settled = false;   // every exchange in flight has got all it will
    w.count = 0;
    for (;;) {
        if (w.count == 0) {
            if (next >= count)
                break;
            if (act_on_signals(st))
                dirty = true;
            if (dirty) {
                if (recover(&w, fence, pace, st))
                    dirty = false;
                fenced = false;
                continue;
            }
            discard_input();
            w.scan = token_scan{};

            if (holds_surrogate(l, next) && !fenced) {
                // The log lines so far and the fence alone, so that the batch
                // of surrogates is written to a terminal that has read all
                // else.
                start_exchange(&fence_only, 0);
                send(fence_request(fence));
                int r = read_tied(&fence_only, fence, wait_for(pace), true);
                if (r == reply_hung_up)
                    end_by_hang_up(st->run);
                fenced = r == reply_complete && fence_only.reports == 0;
                dirty = !fenced;
                continue;
            }
        }
        // The next batches, while the window has room.
        while (!settled && next < count && w.count < pace.window &&
               (w.count == 0 || unsent_bytes() < UNSENT_MOST)) {
            bool alone = next < singles_until || l.of_sequences || holds_surrogate(l, next) ||
                         pace.window_most == 1;
            if (alone && w.count > 0)
                break;
            long want = next < singles_until                ? 1
                        : holds_surrogate(l, next)          ? std::min(SURROGATE_BATCH, pace.size)
                                                            : pace.size;
            if (w.count > 0 && requests_in_flight(&w) + want > pace.in_flight_most)
                break;
            in_flight &e = flight(&w, w.count);
            out.clear();
            int tag = alone ? 0 : next_tag();
            e.item = next;
            e.crowded = w.count > 0;
            e.k = append_requests(&out, l, next, std::min(want, count - next), fence, tag);
            start_exchange(&e.got, e.k + (tag ? 1 : 0), tag);
            send(out);
            e.end = queued_total;
            fenced = false;
            next += e.k;
            ++w.count;
            if (alone)
                break;
        }

        // The replies that came with those of an earlier exchange may have
        // tied this one already; after a recovery nothing more comes.
        long longest = 0;
        auto oldest = [&](unsigned char c) { return take_reply_byte(&w, fence, c, false); };
        int r = flight(&w, 0).got.tied || spoiled(flight(&w, 0).got) ? reply_complete
                : settled              ? reply_missing
                                       : read_until(oldest, wait_for(pace), true, &longest, w.count > 1 ? pace.gather_us : 0);
        if (r == reply_interrupted) {
            // The replies in flight are read off the terminal before the
            // signal is acted on; the exchanges are asked again if the run
            // goes on.
            dirty = dirty || !settle(&w, fence);
            long long heard = 0;
            for (int n = 0; n < w.count; ++n)
                if (flight(&w, n).got.tied && !flight(&w, n).got.after_signal)
                    heard = flight(&w, n).end;
            write_again(&logs, heard);
            next = flight(&w, 0).item;
            w.count = 0;
            continue;
        }
        if (r == reply_hung_up)
            end_by_hang_up(st->run);
        in_flight &e = flight(&w, 0);
        bool late = r == reply_missing && !settled;
        if (late) {
            long in_time = e.got.reports;
            if (!recover(&w, fence, pace, st, &longest)) {
                dirty = true; // a signal: asked again
                next = e.item;
                w.count = 0;
                settled = false;
                continue;
            }
            note_late(&pace, e.k, in_time);
            settled = true;
        }
        bool clean = came_back_whole(e.got, e.k);
        if (clean)
            note_wait(&pace, longest);
        if (clean && (e.k > 1 || e.got.tag) && !late)
            note_clean(&pace);
        if (!clean) {
            // What was written after this exchange is read off by a
            // recovery and asked again; so is this one, one request at a
            // time when it is a batch.  Something may still be on its way,
            // or the terminal may be in a string: the recovery comes first,
            // unless it is done already.
            if (!late && (e.crowded || w.count > 1))
                note_crowded(&pace);
            dirty = !settled;
            settled = false;
            if (e.k > 1 || (e.got.tied && ++tries < SINGLE_TRIES)) {
                if (e.k > 1)
                    singles_until = e.item + e.k;
                next = e.item;
                w.count = 0;
                continue;
            }
            next = e.item + e.k;
            w.count = 1;
        }
        // A request that stays without exactly one tied report has no
        // measurement; its log shows the report that came, if one did.
        static int wid[LARGEST_BATCH];
        out.clear();
        for (long j = 0; j < e.k; ++j) {
            const char *reply = clean || e.got.reports == 1 ? e.got.reply[j] : "";
            int line = 0, col = 0;
            if (clean)
                parse_reply(reply, &line, &col);
            append_log(&out, "", l, e.item + j, reply, line, col);
            wid[j] = col - 2;
        }
        // Written with the next requests; the log lines before this exchange
        // are known to have reached the terminal unless a signal has come.
        queue_log(&logs, out, e.got.after_signal ? 0 : e.end);
        w.head = (w.head + 1) % MAX_WINDOW;
        --w.count;
        if (w.count == 0)
            settled = false;
        tries = 0;
        for (long j = 0; j < e.k; ++j) {
            if (record_width(l, &st->run, e.item + j, wid[j]) != 0) {
                settle(&w, fence);
                report_failed();
            }
        }
    }
    finish_output(static_cast<int>(GIVE_UP));
    if (pace.shrunk)
        std::printf("\r\nBatches made smaller %ld times, down to %ld requests\r\n", pace.shrunk,
                    pace.smallest);
    if (pace.widest > 1)
        std::printf("\r\nUp to %ld batches in flight at once\r\n", pace.widest);
    std::fflush(stdout);
    return true;
}

// ---------------------------------------------------------------------------
// --identify: which kept terminal this one draws like, and which Unicode
// versions it follows for wide and for zero-width characters, from the
// answers to a small set of probes (data/identify.txt, made by
// util/identify_probes.py from the kept reports).  The probes are asked in
// one or a few exchanges (IDENTIFY_EXCHANGE), each as a batch is, and an
// exchange is asked once more when its answers do not come back one per
// probe.

// The probe set as the file gives it.
struct identify_set {
    std::vector<std::vector<int32_t>> probes;
    std::vector<std::string> names;        // of the kept terminals
    std::vector<std::vector<int>> answers; // per terminal, one per probe
    struct version_probe {
        std::string version;
        size_t probe;
    };
    std::vector<version_probe> wide, zero; // oldest version first
};

// Where --identify looks for its file when none is given: the data installed
// with the program, PREFIX/share/unitools/identify.txt for PREFIX/bin/cellprobe.
std::string default_identify_file()
{
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "share/unitools/identify.txt";
    std::string path(exe, static_cast<size_t>(n));
    path.resize(path.rfind('/') + 1);
    return path + "../share/unitools/identify.txt";
}

// The words of a line, split at blanks.
std::vector<std::string> split_words(const std::string &line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_field_blank(line[i]))
            ++i;
        size_t start = i;
        while (i < line.size() && !is_field_blank(line[i]))
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

// A width of a terminal line: a decimal integer, a minus sign allowed, of at
// most four digits (a column less 2).
bool parse_width(const std::string &s, int *w)
{
    const char *p = s.c_str();
    bool negative = *p == '-';
    if (negative)
        ++p;
    int v = 0;
    if (!(p = parse_number(p, &v)) || *p)
        return false;
    *w = negative ? -v : v;
    return true;
}

// Reads the probe set: lines "probe CODE...", "terminal NAME WIDTH..." (one
// width per probe, after all probe lines), "wide VERSION CODE..." and "zero
// VERSION CODE..." (a probe's code points); empty lines and lines from '#'
// are skipped.  Returns 0, or -1 after "cellprobe: FILE:LINE: what" (or
// "cellprobe: FILE: error") on standard output.
int read_identify(const char *name, identify_set *set)
{
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        std::printf("cellprobe: %s: %s\n", name, std::strerror(errno));
        return -1;
    }
    long number = 0;
    std::string line;
    auto bad = [&](const char *what) {
        std::printf("cellprobe: %s:%ld: %s\n", name, number, what);
        return -1;
    };
    auto codes_of = [](const std::vector<std::string> &w, size_t from, std::vector<int32_t> *codes) {
        for (size_t i = from; i < w.size(); ++i) {
            int32_t c;
            const char *end = parse_hex(w[i].c_str(), &c);
            if (!end || *end || c < 1 || c > 0x10FFFF)
                return false;
            codes->push_back(c);
        }
        return !codes->empty() && codes->size() <= MAX_SEQUENCE;
    };
    while (std::getline(in, line)) {
        ++number;
        if (line.size() > 4096)
            return bad("line too long");
        std::vector<std::string> w = split_words(line.substr(0, line.find('#')));
        if (w.empty())
            continue;
        if (w[0] == "probe") {
            std::vector<int32_t> codes;
            if (!set->names.empty())
                return bad("a probe after the terminals");
            if (!codes_of(w, 1, &codes))
                return bad("a probe needs 1 to 32 code points in hexadecimal, 1..10ffff");
            if (set->probes.size() == MAX_BATCH)
                return bad("more than 256 probes");
            set->probes.push_back(codes);
        } else if (w[0] == "terminal") {
            if (w.size() != set->probes.size() + 2)
                return bad("a terminal needs its name and one width per probe");
            std::vector<int> widths(set->probes.size());
            for (size_t i = 0; i < widths.size(); ++i)
                if (!parse_width(w[i + 2], &widths[i]))
                    return bad("a width that is no number");
            set->names.push_back(w[1]);
            set->answers.push_back(widths);
        } else if (w[0] == "wide" || w[0] == "zero") {
            std::vector<int32_t> codes;
            if (w.size() < 3 || !codes_of(w, 2, &codes))
                return bad("a version line needs a version and a probe's code points");
            size_t p = 0;
            while (p < set->probes.size() && set->probes[p] != codes)
                ++p;
            if (p == set->probes.size())
                return bad("a version line of no probe");
            (w[0] == "wide" ? set->wide : set->zero).push_back({w[1], p});
        } else {
            return bad("not a probe, terminal, wide or zero line");
        }
    }
    if (in.bad()) {
        std::printf("cellprobe: %s: %s\n", name, std::strerror(errno));
        return -1;
    }
    if (set->probes.empty()) {
        std::printf("cellprobe: %s: no probe in the file\n", name);
        return -1;
    }
    return 0;
}

// How long the status answer is waited for once every position report has
// come, and how long any reply may keep the terminal silent before the
// exchange is given up (ms): a terminal that answers no status request is
// asked for its device attributes after the first wait.
constexpr long IDENTIFY_STATUS_WAIT = 256;
constexpr long IDENTIFY_SILENCE_WAIT = 3200;

// One exchange: every probe at the start of a line of its own, as a batch
// asks its code points, and the status request; when that has no answer, the
// device attributes request.  The replies are read as a batch's are, but the
// exchange also ends once every position report has come and the fence has
// been waited for a little more.  Returns 0 with the replies, 1 when a signal
// was noted (the exchange is to be asked again), -1 when the terminal
// answered neither request nor every probe.
int identify_exchange(const identify_set &set, size_t from, size_t to, tied_replies *r,
                      probe_state *st)
{
    if (act_on_signals(st))
        return 1;
    discard_input();
    // Each probe comes after a line feed that scrolls the screen, as every
    // code point of a whole run does: xterm draws a combining mark at the
    // start of a line that has never been written otherwise than at the
    // start of one scrolled in.  So the cursor goes to the bottom line first.
    std::string out = "\033[999B";
    char buf[8];
    for (size_t i = from; i < to; ++i) {
        out += "\r\n\r";
        for (int32_t c : set.probes[i]) {
            utf8_encode(buf, c);
            out += buf;
        }
        out += "|\033[6n";
    }
    out += "\033[5n\r\n";
    send(out);
    long want = static_cast<long>(to - from);
    start_exchange(r, want);
    // Either fence's answer ties the exchange; the first wait also ends once
    // every position report is in.
    auto take = [&](bool reports_end_it) {
        return [r, want, reports_end_it](unsigned char c) {
            token_kind kind = scan_byte(&r->scan, c);
            if (kind == attributes_answer)
                r->tied = true;
            else
                take_token(r, fence_status, kind, r->scan.token);
            return r->tied || (reports_end_it && r->reports >= want);
        };
    };
    int got = read_until(take(true), IDENTIFY_SILENCE_WAIT, true);
    if (got == reply_complete && !r->tied)
        got = read_until(take(false), IDENTIFY_STATUS_WAIT, true);
    if (got == reply_missing) {
        // Once every position report is in, the answer is waited for no
        // longer than the status answer was (dvtm answers neither).
        send("\033[c");
        got = read_until(take(false), r->reports >= want ? IDENTIFY_STATUS_WAIT : IDENTIFY_SILENCE_WAIT, true);
    }
    if (got == reply_interrupted) {
        read_until(take(false), IN_FLIGHT_WAIT, false);
        std::clearerr(stdout);
        if (terminal_gone)
            end_by_hang_up(st->run);
        return 1;
    }
    if (got == reply_hung_up)
        end_by_hang_up(st->run);
    if (got == reply_missing && r->reports != want)
        return -1;
    return 0;
}

// The names of the terminals at index, comma-separated; "none" for none.
std::string names_of(const identify_set &set, const std::vector<size_t> &index)
{
    std::string s;
    for (size_t i : index)
        s += (s.empty() ? "" : ",") + set.names[i];
    return s.empty() ? "none" : s;
}

// The newest version of lines whose probe came back at width w, all older
// ones so too; "none" when the oldest did not.
std::string followed_version(const std::vector<identify_set::version_probe> &lines,
                             const std::vector<int> &answer, int w)
{
    std::string newest = "none";
    for (const identify_set::version_probe &v : lines) {
        if (answer[v.probe] != w)
            break;
        newest = v.version;
    }
    return newest;
}

// The result line: "terminal=NAMES nearest=NAMES differs=N wide=V zero=V".
std::string identify_result(const identify_set &set, const std::vector<int> &answer)
{
    std::vector<size_t> exact, nearest;
    size_t fewest = set.probes.size() + 1;
    for (size_t t = 0; t < set.names.size(); ++t) {
        size_t differs = 0;
        for (size_t p = 0; p < answer.size(); ++p)
            differs += answer[p] != set.answers[t][p];
        if (differs == 0)
            exact.push_back(t);
        if (differs < fewest)
            nearest.clear(), fewest = differs;
        if (differs == fewest)
            nearest.push_back(t);
    }
    std::string line = "terminal=" + names_of(set, exact) + " nearest=" + names_of(set, nearest) +
                       " differs=" + (nearest.empty() ? std::string("-") : std::to_string(fewest)) +
                       " wide=" + followed_version(set.wide, answer, 2) +
                       " zero=" + followed_version(set.zero, answer, 0) + "\n";
    return line;
}

// The kept reports were measured in 80 columns.  A probe that leaves the
// cursor in the last column or past it (a backspace that went back to the end
// of the line before: column 80 or 81 there) is given as it would be in 80
// columns, so that a terminal of another width answers as its report does.
// Below 8 columns a character's own width could reach the last column, and
// nothing is changed.
constexpr int KEPT_COLUMNS = 80;

int width_in_kept_columns(int w, int columns)
{
    if (columns < 8 || columns == KEPT_COLUMNS || w + 2 < columns)
        return w;
    return w - columns + KEPT_COLUMNS;
}

// The most probes in one exchange.  Vim's terminal hands over at most 200
// bytes of replies each time it reads, and keeps the rest until the program
// writes again: 23 position reports of up to 8 bytes and the status answer
// fit in that.  The probes go in as few exchanges as that allows, of equal
// size.
constexpr size_t IDENTIFY_EXCHANGE = 23;

// The whole of --identify once the terminal is in the probe's mode.
// Returns 0, or 255 after the message.
int identify(const identify_set &set, probe_state *st)
{
    size_t count = set.probes.size();
    size_t exchanges = (count + IDENTIFY_EXCHANGE - 1) / IDENTIFY_EXCHANGE;
    std::vector<std::string> reports;
    static tied_replies r;
    int got = 0;
    size_t asked = 0; // in the last exchange
    for (size_t e = 0; e < exchanges && got == 0; ++e) {
        size_t from = count * e / exchanges, to = count * (e + 1) / exchanges;
        asked = to - from;
        // Asked once more when its answers do not come one per probe.
        for (int tries = 0; tries < 2; ++tries) {
            while ((got = identify_exchange(set, from, to, &r, st)) == 1) {
            }
            if (got != 0 || r.reports == static_cast<long>(to - from))
                break;
        }
        if (got == 0 && r.reports != static_cast<long>(to - from)) {
            got = -2;
            break;
        }
        reports.insert(reports.end(), r.reply, r.reply + r.reports);
    }
    // The lines of the probes go; the cursor cannot rise above the screen.
    std::printf("\r\033[%zuA\033[J", count);
    std::fflush(stdout);
    restore_terminal(TCSADRAIN);
    if (ending_signal)
        die_by(ending_signal);
    if (got == -1) {
        std::printf("cellprobe: no answer to the status request (ESC [ 5 n) nor to the device "
                    "attributes request (ESC [ c); %zu of the %zu probes of an exchange answered\n",
                    static_cast<size_t>(r.reports), asked);
        return 255;
    }
    if (got == -2) {
        std::printf("cellprobe: %zu position reports came for the %zu probes of an exchange, twice\n",
                    static_cast<size_t>(r.reports), asked);
        return 255;
    }
    winsize size{};
    int columns = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
    std::vector<int> answer(set.probes.size());
    for (size_t i = 0; i < answer.size(); ++i) {
        int line = 0, col = 0;
        parse_reply(reports[i].c_str(), &line, &col);
        answer[i] = width_in_kept_columns(col - 2, columns);
    }
    std::string result = identify_result(set, answer);
    std::fputs(result.c_str(), stdout);
    std::fflush(stdout);
    // A script that cannot read the terminal finds the line on standard
    // error too, as it finds the width report there.
    if (!same_terminal(STDERR_FILENO, STDOUT_FILENO) && write_report(result.data(), result.size()) != 0) {
        std::printf("Couldn't write the result to standard error\n");
        return 255;
    }
    return 0;
}

} // namespace

#ifndef CELLPROBE_NO_MAIN
int main(int argc, char **argv)
{
    options opt;
    if (parse_options(argc, argv, &opt) != 0)
        return 255;
    if (opt.help) {
        std::printf("%s", usage_line);
        std::printf(
            "Measures the width the terminal gives each code point, or each sequence of\n"
            "FILE, and writes every run of code points whose width is not 1 (or every\n"
            "sequence with its width) to standard error.\n"
            "  --batch N            batches of up to N requests, 1 to 256, several in\n"
            "                       flight (256 recommended; default 1: each request\n"
            "                       waits for its reply)\n"
            "  --range FIRST..LAST  the code points to probe, hexadecimal (default 1..10ffff)\n"
            "  --sequences FILE     probe the sequences of FILE, one a line: code points in\n"
            "                       hexadecimal, blank-separated; from ';' or '#' on, ignored\n"
            "  --identify [FILE]    ask the probes of FILE (default: the installed\n"
            "                       PREFIX/share/unitools/identify.txt) and print which kept\n"
            "                       terminal this one draws like and the Unicode versions it\n"
            "                       follows: terminal=NAMES nearest=NAMES differs=N\n"
            "                       wide=VERSION zero=VERSION (NAMES comma-separated or none)\n"
            "  --help               this text\n"
            "  --version            the version\n"
            "Run it in the terminal to be measured, standard error sent to a file; then\n"
            "judge the report with widthdiff (widthdiff widths.txt).\n");
        return 0;
    }
    if (opt.version) {
        std::printf("cellprobe " UNITOOLS_VERSION "\n");
        return 0;
    }
    probe_list list;
    list.first = opt.first;
    list.last = opt.last;
    if (opt.sequences && read_sequences(opt.sequences, &list) != 0)
        return 255;
    identify_set probes;
    if (opt.identify) {
        std::string file = opt.identify_file ? opt.identify_file : default_identify_file();
        if (read_identify(file.c_str(), &probes) != 0)
            return 255;
    }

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
    // Where the report goes: said at the start when it is this terminal, and
    // at the end of a batched run in any case.
    std::string report_to = "in standard error";
    if (isatty(STDERR_FILENO) && !opt.identify) {
        report_to = "among the log lines on this terminal (standard error)";
        std::printf("cellprobe: the width report goes to standard error, this terminal, among the log lines;\n"
                    "to keep it in a file, run: cellprobe --batch 256 2> widths.txt\n");
        std::fflush(stdout);
    } else {
        char path[4096];
        ssize_t n = readlink("/proc/self/fd/2", path, sizeof path - 1);
        struct stat st;
        if (n > 0 && fstat(STDERR_FILENO, &st) == 0 && S_ISREG(st.st_mode))
            report_to = "in " + std::string(path, static_cast<size_t>(n));
    }
    auto started = std::chrono::steady_clock::now();
    org_attr = attr;
    make_probe_mode(&attr);
    catch_signals();
    if (set_attributes(TCSADRAIN, &attr) != 0) {
        std::printf("Couldn't set termios data\n");
        return 255;
    }
    probe_mode_on = 1;

    // One write per exchange: the log lines of the last one and the next
    // requests.
    static char out_buf[1 << 16];
    std::setvbuf(stdout, out_buf, _IOFBF, sizeof out_buf);

    probe_state st;
    if (opt.identify)
        return identify(probes, &st);
    bool batched = opt.batch > 1 && probe_in_batches(list, opt.batch, &st);
    if (!batched) {
        if (opt.batch > 1)
            std::printf("\r\nNo answer to a status request (ESC [ 5 n) nor to ESC [ c: one request at a "
                        "time\r\n");
        probe_one_at_a_time(list, &st);
    }
    if (st.run.first != -1 && report_run(st.run.first, st.run.last, st.run.wid) != 0)
        report_failed();
    std::fflush(stdout);
    // Nothing brings the probe's mode back after this: only the loops apply
    // it.  A signal caught at the very end still ends the program.
    restore_terminal(TCSADRAIN);
    if (ending_signal)
        die_by(ending_signal);
    if (opt.batch > 1) {
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        std::printf("cellprobe: %ld %s measured in %.1f s; the width report is %s\n", item_count(list),
                    list.of_sequences ? "sequences" : "code points", took.count(), report_to.c_str());
    }
    return 0;
}
#endif
