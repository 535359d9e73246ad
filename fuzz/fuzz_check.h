// A violated postcondition ends the fuzz run: libFuzzer keeps the input that caused it,
// and the replay of regression inputs fails the same way.
#ifndef REGEX_FUZZ_FUZZ_CHECK_H
#define REGEX_FUZZ_FUZZ_CHECK_H

#include <stdio.h>
#include <stdlib.h>

#define FUZZ_CHECK(condition, ...)                                                    \
  do {                                                                                \
    if (!(condition)) {                                                               \
      fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, #condition); \
      fprintf(stderr, __VA_ARGS__);                                                   \
      fputc('\n', stderr);                                                            \
      abort();                                                                        \
    }                                                                                 \
  } while (0)

#endif
