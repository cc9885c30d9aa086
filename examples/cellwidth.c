/* cellwidth: how many cells a terminal gives a string, from the tables that
 * widthdiff --table wrote from the terminal's width report (here tmux 3.3a's).
 *
 *   cellwidth 'text' ...
 *
 * For each argument, a UTF-8 string, it prints one line: the sum of its code
 * points' widths (0 for those of zero_width_table, 2 for double_width_table,
 * 1 for the rest), or, when the string holds a code point of
 * other_width_table, which the terminal draws at no width an editor can
 * count on (a tab, an escape, ...), -1 and the first such code point, as
 * wcswidth gives -1 for a string with a character that is not printable.
 * Exit status 0, or 1 when an argument is not UTF-8.
 */

#include <stdio.h>

#include "types.h"

/* What the tables of widthdiff --table define. */
extern struct interval zero_width_table[], double_width_table[], other_width_table[];

/* Whether c is in a table ended by the row { 0x0, 0x0 }: a binary search over
 * the rows before that row, which are sorted and do not overlap. */
static int in_table(const struct interval *table, long c)
{
	int n = 0, lo = 0, hi;
	while (table[n].first != 0 || table[n].last != 0)
		n++;
	hi = n - 1;
	while (lo <= hi) {
		int mid = lo + (hi - lo) / 2;
		if (c < table[mid].first)
			hi = mid - 1;
		else if (c > table[mid].last)
			lo = mid + 1;
		else
			return 1;
	}
	return 0;
}

/* Decodes the code point at *s and moves *s past it; -1 for bytes that are
 * not UTF-8 (overlong forms, surrogates and values above 10FFFF included). */
static long next_code_point(const unsigned char **s)
{
	const unsigned char *p = *s;
	long c;
	int more, i;
	if (p[0] < 0x80) {
		*s = p + 1;
		return p[0];
	}
	if (p[0] >= 0xc2 && p[0] <= 0xdf)
		c = p[0] & 0x1f, more = 1;
	else if (p[0] >= 0xe0 && p[0] <= 0xef)
		c = p[0] & 0x0f, more = 2;
	else if (p[0] >= 0xf0 && p[0] <= 0xf4)
		c = p[0] & 0x07, more = 3;
	else
		return -1;
	for (i = 1; i <= more; i++) {
		if ((p[i] & 0xc0) != 0x80)
			return -1;
		c = c << 6 | (p[i] & 0x3f);
	}
	if ((more == 2 && (c < 0x800 || (c >= 0xd800 && c <= 0xdfff))) || (more == 3 && (c < 0x10000 || c > 0x10ffff)))
		return -1;
	*s = p + more + 1;
	return c;
}

int main(int argc, char **argv)
{
	int i;
	for (i = 1; i < argc; i++) {
		const unsigned char *s = (const unsigned char *)argv[i];
		long cells = 0, c, odd = -1;
		while (*s && odd < 0) {
			if ((c = next_code_point(&s)) < 0) {
				fprintf(stderr, "cellwidth: not UTF-8: %s\n", argv[i]);
				return 1;
			}
			if (in_table(other_width_table, c))
				odd = c;
			else if (in_table(zero_width_table, c))
				;
			else if (in_table(double_width_table, c))
				cells += 2;
			else
				cells += 1;
		}
		if (odd >= 0)
			printf("-1 U+%04lX\n", odd);
		else
			printf("%ld\n", cells);
	}
	return 0;
}
