// cellprobe against a scripted terminal: the test holds the master side of a
// pseudo-terminal, runs cellprobe on the slave side as the foreground job of
// the terminal's session, and answers each cursor position request from a
// width table of its own, or answers late, in pieces, twice, with garbage, or
// not at all; it types keys, sends signals and hangs up.  It answers status
// requests (ESC [ 5 n) in turn, unless told not to.  Most cases probe the
// code points 1..3fff only.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define CELLPROBE_NO_MAIN
#include "../util/cellprobe.cpp"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

// ---------------------------------------------------------------------------
// The encoder.

std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s += static_cast<char>(c);
    return s;
}

TEST(Utf8Encode, Sequences)
{
    struct row {
        int32_t code;
        std::string want;
    };
    const row rows[] = {
        {0x41, "A"},
        {0x7F, bytes({0x7F})},
        {0x80, bytes({0xC2, 0x80})},
        {0x7FF, bytes({0xDF, 0xBF})},
        {0x800, bytes({0xE0, 0xA0, 0x80})},
        {0xFFFF, bytes({0xEF, 0xBF, 0xBF})},
        {0xD800, bytes({0xED, 0xA0, 0x80})},
        {0xDFFF, bytes({0xED, 0xBF, 0xBF})},
        {0x10000, bytes({0xF0, 0x90, 0x80, 0x80})},
        {0x10FFFF, bytes({0xF4, 0x8F, 0xBF, 0xBF})},
        {0x1FFFFF, bytes({0xF7, 0xBF, 0xBF, 0xBF})},
        {0x200000, bytes({0xF8, 0x88, 0x80, 0x80, 0x80})},
        {0x3FFFFFF, bytes({0xFB, 0xBF, 0xBF, 0xBF, 0xBF})},
        {0x4000000, bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80})},
        {0x7FFFFFFF, bytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF})},
        {-1, bytes({0xFF})},
        {-0x100 + 0x41, "A"},
    };
    for (const row &r : rows) {
        char buf[8];
        std::memset(buf, 0x55, sizeof buf);
        std::ptrdiff_t len = utf8_encode(buf, r.code);
        ASSERT_EQ(len, static_cast<std::ptrdiff_t>(r.want.size())) << std::hex << r.code;
        EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), r.want) << std::hex << r.code;
        EXPECT_EQ(buf[len], '\0') << std::hex << r.code;
        EXPECT_EQ(buf[len + 1], 0x55) << "wrote past the zero byte for " << std::hex << r.code;
    }
    char buf[8];
    EXPECT_EQ(utf8_encode(buf, 0), 1);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], '\0');
}

// ---------------------------------------------------------------------------
// Timed input, on a pipe as standard input.

