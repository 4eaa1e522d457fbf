/*
 * Turns the state and the results of a bench run into text and writes nothing itself.
 * FormatBenchLine builds one redrawn terminal line from a SlotView and a time handed in, while
 * DeviceEventLines makes the lines for output that is not redrawn and remembers the last status so
 * that repeats drop out. FormatSummaryTable and SummaryJson take the finished results in the order
 * given, one for people and one for programs. The table and the plain lines pass ports through
 * PrintableText; the JSON builders hand over the path as stored.
 */
#include "cli/bench/BenchDisplay.h"

#include <algorithm>
#include <cstdio>

#include "cli/output/JsonWriter.h"
#include "cli/output/SchemaVersion.h"
#include "cli/output/PrintableText.h"
#include "cli/output/ProgressLine.h"
#include "cli/run/ExitCodes.h"
#include "cli/run/ResultReport.h"
#include "update/UpdateStatusTexts.h"

namespace norvane {

namespace {

constexpr int kBenchBarWidth = 16;
constexpr int32_t kPlainStepPercent = 10;

std::string Padded(std::string text, size_t width)
{
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string Seconds(uint64_t ms)
{
    // 32 bytes are enough even for the largest uint64_t, which gives 17 digits before the point;
    // 12345 ms reads "12.3 s".
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

std::string Bar(uint32_t sent, uint32_t total)
{
    // The product is taken in 64 bits because sent * 16 can pass 32 bits. The cap at 16 keeps the
    // subtraction below from wrapping when sent exceeds total, and a total of 0 gives an empty
    // bar. 5000 of 10000 fills 8 cells.
    const uint64_t filled = total == 0 ? 0 : std::min<uint64_t>(kBenchBarWidth, uint64_t{sent} * kBenchBarWidth / total);
    return "[" + std::string(filled, '#') + std::string(kBenchBarWidth - filled, '.') + "]";
}

}  // namespace

std::string FitPort(const std::string& port, size_t width)
{
    // Three dots and at least one character need a width of 4, so a narrower column gets the port
    // uncut. At width 10, "/dev/ttyUSB10" keeps its last 7 characters and becomes "...tyUSB10".
    if (port.size() <= width || width < 4) return port;
    return "..." + port.substr(port.size() - (width - 3));
}

std::string FormatBenchLine(const SlotView& view, uint64_t nowMs, size_t portWidth)
{
    char slot[16];
    std::snprintf(slot, sizeof slot, "%2d", view.slot);
    std::string line = std::string(slot) + "  " + Padded(FitPort(view.port, portWidth), portWidth) + "  ";
    // Tested first, so a status that arrives after the result cannot replace it on the line.
    if (view.done) {
        line += view.result;
    } else if (view.progressSeen && view.status == kStatusProgramming) {
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d%%", ProgressPercent(view.bytesSent, view.bytesTotal));
        // A start later than nowMs counts as 0 elapsed; the bare unsigned difference would wrap to
        // a huge time.
        const uint64_t elapsedMs = nowMs > view.progressStartMs ? nowMs - view.progressStartMs : 0;
        std::string rate = "--";
        if (elapsedMs >= kMinRateWindowMs) {
            // The average since the first block, not the current speed: 50000 bytes in 5000 ms are
            // 10000 a second. In 32 bits the product would overflow above 4294967 bytes.
            rate = FormatByteCount(uint64_t{view.bytesSent} * 1000 / elapsedMs) + "/s";
        }
        line += Bar(view.bytesSent, view.bytesTotal) + " " + percent + "  " + Padded(rate, 11) + view.status;
    } else {
        line += view.status;
    }
    // A long final result is cut here too, but the summary table still shows it whole.
    if (line.size() > kBenchLineMax) line.resize(kBenchLineMax);
    return line;
}

std::string FormatSummaryTable(const std::vector<DeviceResult>& results)
{
    // These are the widths of the headings; the first pass widens them to the longest entry so
    // that the second can pad every row alike.
    size_t portWidth = 4;
    size_t serialWidth = 6;
    size_t resultWidth = 6;
    for (const DeviceResult& result : results) {
        portWidth = std::max(portWidth, PrintableText(result.port).size());
        serialWidth = std::max(serialWidth, std::max<size_t>(1, result.serialNumber.size()));
        resultWidth = std::max(resultWidth, result.outcome.statusText.size());
    }
    std::string text = "Slot  " + Padded("Port", portWidth) + "  " + Padded("Serial", serialWidth) + "  " +
                       Padded("Result", resultWidth) + "  Time\n";
    size_t succeeded = 0;
    for (const DeviceResult& result : results) {
        char slot[16];
        std::snprintf(slot, sizeof slot, "%4d", result.slot);
        text += std::string(slot) + "  " + Padded(PrintableText(result.port), portWidth) + "  " +
                Padded(result.serialNumber.empty() ? "-" : result.serialNumber, serialWidth) + "  " +
                Padded(result.outcome.statusText, resultWidth) + "  " + Seconds(result.durationMs) + "\n";
        if (result.outcome.kind == UpdateOutcomeKind::Success) ++succeeded;
    }
    // Whatever is not Success counts here, an interrupted device too.
    const size_t failed = results.size() - succeeded;
    text += std::to_string(succeeded) + " of " + std::to_string(results.size()) + " devices programmed";
    text += failed == 0 ? ".\n" : "; " + std::to_string(failed) + " did not succeed.\n";
    return text;
}

std::string DeviceResultJson(const DeviceResult& result)
{
    const std::string body = ResultJson(result.outcome, result.exitCode, result.note);
    JsonObject head;
    head.Add("slot", result.slot).Add("port", result.port);
    // Splice: the head's members, then the result object's.
    std::string text = head.Text();
    // Drops the closing brace, as substr(1) below drops the opening one. The comma between them
    // needs a member on either side, so the result object must not be empty.
    text.pop_back();
    return text + "," + body.substr(1);
}

std::string SummaryJson(const std::vector<DeviceResult>& results, int exitCode, const std::string& rerun)
{
    std::vector<std::string> devices;
    int succeeded = 0;
    for (const DeviceResult& result : results) {
        JsonObject device;
        device.Add("slot", result.slot).Add("port", result.port);
        if (result.serialNumber.empty()) {
            device.AddNull("serial");
        } else {
            device.Add("serial", result.serialNumber);
        }
        device.Add("outcome", OutcomeKindName(result.outcome.kind))
            .Add("resultCode", static_cast<int64_t>(result.outcome.resultCode))
            .Add("status", result.outcome.statusText)
            .Add("exitCode", result.exitCode)
            .Add("durationMs", static_cast<int64_t>(result.durationMs));
        if (result.record == RecordState::NotKept) {
            device.AddNull("logged");  // no run log: nothing to say either way
        } else {
            device.Add("logged", result.record == RecordState::Written);
        }
        devices.push_back(device.Text());
        if (result.outcome.kind == UpdateOutcomeKind::Success) ++succeeded;
    }
    JsonObject summary;
    summary.Add("event", "summary")
        .Add("exitCode", exitCode)
        .Add("succeeded", succeeded)
        .Add("failed", static_cast<int>(results.size()) - succeeded)
        .AddRaw("devices", JsonArray(devices));
    if (rerun.empty()) {
        summary.AddNull("rerun");
    } else {
        summary.Add("rerun", rerun);
    }
    summary.Add("schema_version", kSchemaVersion);
    return summary.Text();
}

DeviceEventLines::DeviceEventLines(int slot, std::string port, bool json)
    : slot_(slot), port_(std::move(port)), json_(json)
{
}

std::string DeviceEventLines::Prefixed(const std::string& text) const
{
    return "[" + std::to_string(slot_) + " " + PrintableText(port_) + "] " + text;
}

std::string DeviceEventLines::Status(const std::string& text, int32_t percent, uint32_t bytesSent,
                                     uint32_t bytesTotal, bool progressSeen)
{
    // Leaves the remembered status alone, so a running status that comes again after such a text
    // still counts as a repeat.
    if (!IsRunningStatus(text)) return {};
    const bool sameText = text == lastText_;
    std::string line;
    if (json_) {
        if (!sameText || percent != lastPercent_) {
            JsonObject object;
            object.Add("slot", slot_).Add("port", port_).Add("event", "status").Add("status", text)
                .Add("percent", percent);
            if (text == kStatusProgramming && progressSeen) {
                object.Add("bytesSent", bytesSent).Add("bytesTotal", bytesTotal);
            }
            object.Add("schema_version", kSchemaVersion);
            line = object.Text();
        }
    } else if (text == kStatusProgramming) {
        // Rounds down to the step: 47 % gives step 4 and prints "40%", and nothing more is printed
        // until 50 %.
        const int32_t step = percent / kPlainStepPercent;
        if (!sameText || step != lastStep_) {
            line = Prefixed(text + " " + std::to_string(step * kPlainStepPercent) + "%");
        }
        lastStep_ = step;
    } else if (!sameText) {
        line = Prefixed(text);
    }
    // Stored even when no line came out, because the next call compares with the latest status
    // rather than the latest printed one.
    lastText_ = text;
    lastPercent_ = percent;
    return line;
}

}  // namespace norvane
