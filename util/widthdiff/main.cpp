// widthdiff: judges a terminal's width report (or sequence report) of
// cellprobe by the widths that the Unicode Character Database leads a
// terminal to expect, and compares many reports.  The command line, where the
// data is found, and the output.
//
//   widthdiff [--ucd DIR] [--svg PICTURE.svg] widths.txt
//   widthdiff [--ucd DIR] --sequences sequences.txt
//   widthdiff [--ucd DIR] --compare REPORT...
//   widthdiff --table REPORT
//   widthdiff widths.txt UnicodeData.txt EastAsianWidth.txt DerivedAge.txt PropList.txt
//   widthdiff --svg PICTURE.svg widths.txt ... PropList.txt Blocks.txt
//   widthdiff --sequences sequences.txt UnicodeData.txt EastAsianWidth.txt
//             emoji-data.txt emoji-variation-sequences.txt emoji-test.txt
//
// Without --ucd and without the files named one by one, the data is the
// installed one (SHARE/ucd, SHARE being the project's folder under the
// prefix's share, found from where the program is), else Debian's
// /usr/share/unicode.  All input is read and the whole text is built before
// anything is written, so a failure leaves standard output empty.  Exit
// status 0, or 255 with a message on standard error.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "compare.h"
#include "judge.h"
#include "picture.h"
#include "read.h"
#include "sequences.h"
#include "tables.h"

const char *const program_name = "widthdiff";

namespace {

const char USAGE[] =
    "usage: widthdiff [--ucd DIR] [--svg PICTURE.svg] widths.txt\n"
    "       widthdiff [--ucd DIR] --sequences sequences.txt\n"
    "       widthdiff [--ucd DIR] --compare REPORT...\n"
    "       widthdiff --table widths.txt\n"
    "       widthdiff widths.txt UnicodeData.txt EastAsianWidth.txt DerivedAge.txt PropList.txt\n"
    "       widthdiff --svg PICTURE.svg widths.txt UnicodeData.txt EastAsianWidth.txt DerivedAge.txt "
    "PropList.txt Blocks.txt\n"
    "       widthdiff --sequences sequences.txt UnicodeData.txt EastAsianWidth.txt "
    "emoji-data.txt emoji-variation-sequences.txt emoji-test.txt\n"
    "       widthdiff --help | --version\n";

const char HELP[] =
    "\n"
    "Judges a terminal by the width report of cellprobe (cellprobe --batch 256 2> widths.txt):\n"
    "how many code points of each class it draws at each width, the newest Unicode version\n"
    "whose wide and zero-width characters it draws as expected, and every code point drawn\n"
    "otherwise, with its block and version.\n"
    "\n"
    "  --ucd DIR       the Unicode data: DIR/UnicodeData.txt, EastAsianWidth.txt,\n"
    "                  DerivedAge.txt, PropList.txt, Blocks.txt and DIR/emoji/ (emoji-data.txt,\n"
    "                  emoji-variation-sequences.txt, emoji-test.txt); without it, the\n"
    "                  installed data, then /usr/share/unicode (Debian's unicode-data)\n"
    "  --svg FILE      also draws the code space, each block by its share drawn as expected\n"
    "  --sequences     judges a sequence report (cellprobe --sequences FILE) instead\n"
    "  --compare       the comparison tables (Markdown) of the width reports given; the\n"
    "                  sequence report of NAME.txt is NAME.sequences.txt beside it\n"
    "  --table         C tables of the widths the report holds, in the layout of factgen's\n"
    "                  (zero_width_table, double_width_table, other_width_table)\n"
    "  --help          this text\n"
    "  --version       the version\n"
    "\n"
    "Exit status 0, or 255 with a message on standard error.\n";

int usage()
{
    complain("%s", USAGE);
    return 255;
}

int write_output(const std::string &out)
{
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        complain("widthdiff: write error: %s\n", std::strerror(errno));
        return 255;
    }
    return 0;
}