struct stdin_pipe {
    int saved, w;
    stdin_pipe()
    {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        saved = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        w = fds[1];
        terminal_gone = false;
    }
    ~stdin_pipe()
    {
        if (w >= 0)
            close(w);
        dup2(saved, STDIN_FILENO);
        close(saved);
        terminal_gone = false;
    }
    void send(const std::string &s)
    {
        EXPECT_EQ(write(w, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    void hang_up()
    {
        close(w);
        w = -1;
    }
};

TEST(TimedInput, FullReadOfNothingReturnsAtOnce)
{
    stdin_pipe in;
    unsigned char p[4];
    EXPECT_EQ(full_read(p, 0, 10000), 0);
}

TEST(TimedInput, FullReadKeepsWhatCameBeforeTheTimeout)
{
    stdin_pipe in;
    in.send("ab");
    unsigned char p[4] = {};
    EXPECT_EQ(full_read(p, 4, 20), 2);
    EXPECT_EQ(p[0], 'a');
    EXPECT_EQ(p[1], 'b');
    EXPECT_FALSE(terminal_gone) << "a time-out is no hang-up";
}

TEST(TimedInput, FullReadEndsAtEndOfFile)
{
    stdin_pipe in;
    in.send("x");
    in.hang_up();
    unsigned char p[4] = {};
    EXPECT_EQ(full_read(p, 4, 60000), 1); // does not spin on a hung-up line
    EXPECT_EQ(p[0], 'x');
    EXPECT_TRUE(terminal_gone);
}

TEST(TimedInput, GetLineReportsAHangUp)
{
    stdin_pipe in;
    in.send("\033[1;");
    in.hang_up();
    char buf[REPLY_SIZE];
    auto start = clock_type::now();
    EXPECT_EQ(get_line(buf, 100), reply_hung_up);
    EXPECT_LT(clock_type::now() - start, std::chrono::seconds(2)) << "waited out the attempts";
    EXPECT_STREQ(buf, "\033[1;");
}

TEST(TimedInput, GetLineTakesTheReplyFromItsEsc)
{
    // Bytes before the ESC, an R among them, are keys typed meanwhile; each
    // ESC starts the reply afresh.
    stdin_pipe in;
    in.send("kR\033[24;3RR\033\033[1;5R");
    char buf[REPLY_SIZE];
    EXPECT_EQ(get_line(buf, 5), reply_complete);
    EXPECT_STREQ(buf, "\033[24;3R");
    EXPECT_EQ(get_line(buf, 5), reply_complete);
    EXPECT_STREQ(buf, "\033[1;5R");
    in.send("zzR");
    EXPECT_EQ(get_line(buf, 2), reply_missing) << "an R with no ESC before it ended the reply";
    EXPECT_STREQ(buf, "zzR");
}

TEST(TimedInput, GetLineWithoutAttemptsStoresNothing)
{
    stdin_pipe in;
    in.send("\033[1;2R");
    char buf[REPLY_SIZE];
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(get_line(buf, 0), reply_missing);
    EXPECT_EQ(buf[0], '\0');
    unsigned char c;
    EXPECT_EQ(full_read(&c, 1, 10), 1); // the reply is still unread
}

TEST(TimedInput, GetLineStoresFifteenBytesAndDropsTheRestUpToR)
{
    stdin_pipe in;
    in.send("\033[1;5" + std::string(40, 'x') + "R" + std::string(40, 'y') + "R\033[1;6R");
    char buf[REPLY_SIZE + 8];
    std::memset(buf, 'g', sizeof buf);
    EXPECT_EQ(get_line(buf, 5), reply_complete);
    EXPECT_EQ(std::string(buf), "\033[1;5" + std::string(10, 'x'));
    EXPECT_EQ(buf[REPLY_SIZE], 'g') << "wrote past the reply buffer";
    EXPECT_EQ(get_line(buf, 5), reply_complete);
    EXPECT_STREQ(buf, "\033[1;6R");
    EXPECT_EQ(buf[REPLY_SIZE], 'g') << "wrote past the reply buffer";
}

TEST(TimedInput, GetLineTimesOutWithPartOfAReply)
{
    stdin_pipe in;
    in.send("\033[1;");
    char buf[REPLY_SIZE];
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(get_line(buf, 2), reply_missing);
    EXPECT_STREQ(buf, "\033[1;");
}

TEST(TimedInput, GetLineCountsAttemptsAfreshForEachByte)
{
    // Each byte comes after about half of the 10 attempts (32 ms each) allowed
    // for it, so the reply as a whole takes far longer than 10 attempts, and a
    // loaded machine may still be late by as much again for each byte.
    stdin_pipe in;
    std::thread slow([&] {
        for (char c : std::string("\033[1;3R")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            in.send(std::string(1, c));
        }
    });
    char buf[REPLY_SIZE];
    EXPECT_EQ(get_line(buf, 10), reply_complete);
    slow.join();
    EXPECT_STREQ(buf, "\033[1;3R");
}

// ---------------------------------------------------------------------------
// The scripted terminal.

// How the terminal answers one request; the default is a prompt, correct
// reply from the width table.
struct answer {
    std::vector<std::string> pieces; // written one after the other
    int delay_ms = 0;                // before each piece
    bool silent = false;
    bool once = false; // the first request for the code point only
    bool late = false; // the reply comes after the next status answer
};

struct script {
    std::vector<std::string> args = {"--range", "1..3fff"};
    int (*width)(int code) = nullptr;
    // For sequences: the width of what stands between the carriage return and
    // the bar; when set, it answers instead of width.
    int (*text_width)(const std::string &text) = nullptr;
    bool status_answered = true;      // ESC [ 5 n gets ESC [ 0 n
    bool attributes_answered = false; // ESC [ c gets ESC [ ? 6 2 ; 2 2 c
    std::string secondary_attributes; // what ESC [ > c gets, if anything
    // Drawing one of these code points opens a string that swallows all the
    // terminal is sent until ST (ESC \\) or CAN ends it, the request of the
    // code point among it.
    std::set<int> opens_string;
    // When set, an open string also ends by itself once it has swallowed
    // this many requests (Terminology's ends when its buffer overflows).
    long string_overflow = 0;
    // When set, the terminal drops the position reports past this many of
    // the requests it finds in one read (GNU screen drops what does not fit
    // its buffer).
    int drop_after = 0;
    // When set, the terminal writes at most this many bytes of its replies
    // each time it reads what the probe wrote, and keeps the rest for later.
    size_t reply_piece = 0;
    // Each fence (ESC [ 5 n, ESC [ c) is answered after fence_ms, and after
    // slow_fence_ms once the request for slow_from has come.
    int fence_ms = 0, slow_fence_ms = 0, slow_from = 0;
    std::map<int, answer> answers;
    int row = 1; // short replies: the probe reads them byte by byte
    int columns = 80; // the terminal's width
    // When the request for this code point comes (the first time), do this.
    int act_at = 0;
    enum { none, interrupt, suspend, hang_up, check_mode, send_signal } action = none;
    int signal = 0; // for send_signal
    // Before the suspend character the terminal reads nothing for this long
    // (Ctrl-Z typed while it is busy): what the probe writes meanwhile waits
    // in the system's queue, which the character then drops, and what the
    // probe writes after it is answered.
    int act_pause_ms = 0;
    // Where standard error goes: a file, /dev/full, a reader that takes one
    // line and goes away, or a file under a size limit of err_limit bytes.
    enum { file, full, first_line, size_limit } err_to = file;
    long err_limit = 0;
    bool block_hang_up = false; // SIGHUP blocked in the probe, as its parent left it
};

struct outcome {
    bool exited = false;
    int status = -1, signal = 0;
    std::string out; // all that cellprobe wrote to the terminal
    std::string err; // its standard error
    termios before{}, during{}, after{}, stopped{}, resumed{};
    bool saw_stop = false;
    int unread_at_stop = -1; // bytes left in the terminal's input then
    int unread_at_end = -1;  // and once the probe has ended
    long requests = 0;
    long repeats = 0;      // requests for the same code point as the one before
    long asked_again = 0;  // requests for an earlier code point
    long bad_requests = 0; // requests not "\r" CHAR "|", or skipping code points
    long status_requests = 0;
    long attribute_requests = 0;
    long tag_requests = 0;   // cursor requests after blanks, not after a bar
    long swallowed = 0;      // requests of any kind swallowed by a string
    long dropped = 0;        // position reports dropped (drop_after)
    int most_fences_read = 0; // fences found in one read of the probe's output
    double seconds = 0;
    double after_hang_up = 0;
    std::map<int, double> gap; // seconds from a request to the next one
};

// Unusual settings, so that a restore that misses a bit shows.
void odd_settings(int fd)
{
    termios t;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    t.c_iflag |= IXANY | INLCR | IUTF8 | IMAXBEL;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON);
    t.c_lflag |= ECHOPRT | NOFLSH;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHOE | ECHOKE);
    t.c_cc[VERASE] = 0x08;
    t.c_cc[VKILL] = 0x0b;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
}

bool same_attributes(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// The probe's mode, by the Linux flag values.
termios probe_mode_of(termios t)
{
    t.c_iflag = (t.c_iflag & ~0xBFAu) | 0x5u;
    t.c_cflag |= 0x80u;
    t.c_lflag = (t.c_lflag & ~0x6EEu) | 0x810u;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return t;
}

std::string expected_char(int code)
{
    char buf[8];
    utf8_encode(buf, code);
    return code == '\n' ? "\r\n" : buf; // output processing turns LF into CR LF
}

// The code point whose character ends just before end (the bar).
int char_before(const std::string &out, size_t end)
{
    size_t i = end;
    int more = 0;
    while (i > 0 && more < 3 && (static_cast<unsigned char>(out[i - 1]) & 0xC0) == 0x80)
        --i, ++more;
    if (i == 0)
        return -1;
    unsigned char lead = static_cast<unsigned char>(out[--i]);
    if (more == 0)
        return lead;
    int code = lead & (0x7F >> (more + 1));
    for (size_t k = i + 1; k < end; ++k)
        code = (code << 6) | (out[k] & 0x3F);
    return code;
}

void write_all(int fd, const std::string &s)
{
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path scratch_file(const char *what)
{
    static int n = 0;
    return fs::temp_directory_path() /
           ("cellprobe_test." + std::to_string(getpid()) + "." + std::to_string(n++) + "." + what);
}

int unread(int fd)
{
    int n = -1;
    ioctl(fd, TIOCINQ, &n);
    return n;
}

// The session leader passes a hang-up on to the probe, as a shell does.
pid_t probe_group = 0;
void pass_hang_up(int) { kill(-probe_group, SIGHUP); }

// The probe starts with every signal at its default and none blocked, unless
// the script says otherwise, and dumps no core.
void clean_signal_state(const script &s)
{
    for (int sig = 1; sig < NSIG; ++sig)
        signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    if (s.block_hang_up)
        sigaddset(&set, SIGHUP);
    sigprocmask(SIG_SETMASK, &set, nullptr);
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// Standard error of the probe, as the script wants it.
int open_err(const script &s, const fs::path &err)
{
    if (s.err_to == script::full)
        return open("/dev/full", O_WRONLY);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (s.err_to != script::first_line)
        return e;
    // Like 2> >(head -n 1 > err): a reader that keeps the first line and goes.
    int fds[2];
    if (pipe(fds) != 0)
        _exit(125);
    if (fork() == 0) {
        close(fds[1]);
        char c;
        while (read(fds[0], &c, 1) == 1) {
            if (write(e, &c, 1) != 1 || c == '\n')
                break;
        }
        _exit(0);
    }
    close(fds[0]);
    close(e);
    return fds[1];
}

outcome run_probe(const script &s)
{
    outcome o;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    std::string slave_name = ptsname(master);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = static_cast<unsigned short>(s.columns);
    ioctl(master, TIOCSWINSZ, &ws);
    // The test keeps the slave open to read its attributes at any time.
    int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    odd_settings(slave);
    tcgetattr(slave, &o.before);
    fs::path err = scratch_file("err");

    // The process on the terminal works like a shell with job control: a
    // session leader that runs cellprobe as the foreground process group and
    // tells the test (through `note`) the probe's pid, each time it stops, and how
    // it ended.
    int note[2];
    EXPECT_EQ(pipe(note), 0);
    auto start = clock_type::now();
    pid_t pid = fork();
    if (pid == 0) {
        close(master);
        close(slave);
        close(note[0]);
        setsid();
        int tty = open(slave_name.c_str(), O_RDWR);
        ioctl(tty, TIOCSCTTY, 0);
        int go[2];
        if (pipe(go) != 0)
            _exit(120);
        int e = open_err(s, err);
        pid_t probe = fork();
        if (probe == 0) {
            setpgid(0, 0);
            char c;
            if (read(go[0], &c, 1) != 1)
                _exit(121);
            clean_signal_state(s);
            if (s.err_to == script::size_limit) {
                rlimit limit{static_cast<rlim_t>(s.err_limit), static_cast<rlim_t>(s.err_limit)};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            dup2(tty, 0);
            dup2(tty, 1);
            dup2(e, 2);
            for (int fd : {tty, e, go[0], go[1], note[1]})
                close(fd);
            std::vector<char *> argv{const_cast<char *>(CELLPROBE)};
            for (const std::string &a : s.args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(CELLPROBE, argv.data());
            _exit(127);
        }
        close(e);
        setpgid(probe, probe);
        tcsetpgrp(tty, probe);
        probe_group = probe;
        signal(SIGHUP, pass_hang_up); // and outlive it, to report the probe's end
        if (write(note[1], &probe, sizeof probe) != sizeof probe || write(go[1], "g", 1) != 1)
            _exit(122);
        for (;;) {
            int st;
            pid_t w;
            while ((w = waitpid(probe, &st, WUNTRACED)) == -1 && errno == EINTR) {
            }
            if (w != probe)
                _exit(123);
            if (WIFSTOPPED(st)) {
                if (write(note[1], "s", 1) != 1)
                    _exit(124);
                continue;
            }
            if (write(note[1], "x", 1) != 1 || write(note[1], &st, sizeof st) != sizeof st)
                _exit(125);
            _exit(0);
        }
    }
    close(note[1]);
    pid_t probe = 0;
    EXPECT_EQ(read(note[0], &probe, sizeof probe), static_cast<ssize_t>(sizeof probe));

    o.out.reserve(s.args.empty() ? 48 << 20 : 1 << 20);
    std::map<int, answer> answers = s.answers;
    const std::string request = "\033[6n", status_request = "\033[5n", attributes_request = "\033[c",
                      secondary_request = "\033[>c";
    std::string held; // late replies, sent after the next status answer
    std::string queued; // replies not yet written, when they go in pieces
    auto reply_with = [&](const std::string &text) {
        if (s.reply_piece)
            queued += text;
        else
            write_all(master, text);
    };
    size_t swallow_start = std::string::npos; // where the open string began
    long swallowed_now = 0;                   // by the open string
    bool slow = false;
    size_t scan = 0; // where to look for the next request
    auto last_request = clock_type::now();
    auto hung_up_at = clock_type::now();
    bool master_open = true, acted = false;
    int prev = 0, idle_seconds = 0;
    std::vector<char> chunk(1 << 16);
    for (;;) {
        // One wait for both: the probe's output, and the leader's notes (its
        // end closes the pipe).
        pollfd fds[2] = {{note[0], POLLIN, 0}, {master_open ? master : -1, POLLIN, 0}};
        if (poll(fds, 2, 1000) <= 0) {
            // Every script makes the probe write or end within seconds; a
            // minute of silence is a probe that hangs, not a slow machine.
            if (++idle_seconds == 60) {
                ADD_FAILURE() << "the probe wrote nothing and did not end for 60 s: killed";
                if (probe > 0)
                    kill(probe, SIGKILL);
            }
            continue;
        }
        idle_seconds = 0;
        if (fds[0].revents && !(fds[1].revents & POLLIN)) {
            char c;
            if (read(note[0], &c, 1) == 1) {
                if (c == 's') {
                    o.saw_stop = true;
                    tcgetattr(slave, &o.stopped);
                    o.unread_at_stop = unread(slave);
                    kill(probe, SIGCONT);
                    // The probe puts its mode back soon after it goes on; on a
                    // loaded machine that may take a while, so wait for it (a
                    // probe that never does is seen when the wait ends).
                    auto resume_deadline = clock_type::now() + std::chrono::seconds(10);
                    do {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        tcgetattr(slave, &o.resumed);
                    } while (!same_attributes(o.resumed, probe_mode_of(o.before)) &&
                             clock_type::now() < resume_deadline);
                    continue;
                }
                if (c == 'x') {
                    int st = 0;
                    EXPECT_EQ(read(note[0], &st, sizeof st), static_cast<ssize_t>(sizeof st));
                    o.exited = WIFEXITED(st);
                    o.status = o.exited ? WEXITSTATUS(st) : -1;
                    o.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
                }
                continue;
            }
            waitpid(pid, nullptr, 0);
            break;
        }
        if (!(fds[1].revents & POLLIN))
            continue;
        ssize_t n = read(master, chunk.data(), chunk.size());
        if (n <= 0)
            continue;
        o.out.append(chunk.data(), static_cast<size_t>(n));
        int fences_now = 0, reports_now = 0;
        for (;;) {
            size_t at = o.out.find(request, scan), st = o.out.find(status_request, scan),
                   da = o.out.find(attributes_request, scan), da2 = o.out.find(secondary_request, scan);
            size_t first = std::min({at, st, da, da2});
            if (first == std::string::npos)
                break;
            if (first == da2) {
                scan = da2 + secondary_request.size();
                if (swallow_start == std::string::npos && !s.secondary_attributes.empty())
                    reply_with(s.secondary_attributes);
                continue;
            }
            if (swallow_start != std::string::npos) {
                // Inside the string until ST or CAN, which end it.
                size_t end = std::min(o.out.find("\033\\", swallow_start), o.out.find('\030', swallow_start));
                if (end < first || (s.string_overflow && swallowed_now >= s.string_overflow)) {
                    swallow_start = std::string::npos;
                } else {
                    scan = first + (first == da ? attributes_request.size() : request.size());
                    ++o.swallowed;
                    ++swallowed_now;
                    // The code points go on under the string: the next one
                    // seen after it is no skip.
                    if (first == at && at > 1 && o.out[at - 1] == '|')
                        prev = char_before(o.out, at - 1);
                    continue;
                }
            }
            if (first == st || first == da) {
                o.most_fences_read = std::max(o.most_fences_read, ++fences_now);
                scan = first + (first == st ? status_request.size() : attributes_request.size());
                ++(first == st ? o.status_requests : o.attribute_requests);
                int delay = slow ? s.slow_fence_ms : s.fence_ms;
                if (delay)
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                if (first == st && s.status_answered)
                    reply_with("\033[0n" + held);
                if (first == da && s.attributes_answered)
                    reply_with("\033[?62;22c" + held);
                if ((first == st && s.status_answered) || (first == da && s.attributes_answered))
                    held.clear();
                continue;
            }
            scan = at + request.size();
            if (at > 0 && o.out[at - 1] == ' ') {
                // A cursor request after blanks: the column after them.
                size_t cr = o.out.rfind('\r', at);
                char reply[32];
                std::snprintf(reply, sizeof reply, "\033[%d;%zuR", s.row, at - cr);
                ++o.tag_requests;
                reply_with(reply);
                continue;
            }
            ++o.requests;
            int code = at > 1 && o.out[at - 1] == '|' ? char_before(o.out, at - 1) : -1;
            if (s.opens_string.count(code)) {
                swallow_start = at;
                swallowed_now = 1;
                ++o.swallowed;
                prev = code;
                continue;
            }
            if (s.slow_from && code >= s.slow_from)
                slow = true;
            std::string want = "\r" + expected_char(code) + "|";
            if (code == prev)
                ++o.repeats;
            else if (code < prev)
                ++o.asked_again;
            else if (code != prev + 1 && !s.text_width)
                ++o.bad_requests;
            if (!s.text_width && (at < want.size() || o.out.compare(at - want.size(), want.size(), want) != 0))
                ++o.bad_requests;
            prev = code;
            auto now = clock_type::now();
            if (code > 1)
                o.gap[code - 1] = std::chrono::duration<double>(now - last_request).count();
            last_request = now;

            int wid = s.width ? s.width(code) : 1;
            if (s.text_width) {
                size_t cr = o.out.rfind('\r', at);
                wid = s.text_width(o.out.substr(cr + 1, at - 1 - (cr + 1)));
            }
            char reply[32];
            std::snprintf(reply, sizeof reply, "\033[%d;%dR", s.row, wid + 2);
            if (s.action != script::none && code == s.act_at && !acted) {
                acted = true;
                if (s.action == script::check_mode) {
                    tcgetattr(slave, &o.during);
                } else if (s.action == script::interrupt) {
                    // The terminal's interrupt character, and then the reply,
                    // which was on its way already.
                    write_all(master, std::string("\003") + reply);
                    continue;
                } else if (s.action == script::suspend) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(s.act_pause_ms));
                    write_all(master, std::string("\032") + reply);
                    continue;
                } else if (s.action == script::send_signal) {
                    kill(probe, s.signal);
                    write_all(master, reply);
                    continue;
                } else if (s.action == script::hang_up) {
                    close(master);
                    master_open = false;
                    hung_up_at = clock_type::now();
                    break;
                }
            }
            auto a = answers.find(code);
            if (a == answers.end()) {
                if (s.drop_after && ++reports_now > s.drop_after)
                    ++o.dropped;
                else
                    reply_with(reply);
                continue;
            }
            answer how = a->second;
            if (how.once)
                answers.erase(a);
            if (how.silent)
                continue;
            for (const std::string &piece : how.pieces) {
                if (how.delay_ms)
                    std::this_thread::sleep_for(std::chrono::milliseconds(how.delay_ms));
                if (how.late)
                    held += piece;
                else
                    reply_with(piece);
            }
        }
        if (!queued.empty()) {
            size_t piece = std::min(queued.size(), s.reply_piece);
            write_all(master, queued.substr(0, piece));
            queued.erase(0, piece);
        }
    }
    auto end = clock_type::now();
    o.seconds = std::chrono::duration<double>(end - start).count();
    o.after_hang_up = std::chrono::duration<double>(end - hung_up_at).count();
    close(note[0]);
    tcgetattr(slave, &o.after);
    o.unread_at_end = unread(slave);
    if (master_open)
        close(master);
    close(slave);
    o.err = slurp(err);
    fs::remove(err);
    return o;
}

// The log line of one code point, without its line end.
std::string log_line(const std::string &out, int code)
{
    char head[16];
    std::snprintf(head, sizeof head, "\n%x: ", code);
    size_t at = out.find(head);
    if (at == std::string::npos)
        return "(none)";
    size_t end = out.find('\n', at + 1);
    std::string line = out.substr(at + 1, end - at - 1);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Every log line, by code point.
std::map<int, std::string> log_lines(const std::string &out)
{
    std::map<int, std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        size_t colon = line.find(": ");
        if (colon == 0 || colon == std::string::npos ||
            line.find_first_not_of("0123456789abcdef") != colon)
            continue;
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines[std::stoi(line.substr(0, colon), nullptr, 16)] = line.substr(colon + 2);
    }
    return lines;
}

// The code points whose log lines differ between two runs.
std::set<int> differences(const std::string &out, const std::string &reference)
{
    std::map<int, std::string> a = log_lines(out), b = log_lines(reference);
    std::set<int> diff;
    for (const auto &[code, line] : a)
        if (b.count(code) == 0 || b[code] != line)
            diff.insert(code);
    for (const auto &[code, line] : b)
        if (a.count(code) == 0)
            diff.insert(code);
    return diff;
}

int rich_width(int c)
{
    if (c >= 0x300 && c <= 0x36f)
        return 0;
    if ((c >= 0x1100 && c <= 0x115f) || c == 0x2000 || c == 0x3000 || c == 0x3001 || c == 0x6000 ||
        c >= 0x10fff0)
        return 2;
    if (c == 0x2001 || c == 0x2002)
        return 3;
    if (c == 0x3002)
        return 0;
    // The terminal reports column 1: after a code point of width 1 (no run
    // open) and after one of width 2.
    if (c == 0x5000 || c == 0x6001)
        return -1;
    return 1;
}

int all_narrow(int) { return 1; }

// What the short run reports against rich_width.
const char *const short_report = "300..36f 0\n"
                                 "1100..115f 2\n"
                                 "2000..2000 2\n"
                                 "2001..2002 3\n"
                                 "3000..3001 2\n"
                                 "3002..3002 0\n";

// An undisturbed short run against rich_width, made once.
const outcome &undisturbed()
{
    static outcome o = [] {
        script s;
        s.width = rich_width;
        return run_probe(s);
    }();
    return o;
}

TEST(ScriptedTerminal, UndisturbedShortRun)
{
    const outcome &o = undisturbed();
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.requests, 0x3fff);
    EXPECT_EQ(o.repeats, 0);
    EXPECT_EQ(o.bad_requests, 0);
    EXPECT_EQ(o.err, short_report);
    EXPECT_EQ(o.unread_at_end, 0);
    EXPECT_TRUE(same_attributes(o.after, o.before)) << "attributes not restored";
}

// One whole run of all 1,114,111 code points against a quick terminal.
TEST(ScriptedTerminal, WholeRun)
{
    script s;
    s.args = {};
    s.width = rich_width;
    s.action = script::check_mode;
    s.act_at = 0x4e00;
    outcome o = run_probe(s);

    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.requests, 0x10FFFF);
    EXPECT_EQ(o.repeats, 0);
    EXPECT_EQ(o.bad_requests, 0);
    EXPECT_TRUE(same_attributes(o.after, o.before)) << "attributes not restored";
    EXPECT_TRUE(same_attributes(o.during, probe_mode_of(o.before))) << "probe mode differs";
    EXPECT_EQ(o.err, std::string(short_report) + "5000..5000 -1\n"
                                                 "6000..6000 2\n"
                                                 "6001..6001 -1\n"
                                                 "10fff0..10ffff 2\n");
    EXPECT_EQ(log_line(o.out, 0x1), "1: E[1;3R 1 3");
    EXPECT_EQ(log_line(o.out, 0x301), "301: E[1;2R 1 2");
    EXPECT_EQ(log_line(o.out, 0x5000), "5000: E[1;1R 1 1");
    EXPECT_EQ(log_line(o.out, 0xd800), "d800: E[1;3R 1 3");
    EXPECT_EQ(log_line(o.out, 0x10ffff), "10ffff: E[1;4R 1 4");
    EXPECT_EQ(o.out.find("\n0: "), std::string::npos) << "code point 0 is not probed";
    std::printf("whole run: %.1f s, %.0f exchanges/s\n", o.seconds, 0x10FFFF / o.seconds);
}

// Replies that are missing, late, in pieces, too long or garbled; the run is
// then cut short by an interrupt (runs already closed are on standard error).
TEST(ScriptedTerminal, RepliesThatGoWrong)
{
    script s;
    s.width = all_narrow;
    s.answers[0x41].silent = true;
    s.answers[0x42] = {{"\033[1;3R"}, 1500, false};
    s.answers[0x43] = {{"\033[", "1;", "3R"}, 40, false};
    s.answers[0x44] = {{"\033[1;4" + std::string(20, 'x') + "R"}, 0, false};
    s.answers[0x45] = {{"zzzR"}, 0, false};
    s.answers[0x46] = {{"q\033[1;3R"}, 0, false};
    s.answers[0x47] = {{"\033[1;"}, 0, false};
    s.action = script::interrupt;
    s.act_at = 0x60;
    outcome o = run_probe(s);

    EXPECT_EQ(o.signal, SIGINT);
    EXPECT_EQ(o.bad_requests, 0);
    EXPECT_EQ(o.repeats, 0);
    EXPECT_EQ(o.err, "41..41 -2\n"
                     "44..45 -2\n"
                     "47..47 -2\n");
    EXPECT_EQ(log_line(o.out, 0x40), "40: E[1;3R 1 3");
    EXPECT_EQ(log_line(o.out, 0x41), "41:  0 0");
    EXPECT_EQ(log_line(o.out, 0x42), "42: E[1;3R 1 3");
    EXPECT_EQ(log_line(o.out, 0x43), "43: E[1;3R 1 3");
    EXPECT_EQ(log_line(o.out, 0x44), "44: E[1;4xxxxxxxxxx 0 0");
    EXPECT_EQ(log_line(o.out, 0x45), "45: zzzR 0 0");
    EXPECT_EQ(log_line(o.out, 0x46), "46: E[1;3R 1 3");
    EXPECT_EQ(log_line(o.out, 0x47), "47: E[1; 0 0");
    EXPECT_EQ(log_line(o.out, 0x48), "48: E[1;3R 1 3");
    // A silent terminal costs the full wait of 100 attempts of 32 ms; so does
    // a keyboard R with no reply after it.  A late answer within it is still
    // taken.
    EXPECT_GE(o.gap[0x41], 3.0);
    EXPECT_GE(o.gap[0x45], 3.0);
    EXPECT_GE(o.gap[0x47], 3.0);
    EXPECT_GE(o.gap[0x42], 1.4);
}

// Only ESC [ digits ; digits R with at most four digits each is a
// measurement, and the log shows every byte of a reply in a form that holds
// no control byte.
TEST(ScriptedTerminal, OnlyTheStrictFormIsAMeasurement)
{
    struct row {
        int code;
        std::string reply, log;
        int width; // in the report; 1 is not listed
    };
    const row rows[] = {
        {0x1010, "\033[1;9999R", "E[1;9999R 1 9999", 9997},
        {0x1012, "\033[1;10000R", "E[1;10000R 0 0", -2},
        {0x1014, "\033[10000;4R", "E[10000;4R 0 0", -2},
        {0x1016, "\033[1;99999999999R", "E[1;99999999999 0 0", -2},
        {0x1018, "\033[0001;0004R", "E[0001;0004R 1 4", 2},
        {0x101a, "\033[+1;4R", "E[+1;4R 0 0", -2},
        {0x101c, "\033[ 1;4R", "E[ 1;4R 0 0", -2},
        {0x101e, "\033[1; 4R", "E[1; 4R 0 0", -2},
        {0x1020, "\033[;4R", "E[;4R 0 0", -2},
        {0x1022, "\033[1;R", "E[1;R 0 0", -2},
        {0x1024, "\033[1;4;5R", "E[1;4;5R 0 0", -2},
        {0x1026, "\033O1;4R", "EO1;4R 0 0", -2},
        {0x1028, "\033[1:4R", "E[1:4R 0 0", -2},
        // A reply holding a request: the log must not pass it on.
        {0x102a, "\033[1;\033[6n4R", "E[6n4R 0 0", -2},
        {0x102c, "\033[6n\a\005\r\n\177\x9b\xc2\x9bR", "E[6n^G^E^M^J^?\\x9b\\xc2\\x9bR 0 0", -2},
        {0x102e, std::string("\033[1;4\0R", 7), "E[1;4 0 0", -2},
    };
    script s;
    s.width = all_narrow;
    std::string want;
    for (const row &r : rows) {
        s.answers[r.code] = {{r.reply}, 0, false};
        if (r.width != 1)
            want += (std::ostringstream() << std::hex << r.code << ".." << r.code << " " << std::dec
                                          << r.width << "\n")
                        .str();
    }
    outcome o = run_probe(s);

    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.bad_requests, 0) << "a request of the log reached the terminal";
    EXPECT_EQ(o.requests, 0x3fff);
    EXPECT_EQ(o.err, want);
    for (const row &r : rows) {
        char head[16];
        std::snprintf(head, sizeof head, "%x: ", r.code);
        EXPECT_EQ(log_line(o.out, r.code), head + r.log);
    }
    // The log holds no control byte but its own line ends.
    for (const auto &[code, line] : log_lines(o.out))
        for (unsigned char c : line)
            ASSERT_TRUE(c >= 0x20 && c < 0x7F) << std::hex << code << ": " << line;
}

// Keys typed during the run and replies the terminal sends twice cost at most
// the code point they land on; the rest of the run is as if undisturbed.
TEST(ScriptedTerminal, StrayInputCostsAtMostOneCodePoint)
{
    script s;
    s.width = rich_width;
    s.answers[0x36f] = {{"R\033[1;2R"}, 0, false};        // a typed R before the reply
    s.answers[0x1100] = {{"\033[1;4RR"}, 0, false};       // and one after it
    s.answers[0x1130] = {{"\033[1;2R\033[1;4R"}, 0, false}; // Shift-F3 before the reply
    s.answers[0x115f] = {{"\033[1;4R\033[1;4R"}, 0, false}; // the reply twice
    s.answers[0x1160] = {{"\033[1;3R", "\033[1;3R"}, 5, false}; // twice, a little apart
    // A late second answer to 0x3001 comes just before the one to 0x3002.
    s.answers[0x3002] = {{"\033[1;4R\033[1;2R"}, 0, false};
    outcome o = run_probe(s);

    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.bad_requests, 0);
    EXPECT_EQ(o.requests, 0x3fff);
    EXPECT_EQ(o.err, "300..36f 0\n"
                     "1100..112f 2\n"
                     "1130..1130 0\n"
                     "1131..115f 2\n"
                     "2000..2000 2\n"
                     "2001..2002 3\n"
                     "3000..3002 2\n");
    EXPECT_EQ(differences(o.out, undisturbed().out), (std::set<int>{0x1130, 0x3002}));
    EXPECT_EQ(log_line(o.out, 0x1130), "1130: E[1;2R 1 2");
}

