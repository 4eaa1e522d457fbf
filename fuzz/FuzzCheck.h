#pragma once

#include <cstdio>
#include <cstdlib>

// A failed check names itself before the fuzzer takes the abort as a finding.
#define Check(condition)                                                                \
    do {                                                                                \
        if (!(condition)) {                                                             \
            std::fprintf(stderr, "check failed, line %d: %s\n", __LINE__, #condition); \
            std::abort();                                                               \
        }                                                                               \
    } while (false)
