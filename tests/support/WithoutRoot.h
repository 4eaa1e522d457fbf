#pragma once

#include <functional>
#include <optional>
#include <string>

namespace norvane::test {

// Root passes every permission check (a read-only file is still written), so
// a test of what an ordinary user meets runs its body without root: as root,
// in a child process that has become "nobody" (groups cleared), with what
// the body returns sent back to the caller; as anyone else, right here.
// nullopt when the child could not be started or did not finish its body
// (no user "nobody", a crash); the caller then fails the test.
std::optional<std::string> RunWithoutRoot(const std::function<std::string()>& body);

}  // namespace norvane::test