// Ctrl-C while a run is open: the reply on its way is read off the terminal,
// the run so far is reported, the terminal restored, and SIGINT ends it.
TEST(ScriptedTerminal, InterruptReportsTheOpenRun)
{
    script s;
    s.width = rich_width;
    s.action = script::interrupt;
    s.act_at = 0x1120;
    outcome o = run_probe(s);
    EXPECT_FALSE(o.exited);
    EXPECT_EQ(o.signal, SIGINT);
    EXPECT_EQ(o.err, "300..36f 0\n"
                     "1100..111f 2\n");
    EXPECT_TRUE(same_attributes(o.after, o.before));
    EXPECT_EQ(o.unread_at_end, 0) << "the reply in flight was left for the shell";
}

// Every signal whose default ends the program, sent while a run is open.
TEST(ScriptedTerminal, EveryEndingSignalRestoresAndReports)
{
    const int sigs[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
                        SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM,
                        SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
                        SIGSYS,  SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
    for (int sig : sigs) {
        script s;
        s.width = rich_width;
        s.action = script::send_signal;
        s.signal = sig;
        s.act_at = 0x320;
        outcome o = run_probe(s);
        EXPECT_FALSE(o.exited) << strsignal(sig);
        EXPECT_EQ(o.signal, sig) << strsignal(sig);
        EXPECT_EQ(o.err, "300..31f 0\n") << strsignal(sig);
        EXPECT_TRUE(same_attributes(o.after, o.before)) << strsignal(sig);
        EXPECT_EQ(o.unread_at_end, 0) << strsignal(sig);
    }
}

// Standard error closed by its reader (SIGPIPE) or over the file size limit
// (SIGXFSZ): the terminal comes back bit for bit and the signal ends the run.
TEST(ScriptedTerminal, WidthReportSignals)
{
    for (auto [where, sig] : {std::pair{script::first_line, SIGPIPE}, {script::size_limit, SIGXFSZ}}) {
        script s;
        s.width = rich_width;
        s.err_to = where;
        s.err_limit = 11; // "300..36f 0\n"
        outcome o = run_probe(s);
        EXPECT_FALSE(o.exited) << strsignal(sig);
        EXPECT_EQ(o.signal, sig) << strsignal(sig);
        EXPECT_EQ(o.err, "300..36f 0\n") << strsignal(sig);
        EXPECT_TRUE(same_attributes(o.after, o.before)) << strsignal(sig);
        EXPECT_LT(o.requests, 0x2000) << strsignal(sig);
    }
}

// The first run to report ends at U+036F and is written when U+0370 is
// measured; one at a time that is the last request, in batches of 256 the
// last of its batch (301..400) is.  Over 300..36F the run is written only
// once every code point is measured.
TEST(ScriptedTerminal, WidthReportThatCannotBeWritten)
{
    struct row {
        std::vector<std::string> args;
        long requests;
        int last; // the code point of the last log line
    };
    const row rows[] = {
        {{"--range", "1..3fff"}, 0x370, 0x370},
        {{"--batch", "256", "--range", "1..3fff"}, 0x400, 0x400},
        {{"--range", "300..36f"}, 0x70, 0x36f},
    };
    for (const row &r : rows) {
        const std::string what = r.args[1];
        script s;
        s.args = r.args;
        s.width = rich_width;
        s.err_to = script::full;
        outcome o = run_probe(s);
        EXPECT_TRUE(o.exited) << what;
        EXPECT_EQ(o.status, 255) << what;
        EXPECT_EQ(o.requests, r.requests) << "went on after the report failed: " << what;
        const std::string message = "Couldn't write the width report\r\n";
        ASSERT_GE(o.out.size(), message.size());
        EXPECT_EQ(o.out.substr(o.out.size() - message.size()), message) << what;
        EXPECT_NE(log_line(o.out, r.last), "(none)") << what;
        EXPECT_EQ(log_line(o.out, r.last + 1), "(none)") << what;
        EXPECT_TRUE(same_attributes(o.after, o.before)) << what;
        EXPECT_EQ(o.unread_at_end, 0) << what;
    }
}

// A run stopped by Ctrl-Z and continued: the terminal's own mode while
// stopped, no reply in flight left for the shell, the probe's mode again
// after, and a run that ends well.
void expect_stopped_and_continued(const outcome &o)
{
    EXPECT_TRUE(o.saw_stop);
    EXPECT_TRUE(same_attributes(o.stopped, o.before)) << "not restored while stopped";
    EXPECT_EQ(o.unread_at_stop, 0) << "a reply in flight was left for the shell";
    EXPECT_TRUE(same_attributes(o.resumed, probe_mode_of(o.before))) << "probe mode not reapplied";
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 0);
}

