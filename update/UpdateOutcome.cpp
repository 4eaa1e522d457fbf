/*
 * Marks cancelled, unsuccessful runs as interrupted and picks the failure message.
 */
#include "update/UpdateOutcome.h"

namespace norvane {

UpdateOutcome SettleOutcome(UpdateOutcome outcome, bool cancelRequested)
{
    if (cancelRequested && outcome.kind != UpdateOutcomeKind::Success) {
        outcome.kind = UpdateOutcomeKind::Interrupted;
    }
    return outcome;
}

const std::string& FailureDetail(const UpdateOutcome& outcome)
{
    // The reference points into outcome, so it must not outlive that object.
    return outcome.engineMessage.empty() ? outcome.detail : outcome.engineMessage;
}

}  // namespace norvane
