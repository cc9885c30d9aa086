// widthdiff --table REPORT: the width tables of a measured terminal as C
// source text, in the layout of factgen's tables (tables.cpp).

#ifndef UTIL_WIDTHDIFF_TABLES_H
#define UTIL_WIDTHDIFF_TABLES_H

#include <cstdint>
#include <string>
#include <vector>

// The text of three tables of struct interval rows, each ended by the row
// { 0x0, 0x0 }, from the widths of a report (width[c] for every code point c
// from 1 to 0x10FFFF, as the report reader gives them; width[0] is not
// read):
//
//   zero_width_table    the code points drawn in zero cells
//   double_width_table  those drawn in two
//   other_width_table   those drawn at any width but 0, 1 and 2 (a tab's
//                       8, a cursor moved back, -1, no answer, -2, three
//                       cells): an editor writes none of them as they are,
//                       but shows them as it shows a control character
//
// Every other code point was drawn in one cell.  Rows of the other table
// end in a comment with the width drawn, so that each of its rows holds one
// width.  report_name goes into the comment at the top.
std::string width_tables_text(const char *report_name, const std::vector<int32_t> &width);

#endif
