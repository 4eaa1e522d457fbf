#pragma once

#include <cstdio>

namespace norvane::test {

// A binary temporary file for reading back what a piece of code wrote, gone
// once closed; nullptr when none could be made. std::tmpfile() on POSIX. On
// Windows the C runtime's tmpfile() picks its name and opens it in two steps,
// and test programs started side by side sometimes meet on one name (the
// second open fails); this one names its file after the process and a count
// and creates it only if it is new.
std::FILE* OpenScratchFile();

}  // namespace norvane::test
