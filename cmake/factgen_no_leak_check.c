/* Linked into factgen in the sanitizer build only (-DSANITIZE=ON).  factgen
 * releases nothing before it exits, so LeakSanitizer is off by default for it;
 * ASAN_OPTIONS in the environment still takes precedence. */
const char *__asan_default_options(void);

const char *__asan_default_options(void)
{
	return "detect_leaks=0";
}
