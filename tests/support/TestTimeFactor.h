#pragma once

// How much longer a test that bounds a real-time reaction (a Ctrl-C acted on,
// a cancel slice) allows in a sanitized build, where every step is several
// times slower. The bound itself stays the one the program promises.
#ifndef NORVANE_TEST_TIME_FACTOR
#define NORVANE_TEST_TIME_FACTOR 1
#endif

namespace norvane::test {

inline constexpr int kTestTimeFactor = NORVANE_TEST_TIME_FACTOR;

}  // namespace norvane::test
