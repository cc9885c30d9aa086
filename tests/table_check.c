/* Checks the tables that widthdiff --table wrote from a width report
 * against that report, for every code point from 1 to 0x10ffff: a code point
 * the report gives width 0 must be in zero_width_table and no other table,
 * width 2 in double_width_table alone, width 1 in none, any other width in
 * other_width_table alone.  Compiled together with the tables.
 *
 *   table_check REPORT
 *
 * Exit status 0, or 1 with the first differences on standard error. */

#include <stdio.h>
#include <stdlib.h>

#include "types.h"

extern struct interval zero_width_table[], double_width_table[], other_width_table[];

#define CODES 0x110000

/* Whether c is in a table ended by { 0x0, 0x0 }: a binary search, as an
 * editor would make it, over the rows before the end row. */
static int in_table(const struct interval *t, int c)
{
	int n = 0, lo = 0, hi;
	while (t[n].first != 0 || t[n].last != 0)
		n++;
	hi = n - 1;
	while (lo <= hi) {
		int mid = lo + (hi - lo) / 2;
		if (c < t[mid].first)
			hi = mid - 1;
		else if (c > t[mid].last)
			lo = mid + 1;
		else
			return 1;
	}
	return 0;
}

/* The rows of a table go up without overlap or touching the end row. */
static int rows_in_order(const struct interval *t, const char *name)
{
	int prev = 0, n;
	for (n = 0; t[n].first != 0 || t[n].last != 0; n++) {
		if (t[n].first <= prev || t[n].last < t[n].first || t[n].last >= CODES) {
			fprintf(stderr, "%s: row %d { 0x%x, 0x%x } out of order\n", name, n,
			        (unsigned)t[n].first, (unsigned)t[n].last);
			return 0;
		}
		prev = t[n].last;
	}
	return 1;
}

static int width[CODES];

int main(int argc, char **argv)
{
	FILE *f;
	unsigned first, last;
	int w, c, wrong = 0;
	if (argc != 2) {
		fprintf(stderr, "usage: table_check REPORT\n");
		return 1;
	}
	if (!(f = fopen(argv[1], "r"))) {
		perror(argv[1]);
		return 1;
	}
	for (c = 0; c < CODES; c++)
		width[c] = 1;
	while (fscanf(f, "%x..%x %d", &first, &last, &w) == 3)
		for (c = (int)first; c <= (int)last && c < CODES; c++)
			width[c] = w;
	if (!feof(f)) {
		fprintf(stderr, "%s: not a width report\n", argv[1]);
		return 1;
	}
	fclose(f);
	if (!rows_in_order(zero_width_table, "zero_width_table") ||
	    !rows_in_order(double_width_table, "double_width_table") ||
	    !rows_in_order(other_width_table, "other_width_table"))
		return 1;
	for (c = 1; c < CODES; c++) {
		int z = in_table(zero_width_table, c), d = in_table(double_width_table, c),
		    o = in_table(other_width_table, c);
		int want_z = width[c] == 0, want_d = width[c] == 2,
		    want_o = width[c] != 0 && width[c] != 1 && width[c] != 2;
		if (z != want_z || d != want_d || o != want_o) {
			if (++wrong <= 10)
				fprintf(stderr, "U+%04X: report %d, tables zero %d double %d other %d\n", (unsigned)c,
				        width[c], z, d, o);
		}
	}
	if (wrong) {
		fprintf(stderr, "%d code points differ\n", wrong);
		return 1;
	}
	printf("%s: all 1114111 code points as the report has them\n", argv[1]);
	return 0;
}
