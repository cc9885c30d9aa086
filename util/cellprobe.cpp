// cellprobe: measures how many cells the terminal gives each code point.
//
//   cellprobe [--batch N] [--range FIRST..LAST] [--sequences FILE] 2> widths.txt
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
// Without --batch (or with --batch 1) each request waits for its reply
// before the next is written.  With --batch N up to N requests are written
// at once and the batch is closed by a status request (ESC [ 5 n, answered
// ESC [ 0 n); a batch counts only when exactly one position report per
// request came back before that answer, and is measured again one request at
// a time, each tied to a status request of its own, when not.
//
// The terminal's attributes are put back at the end, when the run is
// interrupted by any signal that would end the program (which then ends by
// that signal, after writing the run still open), while it is suspended, when
// the width report cannot be written and when the terminal hangs up.  Signal
// handlers only set flags; the probe loop does the work at its next step, so
// that the replies already on their way are read off the terminal first.

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Waits at most timeout ms for input, then reads what is there, up to size
// bytes, into p.  Returns the number of bytes read: 0 when the wait ran out,
// poll failed (an interrupted poll, say), or the terminal is gone, which also
// sets terminal_gone (a hung-up terminal stays "ready" for ever, so that has
// to end the wait).
int read_waiting(unsigned char *p, int size, int timeout)
{
    pollfd item{};
    item.fd = STDIN_FILENO;
    item.events = POLLIN;
    item.revents = 0;
    if (poll(&item, 1, timeout) <= 0)
        return 0;
    if (!(item.revents & POLLIN)) {
        terminal_gone = true; // POLLHUP, POLLERR or POLLNVAL and nothing to read
        return 0;
    }
    ssize_t len = read(STDIN_FILENO, p, static_cast<size_t>(size));
    if (len <= 0) {
        // No byte after all: the input was flushed in between (by an
        // interrupt character, say), or the terminal is gone.
        if ((len == 0 && (item.revents & POLLHUP)) || (len < 0 && errno == EIO))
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

// ---------------------------------------------------------------------------
// Options.

// The most requests in flight.  The replies to a batch take at most
// 256 * 12 + 4 = 3,076 bytes (ESC [ row ; column R with four digits each, and
// ESC [ 0 n), less than the 4,096 bytes of the line discipline's input buffer
// alone, and the requests of a batch of code points 256 * 13 bytes, less than
// one read of most terminals.  So a terminal never has to wait for the program
// to read its replies while the program is still writing requests: some
// terminals stop reading their input while a write of their own is blocked,
// and then neither side would move.  More in flight gains little: at 256 a
// batch already costs one round trip per 256 code points.
constexpr int MAX_BATCH = 256;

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
    "usage: cellprobe [--batch N] [--range FIRST..LAST] [--sequences FILE] 2> widths.txt\n";

// The version of the tools, set by the build.
#ifndef UNITOOLS_VERSION
#define UNITOOLS_VERSION "unknown"
#endif

struct options {
    int batch = 1; // requests in flight; 1: each waits for its reply
    int32_t first = 1, last = 0x10FFFF;
    const char *sequences = nullptr; // the file of sequences, if any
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
// Batches tied to a status request.

// What came back for one exchange: the position reports (anything from an ESC
// to an 'R', as get_line takes them) in order, until the answer to the
// status request, ESC [ 0 n.  Bytes outside such a reply are keys and count
// for nothing; so does any other ESC ... n.  reports counts them all, the
// first MAX_BATCH + 1 are kept.
struct tied_replies {
    char reply[MAX_BATCH + 1][REPLY_SIZE];
    int reports = 0;
    bool tied = false;
    char token[REPLY_SIZE]; // the reply being read
    int stored = 0;
    bool in_token = false;
};

void start_exchange(tied_replies *t)
{
    t->reports = 0;
    t->tied = false;
    t->stored = 0;
    t->in_token = false;
}

// Takes one byte of input; true once the status answer has come.
bool take_byte(tied_replies *t, unsigned char c)
{
    if (c == '\033') {
        std::memset(t->token, 0, REPLY_SIZE);
        t->stored = 0;
        t->in_token = true;
    }
    if (!t->in_token)
        return false;
    if (t->stored < REPLY_SIZE - 1)
        t->token[t->stored++] = static_cast<char>(c);
    if (c == 'R') {
        if (t->reports <= MAX_BATCH)
            std::memcpy(t->reply[t->reports], t->token, REPLY_SIZE);
        ++t->reports;
        t->in_token = false;
    } else if (c == 'n') {
        t->in_token = false;
        if (std::strcmp(t->token, "\033[0n") == 0)
            t->tied = true;
    }
    return t->tied;
}

// Reads the replies of an exchange until the status answer, allowing
// attempts waits of 32 ms without a byte.  Input after the status answer
// belongs to no request and is dropped.  Returns reply_complete once tied,
// reply_missing when a wait ran out, reply_interrupted when a signal was
// noted (interruptible only; the exchange can be read on), reply_hung_up.
int read_tied(tied_replies *t, int attempts, bool interruptible)
{
    unsigned char chunk[512];
    for (int x = 0;;) {
        if (interruptible && signal_noted())
            return reply_interrupted;
        if (x == attempts)
            return reply_missing;
        int n = read_waiting(chunk, sizeof chunk, 32);
        if (terminal_gone)
            return reply_hung_up;
        if (n == 0) {
            ++x;
            continue;
        }
        x = 0;
        for (int i = 0; i < n; ++i)
            if (take_byte(t, chunk[i]))
                return reply_complete;
    }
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
// and the status request that ties them, at the end of the last line.  Each
// line ends with its line feed, so that the log lines of the batch, written
// after it, need none of their own before them: a code point costs two line
// feeds as one request at a time does, which matters where scrolling is what
// takes the time (xterm without jump scrolling).
//
// Some terminals draw the bytes of a surrogate by how their reads cut them,
// and the kernel hands a write to a terminal over in pieces that it may read
// apart (2048 bytes here), so an item that holds a surrogate is asked in an
// exchange of its own: its few bytes come whole to a terminal that has read
// all before them.  A batch ends before such an item.
//
// Returns the number of items written: k, or fewer when the batch ends at a
// surrogate or, for sequences, when the next item would take the requests
// past SEQUENCE_BATCH_BYTES (never fewer than one).
long append_requests(std::string *out, const probe_list &l, long i, long k)
{
    size_t start = out->size();
    bool alone = k > 1 && holds_surrogate(l, i);
    long j = i;
    for (; j < i + k; ++j) {
        if (j > i && (alone || holds_surrogate(l, j)))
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
    *out += "\033[5n";
    if (j > i)
        *out += "\r\n";
    return j - i;
}

// Writes out in one go; standard output may be cut short by a signal, which
// does no harm: the exchange is asked again.
void send(const std::string &out)
{
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    std::clearerr(stdout);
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

// How often a single request is asked again when its status answer came with
// other than one position report before it (keys that look like one, a
// duplicate answer), before it counts as unanswered.
constexpr int SINGLE_TRIES = 3;

// How often the status request alone is sent to find where the terminal's
// replies end, when input left over from a failed batch may still be coming.
constexpr int RESYNC_TRIES = 5;

// Batches of up to batch requests, each tied to a status request.  A batch
// that does not come back as exactly one position report per request and
// then the status answer is measured again one request at a time, each tied
// to its own status request, after the status request alone has come back
// clean (so that nothing left over from the failed batch is taken for a
// later request).  Returns false when the terminal does not answer the first
// status request: then nothing has been probed.
bool probe_in_batches(const probe_list &l, int batch, probe_state *st)
{
    static tied_replies got;
    std::string out;
    long count = item_count(l);
    long singles_until = 0; // items before this are asked one at a time
    bool resync = true;     // the status request alone, before the next batch
    bool answered = false;  // the terminal has answered a status request
    int tries = 0;          // of the status request alone, or of one request
    for (long i = 0; i < count;) {
        if (act_on_signals(st)) {
            resync = true;
            continue;
        }
        discard_input();

        long k = resync ? 0 : i < singles_until ? 1 : std::min<long>(batch, count - i);
        out.clear();
        k = append_requests(&out, l, i, k);
        send(out);
        start_exchange(&got);
        int r = read_tied(&got, 100, true);
        if (r == reply_interrupted) {
            // The replies in flight are read off the terminal before the
            // signal is acted on; the exchange is asked again if the run goes
            // on.
            r = read_tied(&got, IN_FLIGHT_ATTEMPTS, false);
            if (r != reply_hung_up) {
                resync = resync || r != reply_complete;
                continue;
            }
        }
        if (r == reply_hung_up)
            end_by_hang_up(st->run);

        if (k == 0) {
            // The status request alone: clean when no position report came
            // before its answer.  No answer at all: a terminal that swallows
            // what it is sent (inside a control string, say) until a later
            // character ends it, or, at the start, one without status
            // requests.
            if (r == reply_missing && !answered)
                return false;
            answered = answered || got.tied;
            if (got.tied && got.reports != 0 && ++tries < RESYNC_TRIES)
                continue;
            resync = false;
            tries = 0;
            continue;
        }
        bool clean = got.tied && got.reports == k;
        for (long j = 0; clean && k > 1 && j < k; ++j) {
            int line, col;
            clean = parse_reply(got.reply[j], &line, &col) == 0;
        }
        if (!clean && k > 1) {
            singles_until = i + k;
            resync = true;
            continue;
        }
        if (!clean && got.tied && ++tries < SINGLE_TRIES)
            continue;
        // A request that stays without exactly one tied report has no
        // measurement; its log shows the report that came, if one did.  When
        // its status answer did not come either, what it still sends must not
        // be taken for the next request's.
        out.clear();
        int wid[MAX_BATCH];
        for (long j = 0; j < k; ++j) {
            const char *reply = clean || got.reports == 1 ? got.reply[j] : "";
            int line = 0, col = 0;
            if (clean)
                parse_reply(reply, &line, &col);
            append_log(&out, "", l, i + j, reply, line, col);
            wid[j] = col - 2;
        }
        std::fputs(out.c_str(), stdout);
        for (long j = 0; j < k; ++j)
            if (record_width(l, &st->run, i + j, wid[j]) != 0)
                report_failed();
        resync = !got.tied;
        i += k;
        tries = 0;
    }
    std::fflush(stdout);
    return true;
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
            "  --batch N            up to N requests in flight, 1 to 256 (256 recommended;\n"
            "                       default 1: each request waits for its reply)\n"
            "  --range FIRST..LAST  the code points to probe, hexadecimal (default 1..10ffff)\n"
            "  --sequences FILE     probe the sequences of FILE, one a line: code points in\n"
            "                       hexadecimal, blank-separated; from ';' or '#' on, ignored\n"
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
    if (isatty(STDERR_FILENO)) {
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
    bool batched = opt.batch > 1 && probe_in_batches(list, opt.batch, &st);
    if (!batched) {
        if (opt.batch > 1)
            std::printf("\r\nNo answer to a status request (ESC [ 5 n): one request at a time\r\n");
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
