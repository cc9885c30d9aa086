// seqfiles: writes the sequence files that the Unicode Character Database
// does not ship, for cellprobe --sequences and widthdiff --sequences.
//
//   seqfiles UnicodeData.txt Scripts.txt Jamo.txt DIR
//
// writes DIR/combining.txt and DIR/hangul.txt, one sequence a line in the
// notation of the database's sequence files: code points in hexadecimal
// separated by blanks, then fields after ";" and a comment after "#".
//
// combining.txt: every combining mark (general category Mn or Me), in code
// point order, after a base.  The base is the first letter (Lu, Ll or Lo) of
// the mark's script by code point, e.g. U+0041 for Latin, U+0620 for Arabic,
// U+0904 for Devanagari.  The marks of the script Inherited (the combining
// diacritics used with every script, U+0300..U+036F among them) come after
// U+0061 LATIN SMALL LETTER A, as they are met most often in text; those of
// Common and Unknown (no line in Scripts.txt), and of a script that has no
// such letter, after U+25CC DOTTED CIRCLE.  Line: "base mark ; script # name
// of the mark".
//
// hangul.txt: every precomposed Hangul syllable U+AC00..U+D7A3 written as its
// conjoining jamo, L V or L V T (the decomposition of the Unicode Standard,
// section 3.12), in the order of the syllables.  Line: "L V [T] ; syllable #
// HANGUL SYLLABLE name", the name made of the jamo's short names in Jamo.txt.
//
// Each file is written to a temporary name and renamed when complete.  Exit
// status 0, or 255 with "seqfiles: FILE:LINE: what", "seqfiles: FILE: error"
// or the usage line on standard error.

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int32_t MAX_CODE = 0x10FFFF;
constexpr size_t CODES = MAX_CODE + 1;
constexpr int32_t DOTTED_CIRCLE = 0x25CC;
constexpr int32_t LATIN_SMALL_A = 0x61;

[[noreturn]] void bad_line(const char *file, int line, const char *what)
{
    std::fprintf(stderr, "seqfiles: %s:%d: %s\n", file, line, what);
    std::exit(255);
}

[[noreturn]] void bad_file(const std::string &file, int err)
{
    std::fprintf(stderr, "seqfiles: %s: %s\n", file.c_str(), std::strerror(err));
    std::exit(255);
}

std::string read_file(const char *name)
{
    FILE *f = std::fopen(name, "rb");
    if (!f)
        bad_file(name, errno);
    std::string text;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    int err = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (err)
        bad_file(name, err);
    return text;
}

// The lines of a text, without the line feed and a carriage return before it.
struct line_reader {
    std::string_view text;
    size_t pos = 0;
    int number = 0;
};

bool next_line(line_reader *r, std::string_view *line)
{
    if (r->pos >= r->text.size())
        return false;
    size_t end = r->text.find('\n', r->pos);
    if (end == std::string_view::npos)
        end = r->text.size();
    *line = r->text.substr(r->pos, end - r->pos);
    if (!line->empty() && line->back() == '\r')
        line->remove_suffix(1);
    r->pos = end + 1;
    ++r->number;
    return true;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The text up to the first "#", trimmed.
std::string_view without_comment(std::string_view line)
{
    return trim(line.substr(0, line.find('#')));
}

// "XXXX" or "XXXX..YYYY" in hexadecimal, inside 0..10FFFF.  Returns nullptr or
// what is wrong.
const char *parse_range(std::string_view s, int32_t *low, int32_t *high)
{
    auto number = [](std::string_view t, int32_t *out) -> const char * {
        if (t.empty() || t.size() > 8)
            return "bad code point";
        int64_t v = 0;
        for (char c : t) {
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                   : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0)
                return "bad code point";
            v = v * 16 + d;
        }
        if (v > MAX_CODE)
            return "code point above 10FFFF";
        *out = static_cast<int32_t>(v);
        return nullptr;
    };
    size_t dots = s.find("..");
    if (const char *what = number(s.substr(0, dots), low))
        return what;
    *high = *low;
    if (dots != std::string_view::npos)
        if (const char *what = number(s.substr(dots + 2), high))
            return what;
    if (*high < *low)
        return "range ends before it starts";
    return nullptr;
}

// ---------------------------------------------------------------------------
// The database.

struct mark {
    int32_t code;
    std::string name;
};

struct database {
    std::vector<mark> marks;          // Mn and Me, in code point order
    std::vector<int32_t> letters;     // Lu, Ll and Lo, in code point order
    std::vector<uint16_t> script;     // per code point: index into script_names
    std::vector<std::string> script_names{"Unknown"};
    std::vector<std::string> jamo_names; // per code point U+1100..U+11FF, empty if none
    std::vector<bool> has_jamo_name;
};

