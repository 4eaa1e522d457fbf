#pragma once

#include <cstdint>

#include "protocol/KT_Comm.h"

namespace norvane {

// Reaches the engine's line-level operations and fields from tests.
struct KT_CommTestAccess {
    static void SendFrame(KT_Comm& c, const uint8_t* bytes, uint32_t n) { c.SendFrame(bytes, n); }
    static void HandleReply(KT_Comm& c, const uint8_t* payload, CommState accepted, CommState refused)
    {
        c.HandleReply(payload, accepted, refused);
    }
    static void SetTimeout(KT_Comm& c, uint32_t limit100Ms, CommState onTimeout) { c.SetTimeout(limit100Ms, onTimeout); }
    static void ClearWaitFlags(KT_Comm& c) { c.ClearWaitFlags(); }
    static uint32_t ElapsedSince(KT_Comm& c, uint32_t t) { return c.ElapsedSince(t); }
    static void TestTimeout(KT_Comm& c) { c.TestTimeout(); }
    static void RunSequence(KT_Comm& c) { c.RunSequence(); }

    static bool TimedOut(const KT_Comm& c) { return c.timedOut_; }
    static bool AwaitingReply(const KT_Comm& c) { return c.awaitingReply_; }
    static void SetAwaitingReply(KT_Comm& c, bool value) { c.awaitingReply_ = value; }
    static uint32_t SendTime(const KT_Comm& c) { return c.sendTime_; }
    static void SetSendTime(KT_Comm& c, uint32_t t) { c.sendTime_ = t; }
    static CommState State(const KT_Comm& c) { return c.state_; }
    static void SetState(KT_Comm& c, CommState s) { c.state_ = s; }
    static CommState TimeoutState(const KT_Comm& c) { return c.timeoutState_; }
    static uint32_t ResultCode(const KT_Comm& c) { return c.resultCode_; }
    static const char* Message(const KT_Comm& c) { return c.message_; }
    static void SetOnResult(KT_Comm& c, std::function<void(uint32_t)> f) { c.onResult_ = std::move(f); }
};

}  // namespace norvane
