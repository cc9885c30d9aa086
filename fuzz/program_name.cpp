// The name widthdiff's messages start with, for the fuzz targets, which link
// its parts without its main.cpp.
#include "../util/ucd_read.h"

const char *const program_name = "widthdiff";
