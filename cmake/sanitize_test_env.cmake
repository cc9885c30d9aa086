# Read by ctest in a sanitizer build (-DSANITIZE=ON): the environment of every
# test.  UNITOOLS_SANITIZE=1 tells tests that this is the sanitizer build (a
# test that limits the address space skips that limit then).  Stack traces for
# UBSan findings; options already set by the caller are kept.
set(ENV{UNITOOLS_SANITIZE} 1)
if(NOT DEFINED ENV{UBSAN_OPTIONS})
  set(ENV{UBSAN_OPTIONS} "print_stacktrace=1")
endif()
