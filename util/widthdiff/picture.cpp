// widthdiff --svg: the picture of the code space for one width report.
//
// Each plane that holds a block is a map of its code points, 64 cells wide
// and 64 high, a cell for 16 code points (U+0000..U+03FF is the first row of
// plane 0), so that a block, which starts and ends on a multiple of 16 in
// the published files, is a row-major run of cells: a tile of up to eight
// corners.  Planes 0 to 3 are drawn in a row at 5 pixels a cell; the others
// below at 2 pixels a cell when they hold a block (planes 14 to 16), as a
// narrow strip when they hold none (4 to 13).  Each tile is coloured by the
// share of its code points with an expected width that the terminal draws at
// that width, in one of six steps, and grey when none of its code points has
// an expected width; its <title> gives the name and the figures.

#include "picture.h"

#include <cerrno>
#include <cstdio>

#include "../ucd_read.h"

namespace {

// The steps of the colour scale, best first, then the tiles without anything
// to judge; the legend shows them in this order.
struct step {
    const char *colour, *label;
};
constexpr step STEPS[] = {
    {"#1a9850", "100 %"},        {"#66bd63", "99 % or more"}, {"#d9ef8b", "90 % or more"},
    {"#fee08b", "50 % or more"}, {"#f46d43", "more than 0 %"}, {"#a50026", "0 %"},
    {"#bdbdbd", "nothing to judge"},
};
constexpr int NOTHING_TO_JUDGE = 6;
constexpr const char *NO_BLOCK = "#f2f2f2"; // a plane's ground

int step_of(const block_tally &b)
{
    if (b.judged == 0)
        return NOTHING_TO_JUDGE;
    if (b.right == b.judged)
        return 0;
    if (b.right * 100 >= b.judged * 99)
        return 1;
    if (b.right * 10 >= b.judged * 9)
        return 2;
    if (b.right * 2 >= b.judged)
        return 3;
    return b.right > 0 ? 4 : 5;
}

constexpr int PLANES = 17;
constexpr int COLUMNS = 64;          // cells in a row of a plane's map
constexpr int CODES_PER_CELL = 16;
constexpr int BIG_CELL = 5, SMALL_CELL = 2;
constexpr int MARGIN = 20, GAP = 24, SMALL_GAP = 10, STRIP = 14;
constexpr int BIG_SIDE = COLUMNS * BIG_CELL, SMALL_SIDE = COLUMNS * SMALL_CELL;
constexpr int TOP = 64;                          // planes 0 to 3
constexpr int SECOND_ROW = TOP + BIG_SIDE + 44;  // the other planes
constexpr int LEGEND = SECOND_ROW + SMALL_SIDE + 44;
constexpr int WIDTH = 2 * MARGIN + 4 * BIG_SIDE + 3 * GAP;
constexpr int HEIGHT = LEGEND + 40;

// Text for an XML element or attribute: the markup characters escaped, and
// any byte that is not printable ASCII (a file name may hold anything) as '?'.
void append_text(std::string *out, const std::string &s)
{
    for (unsigned char c : s) {
        if (c == '&')
            out->append("&amp;");
        else if (c == '<')
            out->append("&lt;");
        else if (c == '>')
            out->append("&gt;");
        else if (c == '"')
            out->append("&quot;");
        else
            out->push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
}

// Where a plane's map goes, and its cell size; cell 0 for a narrow strip.
struct place {
    int x, y, cell;
};

void lay_out(const std::vector<block_tally> &blocks, place planes[PLANES])
{
    bool used[PLANES] = {};
    for (const block_tally &b : blocks)
        for (int p = b.first >> 16; p <= b.last >> 16; ++p)
            used[p] = true;
    for (int p = 0; p < 4; ++p)
        planes[p] = {MARGIN + p * (BIG_SIDE + GAP), TOP, BIG_CELL};
    int x = MARGIN;
    for (int p = 4; p < PLANES; ++p) {
        planes[p] = {x, SECOND_ROW, used[p] ? SMALL_CELL : 0};
        x += (used[p] ? SMALL_SIDE : STRIP) + SMALL_GAP;
    }
}

// The outline of the cells first..last (cell numbers within one plane).  On
// the small maps the white border between blocks is left out: on cells of two
// pixels it would pale a tile into the colour of another share.
void append_tile(std::string *out, const place &at, int first, int last)
{
    int r0 = first / COLUMNS, c0 = first % COLUMNS, r1 = last / COLUMNS, c1 = last % COLUMNS + 1;
    auto pt = [&](const char *cmd, int col, int row) {
        appendf(out, "%s%d %d", cmd, at.x + col * at.cell, at.y + row * at.cell);
    };
    out->append(at.cell == SMALL_CELL ? "<path stroke=\"none\" d=\"" : "<path d=\"");
    pt("M", c0, r0);
    if (r0 == r1) {
        pt(" L", c1, r0);
        pt(" L", c1, r0 + 1);
        pt(" L", c0, r0 + 1);
    } else {
        pt(" L", COLUMNS, r0);
        pt(" L", COLUMNS, r1);
        pt(" L", c1, r1);
        pt(" L", c1, r1 + 1);
        pt(" L", 0, r1 + 1);
        pt(" L", 0, r0 + 1);
        pt(" L", c0, r0 + 1);
    }
    out->append(" Z\"/>\n");
}

// The share in tenths of a percent, rounded down as in widthdiff's table.
void append_percent(std::string *out, int64_t n, int64_t total)
{
    appendf(out, "%lld.%lld %%", static_cast<long long>(n * 100 / total),
            static_cast<long long>(n * 1000 / total % 10));
}

void append_block(std::string *out, const block_tally &b, const place planes[PLANES])
{
    appendf(out, "<g id=\"b%x\" fill=\"%s\">\n<title>", static_cast<unsigned>(b.first),
            STEPS[step_of(b)].colour);
    append_text(out, b.name);
    appendf(out, "\nU+%04X..U+%04X, %lld code points\n", static_cast<unsigned>(b.first), static_cast<unsigned>(b.last),
            static_cast<long long>(b.last - b.first + 1));
    if (b.judged == 0) {
        out->append("none with an expected width");
    } else {
        appendf(out, "%lld with an expected width, %lld of them drawn as expected (",
                static_cast<long long>(b.judged), static_cast<long long>(b.right));
        append_percent(out, b.right, b.judged);
        out->append(")");
    }
    appendf(out, "\nmeasured at -2: %lld, 0: %lld, 1: %lld, 2: %lld, other: %lld</title>\n",
            static_cast<long long>(b.measured[0]), static_cast<long long>(b.measured[1]),
            static_cast<long long>(b.measured[2]), static_cast<long long>(b.measured[3]),
            static_cast<long long>(b.measured[4]));
    for (int p = b.first >> 16; p <= b.last >> 16; ++p) {
        if (planes[p].cell == 0)
            continue;
        int32_t lo = p == b.first >> 16 ? b.first : p << 16;
        int32_t hi = p == b.last >> 16 ? b.last : (p << 16) + 0xFFFF;
        append_tile(out, planes[p], (lo & 0xFFFF) / CODES_PER_CELL, (hi & 0xFFFF) / CODES_PER_CELL);
    }
    out->append("</g>\n");
}

} // namespace

std::string code_space_svg(const std::string &title, const std::vector<block_tally> &blocks)
{
    place planes[PLANES];
    lay_out(blocks, planes);
    std::string out;
    appendf(&out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
            "font-family=\"sans-serif\" font-size=\"12\">\n"
            "<rect width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n",
            WIDTH, HEIGHT, WIDTH, HEIGHT, WIDTH, HEIGHT);
    out.append("<title>");
    append_text(&out, title);
    out.append("</title>\n");
    appendf(&out, "<text x=\"%d\" y=\"24\" font-size=\"16\">", MARGIN);
    append_text(&out, title);
    appendf(&out, "</text>\n<text x=\"%d\" y=\"42\">Each block by the share of its code points drawn as "
                  "Unicode leads one to expect (a cell: 16 code points, 1024 a row)</text>\n", MARGIN);

    for (int p = 0; p < PLANES; ++p) {
        const place &at = planes[p];
        if (at.cell == 0) {
            appendf(&out,
                    "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"><title>Plane %d "
                    "(U+%X0000..U+%XFFFF): no block</title></rect>\n"
                    "<text x=\"%d\" y=\"%d\" font-size=\"10\" text-anchor=\"middle\">%d</text>\n",
                    at.x, at.y, STRIP, SMALL_SIDE, NO_BLOCK, p, p, p, at.x + STRIP / 2, at.y + SMALL_SIDE + 14, p);
            continue;
        }
        int side = COLUMNS * at.cell;
        if (p < 4)
            appendf(&out, "<text x=\"%d\" y=\"%d\">Plane %d: U+%04X..U+%04X</text>\n", at.x, at.y - 8, p,
                    static_cast<unsigned>(p << 16), static_cast<unsigned>((p << 16) + 0xFFFF));
        else
            appendf(&out, "<text x=\"%d\" y=\"%d\">Plane %d</text>\n", at.x, at.y - 8, p);
        appendf(&out, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>\n", at.x, at.y, side, side,
                NO_BLOCK);
    }
    appendf(&out, "<text x=\"%d\" y=\"%d\" font-size=\"10\">Planes without a block: a narrow strip</text>\n",
            MARGIN, SECOND_ROW + SMALL_SIDE + 30);

    out.append("<g stroke=\"#ffffff\" stroke-width=\"0.6\">\n");
    for (const block_tally &b : blocks)
        append_block(&out, b, planes);
    out.append("</g>\n");

    int x = MARGIN;
    for (int i = 0; i <= NOTHING_TO_JUDGE; ++i) {
        appendf(&out,
                "<rect id=\"legend%d\" x=\"%d\" y=\"%d\" width=\"16\" height=\"16\" fill=\"%s\" stroke=\"#808080\" "
                "stroke-width=\"0.5\"/>\n<text x=\"%d\" y=\"%d\">%s</text>\n",
                i, x, LEGEND, STEPS[i].colour, x + 22, LEGEND + 12, STEPS[i].label);
        x += 150;
    }
    appendf(&out,
            "<rect x=\"%d\" y=\"%d\" width=\"16\" height=\"16\" fill=\"%s\" stroke=\"#808080\" stroke-width=\"0.5\"/>\n"
            "<text x=\"%d\" y=\"%d\">in no block</text>\n",
            x, LEGEND, NO_BLOCK, x + 22, LEGEND + 12);
    out.append("</svg>\n");
    return out;
}

bool write_picture(const char *path, const std::string &svg)
{
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return bad_file(path, errno);
    bool ok = std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
    int err = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    return ok || bad_file(path, err);
}
