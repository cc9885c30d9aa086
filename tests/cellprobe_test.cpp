// cellprobe against a scripted terminal: the test holds the master side of a
// pseudo-terminal, runs cellprobe on the slave side as the foreground job of
// the terminal's session, and answers each cursor position request from a
// width table of its own, or answers late, in pieces, with garbage, or not at
// all.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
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
    }
    ~stdin_pipe()
    {
        if (w >= 0)
            close(w);
        dup2(saved, STDIN_FILENO);
        close(saved);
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
}

TEST(TimedInput, FullReadEndsAtEndOfFile)
{
    stdin_pipe in;
    in.send("x");
    in.hang_up();
    unsigned char p[4] = {};
    EXPECT_EQ(full_read(p, 4, 60000), 1); // does not spin on a hung-up line
    EXPECT_EQ(p[0], 'x');
}

TEST(TimedInput, GetLineEndsAtTheFirstR)
{
    stdin_pipe in;
    in.send("k\033[24;3RR");
    char buf[REPLY_SIZE];
    EXPECT_EQ(get_line(buf, 5), 0);
    EXPECT_STREQ(buf, "k\033[24;3R");
    EXPECT_EQ(get_line(buf, 5), 0);
    EXPECT_STREQ(buf, "R");
}

TEST(TimedInput, GetLineWithoutAttemptsStoresNothing)
{
    stdin_pipe in;
    in.send("\033[1;2R");
    char buf[REPLY_SIZE];
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(get_line(buf, 0), -1);
    EXPECT_EQ(buf[0], '\0');
    unsigned char c;
    EXPECT_EQ(full_read(&c, 1, 10), 1); // the reply is still unread
}

TEST(TimedInput, GetLineStoresFifteenBytesAndDropsTheRestUpToR)
{
    stdin_pipe in;
    in.send(std::string(40, 'x') + "R\033[1;5R");
    char buf[REPLY_SIZE + 8];
    std::memset(buf, 'g', sizeof buf);
    EXPECT_EQ(get_line(buf, 5), 0);
    EXPECT_EQ(std::string(buf), std::string(15, 'x'));
    EXPECT_EQ(buf[REPLY_SIZE], 'g') << "wrote past the reply buffer";
    EXPECT_EQ(get_line(buf, 5), 0);
    EXPECT_STREQ(buf, "\033[1;5R");
}

TEST(TimedInput, GetLineTimesOutWithPartOfAReply)
{
    stdin_pipe in;
    in.send("\033[1;");
    char buf[REPLY_SIZE];
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(get_line(buf, 2), -1);
    EXPECT_STREQ(buf, "\033[1;");
}

TEST(TimedInput, GetLineCountsAttemptsAfreshForEachByte)
{
    // Each byte comes after about 2 of the 3 attempts allowed for it, so the
    // reply as a whole takes far longer than 3 attempts.
    stdin_pipe in;
    std::thread slow([&] {
        for (char c : std::string("\033[1;3R")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            in.send(std::string(1, c));
        }
    });
    char buf[REPLY_SIZE];
    EXPECT_EQ(get_line(buf, 3), 0);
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
};

struct script {
    int (*width)(int code) = nullptr;
    std::map<int, answer> answers;
    int row = 1; // short replies: the probe reads them byte by byte
    // After this many requests, do this.
    long act_after = 0;
    enum { none, interrupt, suspend, hang_up, check_mode } action = none;
};

struct outcome {
    bool exited = false;
    int status = -1, signal = 0;
    std::string out; // all that cellprobe wrote to the terminal
    std::string err; // its standard error
    termios before{}, during{}, after{}, stopped{}, resumed{};
    bool saw_stop = false;
    long requests = 0;
    long bad_requests = 0; // requests not preceded by "\r" CHAR "|"
    double seconds = 0;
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
    return t;
}

