/*
 * Turns a device's statuses and byte counts into terminal output: a redrawn progress line, plain
 * lines or JSON objects, depending on the mode. PostStatus and Progress share the last text, the
 * byte counts and the state of the open line, and the progress line is drawn only once both the
 * programming status and a byte count have arrived. Finished text goes through Emit, either to the
 * writer or straight to the stream. EndLine must run before other text is printed, or that text
 * would land on the progress line.
 */
#include "cli/single/TerminalSink.h"

#include <algorithm>

#include "cli/output/AsyncWriter.h"
#include "cli/output/JsonWriter.h"
#include "cli/output/SchemaVersion.h"
#include "cli/output/ProgressLine.h"
#include "update/UpdateStatusTexts.h"

namespace norvane {

namespace {

const std::string kProgrammingText = kStatusProgramming;
constexpr int32_t kPlainStepPercent = 10;

}  // namespace

TerminalSink::TerminalSink(std::FILE* out, OutputMode mode, Clock& clock, AsyncWriter* writer)
    : out_(out), writer_(writer), mode_(mode), clock_(clock)
{
}

void TerminalSink::Emit(std::string text, bool replaceable)
{
    if (writer_ != nullptr) {
        writer_->Write(std::move(text), replaceable);
        return;
    }
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
}

void TerminalSink::WriteLine(const std::string& line)
{
    EndLine();
    Emit(line + "\n");
}

void TerminalSink::EndLine()
{
    if (!lineOpen_) return;
    // The line ends with the latest state, not with whatever was drawn last.
    if (redrawPending_) DrawProgressLine(true);
    Emit("\n");
    lineOpen_ = false;
    drawnLine_.clear();
    widestDrawn_ = 0;
}

void TerminalSink::DrawProgressLine(bool force)
{
    const uint32_t now = clock_.NowMs();
    // A draw that comes too soon is only remembered; the next draw or EndLine shows the newest
    // counts. The first draw of a line is never held back.
    if (!force && lineOpen_ && now - lastDrawMs_ < kMinRedrawIntervalMs) {
        redrawPending_ = true;
        return;
    }
    const ProgressSample sample{bytesSoFar_, bytesTotal_, now - progressStartMs_};
    const int columns = columns_ ? columns_() : 0;
    std::string line = columns_ ? FitProgressLine(sample, columns) : FormatProgressLine(sample);
    redrawPending_ = false;
    if (line == drawnLine_) return;
    // Blank out what is left of any longer line drawn before (a redraw in
    // between may have been dropped on its way to the terminal), never past
    // the terminal's last column but one (a narrower terminal now).
    std::string text = "\r" + line;
    size_t blankTo = widestDrawn_;
    // With 60 as the widest line, a 52-character line gets 8 blanks on 80 columns. On 50 columns
    // the limit is 49, so none are added.
    if (columns > 0) blankTo = std::min(blankTo, static_cast<size_t>(columns - 1));
    if (blankTo > line.size()) text.append(blankTo - line.size(), ' ');
    Emit(std::move(text), true);
    if (line.size() > widestDrawn_) widestDrawn_ = line.size();
    drawnLine_ = std::move(line);
    lastDrawMs_ = now;
    lineOpen_ = true;
}

void TerminalSink::PlainStatus(const std::string& text, int32_t percent)
{
    if (text != kProgrammingText) {
        if (!statusSeen_ || text != lastText_) WriteLine(text);
        return;
    }
    // 47 percent gives step 4 and prints 40%; 49 stays silent and 50 prints the next line. Coming
    // back from another status prints again even at the same step.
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
    // Byte counts are left out until Progress has supplied some.
    if (text == kProgrammingText && progressSeen_) {
        object.Add("bytesSent", bytesSoFar_).Add("bytesTotal", bytesTotal_);
    }
    object.Add("schema_version", kSchemaVersion);
    WriteLine(object.Text());
}

void TerminalSink::PostStatus(const std::string& text, int32_t percent)
{
    // Quiet mode only remembers the status, and Finished prints the last one. JSON output ignores
    // quiet.
    if (quiet_ && mode_ != OutputMode::Json) {
        lastText_ = text;
        lastPercent_ = percent;
        statusSeen_ = true;
        return;
    }
    switch (mode_) {
    case OutputMode::Live:
        if (text == kProgrammingText && progressSeen_) {
            // The final count forces a draw, so the redraw interval cannot hold back the completed
            // line.
            DrawProgressLine(bytesSoFar_ == bytesTotal_);
        } else if (!statusSeen_ || text != lastText_) {
            WriteLine(text);
        }
        break;
    case OutputMode::Plain: PlainStatus(text, percent); break;
    case OutputMode::Json: JsonStatus(text, percent); break;
    }
    // Stored after the switch, because the mode handlers compare the new status with the previous
    // one.
    lastText_ = text;
    lastPercent_ = percent;
    statusSeen_ = true;
}

void TerminalSink::Progress(uint32_t bytesSoFar, uint32_t total)
{
    if (!progressSeen_) {
        progressSeen_ = true;
        // Elapsed time counts from the first progress report, so time spent before it does not
        // enter the sample.
        progressStartMs_ = clock_.NowMs();
    }
    bytesSoFar_ = bytesSoFar;
    bytesTotal_ = total;
    if (mode_ == OutputMode::Live && !quiet_ && lastText_ == kProgrammingText) DrawProgressLine(bytesSoFar == total);
}

void TerminalSink::Finished()
{
    // finished_ keeps a second call from printing the quiet result again.
    if (quiet_ && mode_ != OutputMode::Json && statusSeen_ && !finished_) WriteLine(lastText_);
    EndLine();
    finished_ = true;
}

}  // namespace norvane
