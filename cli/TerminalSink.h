#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "update/UpdateJob.h"

namespace norvane {

class AsyncWriter;

// The live progress line is redrawn at most this often (a Windows console
// takes about 150 ms a redraw; one per block would slow the run down).
inline constexpr uint32_t kMinRedrawIntervalMs = 100;

enum class OutputMode {
    Live,   // a terminal: one progress line redrawn in place with '\r'
    Plain,  // a pipe, a log or --quiet: status lines, progress every 10 %
    Json,   // --json: one object per status change
};

// The terminal's status sink of the update job: turns statuses and progress
// into lines on `out`, or through `writer` when one is given (then nothing
// here waits for the terminal). The job calls it on the thread that runs the
// update.
class TerminalSink : public UpdateStatusSink {
public:
    using MillisecondClock = std::function<uint32_t()>;

    TerminalSink(std::FILE* out, OutputMode mode, MillisecondClock nowMs, AsyncWriter* writer = nullptr);

    void PostStatus(const std::string& text, int32_t percent) override;
    void Progress(uint32_t bytesSoFar, uint32_t total) override;
    void Outcome(const UpdateOutcome& outcome) override;
    void Finished() override;

    // Ends an open progress line so that other output starts on a fresh line.
    void EndLine();

    bool HasOutcome() const { return hasOutcome_; }
    const UpdateOutcome& LastOutcome() const { return outcome_; }
    bool IsFinished() const { return finished_; }
    const std::string& LastStatus() const { return lastText_; }

private:
    void Emit(std::string text, bool replaceable = false);
    void WriteLine(const std::string& line);
    void DrawProgressLine(bool force);
    void PlainStatus(const std::string& text, int32_t percent);
    void JsonStatus(const std::string& text, int32_t percent);

    std::FILE* out_;
    AsyncWriter* writer_;
    OutputMode mode_;
    MillisecondClock nowMs_;

    std::string lastText_;
    int32_t lastPercent_ = -1;
    bool statusSeen_ = false;
    int32_t lastPlainStep_ = -1;

    bool progressSeen_ = false;
    uint32_t bytesSoFar_ = 0;
    uint32_t bytesTotal_ = 0;
    uint32_t progressStartMs_ = 0;
    bool lineOpen_ = false;
    std::string drawnLine_;
    size_t widestDrawn_ = 0;     // the longest line drawn since the line opened
    uint32_t lastDrawMs_ = 0;
    bool redrawPending_ = false;  // a newer state than the one drawn

    bool hasOutcome_ = false;
    UpdateOutcome outcome_;
    bool finished_ = false;
};

}  // namespace norvane
