/*
 * Keeps one update job's output readable in three modes: a progress line redrawn in place, plain
 * status lines, or JSON objects. Progress stores the byte counts and, on the first call, the start
 * time; PostStatus decides what a new status prints by comparing it with the previous one.
 * WriteLine closes an open progress line first, so whole lines and redraws do not run together.
 * The outcome is only stored here for the caller to read.
 */
#include "cli/TerminalSink.h"

#include "cli/JsonWriter.h"
#include "cli/ProgressLine.h"

namespace norvane {

namespace {

const std::string kProgrammingText = "Programming ...";
constexpr int32_t kPlainStepPercent = 10;

}  // namespace

TerminalSink::TerminalSink(std::FILE* out, OutputMode mode, MillisecondClock nowMs)
    : out_(out), mode_(mode), nowMs_(std::move(nowMs))
{
}

void TerminalSink::WriteLine(const std::string& line)
{
    EndLine();
    std::fputs(line.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void TerminalSink::EndLine()
{
    if (!lineOpen_) return;
    std::fputc('\n', out_);
    std::fflush(out_);
    lineOpen_ = false;
    drawnLine_.clear();
}

void TerminalSink::DrawProgressLine()
{
    // The unsigned difference stays right when the millisecond clock wraps between the start and
    // now.
    const ProgressSample sample{bytesSoFar_, bytesTotal_, nowMs_() - progressStartMs_};
    std::string line = FormatProgressLine(sample);
    if (line == drawnLine_) return;
    // Blank out what is left of a longer previous line.
    std::string padded = line;
    if (drawnLine_.size() > line.size()) padded.append(drawnLine_.size() - line.size(), ' ');
    std::fputc('\r', out_);
    std::fputs(padded.c_str(), out_);
    std::fflush(out_);
    // The unpadded text is kept, so the next comparison and the next padding go by what is
    // visible.
    drawnLine_ = std::move(line);
    lineOpen_ = true;
}

void TerminalSink::PlainStatus(const std::string& text, int32_t percent)
{
    if (text != kProgrammingText) {
        if (!statusSeen_ || text != lastText_) WriteLine(text);
        return;
    }
    // Integer division rounds down to the step: 47 gives step 4 and prints 40%. A return to this
    // text from another status prints even when the step is the same.
    const int32_t step = percent / kPlainStepPercent;
    if (lastText_ == kProgrammingText && statusSeen_ && step == lastPlainStep_) return;
    lastPlainStep_ = step;
    WriteLine(text + " " + std::to_string(step * kPlainStepPercent) + "%");
}

void TerminalSink::JsonStatus(const std::string& text, int32_t percent)
{
    if (statusSeen_ && text == lastText_ && percent == lastPercent_) return;
    JsonObject object;
    object.Add("event", "status").Add("status", text).Add("percent", percent);
    if (text == kProgrammingText && progressSeen_) {
        object.Add("bytesSent", bytesSoFar_).Add("bytesTotal", bytesTotal_);
    }
    WriteLine(object.Text());
}

void TerminalSink::PostStatus(const std::string& text, int32_t percent)
{
    switch (mode_) {
    case OutputMode::Live:
        if (text == kProgrammingText && progressSeen_) {
            DrawProgressLine();
        } else if (!statusSeen_ || text != lastText_) {
            WriteLine(text);
        }
        break;
    case OutputMode::Plain: PlainStatus(text, percent); break;
    case OutputMode::Json: JsonStatus(text, percent); break;
    }
    // Remembered only now, because the branches above compare the new status with the previous
    // one.
    lastText_ = text;
    lastPercent_ = percent;
    statusSeen_ = true;
}

void TerminalSink::Progress(uint32_t bytesSoFar, uint32_t total)
{
    if (!progressSeen_) {
        progressSeen_ = true;
        progressStartMs_ = nowMs_();
    }
    bytesSoFar_ = bytesSoFar;
    bytesTotal_ = total;
    // Only redraws while the programming status is current; earlier reports just update the counts
    // for later.
    if (mode_ == OutputMode::Live && lastText_ == kProgrammingText) DrawProgressLine();
}

void TerminalSink::Outcome(const UpdateOutcome& outcome)
{
    outcome_ = outcome;
    hasOutcome_ = true;
}

void TerminalSink::Finished()
{
    EndLine();
    finished_ = true;
}

}  // namespace norvane
