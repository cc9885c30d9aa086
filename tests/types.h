/* The record types that the generated tables need; the editor has its own. */
#ifndef TESTS_TYPES_H
#define TESTS_TYPES_H

struct interval {
	int first;
	int last;
};

struct unicat {
	const char *name;
	int size;
	const struct interval *intervals;
	int extra;
};

#define REPLLEN 3

#endif
