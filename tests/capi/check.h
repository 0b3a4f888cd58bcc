/* A few checks for the C tests, which are plain C. */
#ifndef KOLVAR_TESTS_CAPI_CHECK_H
#define KOLVAR_TESTS_CAPI_CHECK_H

#include <stdio.h>

/* Counts the passed and failed conditions of one test program. CHECK raises these totals and goes
   on after a failure, and check_summary turns them into the exit code. */
static int checks_passed;
static int checks_failed;

/* Evaluates the condition once, so it may be a call with effects. The kolvar_ names resolve where
   the macro is used, so kolvar_c.h may be included after this header. */
#define CHECK(condition)                                                   \
  do {                                                                     \
    if (condition) {                                                       \
      ++checks_passed;                                                     \
    } else {                                                               \
      ++checks_failed;                                                     \
      fprintf(stderr, "%s:%d: failed: %s (last error %d: %s)\n", __FILE__, \
              __LINE__, #condition, (int)kolvar_last_error_number(),       \
              kolvar_last_error_text());                                   \
    }                                                                      \
  } while (0)

/* Meant as main's return value: 40 passed and 1 failed gives 1. */
static int check_summary(void) {
  printf("%d passed, %d failed\n", checks_passed, checks_failed);
  return checks_failed == 0 ? 0 : 1;
}

#endif
