// factgen: writes the editor's Unicode tables as one C source text.
//
//   factgen Blocks.txt UnicodeData.txt CaseFolding.txt EastAsianWidth.txt > tables.c
//
// The four generators run in that order, each reading its own file and
// appending its sections to standard output as it goes.  The first one that
// fails ends the run with exit status 255; what was written stays written.
// The text includes the consumer's "types.h", which defines struct interval,
// struct unicat and REPLLEN.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

// Every input file is read through a buffer of this size: one read takes at
// most 1023 bytes, and a longer line arrives (and is handled) in pieces.
constexpr int LINE_BUF = 1024;

// Codes of the database's code space.  Filler records are only made inside it.
constexpr int64_t MAX_CODE = 0x10FFFF;

// Row builders mark "no open row" with -2 in both ends.
constexpr int32_t NO_ROW = -2;

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char *skip_blanks(const char *p)
{
    while (is_blank(*p))
        ++p;
    return p;
}

// Reads a hexadecimal number as the "%x" scan conversion does: leading white
// space, a sign and a 0x prefix are accepted, the value wraps to 32 bits.
// Returns false when no digit is found; otherwise *end is where it stopped.
bool scan_hex(const char *s, uint32_t *value, const char **end)
{
    char *stop;
    unsigned long v = std::strtoul(s, &stop, 16);
    if (stop == s)
        return false;
    *value = static_cast<uint32_t>(v);
    if (end)
        *end = stop;
    return true;
}

// Comparison "code == high + 1" in 32-bit arithmetic, so that a row end of
// INT32_MAX cannot overflow.
bool follows(int32_t code, int32_t high)
{
    return static_cast<uint32_t>(code) == static_cast<uint32_t>(high) + 1u;
}

unsigned hex(int32_t v) { return static_cast<unsigned>(v); }

// ---------------------------------------------------------------------------
// Heap storage.  Nothing that factgen allocates is ever released, so texts and
// records come from chunks that live until the process ends.

char *arena_text(const char *s, size_t n)
{
    constexpr size_t CHUNK = 1 << 16;
    static char *next = nullptr;
    static size_t room = 0;
    if (n + 1 > room) {
        size_t size = n + 1 > CHUNK ? n + 1 : CHUNK;
        next = new char[size];
        room = size;
    }
    char *t = next;
    std::memcpy(t, s, n);
    t[n] = '\0';
    next += n + 1;
    room -= n + 1;
    return t;
}

[[noreturn]] void out_of_memory()
{
    std::fputs("factgen: out of memory\n", stderr);
    std::exit(255);
}

// ---------------------------------------------------------------------------
// Texts copied into the generated C.  Names that need no change (every name of
// the published files) are written byte for byte.

// Inside a string literal: a backslash before \ and ", and "??" written as
// "?\?" so that no trigraph can form.
void print_c_string_body(const char *s)
{
    for (const char *p = s; *p; ++p) {
        if (*p == '\\' || *p == '"' || (*p == '?' && p > s && p[-1] == '?'))
            std::putchar('\\');
        std::putchar(*p);
    }
}

// Inside a /* */ comment: "*/" would end the comment early.
void print_comment_body(const char *s)
{
    for (const char *p = s; *p; ++p) {
        std::putchar(*p);
        if (*p == '*' && p[1] == '/')
            std::putchar('\\');
    }
}

// A category name becomes part of the identifier NAME_table.
bool forms_identifier(const char *s)
{
    if (!*s)
        return true;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!alpha(*s))
        return false;
    for (const char *p = s + 1; *p; ++p)
        if (!alpha(*p) && !(*p >= '0' && *p <= '9'))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Class registry: every named class of the class index, newest first.

struct cat {
    cat *next;
    char *name;
    int32_t size;
    int32_t idx; // -1: a category class; otherwise the block's row in uniblocks
};

cat *cats = nullptr;

cat *addcat(const char *s)
{
    for (cat *c = cats; c; c = c->next)
        if (std::strcmp(c->name, s) == 0)
            return c;
    cat *c = new cat;
    c->next = cats;
    c->name = arena_text(s, std::strlen(s));
    c->size = 0;
    c->idx = -1;
    cats = c;
    return c;
}

