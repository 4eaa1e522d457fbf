#pragma once

#include <cstdint>
#include <vector>

#include "cli/report/ReportFigures.h"

namespace norvane {

// The rule that picks the slots whose failure rate stands out: a slot stands
// out when it failed at least kMinimumFailures times, at least kMinimumRatio
// times as often (per run) as all the other slots together, and one-sided
// Fisher's exact test on the 2x2 table (this slot / the rest, failed /
// passed) gives p < kMaximumP: so few runs of the rest fail that this many
// failures in this slot would rarely happen by chance alone.
inline constexpr uint64_t kMinimumFailures = 3;
inline constexpr double kMinimumRatio = 2.0;
inline constexpr double kMaximumP = 0.01;

// P(X >= failures) for X hypergeometric: `runs` draws from `allRuns` runs of
// which `allFailures` failed.
double FisherOneSided(uint64_t failures, uint64_t runs, uint64_t allFailures, uint64_t allRuns);

// The slots that stand out, the most striking (smallest p) first.
std::vector<StandOutRow> FindStandOutSlots(const std::vector<SlotRow>& slots);

}  // namespace norvane
