#pragma once

#include <string>

namespace norvane::test {

// A pseudo-terminal pair for tests: the line under test opens SlavePath();
// the test plays the device on the master side. The test also keeps its own
// slave descriptor to look at the terminal's settings and input queue.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    int Master() const { return master_; }
    int Slave() const { return slave_; }

    // Writes all bytes to the master side (the device sends them).
    void Send(const void* bytes, size_t count);
    // Waits (up to a generous limit) until the slave's input queue holds `count` bytes.
    bool WaitForInput(int count);
    // Closes the master side: the device hangs up.
    void CloseMaster();
    // Reads what the line sent, waiting up to `waitMs` for `count` bytes.
    std::string Receive(size_t count, int waitMs = 5000);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

// Number of open descriptors of this process.
int OpenDescriptorCount();

}  // namespace norvane::test
