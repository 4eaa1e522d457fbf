#include "cli/run/RunLog.h"

#include "cli/output/PrintableText.h"

#include <cstdio>

#include "cli/output/JsonWriter.h"
#include "cli/output/SchemaVersion.h"
#include "cli/output/UtcTime.h"
#include "cli/run/ExitCodes.h"

namespace norvane {

namespace {

JsonObject& AddOrNull(JsonObject& object, std::string_view key, const std::string& value)
{
    return value.empty() ? object.AddNull(key) : object.Add(key, value);
}

}  // namespace

std::string UtcTimestamp(std::chrono::system_clock::time_point time)
{
    return UtcTimeText(std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

std::string RunRecordJson(const RunRecord& record)
{
    JsonObject object;
    object.Add("slot", record.slot);
    AddOrNull(object, "slot_label", record.slotLabel);
    AddOrNull(object, "physical_path", record.port.physicalPath);
    object.Add("start", UtcTimestamp(record.start))
        .Add("end", UtcTimestamp(record.end))
        .Add("durationMs", static_cast<int64_t>(record.durationMs));
    AddOrNull(object, "host", record.host);
    object.Add("port", record.port.path).Add("tty", record.port.tty);
    AddOrNull(object, "name", record.friendlyName);
    AddOrNull(object, "usbId", record.port.usbId);
    AddOrNull(object, "serial", record.port.serialNumber);
    object.Add("model", record.firmware.model).Add("firmware", record.firmware.version)
        .Add("standIn", record.firmware.standIn);
    AddOrNull(object, "imageSha256", record.firmware.imageSha256);
    AddOrNull(object, "loaderSha256", record.firmware.loaderSha256);
    object.Add("bytesSent", static_cast<int64_t>(record.bytesSent))
        .Add("resultCode", static_cast<int64_t>(record.resultCode))
        .Add("outcome", OutcomeKindName(record.outcome))
        .Add("status", record.status);
    AddOrNull(object, "detail", record.detail);
    object.Add("exitCode", record.exitCode);
    AddOrNull(object, "note", record.note);
    AddOrNull(object, "forced_model_mismatch", record.forcedModelMismatch);
    AddOrNull(object, "lot", record.lot);
    object.Add("event_id", record.eventId).Add("run_id", record.runId).Add("tool_version", record.toolVersion)
        .Add("schema_version", kSchemaVersion);
    return object.Text();
}

bool RunLog::Open(const std::string& path, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    std::string reason = "no file name";
    const RunLogOpen opened = path.empty() ? RunLogOpen::Failed : file_.Open(path, reason);
    notAFile_ = opened == RunLogOpen::NotAFile;
    if (opened != RunLogOpen::Opened) {
        error = "cannot open the run log " + PrintableText(path) + ": " + reason;
        return false;
    }
    return true;
}

bool RunLog::Write(const RunRecord& record, std::string& error)
{
    const std::string line = RunRecordJson(record) + "\n";
    std::lock_guard<std::mutex> lock(mutex_);
    std::string reason;
    if (!file_.Append(line, reason)) {
        error = "cannot write the run log " + PrintableText(path_) + ": " + reason;
        return false;
    }
    return true;
}

}  // namespace norvane