// Ctrl-Z during a run: the reply in flight is read before the program stops,
// the terminal has its own mode while stopped, and after continuing the same
// code point is asked again, so the run is the same as an undisturbed one.
TEST(ScriptedTerminal, SuspendAndContinueLeaveTheRunAsItWas)
{
    script s;
    s.width = rich_width;
    s.action = script::suspend;
    s.act_at = 0x1120;
    outcome o = run_probe(s);
    expect_stopped_and_continued(o);
    EXPECT_EQ(o.repeats, 1);
    EXPECT_EQ(o.bad_requests, 0);
    EXPECT_EQ(o.err, short_report);
    EXPECT_EQ(differences(o.out, undisturbed().out), std::set<int>{});
    EXPECT_TRUE(same_attributes(o.after, o.before));
}

TEST(ScriptedTerminal, HangUpEndsTheRun)
{
    // The probe sees SIGHUP from the session leader, or the hang-up itself
    // first: either way the run so far is reported and it ends.
    script s;
    s.width = rich_width;
    s.action = script::hang_up;
    s.act_at = 0x1120;
    outcome o = run_probe(s);
    EXPECT_TRUE(o.signal == SIGHUP || o.status == 255) << o.signal << " " << o.status;
    EXPECT_EQ(o.err, "300..36f 0\n"
                     "1100..111f 2\n");
}

TEST(ScriptedTerminal, HangUpWithSighupBlocked)
{
    // No SIGHUP reaches the probe: the hang-up itself ends the run, at once,
    // with status 255 and the run so far reported.
    script s;
    s.width = rich_width;
    s.action = script::hang_up;
    s.act_at = 0x1120;
    s.block_hang_up = true;
    outcome o = run_probe(s);
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.err, "300..36f 0\n"
                     "1100..111f 2\n");
    EXPECT_LT(o.after_hang_up, 5.0) << "waited out its time-outs after the hang-up";
}

// ---------------------------------------------------------------------------
// Batches: up to 256 requests in flight, each batch tied to a status request.

script batched()
{
    script s;
    s.args = {"--batch", "256", "--range", "1..3fff"};
    s.width = rich_width;
    return s;
}

const outcome &undisturbed_batched()
{
    static outcome o = run_probe(batched());
    return o;
}

TEST(Batches, UndisturbedRunIsTheOneAtATimeRun)
{
    const outcome &o = undisturbed_batched();
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, short_report);
    // The last line on the terminal: what was measured, how long it took,
    // where the report is (the file standard error went to).
    size_t last = o.out.rfind("cellprobe: ");
    ASSERT_NE(last, std::string::npos);
    std::string line = o.out.substr(last);
    EXPECT_EQ(line.rfind("cellprobe: 16383 code points measured in ", 0), 0u) << line;
    EXPECT_NE(line.find(" s; the width report is in /"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 5), "err\r\n") << line;
    EXPECT_EQ(o.requests, 0x3fff);
    // The first status request finds out whether the terminal answers one;
    // then one per batch of 256, or of up to 512 once the window is full.
    EXPECT_LE(o.status_requests, 1 + 64);
    EXPECT_GE(o.status_requests, 1 + 32);
    EXPECT_EQ(o.repeats, 0);
    EXPECT_EQ(o.asked_again, 0);
    EXPECT_EQ(o.bad_requests, 0);
    EXPECT_EQ(differences(o.out, undisturbed().out), std::set<int>{});
    EXPECT_EQ(o.unread_at_end, 0);
    EXPECT_TRUE(same_attributes(o.after, o.before));
}

// Whatever goes wrong in a batch costs the batch a second measurement, one
// request at a time, and never a wrong width: the report and every log line
// are those of the undisturbed run.
TEST(Batches, DisturbancesCostAMeasurementAgainNeverAWrongWidth)
{
    struct row {
        const char *what;
        answer how; // for the first request of 0x1130 (width 2: column 4)
        bool asked_again;
    };
    const row rows[] = {
        {"a typed R before the reply", {{"R\033[1;4R"}, 0, false, true}, false},
        {"a key after the reply", {{"\033[1;4Rq"}, 0, false, true}, false},
        {"Shift-F3 before the reply", {{"\033[1;2R\033[1;4R"}, 0, false, true}, true},
        {"the reply twice", {{"\033[1;4R\033[1;4R"}, 0, false, true}, true},
        {"no reply", {{}, 0, true, true}, true},
        {"the reply after the status answer", {{"\033[1;4R"}, 0, false, true, true}, true},
        {"a garbled reply", {{"\033[1;4;R"}, 0, false, true}, true},
        {"a reply in slow pieces", {{"\033[", "1;", "4R"}, 300, false, true}, false},
    };
    for (const row &r : rows) {
        script s = batched();
        s.answers[0x1130] = r.how;
        outcome o = run_probe(s);
        EXPECT_EQ(o.status, 0) << r.what;
        EXPECT_EQ(o.err, short_report) << r.what;
        EXPECT_EQ(differences(o.out, undisturbed().out), std::set<int>{}) << r.what;
        EXPECT_EQ(o.bad_requests, 0) << r.what;
        EXPECT_EQ(o.asked_again > 0, r.asked_again) << r.what;
        EXPECT_EQ(o.unread_at_end, 0) << r.what;
    }
}

// Answers that stay wrong however often they are asked for: no measurement
// (-2), as in a run of one request at a time, and the rest of the run as it
// was.
TEST(Batches, AnswersThatStayWrongAreNoMeasurement)
{
    script s = batched();
    s.answers[0x1130] = {{"\033[1;2R\033[1;4R"}, 0, false}; // two reports, every time
    s.answers[0x1131] = {{"\033[1;4;R"}, 0, false};          // garbled, every time
    s.answers[0x1132] = {{}, 0, true};                        // never answered
    outcome o = run_probe(s);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "300..36f 0\n"
                     "1100..112f 2\n"
                     "1130..1132 -2\n"
                     "1133..115f 2\n"
                     "2000..2000 2\n"
                     "2001..2002 3\n"
                     "3000..3001 2\n"
                     "3002..3002 0\n");
    EXPECT_EQ(differences(o.out, undisturbed().out), (std::set<int>{0x1130, 0x1131, 0x1132}));
    EXPECT_EQ(log_line(o.out, 0x1130), "1130:  0 0");
    EXPECT_EQ(log_line(o.out, 0x1131), "1131: E[1;4;R 0 0");
    EXPECT_EQ(log_line(o.out, 0x1132), "1132:  0 0");
}

TEST(Batches, TerminalWithoutStatusRequestsIsProbedOneAtATime)
{
    script s = batched();
    s.status_answered = false;
    outcome o = run_probe(s);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, short_report);
    EXPECT_EQ(o.status_requests, 1);
    EXPECT_EQ(o.attribute_requests, 1);
    EXPECT_NE(o.out.find("No answer to a status request (ESC [ 5 n) nor to ESC [ c: one request at a time"),
              std::string::npos);
    EXPECT_EQ(differences(o.out, undisturbed().out), std::set<int>{});
    EXPECT_GE(o.seconds, 6.0) << "a fence got less than its full wait";
}

