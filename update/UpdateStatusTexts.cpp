#include "update/UpdateStatusTexts.h"

namespace norvane {

namespace {
constexpr int32_t kPercentDone = 100;
}

const char* PhaseText(UpdatePhase phase)
{
    switch (phase) {
    case UpdatePhase::Unpacking: return kStatusDecompressing;
    case UpdatePhase::Connecting: return kStatusConnecting;
    case UpdatePhase::Programming: return kStatusProgramming;
    }
    return kStatusProgramming;
}

bool IsRunningStatus(const std::string& text)
{
    // Compares contents, so the whole text must match exactly.
    return text == kStatusDecompressing || text == kStatusConnecting || text == kStatusProgramming;
}

ResultStatus ResultCodeStatus(uint32_t resultCode)
{
    switch (resultCode) {
    case kResultSuccess:
        return {"Completed succesfully - Please, Restart the device!", kPercentDone,
                UpdateOutcomeKind::Success};
    case kResultBusy:
        return {"Error: COM Busy", 0, UpdateOutcomeKind::Busy};
    case kResultTimeout:
        return {"Error: Timeout", 0, UpdateOutcomeKind::Timeout};
    case kResultRefused:
        return {"Error: Request refused", 0, UpdateOutcomeKind::Refused};
    default:
        return {"Error: Internal error", 0, UpdateOutcomeKind::Internal};
    }
}

int32_t ProgressPercent(uint32_t bytesSoFar, uint32_t total)
{
    if (total == 0) {
        return 0;
    }
    // Multiplying first keeps the fraction: 500 of 2000 gives 50000 / 2000 = 25, while dividing
    // first would give 0.
    const uint64_t percent = static_cast<uint64_t>(bytesSoFar) * kPercentDone / total;
    // Clamped before narrowing, since a tiny total can give a quotient beyond int32_t.
    return percent > kPercentDone ? kPercentDone : static_cast<int32_t>(percent);
}

}  // namespace norvane