// ---------------------------------------------------------------------------
// Data lines of Blocks.txt and EastAsianWidth.txt: a range field, then a
// second field (block name or width property), e.g.
//   "0000..007F; Basic Latin"
//   "0000..001F     ; N  # Cc    [32] <control-0000>..<control-001F>"

struct data_line {
    uint32_t low, high; // a range of one number has high == low
    char *field;        // cut at its end; may be empty
};

bool is_range_stop(char c)
{
    return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == ';';
}

bool is_field_end(char c) { return c == '\0' || c == '\n' || c == '\r' || c == '#' || c == ';'; }

// Returns false for a line that is not a data line (it does not begin with a
// hexadecimal digit).  Writes a zero byte into buf at the second field's end.
// The range is read as "%x..%x"; with cut_range the reading stops at the end
// of the range field, otherwise it reads from the line as it stands (so blanks
// after the ".." are passed over as the scan conversion does).
bool scan_data_line(char *buf, data_line *d, bool cut_range)
{
    if (!is_hex_digit(buf[0]))
        return false;
    char *p = buf;
    while (!is_range_stop(*p))
        ++p;
    char stop = *p;
    if (cut_range)
        *p = '\0';
    const char *rest = buf;
    scan_hex(buf, &d->low, &rest); // cannot fail: buf[0] is a digit
    if (!(rest[0] == '.' && rest[1] == '.' && scan_hex(rest + 2, &d->high, nullptr)))
        d->high = d->low;
    *p = stop;

    // Blanks may stand on both sides of the ';' before the second field.
    p = const_cast<char *>(skip_blanks(p));
    if (*p == ';')
        ++p;
    p = const_cast<char *>(skip_blanks(p));
    char *e = p;
    while (!is_field_end(*e))
        ++e;
    *e = '\0';
    d->field = p;
    return true;
}

// ---------------------------------------------------------------------------
// Block table.

int uniblocks(const char *name)
{
    FILE *f = std::fopen(name, "r");
    if (!f) {
        std::fprintf(stderr, "Couldn't open %s\n", name);
        return -1;
    }
    std::printf("\n/* Unicode blocks */\n\nstruct interval uniblocks[] = {\n");
    char buf[LINE_BUF];
    int32_t rows = 0;
    data_line d;
    while (std::fgets(buf, sizeof buf, f)) {
        if (!scan_data_line(buf, &d, false))
            continue;
        if (rows)
            std::printf(",\n");
        std::printf("\t{ 0x%x, 0x%x } /* ", d.low, d.high);
        print_comment_body(d.field);
        std::printf(" */");
        cat *c = addcat(d.field);
        c->size = 1;
        c->idx = rows++;
    }
    std::fclose(f);
    std::printf("\n};\n");
    return 0;
}

// ---------------------------------------------------------------------------
// Character database loader: one record per code point of UnicodeData.txt.

struct unidata {
    unidata *next;
    int32_t line;
    char *code_string;
    int32_t code;
    char *char_name;
    char *cat;
    char *combining;
    char *bidi;
    char *decomp;
    char *ddigval;
    char *digval;
    char *numval;
    char *mirrored;
    char *oldname;
    char *comment;
    char *upper_string;
    int32_t upper;
    char *lower_string;
    int32_t lower;
    char *title_string;
    int32_t title;
};

// Records come in chunks; a record's address never changes.
unidata *new_record()
{
    constexpr size_t CHUNK = 4096;
    static unidata *chunk = nullptr;
    static size_t used = CHUNK;
    if (used == CHUNK) {
        chunk = new unidata[CHUNK];
        used = 0;
    }
    return &chunk[used++];
}

int32_t mapping(const char *s)
{
    uint32_t v;
    return scan_hex(s, &v, nullptr) ? static_cast<int32_t>(v) : -1;
}

