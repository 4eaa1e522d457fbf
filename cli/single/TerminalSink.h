#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "cli/output/OutputMode.h"
#include "serial/Clock.h"

namespace norvane {

class AsyncWriter;

// The live progress line is redrawn at most this often (a Windows console
// takes about 150 ms a redraw; one per block would slow the run down).
inline constexpr uint32_t kMinRedrawIntervalMs = 100;

// The single device's display on the terminal: turns statuses and progress
// into lines on `out` (one live progress line on a terminal, status lines
// off it, JSON objects with --json), or through `writer` when one is given
// (then nothing here waits for the terminal). Called on the thread that runs
// the device; `clock` times the redraws and the rate.
class TerminalSink {
public:
    TerminalSink(std::FILE* out, OutputMode mode, Clock& clock, AsyncWriter* writer = nullptr);

    // Where the live line learns the terminal's width, asked at each redraw
    // so the line follows a resize (0: not known). Without one the line has
    // its fixed width.
    void SetColumns(std::function<int()> columns) { columns_ = std::move(columns); }
    // Quiet: only the result (the last status) is written, when the run ends.
    void SetQuiet(bool quiet) { quiet_ = quiet; }

    // A status and its percentage; the result is one more status.
    void PostStatus(const std::string& text, int32_t percent);
    // The engine's byte count and the run's total, once per block.
    void Progress(uint32_t bytesSoFar, uint32_t total);
    // The run is over: the progress line (if open) is ended.
    void Finished();

    // Ends an open progress line so that other output starts on a fresh line.
    void EndLine();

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
    Clock& clock_;
    std::function<int()> columns_;
    bool quiet_ = false;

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

    bool finished_ = false;
};

}  // namespace norvane
