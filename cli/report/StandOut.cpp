/*
 * Totals the runs and failures of all slots, then compares each slot with the rest, whose counts
 * are the totals minus its own. Checks on failure count and rate ratio come first; a row that
 * passes them gets its p value from a summed hypergeometric tail.
 */
#include "cli/report/StandOut.h"

#include <algorithm>
#include <cmath>

namespace norvane {

namespace {

// Stays in logarithms, with lgamma(n + 1) as ln n!, because factorials overflow a double from 171!
// on.
double LogChoose(double n, double k)
{
    return std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1);
}

}  // namespace

// Needs allFailures <= allRuns, as `passed` is unsigned. With 3 failures in 10 runs overall, 3
// failures in 3 runs give 1/120, about 0.0083; 3 in 4 runs give 7/210, about 0.033.
double FisherOneSided(uint64_t failures, uint64_t runs, uint64_t allFailures, uint64_t allRuns)
{
    const double total = static_cast<double>(allRuns);
    const double failed = static_cast<double>(allFailures);
    const double drawn = static_cast<double>(runs);
    const uint64_t highest = std::min(runs, allFailures);
    if (failures > highest) return 0.0;
    // The smallest possible count: draws beyond the passed runs must fail.
    const uint64_t passed = allRuns - allFailures;
    const uint64_t lowest = runs > passed ? runs - passed : 0;
    if (failures <= lowest) return 1.0;
    double k = static_cast<double>(failures);
    double term = std::exp(LogChoose(failed, k) + LogChoose(total - failed, drawn - k) - LogChoose(total, drawn));
    double sum = 0.0;
    for (uint64_t i = failures; i <= highest; ++i) {
        sum += term;
        k = static_cast<double>(i);
        // P(k + 1) / P(k) of the hypergeometric distribution.
        term *= (failed - k) * (drawn - k) / ((k + 1) * (total - failed - drawn + k + 1));
        // The ratio falls as k grows, so after a term this small the later ones are smaller still.
        if (term < sum * 1e-17) break;
    }
    return std::min(sum, 1.0);
}

std::vector<StandOutRow> FindStandOutSlots(const std::vector<SlotRow>& slots)
{
    std::vector<StandOutRow> rows;
    if (slots.size() < 2) return rows;
    uint64_t allRuns = 0;
    uint64_t allFailures = 0;
    for (const SlotRow& slot : slots) {
        allRuns += slot.counts.runs;
        allFailures += slot.counts.Failures();
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        const RunCounts& counts = slots[i].counts;
        StandOutRow row;
        row.slot = i;
        row.failures = counts.Failures();
        row.runs = counts.runs;
        row.restFailures = allFailures - row.failures;
        row.restRuns = allRuns - row.runs;
        if (row.failures < kMinimumFailures || row.restRuns == 0) continue;
        const double rate = static_cast<double>(row.failures) / static_cast<double>(row.runs);
        const double restRate = static_cast<double>(row.restFailures) / static_cast<double>(row.restRuns);
        // When the rest has no failures there is no ratio to take: the row skips kMinimumRatio and
        // its p value decides.
        if (restRate > 0) {
            row.rateRatio = rate / restRate;
            if (*row.rateRatio < kMinimumRatio) continue;
        }
        row.pValue = FisherOneSided(row.failures, row.runs, allFailures, allRuns);
        if (row.pValue < kMaximumP) rows.push_back(row);
    }
    // Stable, so equal p values stay in slot order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const StandOutRow& a, const StandOutRow& b) { return a.pValue < b.pValue; });
    return rows;
}

}  // namespace norvane
