#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace norvane {

// Writes text to a stream on a thread of its own, so that a slow or stopped
// terminal (a console that takes 150 ms a redraw, Ctrl-S, a full pipe) never
// holds up the caller: Write only queues. Text comes out whole and in order.
// A replaceable piece (a progress redraw) that is still queued when the next
// replaceable piece comes is dropped for it, so a slow terminal shows the
// latest state instead of falling behind.
class AsyncWriter {
public:
    explicit AsyncWriter(std::FILE* out);
    // Writes what is still queued, then ends the thread.
    ~AsyncWriter();
    AsyncWriter(const AsyncWriter&) = delete;
    AsyncWriter& operator=(const AsyncWriter&) = delete;

    void Write(std::string text, bool replaceable = false);
    // Returns when everything queued so far is written and flushed.
    void Drain();
    // True once a write or flush failed (a full disk, a closed pipe, a
    // terminal that hung up). Later pieces are still tried.
    bool Failed() const;

private:
    struct Piece {
        std::string text;
        bool replaceable;
    };
    void Run();

    std::FILE* out_;
    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable idle_;
    std::deque<Piece> pieces_;
    bool writing_ = false;
    bool stopping_ = false;
    bool failed_ = false;
    std::thread thread_;
};

}  // namespace norvane
