#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace norvane {

// Telnet option negotiation for one side of a connection, after RFC 1143
// (without its queue): this side asks for the options it wants once, agrees
// to those when the peer asks, refuses every other one, and never answers a
// request that changes nothing, so two sides cannot loop.
class TelnetOptions {
public:
    // `local`: options this side offers to do (WILL); `remote`: options it
    // asks the peer to do (DO).
    TelnetOptions(std::initializer_list<uint8_t> local, std::initializer_list<uint8_t> remote);

    // Appends WILL for each local and DO for each remote option not yet asked for.
    void AppendRequests(std::vector<uint8_t>& out);
    // Takes the peer's WILL/WONT/DO/DONT `verb` for `option`; appends the
    // answer, if one is due.
    void OnOption(uint8_t verb, uint8_t option, std::vector<uint8_t>& out);

    bool LocalEnabled(uint8_t option) const { return local_[option] == State::Yes; }
    bool RemoteEnabled(uint8_t option) const { return remote_[option] == State::Yes; }
    // The peer said no (DONT) to an option this side asked to do.
    bool LocalRefused(uint8_t option) const { return localRefused_[option]; }
    bool RemoteRefused(uint8_t option) const { return remoteRefused_[option]; }

private:
    enum class State : uint8_t { No, Yes, WantYes };
    // `yes`/`no`: the verbs this side answers with.
    // A request this side does not want is refused once per option: a peer
    // that keeps asking (a loop, or a flood) gets no answer after the first.
    static void OnEnable(State& state, bool wanted, bool& refusalSent, uint8_t yes, uint8_t no, uint8_t option,
                         std::vector<uint8_t>& out);
    static void OnDisable(State& state, bool& refused, uint8_t no, uint8_t option, std::vector<uint8_t>& out);

    std::array<State, 256> local_{};
    std::array<State, 256> remote_{};
    std::array<bool, 256> localWanted_{};
    std::array<bool, 256> remoteWanted_{};
    std::array<bool, 256> localRefused_{};
    std::array<bool, 256> remoteRefused_{};
    std::array<bool, 256> localRefusalSent_{};
    std::array<bool, 256> remoteRefusalSent_{};
};

}  // namespace norvane