constexpr int UNIDATA_FIELDS = 15;

// Code, name and category of every line; a "<..., First>" line stands for
// its range, whose first code point is all that is needed of it.
void load_unidata(const char *name, database *db)
{
    std::string text = read_file(name);
    line_reader r{text};
    std::string_view line;
    int32_t previous = -1;
    while (next_line(&r, &line)) {
        if (trim(line).empty())
            continue;
        std::string_view fields[UNIDATA_FIELDS];
        int n = 0;
        for (std::string_view rest = line;; ++n) {
            size_t semi = rest.find(';');
            if (n < UNIDATA_FIELDS)
                fields[n] = trim(rest.substr(0, semi));
            if (semi == std::string_view::npos)
                break;
            rest.remove_prefix(semi + 1);
        }
        if (n + 1 != UNIDATA_FIELDS)
            bad_line(name, r.number, "not 15 fields");
        int32_t code, high;
        if (const char *what = parse_range(fields[0], &code, &high))
            bad_line(name, r.number, what);
        if (high != code)
            bad_line(name, r.number, "bad code point");
        if (code <= previous)
            bad_line(name, r.number, "code point out of order");
        previous = code;
        std::string_view gc = fields[2];
        if (gc.size() != 2)
            bad_line(name, r.number, "bad general category");
        if (gc == "Mn" || gc == "Me")
            db->marks.push_back({code, std::string(fields[1])});
        else if (gc == "Lu" || gc == "Ll" || gc == "Lo")
            db->letters.push_back(code);
    }
}

void load_scripts(const char *name, database *db)
{
    std::string text = read_file(name);
    line_reader r{text};
    std::string_view line;
    while (next_line(&r, &line)) {
        std::string_view data = without_comment(line);
        if (data.empty())
            continue;
        size_t semi = data.find(';');
        if (semi == std::string_view::npos)
            bad_line(name, r.number, "no ';' after the range");
        int32_t low, high;
        if (const char *what = parse_range(trim(data.substr(0, semi)), &low, &high))
            bad_line(name, r.number, what);
        std::string_view script = trim(data.substr(semi + 1));
        if (script.empty() || script.find_first_of(" \t;") != std::string_view::npos)
            bad_line(name, r.number, "bad script name");
        size_t i = 0;
        while (i < db->script_names.size() && db->script_names[i] != script)
            ++i;
        if (i == db->script_names.size())
            db->script_names.emplace_back(script);
        for (int32_t c = low; c <= high; ++c)
            db->script[static_cast<size_t>(c)] = static_cast<uint16_t>(i);
    }
}

// The short names of the conjoining jamo U+1100..U+11FF.  An empty short
// name is one (U+110B, the silent initial IEUNG).
void load_jamo(const char *name, database *db)
{
    std::string text = read_file(name);
    line_reader r{text};
    std::string_view line;
    while (next_line(&r, &line)) {
        std::string_view data = without_comment(line);
        if (data.empty())
            continue;
        size_t semi = data.find(';');
        if (semi == std::string_view::npos)
            bad_line(name, r.number, "no ';' after the code point");
        int32_t code, high;
        if (const char *what = parse_range(trim(data.substr(0, semi)), &code, &high))
            bad_line(name, r.number, what);
        if (high != code || code < 0x1100 || code > 0x11FF)
            bad_line(name, r.number, "not a jamo of U+1100..U+11FF");
        std::string_view short_name = trim(data.substr(semi + 1));
        for (char c : short_name)
            if (c < 'A' || c > 'Z')
                bad_line(name, r.number, "bad short name");
        db->jamo_names[static_cast<size_t>(code - 0x1100)] = std::string(short_name);
        db->has_jamo_name[static_cast<size_t>(code - 0x1100)] = true;
    }
}

// ---------------------------------------------------------------------------
// The files.

void appendf(std::string *out, const char *format, ...) __attribute__((format(printf, 2, 3)));

void appendf(std::string *out, const char *format, ...)
{
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    char buf[256];
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n > 0 && static_cast<size_t>(n) < sizeof buf) {
        out->append(buf, static_cast<size_t>(n));
    } else if (n > 0) {
        size_t at = out->size();
        out->resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(out->data() + at, static_cast<size_t>(n) + 1, format, again);
        out->resize(at + static_cast<size_t>(n));
    }
    va_end(again);
}

