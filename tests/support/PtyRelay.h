#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norvane::test {

// Stands between a line and a simulated device: a pseudo-terminal of its own,
// whose slave side Path() the updater (or ser2net) opens, and the device's
// terminal, with every byte passed on unchanged and kept, so a test sees
// exactly what the device received and sent. Runs a thread until Close or
// destruction; closing lets the device see its line closed.
class PtyRelay {
public:
    explicit PtyRelay(const std::string& devicePath);
    ~PtyRelay();
    PtyRelay(const PtyRelay&) = delete;
    PtyRelay& operator=(const PtyRelay&) = delete;

    const std::string& Path() const { return path_; }
    // Stops passing bytes on and closes both sides.
    void Close();
    std::vector<uint8_t> ToDevice() const;
    std::vector<uint8_t> FromDevice() const;

private:
    void Run();

    int master_ = -1;
    int slave_ = -1;   // held, so the relay's side never reads as hung up
    int device_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::string path_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<uint8_t> toDevice_;
    std::vector<uint8_t> fromDevice_;
};

}  // namespace norvane::test