// The paths of every file widthdiff may read, and the folder named in the
// output.
struct data_files {
    std::string folder;
    std::string unidata, east_asian_width, derived_age, prop_list, blocks; // blocks may be empty
    std::string emoji_data, emoji_variation, emoji_test;
};

data_files in_folder(const std::string &dir)
{
    return {dir,
            dir + "/UnicodeData.txt",
            dir + "/EastAsianWidth.txt",
            dir + "/DerivedAge.txt",
            dir + "/PropList.txt",
            dir + "/Blocks.txt",
            dir + "/emoji/emoji-data.txt",
            dir + "/emoji/emoji-variation-sequences.txt",
            dir + "/emoji/emoji-test.txt"};
}

// The installed data: UNITOOLS_DATA (the project's share folder relative to
// the folder of the program, set by the build) /ucd.
std::string installed_folder()
{
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "";
    return (self.parent_path() / UNITOOLS_DATA / "ucd").lexically_normal().string();
}

constexpr const char *DEBIAN_FOLDER = "/usr/share/unicode";

// The folder of the data when none is given: the installed data, then
// Debian's; false after the message when neither holds UnicodeData.txt.
bool find_data(std::string *dir)
{
    std::string installed = installed_folder();
    for (const std::string &d : {installed, std::string(DEBIAN_FOLDER)}) {
        if (!d.empty() && access((d + "/UnicodeData.txt").c_str(), R_OK) == 0) {
            *dir = d;
            return true;
        }
    }
    complain("widthdiff: no Unicode data in %s or %s: give the folder with --ucd DIR (Debian: apt install "
             "unicode-data)\n",
             installed.empty() ? "the installed share folder" : installed.c_str(), DEBIAN_FOLDER);
    return false;
}