std::string expected_char(int code)
{
    char buf[8];
    utf8_encode(buf, code);
    return code == '\n' ? "\r\n" : buf; // output processing turns LF into CR LF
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

// The session leader passes a hang-up on to the probe, as a shell does.
pid_t probe_group = 0;
void pass_hang_up(int) { kill(-probe_group, SIGHUP); }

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
    ws.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &ws);
    // The test keeps the slave open to read its attributes at any time.
    int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    odd_settings(slave);
    tcgetattr(slave, &o.before);
    fs::path err = scratch_file("err");

    // The process on the terminal works like a shell with job control: a
    // session leader that runs cellprobe as the foreground process group and
    // tells the test (through `note`) the probe's pid and each time it stops.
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
        pid_t probe = fork();
        if (probe == 0) {
            setpgid(0, 0);
            char c;
            if (read(go[0], &c, 1) != 1)
                _exit(121);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(tty, 0);
            dup2(tty, 1);
            dup2(e, 2);
            for (int fd : {tty, e, go[0], go[1], note[1]})
                close(fd);
            execl(CELLPROBE, CELLPROBE, static_cast<char *>(nullptr));
            _exit(127);
        }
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
            _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
        }
    }
    close(note[1]);
    pid_t probe = 0;
    EXPECT_EQ(read(note[0], &probe, sizeof probe), static_cast<ssize_t>(sizeof probe));

    o.out.reserve(48 << 20);
    const std::string request = "\033[6n";
    size_t scan = 0; // where to look for the next request
    auto last_request = clock_type::now();
    bool master_open = true;
    std::vector<char> chunk(1 << 16);
    for (;;) {
        // One wait for both: the probe's output, and the leader's notes (its
        // end closes the pipe).
        pollfd fds[2] = {{note[0], POLLIN, 0}, {master_open ? master : -1, POLLIN, 0}};
        if (poll(fds, 2, 1000) <= 0)
            continue;
        if (fds[0].revents && !(fds[1].revents & POLLIN)) {
            char c;
            if (read(note[0], &c, 1) == 1) {
                if (c == 's') {
                    o.saw_stop = true;
                    tcgetattr(slave, &o.stopped);
                    kill(probe, SIGCONT);
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    tcgetattr(slave, &o.resumed);
                    kill(probe, SIGTERM);
                }
                continue;
            }
            int st;
            waitpid(pid, &st, 0);
            int code = WIFEXITED(st) ? WEXITSTATUS(st) : 200;
            o.exited = code < 128;
            o.status = o.exited ? code : -1;
            o.signal = o.exited ? 0 : code - 128;
            break;
        }
        if (!(fds[1].revents & POLLIN))
            continue;
        ssize_t n = read(master, chunk.data(), chunk.size());
        if (n <= 0)
            continue;
        o.out.append(chunk.data(), static_cast<size_t>(n));
        for (size_t at; (at = o.out.find(request, scan)) != std::string::npos;) {
            scan = at + request.size();
            int code = static_cast<int>(++o.requests);
            auto now = clock_type::now();
            if (code > 1)
                o.gap[code - 1] = std::chrono::duration<double>(now - last_request).count();
            last_request = now;
            std::string want = "\r" + expected_char(code) + "|";
            if (at < want.size() || o.out.compare(at - want.size(), want.size(), want) != 0)
                ++o.bad_requests;

            if (s.action != script::none && o.requests == s.act_after) {
                if (s.action == script::check_mode) {
                    tcgetattr(slave, &o.during);
                } else if (s.action == script::interrupt) {
                    write_all(master, "\003"); // the terminal's interrupt character
                    continue;
                } else if (s.action == script::suspend) {
                    write_all(master, "\032");
                    continue;
                } else if (s.action == script::hang_up) {
                    close(master);
                    master_open = false;
                    break;
                }
            }
            auto a = s.answers.find(code);
            if (a == s.answers.end()) {
                char reply[32];
                std::snprintf(reply, sizeof reply, "\033[%d;%dR", s.row, s.width(code) + 2);
                write_all(master, reply);
                continue;
            }
            if (a->second.silent)
                continue;
            for (const std::string &piece : a->second.pieces) {
                if (a->second.delay_ms)
                    std::this_thread::sleep_for(std::chrono::milliseconds(a->second.delay_ms));
                write_all(master, piece);
            }
        }
    }
    o.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    close(note[0]);
    tcgetattr(slave, &o.after);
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
    if (c == 0x5000 || c == 0x6001)
        return -1; // the terminal reports column 1
    return 1;
}

int all_narrow(int) { return 1; }