std::string combining_file(const database &db)
{
    // The base of each script: its first letter, a for Inherited, or U+25CC.
    std::vector<int32_t> base(db.script_names.size(), DOTTED_CIRCLE);
    std::vector<bool> seen(db.script_names.size(), false);
    for (int32_t c : db.letters) {
        uint16_t s = db.script[static_cast<size_t>(c)];
        if (!seen[s])
            base[s] = c;
        seen[s] = true;
    }
    for (size_t s = 0; s < db.script_names.size(); ++s) {
        if (db.script_names[s] == "Common" || s == 0)
            base[s] = DOTTED_CIRCLE;
        if (db.script_names[s] == "Inherited")
            base[s] = LATIN_SMALL_A;
    }

    std::string out;
    appendf(&out, "# combining.txt: every combining mark (general category Mn or Me) after a base.\n"
                  "# Made by seqfiles from UnicodeData.txt and Scripts.txt; do not edit.\n"
                  "#\n"
                  "# Format: base mark ; script of the mark # name of the mark\n"
                  "# The base is the first letter (Lu, Ll or Lo) of the mark's script by code\n"
                  "# point; U+0061 LATIN SMALL LETTER A for the marks of Inherited; U+25CC\n"
                  "# DOTTED CIRCLE for those of Common and Unknown and of a script without such\n"
                  "# a letter.\n"
                  "\n");
    for (const mark &m : db.marks) {
        uint16_t s = db.script[static_cast<size_t>(m.code)];
        appendf(&out, "%04X %04X ; %s # %s\n", static_cast<unsigned>(base[s]), static_cast<unsigned>(m.code),
                db.script_names[s].c_str(), m.name.c_str());
    }
    appendf(&out, "\n# %zu sequences\n", db.marks.size());
    return out;
}

// The constants of the syllable decomposition.
constexpr int32_t S_BASE = 0xAC00, L_BASE = 0x1100, V_BASE = 0x1161, T_BASE = 0x11A7;
constexpr int32_t L_COUNT = 19, V_COUNT = 21, T_COUNT = 28;

std::string hangul_file(const char *jamo_file, const database &db)
{
    auto short_name = [&](int32_t jamo) -> const std::string & {
        size_t i = static_cast<size_t>(jamo - 0x1100);
        if (!db.has_jamo_name[i]) {
            std::fprintf(stderr, "seqfiles: %s: no short name for U+%04X\n", jamo_file,
                         static_cast<unsigned>(jamo));
            std::exit(255);
        }
        return db.jamo_names[i];
    };
    std::string out;
    appendf(&out, "# hangul.txt: every Hangul syllable written as conjoining jamo, L V or L V T.\n"
                  "# Made by seqfiles from Jamo.txt; do not edit.\n"
                  "#\n"
                  "# Format: L V [T] ; syllable # name of the syllable\n"
                  "\n");
    int count = 0;
    for (int32_t l = 0; l < L_COUNT; ++l)
        for (int32_t v = 0; v < V_COUNT; ++v)
            for (int32_t t = 0; t < T_COUNT; ++t, ++count) {
                int32_t syllable = S_BASE + (l * V_COUNT + v) * T_COUNT + t;
                std::string name = short_name(L_BASE + l) + short_name(V_BASE + v);
                appendf(&out, "%04X %04X", static_cast<unsigned>(L_BASE + l), static_cast<unsigned>(V_BASE + v));
                if (t > 0) {
                    appendf(&out, " %04X", static_cast<unsigned>(T_BASE + t));
                    name += short_name(T_BASE + t);
                }
                appendf(&out, " ; %04X # HANGUL SYLLABLE %s\n", static_cast<unsigned>(syllable), name.c_str());
            }
    appendf(&out, "\n# %d sequences\n", count);
    return out;
}

// Writes text to path through path.tmp, renamed when it is complete.
void write_file(const std::string &path, const std::string &text)
{
    std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        bad_file(tmp, errno);
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    int err = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        std::remove(tmp.c_str());
        bad_file(tmp, err);
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        err = errno;
        std::remove(tmp.c_str());
        bad_file(path, err);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: seqfiles UnicodeData.txt Scripts.txt Jamo.txt DIR\n");
        return 255;
    }
    database db;
    db.script.assign(CODES, 0);
    db.jamo_names.assign(0x100, "");
    db.has_jamo_name.assign(0x100, false);
    load_unidata(argv[1], &db);
    load_scripts(argv[2], &db);
    load_jamo(argv[3], &db);
    std::string combining = combining_file(db);
    std::string hangul = hangul_file(argv[3], db);
    std::string dir = argv[4];
    write_file(dir + "/combining.txt", combining);
    write_file(dir + "/hangul.txt", hangul);
    return 0;
}