// Terminals that nobody scripted for: each gives the undisturbed report (the
// code point that opens a string has no answer), loses no other measurement,
// leaves nothing unread and gets its settings back.
TEST(Batches, TerminalsNobodyScriptedFor)
{
    struct row {
        const char *what;
        void (*set)(script *);
        std::set<int> unanswered;
        const char *log; // a line the log must hold
    };
    const row rows[] = {
        {"swallows all after U+009D until ST, as kitty does",
         [](script *s) { s->opens_string = {0x9d}; }, {0x9d}, "9d:  0 0"},
        {"swallows all after U+0090 and U+0098 until ST, as screen does",
         [](script *s) { s->opens_string = {0x90, 0x98}; }, {0x90, 0x98}, "98:  0 0"},
        {"answers ESC [ c and not ESC [ 5 n, as st does, and U+009A asks it too (DECID)",
         [](script *s) {
             s->status_answered = false;
             s->attributes_answered = true;
             s->answers[0x9a] = {{"\033[?6c\033[1;3R"}, 0, false};
         },
         {}, "tied to Primary Device Attributes (ESC [ c)"},
        {"swallows all after U+3100 until ST or 300 requests later, as Terminology does, with "
         "batches in flight behind it",
         [](script *s) {
             s->opens_string = {0x3100};
             s->string_overflow = 300;
         },
         {0x3100}, "3100:  0 0"},
        {"drops the reports past 300 of the requests it reads at once, as GNU screen does",
         [](script *s) { s->drop_after = 300; }, {}, "Batches of up to 256 requests"},
        {"writes its replies 200 bytes at a time, each time it reads, as Vim's terminal does",
         [](script *s) { s->reply_piece = 200; }, {}, "Batches of up to 256 requests"},
        {"answers ten times slower from U+2000 on, as on a loaded machine",
         [](script *s) {
             s->fence_ms = 30;
             s->slow_fence_ms = 300;
             s->slow_from = 0x2000;
         },
         {}, "Batches of up to 256 requests"},
    };
    for (const row &r : rows) {
        script s = batched();
        r.set(&s);
        outcome o = run_probe(s);
        // The short run's report with a line for each unanswered code point,
        // in order.
        std::map<int, std::string> lines;
        std::istringstream in(short_report);
        for (std::string line; std::getline(in, line);)
            lines[std::stoi(line, nullptr, 16)] = line + "\n";
        for (int c : r.unanswered)
            lines[c] = (std::ostringstream() << std::hex << c << ".." << c << " -2\n").str();
        std::string want;
        for (const auto &[c, line] : lines)
            want += line;
        EXPECT_EQ(o.status, 0) << r.what;
        EXPECT_EQ(o.err, want) << r.what;
        if (s.drop_after) {
            EXPECT_GT(o.dropped, 0) << r.what << ": nothing was dropped";
        }
        EXPECT_EQ(differences(o.out, undisturbed().out), r.unanswered) << r.what;
        EXPECT_NE(o.out.find(r.log), std::string::npos) << r.what << ": no " << r.log;
        EXPECT_EQ(o.bad_requests, 0) << r.what;
        EXPECT_EQ(o.unread_at_end, 0) << r.what;
        EXPECT_TRUE(same_attributes(o.after, o.before)) << r.what;
        std::printf("%s: %.1f s\n", r.what, o.seconds);
    }
}

// Signals with a batch in flight (0x1101..0x1200): the replies on their way
// are read off the terminal, and only the batches tied before count.
// A terminal that takes a while to answer each fence: the next batches are
// written meanwhile, so it finds several in one read, and the run is the
// same as one exchange at a time.
TEST(Batches, SeveralInFlightWhileTheTerminalAnswers)
{
    script s = batched();
    s.fence_ms = 3;
    outcome o = run_probe(s);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, short_report);
    EXPECT_EQ(differences(o.out, undisturbed().out), std::set<int>{});
    EXPECT_GE(o.most_fences_read, 2) << "never more than one batch in flight";
    EXPECT_NE(o.out.find("batches in flight at once"), std::string::npos);
    EXPECT_EQ(o.bad_requests, 0);
    EXPECT_EQ(o.asked_again, 0);
    EXPECT_EQ(o.unread_at_end, 0);
}

TEST(Batches, InterruptWithABatchInFlight)
{
    script s = batched();
    s.action = script::interrupt;
    s.act_at = 0x1120;
    outcome o = run_probe(s);
    EXPECT_FALSE(o.exited);
    EXPECT_EQ(o.signal, SIGINT);
    // What was measured, with the run still open; the interrupt character
    // drops the replies not read yet, so the batch before the one it came in
    // may be missing too.
    EXPECT_TRUE(o.err == "300..36f 0\n1100..1100 2\n" || o.err == "300..36f 0\n") << o.err;
    EXPECT_EQ(log_line(o.out, 0x1101), "(none)") << "an untied batch was logged";
    EXPECT_TRUE(same_attributes(o.after, o.before));
    EXPECT_EQ(o.unread_at_end, 0) << "a reply in flight was left for the shell";
}

TEST(Batches, SuspendWithABatchInFlightAsksItAgain)
{
    // The log lines the system dropped are written again, also when batches
    // written after them were answered once the stop had come.
    for (int pause_ms : {0, 100}) {
        SCOPED_TRACE(pause_ms);
        script s = batched();
        s.action = script::suspend;
        s.act_at = 0x1120;
        s.act_pause_ms = pause_ms;
        outcome o = run_probe(s);
        expect_stopped_and_continued(o);
        EXPECT_EQ(o.asked_again, 1) << "the batches were not asked again from the oldest in flight";
        // The batches in flight are asked again whole, from the oldest: at least
        // the requests of the batch the stop came in, up to the one it came at,
        // and at most a window of batches.
        EXPECT_GE(o.requests, 0x3fff + (0x1120 - 0x1101 + 1));
        EXPECT_LE(o.requests, 0x3fff + 32 * 256);
        EXPECT_EQ(o.err, short_report);
        EXPECT_EQ(differences(o.out, undisturbed().out), std::set<int>{});
        EXPECT_TRUE(same_attributes(o.after, o.before));
    }
}

TEST(Batches, HangUpWithABatchInFlight)
{
    for (bool blocked : {false, true}) {
        script s = batched();
        s.action = script::hang_up;
        s.act_at = 0x1120;
        s.block_hang_up = blocked;
        outcome o = run_probe(s);
        EXPECT_TRUE(o.signal == SIGHUP || o.status == 255) << o.signal << " " << o.status;
        // What was measured, with the run still open: the replies of the
        // batches in flight that the probe had not read yet are gone with
        // the terminal, so the batch before the one hung up in may be
        // missing too.
        EXPECT_TRUE(o.err == "300..36f 0\n1100..1100 2\n" || o.err == "300..36f 0\n") << o.err;
        EXPECT_LT(o.after_hang_up, 5.0) << "waited out its time-outs after the hang-up";
    }
}

TEST(Batches, EveryBatchSize)
{
    // Batches that end anywhere: the last one shorter, runs across their
    // edges, one request per batch.
    for (const char *n : {"1", "2", "7", "255"}) {
        script s = batched();
        s.args[1] = n;
        outcome o = run_probe(s);
        EXPECT_EQ(o.status, 0) << n;
        EXPECT_EQ(o.err, short_report) << n;
        EXPECT_EQ(differences(o.out, undisturbed().out), std::set<int>{}) << n;
        // One to find the fence, one that asks the terminal what it is, and
        // one per batch.
        EXPECT_EQ(o.status_requests, std::string(n) == "1" ? 0 : 2 + (0x3fff + std::stoi(n) - 1) / std::stoi(n)) << n;
    }
}

TEST(Batches, VteAloneHasNoBoundOnRequestsInFlight)
{
    // VTE keeps its replies until they are read; what else answers ESC [ > c
    // gets the bound that keeps the replies in flight within what the kernel
    // holds.  The answer is read within bounds, whatever its length.
    struct {
        const char *name;
        std::string answer;
        bool vte;
    } cases[] = {
        {"VTE 0.70.6", "\033[>65;7006;1c", true},
        {"VTE, some other version", "\033[>65;8200;1c", true},
        {"xterm", "\033[>41;379;0c", false},
        {"xterm as a VT525", "\033[>65;379;0c", false},
        {"no version", "\033[>65;;1c", false},
        {"a first answer cut short", "\033[>65;7006\033[>0;1;0c", false},
        {"an answer too long to keep", "\033[>65;" + std::string(200, '7') + ";1c", false},
        {"none", "", false},
    };
    for (const auto &c : cases) {
        script s = batched();
        s.secondary_attributes = c.answer;
        outcome o = run_probe(s);
        EXPECT_EQ(o.status, 0) << c.name;
        EXPECT_EQ(o.err, short_report) << c.name;
        EXPECT_EQ(differences(o.out, undisturbed().out), std::set<int>{}) << c.name;
        EXPECT_EQ(o.out.find("VTE (by its answer to ESC [ > c)") != std::string::npos, c.vte) << c.name;
        EXPECT_EQ(o.bad_requests, 0) << c.name;
        EXPECT_EQ(o.asked_again, 0) << c.name;
    }
}

// One whole run of all 1,114,111 code points, batched; and in a terminal that
// says it is VTE, whose replies are read after longer pauses while requests
// are still written.
TEST(Batches, WholeRun)
{
    for (const char *answer : {"", "\033[>65;7006;1c"}) {
        script s;
        s.args = {"--batch", "256"};
        s.width = rich_width;
        s.secondary_attributes = answer;
        outcome o = run_probe(s);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.requests, 0x10FFFF);
        EXPECT_EQ(o.bad_requests, 0);
        EXPECT_EQ(o.asked_again, 0);
        EXPECT_EQ(o.err, std::string(short_report) + "5000..5000 -1\n"
                                                     "6000..6000 2\n"
                                                     "6001..6001 -1\n"
                                                     "10fff0..10ffff 2\n");
        EXPECT_EQ(log_line(o.out, 0x10ffff), "10ffff: E[1;4R 1 4");
        EXPECT_EQ(o.out.find("VTE (by its answer to ESC [ > c)") != std::string::npos, *answer != 0);
        std::printf("whole run, batched%s: %.1f s, %.0f exchanges/s\n", *answer ? ", as VTE" : "", o.seconds,
                    0x10FFFF / o.seconds);
    }
}

// ---------------------------------------------------------------------------
// Sequences.

// The scripted terminal's widths of a text: a code point of U+1F000 or above
// takes two cells, a combining mark U+0300..U+036F none, any other one.
int text_cells(const std::string &text)
{
    int cells = 0;
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        int len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        int code = char_before(text, i + static_cast<size_t>(len));
        cells += code >= 0x1F000 ? 2 : code >= 0x300 && code <= 0x36F ? 0 : 1;
        i += static_cast<size_t>(len);
    }
    return cells;
}

fs::path write_file(const char *what, const std::string &text)
{
    fs::path p = scratch_file(what);
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

const char *const sequence_file = "# a comment line\n"
                                  "\n"
                                  "1F468 200D 1F4BB ; fully-qualified # man technologist\n"
                                  "0061 0301\t; a and acute\n"
                                  "  1f1e9\t1F1EA  \r\n"
                                  "0023 FE0F 20E3 # keycap\n"
                                  "10FFFF\n"
                                  "0061 0301\n"
                                  "1F1E6..1F1E8 ; Basic_Emoji ; a..c # E0.0 [3]\n";

const char *const sequence_report = "1f468 200d 1f4bb 5\n"
                                    "61 301 1\n"
                                    "1f1e9 1f1ea 4\n"
                                    "23 fe0f 20e3 3\n"
                                    "10ffff 2\n"
                                    "61 301 1\n"
                                    "1f1e6 2\n"
                                    "1f1e7 2\n"
                                    "1f1e8 2\n";

TEST(Sequences, EachSequenceALineInInputOrder)
{
    fs::path file = write_file("seq", sequence_file);
    for (const char *batch : {"1", "256"}) {
        script s;
        s.args = {"--batch", batch, "--sequences", file.string()};
        s.text_width = text_cells;
        // Shift-F3 once, which costs a batch a measurement again (one request
        // at a time would take it for the reply).
        if (std::string(batch) != "1")
            s.answers[0x20e3] = {{"\033[1;2R\033[1;5R"}, 0, false, true};
        outcome o = run_probe(s);
        EXPECT_EQ(o.status, 0) << batch;
        EXPECT_EQ(o.err, sequence_report) << batch;
        EXPECT_NE(o.out.find("\r\n1f468 200d 1f4bb: E[1;7R 1 7\r\n"), std::string::npos) << batch;
        EXPECT_TRUE(same_attributes(o.after, o.before)) << batch;
    }
    fs::remove(file);
}

// A batch of sequences holds at most 512 bytes of requests: 27 items, 17
// bytes and then 19 each (a line feed before each line but the first).
TEST(Sequences, BatchesOfSequencesStayShort)
{
    std::string text;
    for (int i = 0; i < 64; ++i)
        text += "1F468 200D 1F4BB\n";
    fs::path file = write_file("seq", text);
    script s;
    s.args = {"--batch", "256", "--sequences", file.string()};
    s.text_width = text_cells;
    outcome o = run_probe(s);
    fs::remove(file);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.requests, 64);
    EXPECT_EQ(o.status_requests, 1 + 3) << "batches of 27, 27 and 10";
}

