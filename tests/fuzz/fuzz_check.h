// The check used by the fuzz targets: a broken property prints what failed
// and aborts, which libFuzzer reports as a crash and keeps the input.
#ifndef IMPORTER_TESTS_FUZZ_FUZZ_CHECK_H_
#define IMPORTER_TESTS_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                        \
  do {                                                                               \
    if (!(condition)) {                                                              \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)

#endif  // IMPORTER_TESTS_FUZZ_FUZZ_CHECK_H_
