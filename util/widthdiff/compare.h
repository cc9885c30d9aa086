// widthdiff --compare (compare.cpp): the comparison tables of any number of
// reports, one row per report, in Markdown: the verdicts and differences by
// class, what each draws where nothing is expected, and, for a report with a
// sequence report beside it, the share of each kind of sequence drawn as
// expected.

#ifndef UTIL_WIDTHDIFF_COMPARE_H
#define UTIL_WIDTHDIFF_COMPARE_H

#include <string>
#include <vector>

#include "judge.h"
#include "read.h"
#include "sequences.h"

// The cells of one report's rows.
struct comparison_row {
    std::string name;                   // the report's file name without .txt
    std::vector<std::string> classes;   // follows (wide, zero-width, both), differences by class
    std::vector<std::string> unjudged;  // unassigned, unassigned W/F, C0, C1, surrogates, no answer
    std::vector<std::string> sequences; // empty when there is no sequence report
};

// The code point cells, from the report and what judge() made of it.
comparison_row compare_row(const std::string &name, const report &rep, const judgement &j);

// The sequence cells, from what judge_sequences() made of the sequence report.
void add_sequence_cells(comparison_row *row, const sequence_judgement &s);

// The three tables with the text that explains them; data names the Unicode
// data they were judged by, and db gives the size of each class.
std::string comparison_text(const std::vector<comparison_row> &rows, const std::string &data, const database &db);

#endif