// Some terminals draw the bytes of a surrogate by how their reads cut them
// (rxvt-unicode, Konsole), and the kernel may hand a batch over in pieces:
// surrogates are asked in short batches of their own, each written right
// after a status request alone, and the batches around them end at their
// edges, in runs of code points and of sequences.
int surrogates_wide(int c) { return c >= 0xd800 && c <= 0xdfff ? 2 : 1; }

TEST(Batches, SurrogatesAreAskedInShortBatchesOfTheirOwn)
{
    script s;
    s.args = {"--batch", "256", "--range", "1..e0ff"};
    s.width = surrogates_wide;
    outcome o = run_probe(s);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "d800..dfff 2\n");
    EXPECT_EQ(o.requests, 0xe0ff);
    EXPECT_EQ(o.bad_requests, 0);
    EXPECT_EQ(o.asked_again, 0);
    // Each batch of surrogates (2048 in batches of 128) is written alone, right after the status
    // request alone: nothing (no log line) stands between them.
    int batches = 0;
    for (size_t at = o.out.find("\r\xed\xa0\x80|"); at != std::string::npos;
         at = o.out.find("\r\xed", at + 1)) {
        if (at >= 4 && o.out.compare(at - 2, 2, "\r\n") == 0)
            continue; // not the first of its batch
        ++batches;
        EXPECT_EQ(o.out.compare(at - 4, 4, "\033[5n"), 0) << "a batch of surrogates at " << at;
    }
    EXPECT_EQ(batches, 2048 / 128);

    std::string text;
    for (int i = 0; i < 10; ++i)
        text += i == 4 ? "0061 D800\n" : i == 7 ? "DFFF\n" : "0061\n";
    fs::path file = write_file("seq", text);
    s = script{};
    s.args = {"--batch", "256", "--sequences", file.string()};
    s.text_width = text_cells;
    o = run_probe(s);
    fs::remove(file);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.requests, 10);
    EXPECT_EQ(o.status_requests, 1 + 5 + 2) << "batches of 4, 1, 2, 1 and 2, the two of surrogates after a status request alone";
}

TEST(Sequences, InterruptReportsTheSequencesMeasured)
{
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "1F600 " + std::to_string(i % 2 ? 301 : 41) + "\n";
    fs::path file = write_file("seq", text);
    script s;
    s.args = {"--batch", "256", "--sequences", file.string()};
    s.text_width = text_cells;
    s.action = script::interrupt;
    s.act_at = 0x301; // in the first batch
    outcome o = run_probe(s);
    fs::remove(file);
    EXPECT_EQ(o.signal, SIGINT);
    // The Ctrl-C comes with the reply to the second sequence of the first
    // batch.  When the probe takes the rest of the batch's replies in the
    // same read, the batch is tied and counts; otherwise it counts for
    // nothing.  Either the whole first batch is reported or none of it.
    size_t first = o.out.find("\033[5n"), second = o.out.find("\033[5n", first + 1);
    ASSERT_NE(second, std::string::npos);
    long batch = 0;
    for (size_t at = o.out.find("\033[6n", first); at < second; at = o.out.find("\033[6n", at + 1))
        ++batch;
    std::string whole;
    for (long i = 0; i < batch; ++i)
        whole += i % 2 ? "1f600 301 2\n" : "1f600 41 3\n";
    EXPECT_TRUE(o.err.empty() || o.err == whole) << o.err;
    EXPECT_TRUE(same_attributes(o.after, o.before));
    EXPECT_EQ(o.unread_at_end, 0);
}

// ---------------------------------------------------------------------------
// Failures of the set-up: message on standard output, status 255.

struct plain_result {
    std::string out;
    int status;
};

plain_result run_shell(const std::string &cmd)
{
    fs::path out = scratch_file("out");
    int w = std::system((cmd + " >'" + out.string() + "' 2>&1").c_str());
    plain_result r{slurp(out), WIFEXITED(w) ? WEXITSTATUS(w) : -1};
    fs::remove(out);
    return r;
}

TEST(SetUp, StandardInputNotATerminal)
{
    plain_result r = run_shell(std::string("'") + CELLPROBE + "' </dev/null");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Couldn't read termios data\n");
}

struct pty {
    int master = -1, slave = -1;
    pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        odd_settings(slave);
    }
    ~pty()
    {
        close(slave);
        close(master);
    }
    termios attributes() const
    {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
};

// Ctrl-C (or Ctrl-Z) flushes the input: a reply that a poll found may be gone
// by the read that follows, and the signal, handled in between, no longer
// interrupts that read.  In the probe's mode the read returns at once; a
// read that waited for a byte kept a probe running after Ctrl-C until the
// next key.
TEST(SetUp, AReadInTheProbesModeNeverWaits)
{
    pty p;
    termios t = p.attributes();
    make_probe_mode(&t);
    ASSERT_EQ(tcsetattr(p.slave, TCSANOW, &t), 0);
    write_all(p.master, "\033[1;3R");
    pollfd item{p.slave, POLLIN, 0};
    ASSERT_EQ(poll(&item, 1, 5000), 1);
    ASSERT_EQ(tcflush(p.slave, TCIFLUSH), 0);
    // A key a few seconds later ends a read that waits; it is not typed once
    // the read has returned.
    std::atomic<bool> returned{false};
    std::thread key([&] {
        for (int i = 0; i < 300 && !returned; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!returned)
            write_all(p.master, "k");
    });
    char c;
    ssize_t n = read(p.slave, &c, 1);
    returned = true;
    key.join();
    EXPECT_EQ(n, 0) << "the read waited for the next key";
}

// Runs cellprobe with the given standard input and output; returns its exit
// status (-1 after a signal).
int run_with(int in, int out, const std::vector<std::string> &args = {})
{
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        std::vector<char *> argv{const_cast<char *>(CELLPROBE)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(CELLPROBE, argv.data());
        _exit(127);
    }
    int st;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string read_available(int fd)
{
    std::string s;
    char buf[256];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 200) > 0 && (p.revents & POLLIN)) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}

TEST(SetUp, StandardOutputNotATerminal)
{
    pty t;
    termios before = t.attributes();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int status = run_with(t.slave, fds[1]);
    close(fds[1]);
    std::string out = read_available(fds[0]);
    close(fds[0]);
    EXPECT_EQ(status, 255);
    EXPECT_EQ(out, "Standard output is not a terminal\n");
    EXPECT_TRUE(same_attributes(t.attributes(), before)) << "terminal touched";
}

TEST(SetUp, InputAndOutputOnDifferentTerminals)
{
    pty in, out;
    termios in_before = in.attributes(), out_before = out.attributes();
    auto start = clock_type::now();
    int status = run_with(in.slave, out.slave);
    EXPECT_LT(clock_type::now() - start, std::chrono::seconds(3)) << "waited for replies";
    EXPECT_EQ(status, 255);
    EXPECT_EQ(read_available(out.master), "Standard input and output are not the same terminal\r\n");
    EXPECT_EQ(read_available(in.master), "");
    EXPECT_TRUE(same_attributes(in.attributes(), in_before)) << "terminal touched";
    EXPECT_TRUE(same_attributes(out.attributes(), out_before)) << "terminal touched";
}

// A command line that cannot be taken, or a sequence file that cannot: what
// is wrong and the usage line (or the file's line) on standard output, status
// 255, and the terminal untouched: nothing written to it but the message,
// its attributes as they were.
TEST(SetUp, RefusedCommandLinesLeaveTheTerminalAlone)
{
    const std::string usage =
        "usage: cellprobe [--batch N] [--range FIRST..LAST] [--sequences FILE] 2> widths.txt\r\n"
        "       cellprobe --identify [FILE]\r\n";
    fs::path good = write_file("seq", "61 301\n");
    struct row {
        std::vector<std::string> args;
        std::string what;
    };
    const std::string range_needs =
        "--range needs FIRST..LAST in hexadecimal, 1 <= FIRST <= LAST <= 10ffff";
    const row rows[] = {
        {{"--batch"}, "an option without its value"},
        {{"--batch", "0"}, "--batch needs a number from 1 to 256"},
        {{"--batch", "257"}, "--batch needs a number from 1 to 256"},
        {{"--batch", "1x"}, "--batch needs a number from 1 to 256"},
        {{"--batch", "-4"}, "--batch needs a number from 1 to 256"},
        // 2^32 + 2: a number taken whole would wrap round to 2.
        {{"--batch", "4294967298"}, "--batch needs a number from 1 to 256"},
        {{"--batch", ""}, "--batch needs a number from 1 to 256"},
        {{"--batch=2", "--batch", "2"}, "--batch given twice"},
        {{"--range", "0..10"}, range_needs},
        {{"--range", "10..5"}, range_needs},
        {{"--range", "1..110000"}, range_needs},
        {{"--range", "1-5"}, range_needs},
        {{"--range", "0x1..5"}, range_needs},
        {{"--range", "1..5..6"}, range_needs},
        {{"--range", "41"}, range_needs},
        {{"--range", "0000041..42"}, range_needs},
        {{"--range=1..5", "--range=1..5"}, "--range given twice"},
        {{"--sequences"}, "an option without its value"},
        {{"--sequences", ""}, "--sequences needs a file"},
        {{"--sequences", good.string(), "--sequences", good.string()}, "--sequences given twice"},
        {{"--range", "1..5", "--sequences", good.string()}, "--range and --sequences exclude each other"},
        {{"--frobnicate"}, "unknown argument --frobnicate"},
        {{"-b", "2"}, "unknown argument -b"},
        {{"--batch=2", "widths.txt"}, "unknown argument widths.txt"},
        {{"--bat=2"}, "unknown argument --bat=2"},
        // Written so that nothing of it reaches the terminal as a control.
        {{"--\x1b[2J\n\xc2\x9b"}, "unknown argument --\\x1b[2J\\x0a\\xc2\\x9b"},
    };
    for (const row &r : rows) {
        pty t;
        termios before = t.attributes();
        int status = run_with(t.slave, t.slave, r.args);
        EXPECT_EQ(status, 255) << r.args[0];
        EXPECT_EQ(read_available(t.master), "cellprobe: " + r.what + "\r\n" + usage) << r.args[0];
        EXPECT_TRUE(same_attributes(t.attributes(), before)) << r.args[0];
    }
    fs::remove(good);
}

TEST(SetUp, RefusedSequenceFiles)
{
    struct row {
        std::string text, message; // the message after "cellprobe: FILE:"
    };
    const row rows[] = {
        {"61\nzz\n", "2: not a code point in hexadecimal"},
        {"61 0\n", "1: code point outside 1..10ffff"},
        {"110000\n", "1: code point outside 1..10ffff"},
        {"1000000\n", "1: not a code point in hexadecimal"},
        {"61,62\n", "1: not a code point in hexadecimal"},
        {"U+0061\n", "1: not a code point in hexadecimal"},
        {"0x61\n", "1: not a code point in hexadecimal"},
        {std::string("61\0 62\n", 7), "1: not a code point in hexadecimal"},
        {"# nothing\n\n; nothing either\n", " no sequence in the file"},
        {"", " no sequence in the file"},
        {[] {
             std::string t;
             for (int i = 0; i < 33; ++i)
                 t += "41 ";
             return "42\n" + t + "\n";
         }(),
         "2: more than 32 code points in a sequence"},
        {std::string(70000, ' ') + "41\n", "1: line too long"},
        {"41..40\n", "1: a range whose end is before its start"},
        {"41..110000\n", "1: code point outside 1..10ffff"},
        {"41 42..43\n", "1: not a code point in hexadecimal"},
        {"41..43 44\n", "1: a range with more after it"},
        {"41..\n", "1: not a code point in hexadecimal"},
        {"41...43\n", "1: not a code point in hexadecimal"},
        {"1..10ffff\n1..10ffff\n", "2: more than 2097152 sequences in the file"},
    };
    for (const row &r : rows) {
        fs::path file = write_file("seq", r.text);
        pty t;
        termios before = t.attributes();
        int status = run_with(t.slave, t.slave, {"--sequences", file.string()});
        EXPECT_EQ(status, 255) << r.message;
        EXPECT_EQ(read_available(t.master), "cellprobe: " + file.string() + ":" + r.message + "\r\n");
        EXPECT_TRUE(same_attributes(t.attributes(), before)) << r.message;
        fs::remove(file);
    }
    // A file that cannot be opened, and one that opens but cannot be read.
    const std::pair<std::string, std::string> unreadable[] = {
        {"/nonexistent/seq.txt", "No such file or directory"}, {"/", "Is a directory"}};
    for (const auto &[path, why] : unreadable) {
        pty t;
        termios before = t.attributes();
        EXPECT_EQ(run_with(t.slave, t.slave, {"--sequences", path}), 255) << path;
        EXPECT_EQ(read_available(t.master), "cellprobe: " + path + ": " + why + "\r\n");
        EXPECT_TRUE(same_attributes(t.attributes(), before)) << path;
    }
}

