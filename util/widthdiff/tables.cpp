// widthdiff --table: the tables an editor compiles in to draw as a measured
// terminal draws.  The text follows factgen's conventions: the header
// comment, `#include "types.h"`, then each table after an empty line, a
// comment and another empty line; rows "\t{ 0x%x, 0x%x },", lowercase hex
// without leading zeros; the row { 0x0, 0x0 } ends each table (so a table
// without a code point still has one row, and U+0000, which no report
// measures, is in none).

#include "tables.h"

#include <cstdio>
#include <string>

namespace {

// What the tables make of a width: the table that lists it, or none (1).
enum table_kind { ONE_CELL, ZERO_CELLS, TWO_CELLS, OTHER_CELLS };

table_kind kind_of(int32_t w)
{
    switch (w) {
    case 0: return ZERO_CELLS;
    case 1: return ONE_CELL;
    case 2: return TWO_CELLS;
    default: return OTHER_CELLS;
    }
}

void append_row(std::string *out, int32_t first, int32_t last, const char *comment)
{
    char line[64];
    std::snprintf(line, sizeof line, "\t{ 0x%x, 0x%x },%s\n", static_cast<unsigned>(first),
                  static_cast<unsigned>(last), comment);
    *out += line;
}

// One table: rows of adjacent code points of that kind; in the other table a
// row holds one width only, named in its comment.
void append_table(std::string *out, table_kind kind, const char *title, const char *name,
                  const std::vector<int32_t> &width)
{
    *out += "\n/* ";
    *out += title;
    *out += " */\n\nstruct interval ";
    *out += name;
    *out += "[] = {\n";
    const int32_t end = static_cast<int32_t>(width.size());
    for (int32_t c = 1; c < end;) {
        if (kind_of(width[static_cast<size_t>(c)]) != kind) {
            ++c;
            continue;
        }
        int32_t w = width[static_cast<size_t>(c)];
        int32_t last = c;
        while (last + 1 < end && kind_of(width[static_cast<size_t>(last + 1)]) == kind &&
               (kind != OTHER_CELLS || width[static_cast<size_t>(last + 1)] == w))
            ++last;
        char comment[32] = "";
        if (kind == OTHER_CELLS)
            std::snprintf(comment, sizeof comment, " /* %d */", static_cast<int>(w));
        append_row(out, c, last, comment);
        c = last + 1;
    }
    *out += "\t{ 0x0, 0x0 }\n};\n";
}

// The report's name goes into a comment: the '*' of a "*/" in it, which would
// end the comment early, a '?', which could start a trigraph, and control
// bytes become '_'.
std::string comment_safe(const char *name)
{
    std::string s;
    for (const char *p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool closes = c == '*' && p[1] == '/';
        s += c < 0x20 || c == 0x7f || c == '?' || closes ? '_' : static_cast<char>(c);
    }
    return s;
}

} // namespace

std::string width_tables_text(const char *report_name, const std::vector<int32_t> &width)
{
    std::string out = "/* Cell widths as measured in a terminal: " + comment_safe(report_name) + " */\n";
    out += "\n#include \"types.h\"\n";
    append_table(&out, ZERO_CELLS, "Drawn in zero cells", "zero_width_table", width);
    append_table(&out, TWO_CELLS, "Drawn in two cells", "double_width_table", width);
    append_table(&out, OTHER_CELLS, "Drawn at another width (in the comment): not to be written as they are",
                 "other_width_table", width);
    return out;
}
