#pragma once

// A port server on loopback that keeps sending Telnet commands and no data,
// for the tests of time limits and cancelling: one connection, one flood,
// until the server is destroyed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace norvane::test {

enum class Flood {
    Nop,              // IAC NOP from the start
    DoUnknownOption,  // IAC DO 99 from the start
    Notifications,    // agrees to COM-PORT, then modem-state notifications, never the line settings
    NopWhenReady,     // sets the line up properly, then IAC NOP
};

// One connection, one flood, until the test ends.
class FloodServer {
    using Clock = std::chrono::steady_clock;
    using Bytes = std::vector<uint8_t>;
    static constexpr uint8_t kIac = 0xFF;
    static constexpr uint8_t kSb = 0xFA;
    static constexpr uint8_t kSe = 0xF0;
    static constexpr uint8_t kNop = 0xF1;
    static constexpr uint8_t kDo = 0xFD;
    static constexpr uint8_t kComPort = 44;

public:
    explicit FloodServer(Flood flood) : flood_(flood)
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no loopback listener";
        }
        url_ = "rfc2217://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        thread_ = std::thread([this] { Serve(); });
    }
    ~FloodServer()
    {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    const std::string& Url() const { return url_; }

private:
    void Serve()
    {
        pollfd waiting{listener_, POLLIN, 0};
        while (!stop_ && poll(&waiting, 1, 20) == 0) {
        }
        if (stop_) return;
        const int peer = accept(listener_, nullptr, nullptr);
        Bytes flood;
        for (int i = 0; i < 512; ++i) {
            switch (flood_) {
            case Flood::DoUnknownOption:
                flood.insert(flood.end(), {kIac, kDo, 99});
                break;
            case Flood::Notifications:
                flood.insert(flood.end(), {kIac, kSb, kComPort, 107, 0x30, kIac, kSe});
                break;
            default:
                flood.insert(flood.end(), {kIac, kNop});
            }
        }
        if (flood_ == Flood::Notifications || flood_ == Flood::NopWhenReady) {
            const Bytes agree = {kIac, kDo, kComPort, kIac, kDo, 0, kIac, 0xFB, 0};
            send(peer, agree.data(), agree.size(), MSG_NOSIGNAL);
        }
        bool flooding = flood_ != Flood::NopWhenReady;
        auto readySince = Clock::time_point::max();
        Bytes fromClient;
        while (!stop_) {
            uint8_t chunk[4096];
            const ssize_t got = recv(peer, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got == 0) break;
            if (got > 0) fromClient.insert(fromClient.end(), chunk, chunk + got);
            if (flood_ == Flood::NopWhenReady) AnswerLineSetup(peer, fromClient, readySince);
            if (!flooding && Clock::now() - readySince > std::chrono::milliseconds(200)) flooding = true;
            if (flooding) {
                send(peer, flood.data(), flood.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        close(peer);
    }

    // Confirms every COM-PORT command the client sent with the same value.
    static void AnswerLineSetup(int peer, Bytes& fromClient, Clock::time_point& readySince)
    {
        for (;;) {
            size_t start = 0;
            while (start + 2 < fromClient.size() &&
                   !(fromClient[start] == kIac && fromClient[start + 1] == kSb && fromClient[start + 2] == kComPort)) {
                ++start;
            }
            size_t end = start + 3;
            while (end + 1 < fromClient.size() && !(fromClient[end] == kIac && fromClient[end + 1] == kSe)) ++end;
            if (start + 3 >= fromClient.size() || end + 1 >= fromClient.size()) return;
            Bytes answer(fromClient.begin() + static_cast<long>(start), fromClient.begin() + static_cast<long>(end) + 2);
            answer[3] = static_cast<uint8_t>(answer[3] + 100);
            send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
            readySince = Clock::now();
            fromClient.erase(fromClient.begin(), fromClient.begin() + static_cast<long>(end) + 2);
        }
    }

    Flood flood_;
    int listener_ = -1;
    std::string url_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace norvane::test