TEST(SetUp, Help)
{
    pty t;
    termios before = t.attributes();
    EXPECT_EQ(run_with(t.slave, t.slave, {"--help"}), 0);
    std::string out = read_available(t.master);
    EXPECT_EQ(out.rfind("usage: cellprobe [--batch N]", 0), 0u) << out;
    for (const char *option : {"--batch N", "--range FIRST..LAST", "--sequences FILE", "--identify [FILE]"})
        EXPECT_NE(out.find(std::string("  ") + option), std::string::npos) << option;
    EXPECT_TRUE(same_attributes(t.attributes(), before));
}

TEST(SetUp, Version)
{
    pty t;
    termios before = t.attributes();
    EXPECT_EQ(run_with(t.slave, t.slave, {"--version"}), 0);
    EXPECT_EQ(read_available(t.master), "cellprobe " UNITOOLS_VERSION "\r\n");
    EXPECT_TRUE(same_attributes(t.attributes(), before));
}

// Standard error on the terminal: before the probe starts, the program says
// that the report goes there and how to send it to a file.  (A scripted
// terminal that answers nothing: the run ends when it asks, as a refused
// status request does, after the first exchange's time-out.)
TEST(SetUp, ReportOnTheTerminalIsSaidAtTheStart)
{
    pty t;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(t.slave, 2);
        dup2(t.slave, 0);
        dup2(t.slave, 1);
        execl(CELLPROBE, CELLPROBE, "--range", "41..41", static_cast<char *>(nullptr));
        _exit(127);
    }
    std::string out;
    char buf[512];
    pollfd p{t.master, POLLIN, 0};
    auto start = clock_type::now();
    while (out.find("\x1b[6n") == std::string::npos && clock_type::now() - start < std::chrono::seconds(10) &&
           poll(&p, 1, 100) >= 0) {
        if (p.revents & POLLIN) {
            ssize_t n = read(t.master, buf, sizeof buf);
            if (n > 0)
                out.append(buf, static_cast<size_t>(n));
        }
    }
    write_all(t.master, "\x1b[1;3R");
    int st;
    waitpid(pid, &st, 0);
    EXPECT_EQ(out.rfind("cellprobe: the width report goes to standard error, this terminal, among the log lines;\r\n"
                        "to keep it in a file, run: cellprobe --batch 256 2> widths.txt\r\n",
                        0),
              0u)
        << out;
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

TEST(SetUp, AttributesThatCannotBeSet)
{
    // A process group of the terminal's session that is in the background
    // and orphaned may read the attributes but gets EIO when it sets them.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    std::string slave_name = ptsname(master);
    fs::path status = scratch_file("status");
    pid_t leader = fork();
    if (leader == 0) {
        setsid();
        int tty = open(slave_name.c_str(), O_RDWR);
        ioctl(tty, TIOCSCTTY, 0);
        close(master);
        pid_t group = fork();
        if (group == 0) {
            setpgid(0, 0);
            if (fork() == 0) {
                // Wait until the process that made this group is gone.
                while (kill(getpgrp(), 0) == 0)
                    usleep(10000);
                dup2(tty, 0);
                dup2(tty, 1);
                std::string cmd = std::string("'") + CELLPROBE + "'; echo $? >'" + status.string() + "'";
                execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
                _exit(127);
            }
            _exit(0);
        }
        waitpid(group, nullptr, 0);
        // Stay the terminal's session leader until the probe has answered.
        for (int i = 0; i < 1000 && !fs::exists(status); ++i)
            usleep(10000);
        usleep(50000);
        _exit(0);
    }
    std::string out;
    auto deadline = clock_type::now() + std::chrono::seconds(20);
    while (clock_type::now() < deadline && out.find("data") == std::string::npos) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buf[256];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0)
                out.append(buf, static_cast<size_t>(n));
        }
    }
    waitpid(leader, nullptr, 0);
    close(master);
    EXPECT_EQ(out, "Couldn't set termios data\r\n");
    EXPECT_EQ(slurp(status), "255\n");
    fs::remove(status);
}

// ---------------------------------------------------------------------------
// --identify.

const std::string IDENTIFY_FILE = std::string(SOURCE_DIR) + "/data/identify.txt";

// How the probes of IDENTIFY_FILE are asked: how many, in how many exchanges
// (of IDENTIFY_EXCHANGE at most, of equal size), the size of the first, and
// the last code point of each probe, so that the cases below hold whatever
// probes util/identify_probes.py chose for the kept reports of the day.
struct identify_layout {
    std::vector<int> last_codes; // of each probe, in the order asked
    size_t exchanges = 0;
    size_t first = 0; // probes in the first exchange
};

const identify_layout &layout_of_identify_file()
{
    static const identify_layout layout = [] {
        identify_layout l;
        std::ifstream in(IDENTIFY_FILE);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("probe ", 0) != 0)
                continue;
            std::istringstream codes(line.substr(6));
            std::string code, last;
            while (codes >> code)
                last = code;
            l.last_codes.push_back(static_cast<int>(std::stoul(last, nullptr, 16)));
        }
        size_t n = l.last_codes.size();
        l.exchanges = (n + IDENTIFY_EXCHANGE - 1) / IDENTIFY_EXCHANGE;
        l.first = l.exchanges ? n / l.exchanges : 0;
        return l;
    }();
    return layout;
}

// The code points of a text as the probe writes it (UTF-8).
std::vector<int> code_points_of(const std::string &text)
{
    std::vector<int> codes;
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        codes.push_back(char_before(text, i + len));
        i += len;
    }
    return codes;
}

// Runs of a data file's "range ; value" lines, each given to f(lo, hi, value).
template <typename F> void read_ucd(const std::string &name, F f)
{
    std::ifstream in(std::string(SOURCE_DIR) + "/data/ucd/" + name);
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        size_t semi = line.find(';');
        if (semi == std::string::npos)
            continue;
        unsigned lo = 0, hi = 0;
        std::string range = line.substr(0, semi);
        if (std::sscanf(range.c_str(), "%x..%x", &lo, &hi) == 1)
            hi = lo;
        std::string value = line.substr(semi + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        f(static_cast<int>(lo), static_cast<int>(hi), value);
    }
}

// A terminal that draws as Unicode 13.0 leads one to expect: the zero-width
// characters (Mn, Me, Cf but U+00AD and the prepended concatenation marks,
// the conjoining Hangul vowels and finals) and the wide ones (East Asian
// Width W or F) that 13.0 or before added, in 0 and 2 cells; controls in
// none; everything else, newer characters among them, in one.
std::vector<int8_t> unicode13_widths()
{
    std::vector<int8_t> w(0x110000, 1);
    std::vector<bool> added(0x110000, false), wide(0x110000, false), concat(0x110000, false);
    read_ucd("DerivedAge.txt", [&](int lo, int hi, const std::string &v) {
        int major = 0, minor = 0;
        std::sscanf(v.c_str(), "%d.%d", &major, &minor);
        for (int c = lo; c <= hi && (major < 13 || (major == 13 && minor == 0)); ++c)
            added[static_cast<size_t>(c)] = true;
    });
    read_ucd("EastAsianWidth.txt", [&](int lo, int hi, const std::string &v) {
        for (int c = lo; c <= hi && (v == "W" || v == "F"); ++c)
            wide[static_cast<size_t>(c)] = true;
    });
    read_ucd("PropList.txt", [&](int lo, int hi, const std::string &v) {
        for (int c = lo; c <= hi && v == "Prepended_Concatenation_Mark"; ++c)
            concat[static_cast<size_t>(c)] = true;
    });
    std::ifstream in(std::string(SOURCE_DIR) + "/data/ucd/UnicodeData.txt");
    std::string line;
    int first = -1;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string x; std::getline(ss, x, ';');)
            f.push_back(x);
        int code = static_cast<int>(std::stoul(f[0], nullptr, 16));
        if (f[1].find(", First>") != std::string::npos) {
            first = code;
            continue;
        }
        for (int c = f[1].find(", Last>") != std::string::npos ? first : code; c <= code; ++c) {
            size_t i = static_cast<size_t>(c);
            bool jamo = (c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF);
            const std::string &gc = f[2];
            if (!added[i])
                continue;
            if (gc == "Cc")
                w[i] = 0;
            else if (c != 0xAD && !concat[i] && (gc == "Mn" || gc == "Me" || gc == "Cf" || jamo))
                w[i] = 0;
            else if (wide[i] && gc != "Cs" && gc != "Co")
                w[i] = 2;
        }
    }
    return w;
}

int unicode13_text_width(const std::string &text)
{
    static const std::vector<int8_t> w = unicode13_widths();
    int cells = 0;
    for (int c : code_points_of(text))
        cells += w[static_cast<size_t>(c)];
    return cells;
}

// A terminal that answers as a kept report: its width of a code point, and
// of a sequence from its sequence report.
struct kept_terminal {
    std::vector<int> width = std::vector<int>(0x110000, 1);
    std::map<std::vector<int>, int> sequences;
};
kept_terminal kept;
int kept_columns = 80; // for foot_in_other_columns

void load_kept(const std::string &stem)
{
    kept = kept_terminal{};
    std::ifstream in(std::string(SOURCE_DIR) + "/data/terminals/" + stem + ".txt");
    unsigned lo, hi;
    int w;
    std::string line;
    while (std::getline(in, line) && std::sscanf(line.c_str(), "%x..%x %d", &lo, &hi, &w) == 3)
        for (unsigned c = lo; c <= hi; ++c)
            kept.width[c] = w;
    std::ifstream seq(std::string(SOURCE_DIR) + "/data/terminals/" + stem + ".sequences.txt");
    while (std::getline(seq, line)) {
        std::stringstream ss(line);
        std::vector<int> codes;
        for (std::string x; ss >> x;)
            codes.push_back(static_cast<int>(std::stol(x, nullptr, 16)));
        int width = codes.back();
        codes.pop_back();
        kept.sequences.emplace(codes, width);
    }
}

int kept_text_width(const std::string &text)
{
    std::vector<int> codes = code_points_of(text);
    if (codes.size() == 1)
        return kept.width[static_cast<size_t>(codes[0])];
    auto s = kept.sequences.find(codes);
    return s == kept.sequences.end() ? -99 : s->second;
}

// The scripted terminal as Unicode 13.0 draws, and as three kept terminals
// draw (VTE with its twin, Xfce Terminal; rxvt-unicode, told apart from st
// and zutty only by a backspace and a control; foot, told apart from tmux
// only by a backspace and an emoji sequence); also one that answers no
// status request, which is then asked for its device attributes.  Each is
// named as it should be, in one or two exchanges, with the terminal left as
// it was.
TEST(Identify, NamesTheTerminalAndTheVersions)
{
    struct row {
        const char *kept; // nullptr: Unicode 13.0
        bool status_answered;
        std::string result;
    };
    const row rows[] = {
        {nullptr, true, "terminal=none "},
        {"vte-0.70.6", true, "terminal=vte-0.70.6,xfce4-terminal-1.0.4 nearest=vte-0.70.6,xfce4-terminal-1.0.4 "
                             "differs=0 wide=15.0 zero=15.0\n"},
        {"rxvt-unicode-9.30", true, "terminal=rxvt-unicode-9.30 nearest=rxvt-unicode-9.30 differs=0 wide=14.0 "
                                    "zero=14.0\n"},
        {"foot-1.13.1", false, "terminal=foot-1.13.1 nearest=foot-1.13.1 differs=0 wide=14.0 zero=15.0\n"},
    };
    for (const row &r : rows) {
        script s;
        s.args = {"--identify", IDENTIFY_FILE};
        s.status_answered = r.status_answered;
        if (r.kept) {
            load_kept(r.kept);
            s.text_width = kept_text_width;
        } else {
            s.text_width = unicode13_text_width;
        }
        outcome o = run_probe(s);
        std::string name = r.kept ? r.kept : "Unicode 13.0";
        EXPECT_EQ(o.status, 0) << name << o.out;
        if (r.kept) {
            EXPECT_EQ(o.err, r.result) << name;
        } else {
            EXPECT_EQ(o.err.rfind(r.result, 0), 0u) << o.err;
            EXPECT_NE(o.err.find(" wide=13.0 zero=13.0\n"), std::string::npos) << o.err;
        }
        // The line on the terminal too, after the probes' lines are cleared.
        std::string line = o.err.substr(0, o.err.size() - 1) + "\r\n";
        EXPECT_NE(o.out.find("\033[J" + line), std::string::npos) << name;
        const identify_layout &layout = layout_of_identify_file();
        EXPECT_EQ(o.requests, static_cast<int>(layout.last_codes.size())) << name;
        EXPECT_EQ(o.status_requests, static_cast<int>(layout.exchanges)) << name;
        EXPECT_EQ(o.out.find("\033[c") != std::string::npos, !r.status_answered) << name;
        EXPECT_TRUE(same_attributes(o.after, o.before)) << name;
        EXPECT_EQ(o.unread_at_end, 0) << name;
    }
}

