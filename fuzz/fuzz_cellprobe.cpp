// libFuzzer target for one of cellprobe's readers, chosen at compile time by
// FUZZ_CELLPROBE_OPTIONS (the input is the command line, its arguments
// separated by zero bytes), FUZZ_CELLPROBE_SEQUENCES (the input is a
// sequence file) or FUZZ_CELLPROBE_IDENTIFY (a probe file of --identify).  Besides what the sanitizers catch: a command line or file
// that is taken writes nothing and gives what it says (a batch size, a range,
// sequences of 1 to 32 code points in 1..10FFFF); one that is refused writes
// one message in the documented form on standard output.

#define CELLPROBE_NO_MAIN
#include "../util/cellprobe.cpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int make_memfd(const char *name)
{
    int fd = memfd_create(name, 0);
    if (fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    return fd;
}

// The in-memory file fd holds the input alone, as a file to read.
void fill(int fd, const uint8_t *data, size_t size)
{
    if (ftruncate(fd, 0) != 0)
        std::abort();
    for (size_t done = 0; done < size;) {
        ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            std::abort();
        done += static_cast<size_t>(n);
    }
}

// Standard output goes to an in-memory file; taken returns what was written
// since the last call.
struct captured_stdout {
    int fd;
    captured_stdout() : fd(make_memfd("fuzz-stdout"))
    {
        std::fflush(stdout);
        dup2(fd, STDOUT_FILENO);
    }
    std::string taken()
    {
        std::fflush(stdout);
        std::string s;
        char buf[4096];
        off_t at = 0;
        for (ssize_t n; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n)
            s.append(buf, static_cast<size_t>(n));
        if (ftruncate(fd, 0) != 0)
            std::abort();
        lseek(fd, 0, SEEK_SET);
        return s;
    }
};

[[noreturn]] void finding(const char *what, const std::string &messages)
{
    std::fprintf(stderr, "fuzz: %s\n--- messages:\n%s\n", what, messages.c_str());
    std::abort();
}

bool starts_with(const std::string &s, const std::string &head)
{
    return s.compare(0, head.size(), head) == 0;
}

// One line, ending in a line feed, holding no other.
bool one_line(const std::string &s, size_t from = 0)
{
    return !s.empty() && s.back() == '\n' && s.find('\n', from) == s.size() - 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static captured_stdout out;
#if defined(FUZZ_CELLPROBE_OPTIONS)
    std::vector<std::string> args{"cellprobe"};
    std::string arg;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += static_cast<char>(data[i]);
        }
    }
    if (size > 0)
        args.push_back(arg);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    options o;
    int status = parse_options(static_cast<int>(args.size()), argv.data(), &o);
    std::string messages = out.taken();
    if (status == 0) {
        if (!messages.empty())
            finding("a message for a command line that was taken", messages);
        if (o.batch < 1 || o.batch > MAX_BATCH || o.first < 1 || o.last > 0x10FFFF || o.first > o.last)
            finding("a command line taken with values out of bounds", messages);
    } else {
        if (status != -1)
            finding("a status other than 0 and -1", messages);
        std::string usage = usage_line;
        size_t end = messages.find('\n');
        if (!starts_with(messages, "cellprobe: ") || end == std::string::npos ||
            messages.substr(end + 1) != usage)
            finding("a refusal without its message and the usage line", messages);
        // The message goes to the terminal: nothing in it may control it.
        for (size_t i = 0; i < end; ++i)
            if (static_cast<unsigned char>(messages[i]) < 0x20 || static_cast<unsigned char>(messages[i]) >= 0x7F)
                finding("a refusal whose message holds a byte that is not printable ASCII", messages);
    }
#elif defined(FUZZ_CELLPROBE_SEQUENCES)
    static int input = make_memfd("fuzz-sequences");
    static const std::string path = "/proc/self/fd/" + std::to_string(input);
    fill(input, data, size);
    probe_list l;
    int status = read_sequences(path.c_str(), &l);
    std::string messages = out.taken();
    if (status == 0) {
        if (!messages.empty())
            finding("a message for a file that was taken", messages);
        if (!l.of_sequences || l.ends.empty() || l.ends.size() > MAX_SEQUENCES ||
            l.ends.back() != l.codes.size())
            finding("a file taken without its sequences", messages);
        for (long i = 0; i < item_count(l); ++i) {
            auto [c, end] = sequence_of(l, i);
            if (end - c < 1 || end - c > MAX_SEQUENCE)
                finding("a sequence of a length out of bounds", messages);
            for (; c < end; ++c)
                if (*c < 1 || *c > 0x10FFFF)
                    finding("a code point out of bounds", messages);
        }
    } else {
        if (status != -1)
            finding("a status other than 0 and -1", messages);
        if (!starts_with(messages, "cellprobe: " + path + ":") || !one_line(messages))
            finding("a refusal without its one message", messages);
    }
#elif defined(FUZZ_CELLPROBE_IDENTIFY)
    static int input = make_memfd("fuzz-identify");
    static const std::string path = "/proc/self/fd/" + std::to_string(input);
    fill(input, data, size);
    identify_set set;
    int status = read_identify(path.c_str(), &set);
    std::string messages = out.taken();
    if (status == 0) {
        if (!messages.empty())
            finding("a message for a file that was taken", messages);
        if (set.probes.empty() || set.probes.size() > MAX_BATCH || set.names.size() != set.answers.size())
            finding("a file taken without its probes and terminals", messages);
        for (const std::vector<int32_t> &p : set.probes) {
            if (p.empty() || p.size() > MAX_SEQUENCE)
                finding("a probe of a length out of bounds", messages);
            for (int32_t c : p)
                if (c < 1 || c > 0x10FFFF)
                    finding("a code point out of bounds", messages);
        }
        for (const std::vector<int> &a : set.answers)
            if (a.size() != set.probes.size())
                finding("a terminal without one width per probe", messages);
        for (const auto *lines : {&set.wide, &set.zero})
            for (const identify_set::version_probe &v : *lines)
                if (v.probe >= set.probes.size())
                    finding("a version line of no probe", messages);
        // Any answers give one line of the documented form.
        std::string line = identify_result(set, std::vector<int>(set.probes.size(), 1));
        if (!starts_with(line, "terminal=") || !one_line(line))
            finding("a result that is not one line", messages + line);
    } else {
        if (status != -1)
            finding("a status other than 0 and -1", messages);
        if (!starts_with(messages, "cellprobe: " + path + ":") || !one_line(messages))
            finding("a refusal without its one message", messages);
    }
#else
#error "define FUZZ_CELLPROBE_OPTIONS, FUZZ_CELLPROBE_SEQUENCES or FUZZ_CELLPROBE_IDENTIFY"
#endif
    return 0;
}
