// Running a tool as a program on files in a scratch directory: what the
// factgen and widthdiff tests share.

#ifndef TESTS_TOOL_RUN_H
#define TESTS_TOOL_RUN_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tool_run {

namespace fs = std::filesystem;

struct result {
    std::string out, err;
    int status; // exit status, or 1000 + signal
};

inline std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const fs::path &p, const std::string &text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// A fresh directory under the system's temporary one, named after the test
// program and the process, so that tests run side by side do not meet.
inline fs::path scratch_dir(const std::string &prefix)
{
    static int n = 0;
    fs::path d = fs::temp_directory_path() /
                 (prefix + "." + std::to_string(getpid()) + "." + std::to_string(n++));
    fs::create_directories(d);
    return d;
}

// Runs program with args, standard input from /dev/null, and captures its two
// outputs; stdout_to, when given, receives standard output instead.
inline result run_program(const std::string &program, const std::vector<std::string> &args,
                          const std::string &scratch_prefix, const std::string &stdout_to = "")
{
    fs::path d = scratch_dir(scratch_prefix);
    std::string cmd = "'" + program + "'";
    for (const std::string &a : args)
        cmd += " '" + a + "'";
    cmd += " >'" + (stdout_to.empty() ? (d / "out").string() : stdout_to) + "' 2>'" +
           (d / "err").string() + "' </dev/null";
    int w = std::system(cmd.c_str());
    result r{stdout_to.empty() ? slurp(d / "out") : "", slurp(d / "err"),
             WIFEXITED(w) ? WEXITSTATUS(w) : 1000 + WTERMSIG(w)};
    fs::remove_all(d);
    return r;
}

} // namespace tool_run

#endif
