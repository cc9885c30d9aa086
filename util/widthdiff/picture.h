// The picture of the code space for one width report (widthdiff --svg,
// picture.cpp): one record per block of Blocks.txt with the figures of its
// code points.

#ifndef UTIL_WIDTHDIFF_PICTURE_H
#define UTIL_WIDTHDIFF_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

// Columns of the measured widths: -2, 0, 1, 2 and any other.
constexpr int MEASURED_COLUMNS = 5;

struct block_tally {
    int32_t first, last; // inclusive, inside 0..0x10FFFF
    std::string name;    // printable ASCII
    int64_t judged = 0;  // code points with an expected width
    int64_t right = 0;   // of those, drawn as expected
    int64_t measured[MEASURED_COLUMNS] = {}; // every code point of the block
};

// The SVG document: every plane with a block as a map of its code points,
// every block a tile coloured by right / judged, the figures in its title;
// title heads the picture (the report, its verdict, the data's version).
// The blocks come in ascending order without overlap.
std::string code_space_svg(const std::string &title, const std::vector<block_tally> &blocks);

// Writes the picture to its file; false after "widthdiff: PATH: error"
// (what a failed write leaves there is cut).
bool write_picture(const char *path, const std::string &svg);

#endif