// foot in 120 columns and in 40: its backspace at the start of a line goes
// to the end of the line before, column 120 or 40 (78 in the 80 columns of
// the kept reports), and it is still named; tmux's backspace stays put.
int foot_in_other_columns(const std::string &text)
{
    return text == "\b" ? kept_columns - 2 : kept_text_width(text);
}

TEST(Identify, ATerminalOfAnotherWidth)
{
    load_kept("foot-1.13.1");
    for (int columns : {120, 40}) {
        kept_columns = columns;
        script s;
        s.args = {"--identify", IDENTIFY_FILE};
        s.columns = columns;
        s.text_width = foot_in_other_columns;
        outcome o = run_probe(s);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "terminal=foot-1.13.1 nearest=foot-1.13.1 differs=0 wide=14.0 zero=15.0\n") << columns;
    }
    load_kept("tmux-3.3a");
    script s;
    s.args = {"--identify", IDENTIFY_FILE};
    s.columns = 120;
    s.text_width = kept_text_width;
    outcome o = run_probe(s);
    EXPECT_EQ(o.err, "terminal=tmux-3.3a nearest=tmux-3.3a differs=0 wide=14.0 zero=15.0\n");
}

// Answers that do not come one per probe (a key that looks like a position
// report, each time) cost the exchange once more and then end with a message
// and status 255.
TEST(Identify, AnswersThatDoNotFit)
{
    load_kept("tmux-3.3a");
    script extra;
    extra.args = {"--identify", IDENTIFY_FILE};
    extra.text_width = kept_text_width;
    extra.answers[0x1100] = {{"\033[1;4R\033[1;4R"}, 0, false, false};
    const identify_layout &layout = layout_of_identify_file();
    ASSERT_EQ(layout.last_codes.at(0), 0x1100);
    const int probes = static_cast<int>(layout.last_codes.size()), first = static_cast<int>(layout.first);
    outcome o = run_probe(extra);
    EXPECT_EQ(o.status, 255);
    EXPECT_NE(o.out.find("cellprobe: " + std::to_string(first + 1) + " position reports came for the " +
                         std::to_string(first) + " probes of an exchange, twice\r\n"),
              std::string::npos)
        << o.out;
    EXPECT_EQ(o.requests, 2 * first) << "the first exchange asked twice, then the end";
    EXPECT_TRUE(same_attributes(o.after, o.before));

    script once = extra;
    once.answers[0x1100].once = true;
    o = run_probe(once);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "terminal=tmux-3.3a nearest=tmux-3.3a differs=0 wide=14.0 zero=15.0\n");
    EXPECT_EQ(o.requests, probes + first);
}

// A terminal that answers neither the status request nor the device
// attributes request, and not every probe: a message and status 255 once
// both waits (3.2 s of silence each) have run out.
TEST(Identify, NoAnswerToEndTheExchange)
{
    script mute;
    mute.args = {"--identify", IDENTIFY_FILE};
    mute.status_answered = false;
    const identify_layout &layout = layout_of_identify_file();
    for (size_t i = 0; i < 3; ++i)
        mute.answers[layout.last_codes.at(i)] = {{}, 0, true};
    outcome o = run_probe(mute);
    EXPECT_EQ(o.status, 255);
    EXPECT_NE(o.out.find("cellprobe: no answer to the status request (ESC [ 5 n) nor to the device "
                         "attributes request (ESC [ c); " +
                         std::to_string(layout.first - 3) + " of the " + std::to_string(layout.first) +
                         " probes of an exchange answered\r\n"),
              std::string::npos)
        << o.out;
    EXPECT_TRUE(same_attributes(o.after, o.before));
}

// Ctrl-C with an exchange in flight: the answers on their way are read off,
// the terminal restored, and the program ends by the signal with no result.
// Ctrl-Z: restored while stopped, the probe's mode back after, the exchange
// asked again whole, and the result as undisturbed.  A hang-up: the message
// (which reaches no one) and status 255; so too a standard error that cannot
// take the line.
TEST(Identify, SignalsAndHangUp)
{
    load_kept("tmux-3.3a");
    const std::string tmux = "terminal=tmux-3.3a nearest=tmux-3.3a differs=0 wide=14.0 zero=15.0\n";
    script s;
    s.args = {"--identify", IDENTIFY_FILE};
    s.text_width = kept_text_width;
    const identify_layout &layout = layout_of_identify_file();
    s.act_at = layout.last_codes.at(5); // the sixth probe of the first exchange
    s.action = script::interrupt;
    outcome o = run_probe(s);
    EXPECT_EQ(o.signal, SIGINT);
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(same_attributes(o.after, o.before));
    EXPECT_EQ(o.unread_at_end, 0) << "answers in flight left for the shell";

    s.action = script::suspend;
    o = run_probe(s);
    EXPECT_TRUE(o.saw_stop);
    EXPECT_TRUE(same_attributes(o.stopped, o.before)) << "not restored while stopped";
    EXPECT_EQ(o.unread_at_stop, 0);
    EXPECT_TRUE(same_attributes(o.resumed, probe_mode_of(o.before))) << "probe mode not reapplied";
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, tmux);
    // The first exchange is asked again whole, unless all its answers were
    // read before the stop was noted (the suspend character comes with the
    // sixth answer, and the rest follow it).
    const long all = static_cast<long>(layout.last_codes.size());
    EXPECT_TRUE(o.requests == all + static_cast<long>(layout.first) || o.requests == all)
        << o.requests << ": the first exchange asked again in part";
    EXPECT_TRUE(same_attributes(o.after, o.before));

    // The hang-up ends it with status 255, or by the SIGHUP that the
    // session leader passes on, if that came first.
    s.action = script::hang_up;
    o = run_probe(s);
    EXPECT_TRUE(o.signal == SIGHUP || o.status == 255) << o.signal << " " << o.status;
    EXPECT_EQ(o.err, "");

    // Standard error on a full disk: the line on the terminal, then the
    // message, status 255.
    s.action = script::none;
    s.err_to = script::full;
    o = run_probe(s);
    EXPECT_EQ(o.status, 255);
    EXPECT_NE(o.out.find("differs=0 wide=14.0 zero=15.0\r\nCouldn't write the result to standard error\r\n"),
              std::string::npos)
        << o.out;
    EXPECT_TRUE(same_attributes(o.after, o.before));
}

// The result line from answers: the terminals that agree on all, the nearest
// with the count of answers that differ, and the versions (the newest whose
// probe is drawn as its kind wants, all older ones so too).
TEST(Identify, ResultLine)
{
    identify_set set;
    set.probes = {{0x1100}, {0x1f6dd}, {0x301}, {0x898}};
    set.names = {"a", "b", "c"};
    set.answers = {{2, 2, 0, 0}, {2, 1, 0, 1}, {2, 2, 0, 0}};
    set.wide = {{"1.1", 0}, {"14.0", 1}};
    set.zero = {{"1.1", 2}, {"14.0", 3}};
    struct row {
        std::vector<int> answer;
        std::string line;
    };
    const row rows[] = {
        {{2, 2, 0, 0}, "terminal=a,c nearest=a,c differs=0 wide=14.0 zero=14.0\n"},
        {{2, 1, 0, 1}, "terminal=b nearest=b differs=0 wide=1.1 zero=1.1\n"},
        {{2, 1, 0, 0}, "terminal=none nearest=a,b,c differs=1 wide=1.1 zero=14.0\n"},
        {{1, 2, 1, 0}, "terminal=none nearest=a,c differs=2 wide=none zero=none\n"},
        {{-2, -2, -2, -2}, "terminal=none nearest=a,b,c differs=4 wide=none zero=none\n"},
    };
    for (const row &r : rows)
        EXPECT_EQ(identify_result(set, r.answer), r.line);
    set.names.clear();
    set.answers.clear();
    EXPECT_EQ(identify_result(set, {2, 2, 0, 0}), "terminal=none nearest=none differs=- wide=14.0 zero=14.0\n");
}

// Probe files that cannot be taken, and command lines: the message, status
// 255 and the terminal untouched.
TEST(Identify, RefusedFilesAndCommandLines)
{
    struct row {
        std::string text, message; // after "cellprobe: FILE:"
    };
    const row rows[] = {
        {"# nothing\n", " no probe in the file"},
        {"probe\n", "1: a probe needs 1 to 32 code points in hexadecimal, 1..10ffff"},
        {"probe 110000\n", "1: a probe needs 1 to 32 code points in hexadecimal, 1..10ffff"},
        {"probe 0\n", "1: a probe needs 1 to 32 code points in hexadecimal, 1..10ffff"},
        {"probe 41x\n", "1: a probe needs 1 to 32 code points in hexadecimal, 1..10ffff"},
        {"probe 41\nterminal t 1\nprobe 42\n", "3: a probe after the terminals"},
        {"probe 41\nprobe 42\nterminal t 1\n", "3: a terminal needs its name and one width per probe"},
        {"probe 41\nterminal t 1 2\n", "2: a terminal needs its name and one width per probe"},
        {"probe 41\nterminal t x\n", "2: a width that is no number"},
        {"probe 41\nterminal t 12345\n", "2: a width that is no number"},
        {"probe 41\nwide 1.1 42\n", "2: a version line of no probe"},
        {"probe 41\nzero 1.1\n", "2: a version line needs a version and a probe's code points"},
        {"probe 41\nother 1\n", "2: not a probe, terminal, wide or zero line"},
        {[] {
             std::string t;
             for (int i = 1; i <= 257; ++i)
                 t += "probe " + std::to_string(i) + "\n";
             return t;
         }(),
         "257: more than 256 probes"},
    };
    for (const row &r : rows) {
        fs::path file = write_file("identify", r.text);
        pty t;
        termios before = t.attributes();
        EXPECT_EQ(run_with(t.slave, t.slave, {"--identify", file.string()}), 255) << r.message;
        EXPECT_EQ(read_available(t.master), "cellprobe: " + file.string() + ":" + r.message + "\r\n");
        EXPECT_TRUE(same_attributes(t.attributes(), before)) << r.message;
        fs::remove(file);
    }
    const std::string usage = "usage: cellprobe [--batch N] [--range FIRST..LAST] [--sequences FILE] 2> "
                              "widths.txt\r\n       cellprobe --identify [FILE]\r\n";
    const std::pair<std::vector<std::string>, std::string> lines[] = {
        {{"--identify", "--batch", "2"}, "--identify excludes --batch, --range and --sequences"},
        {{"--range", "1..2", "--identify"}, "--identify excludes --batch, --range and --sequences"},
        {{"--identify=", "x"}, "--identify needs a file"},
        {{"--identify", "a", "--identify"}, "--identify given twice"},
    };
    for (const auto &[args, what] : lines) {
        pty t;
        EXPECT_EQ(run_with(t.slave, t.slave, args), 255) << what;
        EXPECT_EQ(read_available(t.master), "cellprobe: " + what + "\r\n" + usage) << what;
    }
    // Without a file, the one installed with the program, which the build
    // directory does not have.
    pty t;
    EXPECT_EQ(run_with(t.slave, t.slave, {"--identify"}), 255);
    std::string out = read_available(t.master);
    EXPECT_NE(out.find("/../share/unitools/identify.txt: No such file or directory\r\n"), std::string::npos)
        << out;
}

} // namespace