unidata *uniload(const char *name)
{
    FILE *f = std::fopen(name, "r");
    if (!f) {
        std::fprintf(stderr, "Couldn't open %s\n", name);
        return nullptr;
    }
    unidata *head = nullptr, *tail = nullptr;
    auto append = [&](unidata *r) {
        if (tail)
            tail->next = r;
        else
            head = r;
        tail = r;
    };

    char buf[LINE_BUF];
    int32_t line = 0;
    while (std::fgets(buf, sizeof buf, f)) {
        ++line;
        const char *p = skip_blanks(buf);
        if (*p == '\0' || *p == '\n' || *p == '\r' || *p == '#')
            continue;

        unidata r{};
        r.line = line;
        char **fields[15] = {&r.code_string, &r.char_name, &r.cat, &r.combining, &r.bidi,
                             &r.decomp, &r.ddigval, &r.digval, &r.numval, &r.mirrored,
                             &r.oldname, &r.comment, &r.upper_string, &r.lower_string,
                             &r.title_string};
        for (char **field : fields) {
            const char *e = p;
            while (!is_field_end(*e))
                ++e;
            *field = arena_text(p, static_cast<size_t>(e - p));
            // Past a ';' the next field starts after the blanks; at any other
            // end the line's data is over and later fields stay empty.
            p = *e == ';' ? skip_blanks(e + 1) : e;
        }

        uint32_t code;
        if (!scan_hex(r.code_string, &code, nullptr)) {
            std::fprintf(stderr, "%s %d: Couldn't parse code\n", name, line);
            std::exit(255);
        }
        r.code = static_cast<int32_t>(code);
        r.upper = mapping(r.upper_string);
        r.lower = mapping(r.lower_string);
        r.title = mapping(r.title_string);

        // A range end ("<..., Last>") stands for every code after the record
        // before it, which is normally its range start.
        if (tail && std::strstr(r.char_name, " Last>")) {
            int64_t from = static_cast<int64_t>(tail->code) + 1;
            int64_t to = static_cast<int64_t>(r.code) - 1;
            if (from <= to) {
                if (from < 0 || to > MAX_CODE) {
                    std::fprintf(stderr, "%s %d: Bad range\n", name, line);
                    std::exit(255);
                }
                for (int64_t n = from; n <= to; ++n) {
                    unidata *filler = new_record();
                    *filler = r;
                    filler->code = static_cast<int32_t>(n);
                    append(filler);
                }
            }
        }
        unidata *rec = new_record();
        *rec = r;
        append(rec);
    }
    std::fclose(f);
    return head;
}

// ---------------------------------------------------------------------------
// Category tables, case conversion tables and the class index.

// Writes one category table from the class's records in list order.  Under
// the digit rule (class "Nd") only records with a decimal digit value count,
// and a row also breaks where the digit values do not ascend by one.
void write_category_table(cat *c, const std::vector<const unidata *> &records)
{
    std::printf("\nstruct interval %s_table[] = {\n", c->name);
    bool nd = std::strcmp(c->name, "Nd") == 0;
    int32_t count = 0, low = NO_ROW, high = NO_ROW, dighigh = 0;
    for (const unidata *r : records) {
        if (nd) {
            char d = r->ddigval[0];
            if (d < '0' || d > '9')
                continue;
            int32_t digval = d - '0';
            if (follows(r->code, high) && digval == dighigh + 1) {
                high = r->code;
                dighigh = digval;
                continue;
            }
            dighigh = digval;
        } else if (follows(r->code, high)) {
            high = r->code;
            continue;
        }
        if (low != NO_ROW) {
            std::printf("\t{ 0x%x, 0x%x },\n", hex(low), hex(high));
            ++count;
        }
        low = high = r->code;
    }
    if (low != NO_ROW) {
        std::printf("\t{ 0x%x, 0x%x }\n", hex(low), hex(high));
        ++count;
    }
    std::printf("};\n");
    c->size = count;
}

// Writes one case conversion table and its conversion array.  A row holds
// codes whose mapping moves in step with the code; its value is the mapping
// of its first code.
void write_case_table(const unidata *list, int32_t unidata::*field, const char *kind)
{
    struct row {
        int32_t low, high, cvt;
    };
    std::vector<row> rows;
    std::printf("\nstruct interval %s_table[] = {\n", kind);
    int32_t low = NO_ROW, high = NO_ROW, diglow = NO_ROW, dighigh = NO_ROW;
    auto close_row = [&] {
        std::printf("\t{ 0x%x, 0x%x }, /* 0x%x */\n", hex(low), hex(high), hex(diglow));
        rows.push_back({low, high, diglow});
    };
    for (const unidata *r = list; r; r = r->next) {
        int32_t m = r->*field;
        if (m == -1 || m == r->code)
            continue;
        if (follows(r->code, high) && follows(m, dighigh)) {
            high = r->code;
            dighigh = m;
            continue;
        }
        if (low != NO_ROW)
            close_row();
        low = high = r->code;
        diglow = dighigh = m;
    }
    if (low != NO_ROW)
        close_row();
    std::printf("\t{ 0x0, 0x0 }\n};\nint %s_cvt[] = {\n", kind);
    for (const row &w : rows)
        std::printf("\t0x%x, /* 0x%x..0x%x */\n", hex(w.cvt), hex(w.low), hex(w.high));
    std::printf("\t0x0\n};\n");
}

