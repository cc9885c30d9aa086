/* lookup: what the generated Unicode tables say about code points.
 *
 *   lookup 4e00 U+00DF 0x10ffff
 *
 * For each code point (hexadecimal, with or without a U+ or 0x prefix) it
 * prints its block, its general category, its simple upper, lower and title
 * case mappings, its full case folding and whether it is double-wide, each
 * found by a binary search over the tables that factgen wrote into tables.c.
 * Exit status 0, or 1 when an argument is not a code point.
 */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "types.h"

/* What tables.c defines: plain arrays with external linkage, not const. */
extern struct interval uniblocks[];
extern struct unicat unicat[];
extern struct interval toupper_table[], tolower_table[], totitle_table[];
extern int toupper_cvt[], tolower_cvt[], totitle_cvt[];
extern struct interval fold_table[];
extern int fold_repl[][REPLLEN];
extern struct interval width_table[];

/* The row of table[0..n) that holds c, or -1.  The rows of every table are
 * sorted and do not overlap, so a binary search finds it. */
static int find(const struct interval *table, int n, int c)
{
	int lo = 0, hi = n - 1;
	while (lo <= hi) {
		int mid = lo + (hi - lo) / 2;
		if (c < table[mid].first)
			hi = mid - 1;
		else if (c > table[mid].last)
			lo = mid + 1;
		else
			return mid;
	}
	return -1;
}

/* The number of rows of a table that ends with a { 0x0, 0x0 } row, that row
 * not counted (it would otherwise match U+0000). */
static int rows_before_end(const struct interval *table)
{
	int n = 0;
	while (table[n].first != 0 || table[n].last != 0)
		n++;
	return n;
}

/* unicat lists the general categories first and then the blocks.  A category
 * entry is named by its two-letter value (Lu, Nd, ...) and points at that
 * category's own table; a block entry is named after the block, has one
 * interval and points at the block's row of uniblocks. */
static int is_category(const struct unicat *u)
{
	return strlen(u->name) == 2;
}

/* uniblocks has no end row: it has one row per block entry of unicat. */
static int block_rows(void)
{
	int n = 0;
	const struct unicat *u;
	for (u = unicat; u->name; u++)
		if (!is_category(u))
			n++;
	return n;
}

static const char *block_of(int c)
{
	int row = find(uniblocks, block_rows(), c);
	const struct unicat *u;
	if (row < 0)
		return "No_Block";
	for (u = unicat; u->name; u++)
		if (!is_category(u) && u->intervals == uniblocks + row)
			return u->name;
	return "No_Block";
}

/* Each category table's length is the size of its unicat entry.  There is
 * no table for Cn: a code point in none of them is unassigned. */
static const char *category_of(int c)
{
	const struct unicat *u;
	for (u = unicat; u->name; u++)
		if (is_category(u) && find(u->intervals, u->size, c) >= 0)
			return u->name;
	return "Cn";
}

/* A simple case mapping: code point c in row i maps to cvt[i] plus its
 * distance from the row's first code point; code points in no row map to
 * themselves. */
static int convert(const struct interval *table, const int *cvt, int c)
{
	int row = find(table, rows_before_end(table), c);
	return row < 0 ? c : cvt[row] + (c - table[row].first);
}

/* Full case folding into out[0..REPLLEN); returns the number of codes.  Row
 * i of fold_repl belongs to row i of fold_table (fold_repl has no row for the
 * end row).  A replacement of one code ({ x, 0, 0 }) is a run that folds like
 * the case tables; one of two or three codes is a single code point's. */
static int fold(int c, int *out)
{
	int row = find(fold_table, rows_before_end(fold_table), c);
	int n;
	if (row < 0) {
		out[0] = c;
		return 1;
	}
	if (fold_repl[row][1] == 0) {
		out[0] = fold_repl[row][0] + (c - fold_table[row].first);
		return 1;
	}
	for (n = 0; n < REPLLEN && fold_repl[row][n] != 0; n++)
		out[n] = fold_repl[row][n];
	return n;
}

static int is_wide(int c)
{
	return find(width_table, rows_before_end(width_table), c) >= 0;
}

/* Reads "4e00", "U+4E00" or "0x4e00"; -1 when it is no code point. */
static long parse_code_point(const char *s)
{
	char *end;
	long c;
	if ((s[0] == 'U' || s[0] == 'u') && s[1] == '+')
		s += 2;
	else if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
		s += 2;
	if (!((*s >= '0' && *s <= '9') || (*s >= 'a' && *s <= 'f') || (*s >= 'A' && *s <= 'F')))
		return -1;
	c = strtol(s, &end, 16);
	if (*end != '\0' || c > 0x10FFFF)
		return -1;
	return c;
}

int main(int argc, char **argv)
{
	int i, j;
	if (argc < 2) {
		fprintf(stderr, "usage: %s CODEPOINT...\n", argv[0]);
		return 1;
	}
	for (i = 1; i < argc; i++) {
		long c = parse_code_point(argv[i]);
		int folded[REPLLEN], n;
		if (c < 0) {
			fprintf(stderr, "%s: not a code point: %s\n", argv[0], argv[i]);
			return 1;
		}
		printf("U+%04lX\n", c);
		printf("  block     %s\n", block_of((int)c));
		printf("  category  %s\n", category_of((int)c));
		printf("  upper     U+%04X\n", convert(toupper_table, toupper_cvt, (int)c));
		printf("  lower     U+%04X\n", convert(tolower_table, tolower_cvt, (int)c));
		printf("  title     U+%04X\n", convert(totitle_table, totitle_cvt, (int)c));
		n = fold((int)c, folded);
		printf("  fold     ");
		for (j = 0; j < n; j++)
			printf(" U+%04X", folded[j]);
		printf("\n  wide      %s\n", is_wide((int)c) ? "yes" : "no");
	}
	return 0;
}
