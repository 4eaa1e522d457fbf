#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace norvane::test {

// The COM port whose far end tests/support/line_peer.py plays under Wine. A
// test scripts that end by writing commands to the port itself: the peer
// acts on them in order, each delay counted from the end of the one before,
// and takes any other byte for line traffic.

// The port's name (NORVANE_TEST_PEER_PORT), empty when no peer runs.
std::string PeerPortName();

// The peer sends `bytes` after `delayMs`.
std::vector<uint8_t> PeerSendsAfter(uint16_t delayMs, std::initializer_list<uint8_t> bytes);

// The peer hangs up after `delayMs`: the port's reads fail from then on, and
// a new line soon answers under the same name.
std::vector<uint8_t> PeerHangsUpAfter(uint16_t delayMs);

// Retries `open` (true once open) for a few seconds: after a hang-up the
// name points at a new line only once the peer has made it.
bool OpenWithRetries(const std::function<bool()>& open);

}  // namespace norvane::test