int unicat(const char *name)
{
    const unidata *list = uniload(name);
    if (!list)
        return -1;

    // Register the categories, and keep each category class's records in
    // list order so that a table needs no pass over the whole list.  Records
    // of one range share their category text, which spares most lookups.
    std::unordered_map<const cat *, std::vector<const unidata *>> members;
    const char *last_text = nullptr;
    cat *last_class = nullptr;
    std::vector<const unidata *> *last_members = nullptr;
    for (const unidata *r = list; r; r = r->next) {
        if (r->cat != last_text) {
            cat *c = addcat(r->cat);
            if (c != last_class) {
                if (c->idx == -1 && !members.count(c) && !forms_identifier(c->name)) {
                    std::fprintf(stderr, "%s %d: Bad category name\n", name, r->line);
                    return -1;
                }
                last_class = c;
                last_members = c->idx == -1 ? &members[c] : nullptr;
            }
            last_text = r->cat;
        }
        if (last_members)
            last_members->push_back(r);
    }

    for (cat *c = cats; c; c = c->next)
        if (c->idx == -1)
            write_category_table(c, members[c]);

    write_case_table(list, &unidata::upper, "toupper");
    write_case_table(list, &unidata::lower, "tolower");
    write_case_table(list, &unidata::title, "totitle");

    std::printf("\nstruct unicat unicat[] = {\n");
    for (const cat *c = cats; c; c = c->next) {
        std::printf("\t{ \"");
        print_c_string_body(c->name);
        if (c->idx == -1)
            std::printf("\", %d, %s_table, 0 },\n", c->size, c->name);
        else
            std::printf("\", %d, uniblocks + %d, 0 },\n", c->size, c->idx);
    }
    std::printf("\t{ 0, 0, 0, 0 }\n};\n");
    return 0;
}

// ---------------------------------------------------------------------------
// Case folding: the common (C) and full (F) foldings of CaseFolding.txt.

