/*
 * Negotiates Telnet options separately for this side and for the peer, each option being off,
 * requested or on. AppendRequests asks for the wanted ones, and OnOption routes each verb from the
 * peer to OnEnable or OnDisable with the matching state and reply verbs. Replies are only appended
 * to `out`, so sending them is up to the caller. An answer goes out only when a state changes or
 * for a first refusal, which keeps two ends from answering each other forever.
 */
#include "serial/TelnetOptions.h"

#include "serial/TelnetCodec.h"

namespace norvane {

TelnetOptions::TelnetOptions(std::initializer_list<uint8_t> local, std::initializer_list<uint8_t> remote)
{
    for (uint8_t option : local) localWanted_[option] = true;
    for (uint8_t option : remote) remoteWanted_[option] = true;
}

// Can be called again: options already requested, on or refused by the peer are passed over.
void TelnetOptions::AppendRequests(std::vector<uint8_t>& out)
{
    for (size_t option = 0; option < local_.size(); ++option) {
        if (localWanted_[option] && local_[option] == State::No && !localRefused_[option]) {
            // Marking the request as pending makes OnEnable take the peer's DO as its answer; left
            // at No, it would draw a second WILL.
            local_[option] = State::WantYes;
            AppendTelnetOption(out, telnet::kWill, static_cast<uint8_t>(option));
        }
    }
    for (size_t option = 0; option < remote_.size(); ++option) {
        if (remoteWanted_[option] && remote_[option] == State::No && !remoteRefused_[option]) {
            remote_[option] = State::WantYes;
            AppendTelnetOption(out, telnet::kDo, static_cast<uint8_t>(option));
        }
    }
}

// The peer asks for, or agrees to, an option (DO for this side's, WILL for its own).
void TelnetOptions::OnEnable(State& state, bool wanted, bool& refusalSent, uint8_t yes, uint8_t no,
                             uint8_t option, std::vector<uint8_t>& out)
{
    switch (state) {
    case State::No:
        if (wanted) {
            state = State::Yes;
            AppendTelnetOption(out, yes, option);
        } else if (!refusalSent) {
            // A peer that repeats its request gets one refusal, not one each time.
            refusalSent = true;
            AppendTelnetOption(out, no, option);
        }
        return;
    case State::WantYes:
        state = State::Yes;  // the answer to this side's request
        return;
    case State::Yes:
        return;  // nothing changes: no answer
    }
}

// The peer refuses, or turns off, an option.
void TelnetOptions::OnDisable(State& state, bool& refused, uint8_t no, uint8_t option, std::vector<uint8_t>& out)
{
    switch (state) {
    case State::No:
        return;
    case State::WantYes:
        state = State::No;
        // Stops AppendRequests from asking again, though a later request from the peer can still
        // turn a wanted option on.
        refused = true;
        return;
    case State::Yes:
        // Confirmed with a reply, but not marked as refused, so the next AppendRequests asks for a
        // wanted option again.
        state = State::No;
        AppendTelnetOption(out, no, option);
        return;
    }
}

void TelnetOptions::OnOption(uint8_t verb, uint8_t option, std::vector<uint8_t>& out)
{
    switch (verb) {
    case telnet::kDo:
        OnEnable(local_[option], localWanted_[option], localRefusalSent_[option], telnet::kWill, telnet::kWont, option, out);
        return;
    case telnet::kDont:
        OnDisable(local_[option], localRefused_[option], telnet::kWont, option, out);
        return;
    case telnet::kWill:
        OnEnable(remote_[option], remoteWanted_[option], remoteRefusalSent_[option], telnet::kDo, telnet::kDont, option, out);
        return;
    case telnet::kWont:
        OnDisable(remote_[option], remoteRefused_[option], telnet::kDont, option, out);
        return;
    default:
        return;
    }
}

}  // namespace norvane
