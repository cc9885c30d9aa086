/* The record types that tables.c needs, as a consumer of the tables writes
 * them.  The generated text fixes only the order and kind of the members;
 * their names and integer types are the consumer's choice. */
#ifndef LOOKUP_TYPES_H
#define LOOKUP_TYPES_H

/* An inclusive range of code points. */
struct interval {
	int first;
	int last;
};

/* One entry of the class index: a Unicode block or a general category. */
struct unicat {
	const char *name;
	int size;                        /* number of intervals */
	const struct interval *intervals; /* the first of them */
	int unused;                      /* always 0 in the tables */
};

/* Row length of fold_repl: a code point folds to at most three. */
#define REPLLEN 3

#endif