// Where a field of CaseFolding.txt ends: its codes and its status letter.
bool is_fold_field_end(char c)
{
    return c == '\0' || c == '#' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Takes the field at p as one base-16 code that must fill it exactly.
// Returns 1 for a code, 0 for an empty field, -1 for one that does not convert.
int take_code(const char *p, const char **end, uint32_t *value)
{
    const char *e = p;
    while (!is_fold_field_end(*e))
        ++e;
    *end = e;
    if (e == p)
        return 0;
    const char *stop;
    return scan_hex(p, value, &stop) && stop == e ? 1 : -1;
}

int unifold_full(const char *name)
{
    FILE *f = std::fopen(name, "r");
    if (!f) {
        std::fprintf(stderr, "couldn't open %s\n", name);
        return -1;
    }
    std::printf("\nstruct interval fold_table[] = {\n");

    struct repl_row {
        uint32_t v[3];
    };
    std::vector<repl_row> repl;
    uint32_t in_low = 0, in_high = 0, out_low = 0, out_high = 0;
    int first = 0, line = 0;
    auto row = [&](uint32_t low, uint32_t high, repl_row r) {
        if (first)
            std::printf(",\n");
        std::printf("\t{ 0x%x, 0x%x }", low, high);
        repl.push_back(r);
        first = 1;
    };
    auto write_run = [&] { row(in_low, in_high, {{out_low, 0, 0}}); };
    auto fail = [&](const char *complaint) {
        std::fprintf(stderr, "%s %d: %s", name, line, complaint);
        std::fclose(f);
        return -1;
    };

    char buf[LINE_BUF];
    while (std::fgets(buf, sizeof buf, f)) {
        ++line;
        constexpr int OUTVAL = 8;
        uint32_t outval[OUTVAL] = {};
        int outval_ptr = 0;

        const char *p = skip_blanks(buf);
        if (*p == '\0' || *p == '\n' || *p == '\r' || *p == '#')
            continue;
        const char *e;
        uint32_t inval;
        if (take_code(p, &e, &inval) != 1)
            return fail("invalid input character code\n");

        p = skip_blanks(*e == ';' ? e + 1 : e);
        const char *flag = p;
        while (!is_fold_field_end(*p))
            ++p;
        if (p == flag) {
            // No status letter: "bad flag" when more of the line follows the
            // character that ended the field, "unknown flag" at the line's end.
            if (*p != '\0' && p[1] != '\0')
                return fail("bad flag character\n");
            return fail("unknown flag");
        }
        if (*flag == 'S' || *flag == 'T')
            continue;
        if (*flag != 'C' && *flag != 'F')
            return fail("unknown flag");

        // The mapping: codes separated by blanks, up to a ';' where a code
        // would begin, a '#' or the line's end.  Codes past the eighth are
        // counted, not kept.
        for (;;) {
            p = skip_blanks(*p == ';' ? p + 1 : p);
            uint32_t v;
            int got = take_code(p, &e, &v);
            if (got == 0)
                break;
            if (got < 0)
                return fail("invalid output character code\n");
            if (outval_ptr < OUTVAL)
                outval[outval_ptr] = v;
            ++outval_ptr;
            p = e;
        }
        if (outval_ptr == 0 || outval_ptr > 3)
            return fail("invalid output string\n");

        if (outval_ptr == 1) {
            if (in_low && inval == in_high + 1 && outval[0] == out_high + 1) {
                in_high = inval;
                out_high = outval[0];
                continue;
            }
            if (in_low)
                write_run();
            in_low = in_high = inval;
            out_low = out_high = outval[0];
        } else {
            if (in_low)
                write_run();
            row(inval, inval, {{outval[0], outval[1], outval[2]}});
            in_low = 0;
        }
    }
    if (in_low)
        write_run();
    if (first)
        std::printf(",\n");
    std::printf("\t{ 0x0, 0x0 }\n};\n\nint fold_repl[][REPLLEN] = {\n");
    for (size_t z = 0; z < repl.size(); ++z) {
        if (z)
            std::printf(",\n");
        std::printf("\t{ 0x%x, 0x%x, 0x%x }", repl[z].v[0], repl[z].v[1], repl[z].v[2]);
    }
    std::printf("\n};\n");
    std::fclose(f);
    return 0;
}

// ---------------------------------------------------------------------------
// Double-width table: the W and F ranges of EastAsianWidth.txt, merged where
// they follow each other without a gap.

int uniwidth(const char *name)
{
    FILE *f = std::fopen(name, "r");
    if (!f) {
        std::fprintf(stderr, "Couldn't open %s\n", name);
        return -1;
    }
    std::printf("\n/* Double-wide characters */\n\nstruct interval width_table[] = {\n");
    int32_t low = NO_ROW, high = NO_ROW;
    char buf[LINE_BUF];
    data_line d;
    while (std::fgets(buf, sizeof buf, f)) {
        if (!scan_data_line(buf, &d, true) || (d.field[0] != 'W' && d.field[0] != 'F'))
            continue;
        if (follows(static_cast<int32_t>(d.low), high)) {
            high = static_cast<int32_t>(d.high);
            continue;
        }
        if (low != NO_ROW)
            std::printf("\t{ 0x%x, 0x%x },\n", hex(low), hex(high));
        low = static_cast<int32_t>(d.low);
        high = static_cast<int32_t>(d.high);
    }
    std::fclose(f);
    if (low != NO_ROW)
        std::printf("\t{ 0x%x, 0x%x },\n", hex(low), hex(high));
    std::printf("\t{ 0x0, 0x0 }\n};\n");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "%s Blocks.txt UnicodeData.txt CaseFolding.txt EastAsianWidth.txt",
                     argv[0] ? argv[0] : "factgen");
        return 255;
    }
    std::set_new_handler(out_of_memory);
    static char out_buf[1 << 16];
    std::setvbuf(stdout, out_buf, _IOFBF, sizeof out_buf);

    std::printf("/* Unicode facts */\n\n#include \"types.h\"\n");
    int status = uniblocks(argv[1]);
    if (status == 0)
        status = unicat(argv[2]);
    if (status == 0)
        status = unifold_full(argv[3]);
    if (status == 0)
        status = uniwidth(argv[4]);
    return status == 0 ? 0 : 255;
}
