#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/PeerComPort.h"

namespace norvane::test {

// A test on the COM port that line_peer.py serves; skipped when no peer runs.
class PeerPortTest : public testing::Test {
protected:
    void SetUp() override
    {
        name_ = PeerPortName();
        if (name_.empty()) GTEST_SKIP() << "no line peer: run through tests/support/line_peer.py";
    }

    std::string name_;  // the port's name, COMn
};

}  // namespace norvane::test
