/*
 * Writes device runs as JSON Lines: RunRecordJson builds the text, with UtcTimestamp for its
 * times, and RunLog passes it to the log file under a mutex. Open must have succeeded before Write
 * can append.
 */
#include "cli/run/RunLog.h"

#include "cli/output/PrintableText.h"

#include <cstdio>

#include "cli/output/JsonWriter.h"
#include "cli/output/SchemaVersion.h"
#include "cli/run/ExitCodes.h"

namespace norvane {

namespace {

// An empty string stands for an unknown value and becomes null, so the key is present either way.
JsonObject& AddOrNull(JsonObject& object, std::string_view key, const std::string& value)
{
    return value.empty() ? object.AddNull(key) : object.Add(key, value);
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day)
{
    // Moves day 0 to 0000-03-01. With years starting in March, a leap day is the last day of its
    // year and shifts no later month.
    days += 719468;
    // Eras are 400 years, or 146097 days. Division truncates toward zero, so the numerator is
    // lowered for negative days: -1 gives era -1, not 0.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing by 365. For 1970-01-01 the shifted day is 719468,
    // which gives era 4, day 135080 of the era and year 369.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // From March on, month lengths repeat every five months, 153 days in all. Day 306 gives index
    // 10 and day 1, hence January.
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February belong to the March year before, so one is added: 369 + 1600 + 1 =
    // 1970.
    year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

std::string UtcTimestamp(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const int64_t ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
    const int64_t msPerDay = 86400000;
    int64_t days = ms / msPerDay;
    int64_t msOfDay = ms % msPerDay;
    // Before 1970 the remainder is negative. For -1 ms it becomes 86399999 and the day -1, which
    // prints as 1969-12-31T23:59:59.999Z.
    if (msOfDay < 0) {
        msOfDay += msPerDay;
        --days;
    }
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, year, month, day);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(year),
                  month, day, static_cast<long long>(msOfDay / 3600000), static_cast<long long>(msOfDay / 60000 % 60),
                  static_cast<long long>(msOfDay / 1000 % 60), static_cast<long long>(msOfDay % 1000));
    return text;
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
    // The signed 64-bit form keeps result codes above 2147483647 positive.
    object.Add("bytesSent", static_cast<int64_t>(record.bytesSent))
        .Add("resultCode", static_cast<int64_t>(record.resultCode))
        .Add("outcome", OutcomeKindName(record.outcome))
        .Add("status", record.status);
    AddOrNull(object, "detail", record.detail);
    object.Add("exitCode", record.exitCode);
    AddOrNull(object, "note", record.note);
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
    // Set anew at each Open, so RefusedAsNotAFile speaks of the latest attempt. An empty path
    // counts as Failed, not as a device.
    notAFile_ = opened == RunLogOpen::NotAFile;
    if (opened != RunLogOpen::Opened) {
        error = "cannot open the run log " + PrintableText(path) + ": " + reason;
        return false;
    }
    return true;
}

bool RunLog::Write(const RunRecord& record, std::string& error)
{
    // Built before the lock is taken, so other threads wait just for the append. The line break
    // goes in the same string as the record, since a last line without one is taken as torn by the
    // next append.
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
