#pragma once

#include <cstdint>
#include <string>

#include "update/UpdateJob.h"

namespace norvane::test {

// What a stand-in update run reports, step by step, for tests that replace
// the job: programming at `percent`, and the settled end with its text.
inline void ProgrammingAt(UpdateStatusSink& sink, int32_t percent)
{
    sink.Progress(static_cast<uint32_t>(percent), 100);
}

inline void SettleWith(UpdateStatusSink& sink, const std::string& text = {}, int32_t percent = 0)
{
    UpdateOutcome outcome;
    outcome.statusText = text;
    outcome.percent = percent;
    sink.Settled(outcome);
}

}  // namespace norvane::test