// One whole run of all 1,114,111 code points against a quick terminal.
TEST(ScriptedTerminal, WholeRun)
{
    script s;
    s.width = rich_width;
    s.action = script::check_mode;
    s.act_after = 0x4e00;
    outcome o = run_probe(s);

    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.requests, 0x10FFFF);
    EXPECT_EQ(o.bad_requests, 0);
    EXPECT_TRUE(same_attributes(o.after, o.before)) << "attributes not restored";
    EXPECT_TRUE(same_attributes(o.during, probe_mode_of(o.before))) << "probe mode differs";
    EXPECT_EQ(o.err, "300..36f 0\n"
                     "1100..115f 2\n"
                     "2000..2000 2\n"
                     "2001..2002 3\n"
                     "3000..3001 2\n"
                     "3002..3002 0\n"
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
    s.act_after = 0x60;
    outcome o = run_probe(s);

    EXPECT_EQ(o.signal, SIGINT);
    EXPECT_EQ(o.bad_requests, 0);
    EXPECT_EQ(o.err, "41..41 -2\n"
                     "44..44 2\n"
                     "45..47 -2\n");
    EXPECT_EQ(log_line(o.out, 0x40), "40: E[1;3R 1 3");
    EXPECT_EQ(log_line(o.out, 0x41), "41:  0 0");
    EXPECT_EQ(log_line(o.out, 0x42), "42: E[1;3R 1 3");
    EXPECT_EQ(log_line(o.out, 0x43), "43: E[1;3R 1 3");
    EXPECT_EQ(log_line(o.out, 0x44), "44: E[1;4xxxxxxxxxx 1 4");
    EXPECT_EQ(log_line(o.out, 0x45), "45: zzzR 0 0");
    EXPECT_EQ(log_line(o.out, 0x46), "46: q\033[1;3R 0 0");
    EXPECT_EQ(log_line(o.out, 0x47), "47: E[1; 1 0");
    EXPECT_EQ(log_line(o.out, 0x48), "48: E[1;3R 1 3");
    // A silent terminal costs the full wait of 100 attempts of 32 ms; a late
    // answer within it is still taken.
    EXPECT_GE(o.gap[0x41], 3.0);
    EXPECT_GE(o.gap[0x47], 3.0);
    EXPECT_GE(o.gap[0x42], 1.4);
}

TEST(ScriptedTerminal, InterruptRestoresTheTerminalAndEndsBySigint)
{
    script s;
    s.width = all_narrow;
    s.action = script::interrupt;
    s.act_after = 2000;
    outcome o = run_probe(s);
    EXPECT_FALSE(o.exited);
    EXPECT_EQ(o.signal, SIGINT);
    EXPECT_TRUE(same_attributes(o.after, o.before));
    EXPECT_LT(o.requests, 100000);
}

TEST(ScriptedTerminal, SuspendRestoresAndContinueReapplies)
{
    script s;
    s.width = all_narrow;
    s.action = script::suspend;
    s.act_after = 2000;
    outcome o = run_probe(s);
    EXPECT_TRUE(o.saw_stop);
    EXPECT_TRUE(same_attributes(o.stopped, o.before)) << "not restored while stopped";
    EXPECT_TRUE(same_attributes(o.resumed, probe_mode_of(o.before))) << "probe mode not reapplied";
    EXPECT_EQ(o.signal, SIGTERM);
    EXPECT_TRUE(same_attributes(o.after, o.before));
}

TEST(ScriptedTerminal, HangUpEndsTheRun)
{
    script s;
    s.width = all_narrow;
    s.action = script::hang_up;
    s.act_after = 1000;
    outcome o = run_probe(s);
    EXPECT_FALSE(o.exited);
    EXPECT_EQ(o.signal, SIGHUP);
    EXPECT_LT(o.requests, 100000);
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

TEST(SetUp, StandardOutputNotATerminal)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    odd_settings(slave);
    termios before, after;
    tcgetattr(slave, &before);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(slave, 0);
        dup2(fds[1], 1);
        close(fds[0]);
        execl(CELLPROBE, CELLPROBE, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int st;
    waitpid(pid, &st, 0);
    tcgetattr(slave, &after);
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 255);
    EXPECT_EQ(out, "Standard output is not a terminal\n");
    EXPECT_TRUE(same_attributes(after, before)) << "terminal touched";
    close(slave);
    close(master);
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

} // namespace
