/*
 * Queues text under a mutex and writes it to the stream from one background thread. `Write` adds
 * to the queue and wakes `Run`, which takes one piece at a time and does the slow output with the
 * mutex released. `Drain` and the destructor wait for that thread, so they can block as long as
 * the stream does.
 */
#include "cli/output/AsyncWriter.h"

#include <utility>

namespace norvane {

// The thread may run at once, so the mutex, the conditions and the flags must exist first:
// `thread_` has to stay the last member.
AsyncWriter::AsyncWriter(std::FILE* out) : out_(out), thread_([this] { Run(); }) {}

AsyncWriter::~AsyncWriter()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_one();
    thread_.join();
}

void AsyncWriter::Write(std::string text, bool replaceable)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the newest piece is looked at, so a redraw never overtakes or erases lasting text
        // queued after an older redraw.
        if (replaceable && !pieces_.empty() && pieces_.back().replaceable) {
            pieces_.back().text = std::move(text);
        } else {
            pieces_.push_back({std::move(text), replaceable});
        }
    }
    queued_.notify_one();
}

void AsyncWriter::Drain()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue is not enough: the last piece leaves it before it is written, and `writing_`
    // covers that gap.
    idle_.wait(lock, [this] { return pieces_.empty() && !writing_; });
}

bool AsyncWriter::Failed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

void AsyncWriter::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return stopping_ || !pieces_.empty(); });
        // The queue is tested rather than `stopping_`, so pieces left at shutdown are still
        // written.
        if (pieces_.empty()) {
            return;  // stopping, and everything is out
        }
        Piece piece = std::move(pieces_.front());
        pieces_.pop_front();
        writing_ = true;
        lock.unlock();
        const bool written = std::fputs(piece.text.c_str(), out_) != EOF && std::fflush(out_) == 0;
        if (!written) {
            std::clearerr(out_);  // the next piece is tried on its own
        }
        lock.lock();
        failed_ = failed_ || !written;
        writing_ = false;
        if (pieces_.empty()) {
            idle_.notify_all();
        }
    }
}

}  // namespace norvane