std::string folder_of(const std::string &path)
{
    std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

// "Unicode 15.0 data in DIR"; version is the newest the data gives.
std::string data_line(const data_files &f, const std::vector<version> &versions)
{
    return "Unicode " + (versions.empty() ? std::string("(no version)") : versions.back().name) + " data in " +
           f.folder;
}

bool load_database(const data_files &f, database *db, report *rep)
{
    clear(db, rep);
    return load_unidata(f.unidata.c_str(), db) && load_east_asian_width(f.east_asian_width.c_str(), db) &&
           load_derived_age(f.derived_age.c_str(), db) && load_prop_list(f.prop_list.c_str(), db) &&
           (f.blocks.empty() || load_blocks(f.blocks.c_str(), &db->blocks));
}

int judge_widths(const char *report_path, const char *svg, const data_files &f)
{
    database db;
    report rep, unused;
    clear(&db, &rep);
    if (!load_report(report_path, &rep) || !load_database(f, &db, &unused))
        return 255;
    std::string data = data_line(f, db.versions);
    if (svg) {
        verdicts v = judge(db, rep).follows;
        std::string title = std::string(report_path) + ": follows Unicode " + v.both + " (wide characters alone: " +
                            v.wide + ", zero-width alone: " + v.zero + "); " + data;
        if (!write_picture(svg, code_space_svg(title, tally_blocks(db, rep))))
            return 255;
    }
    return write_output(report_text(report_path, data, db, rep));
}

bool load_emoji(const data_files &f, emoji_db *e)
{
    clear(e);
    return load_emoji_data(f.emoji_data.c_str(), e) && load_variation_sequences(f.emoji_variation.c_str(), e) &&
           load_emoji_test(f.emoji_test.c_str(), e);
}

int judge_sequences_of(const char *report_path, const data_files &f)
{
    std::vector<measured> report;
    code_point_info cp;
    emoji_db e;
    if (!load_sequence_report(report_path, &report) ||
        !load_code_points(f.unidata.c_str(), f.east_asian_width.c_str(), &cp) || !load_emoji(f, &e))
        return 255;
    std::string data = "Unicode emoji " + (e.versions.empty() ? std::string("(no version)") : e.versions.back().name) +
                       " data in " + f.folder;
    return write_output(sequence_report_text(report_path, data, report, cp, e));
}

bool ends_with(std::string_view s, std::string_view end)
{
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Every width report given, in the order given, with NAME.sequences.txt
// beside NAME.txt when there is one; a sequence report given is taken with
// its width report, not as one of its own.
int compare_reports(const std::vector<const char *> &paths, const data_files &f)
{
    database db;
    report rep;
    if (!load_database(f, &db, &rep))
        return 255;
    code_point_info cp;
    emoji_db e;
    bool emoji_read = false;
    std::vector<comparison_row> rows;
    for (const char *path : paths) {
        std::string p = path;
        if (ends_with(p, ".sequences.txt"))
            continue;
        clear(&rep);
        if (!load_report(path, &rep))
            return 255;
        std::string stem = std::filesystem::path(p).filename().string();
        if (ends_with(stem, ".txt"))
            stem.resize(stem.size() - 4);
        rows.push_back(compare_row(stem, rep, judge(db, rep)));

        std::string seq = (ends_with(p, ".txt") ? p.substr(0, p.size() - 4) : p) + ".sequences.txt";
        if (access(seq.c_str(), F_OK) != 0)
            continue;
        if (!emoji_read && (!load_code_points(f.unidata.c_str(), f.east_asian_width.c_str(), &cp) ||
                            !load_emoji(f, &e)))
            return 255;
        emoji_read = true;
        std::vector<measured> sequences;
        if (!load_sequence_report(seq.c_str(), &sequences))
            return 255;
        add_sequence_cells(&rows.back(), judge_sequences(sequences, cp, e));
    }
    if (rows.empty())
        return usage();
    return write_output(comparison_text(rows, data_line(f, db.versions), db));
}

} // namespace

int main(int argc, char **argv)
{
    const char *ucd = nullptr, *svg = nullptr;
    bool sequences = false, compare = false, table = false;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        std::string_view a = argv[i];
        if (a == "--help" && argc == 2) {
            std::string text = std::string(USAGE) + HELP;
            return write_output(text);
        }
        if (a == "--version" && argc == 2)
            return write_output("widthdiff " UNITOOLS_VERSION "\n");
        if (a == "--ucd" && !ucd && i + 1 < argc)
            ucd = argv[++i];
        else if (a == "--svg" && !svg && i + 1 < argc)
            svg = argv[++i];
        else if (a == "--sequences" && !sequences)
            sequences = true;
        else if (a == "--compare" && !compare)
            compare = true;
        else if (a == "--table" && !table)
            table = true;
        else
            return usage();
    }
    std::vector<const char *> paths(argv + i, argv + argc);
    if (table) {
        // The report alone: no Unicode data is needed.
        if (ucd || svg || sequences || compare || paths.size() != 1)
            return usage();
        report rep;
        clear(&rep);
        return load_report(paths[0], &rep) ? write_output(width_tables_text(paths[0], rep.width)) : 255;
    }
    if (sequences + compare + (svg != nullptr) > 1 || paths.empty())
        return usage();

    // The data files one by one, in the order of the usage lines.
    size_t listed = paths.size() - 1;
    if (!ucd && !compare && listed > 0) {
        data_files f;
        if (sequences && listed == 5) {
            f = {folder_of(paths[1]), paths[1], paths[2], "", "", "", paths[3], paths[4], paths[5]};
            return judge_sequences_of(paths[0], f);
        }
        if (!sequences && listed == (svg ? 5u : 4u)) {
            f = {folder_of(paths[1]), paths[1], paths[2], paths[3], paths[4], svg ? paths[5] : "", "", "", ""};
            return judge_widths(paths[0], svg, f);
        }
        return usage();
    }

    std::string dir;
    if (ucd)
        dir = ucd;
    else if (!find_data(&dir))
        return 255;
    data_files f = in_folder(dir);
    if (compare)
        return compare_reports(paths, f);
    if (paths.size() != 1)
        return usage();
    return sequences ? judge_sequences_of(paths[0], f) : judge_widths(paths[0], svg, f);
}
