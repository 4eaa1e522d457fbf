/*
 * Runs one TCP connection over a non-blocking socket. Connect resolves the host, tries its
 * addresses in turn and keeps the first socket that connects in fd_, which the other methods work
 * on and where -1 means no connection. Time limits are turned into steady-clock deadlines, so
 * repeated polls share one budget. WaitReadable and Receive belong together: the wait only tells
 * that something happened, and the receive then tells data from a close.
 */
#include "serial/NetTransport.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norvane {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Rounds up, so 0.3 ms left gives 1 and 0 means the deadline has been reached; rounding down would
// make poll spin through the last millisecond. A passed deadline gives 0 as well, because poll
// takes a negative time as "wait for ever".
int RemainingMs(SteadyClock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

NetConnectResult ConnectResultFromErrno(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return NetConnectResult::Refused;
    case ETIMEDOUT:
        return NetConnectResult::TimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
        return NetConnectResult::Unreachable;
    default:
        return NetConnectResult::Failed;
    }
}

// Connects the non-blocking socket `fd` to `address` by `deadline`.
NetConnectResult ConnectOne(int fd, const addrinfo& address, SteadyClock::time_point deadline)
{
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
        return NetConnectResult::Connected;
    }
    // With either of these two errors the attempt goes on in the kernel, so its end is awaited
    // below instead of connecting again.
    if (errno != EINPROGRESS && errno != EINTR) {
        return ConnectResultFromErrno(errno);
    }
    for (;;) {
        pollfd waitFor{fd, POLLOUT, 0};
        // The time left is worked out anew on each pass, so signals that interrupt the wait do not
        // lengthen it.
        const int ready = ::poll(&waitFor, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return ready == 0 ? NetConnectResult::TimedOut : NetConnectResult::Failed;
        }
        int error = 0;
        socklen_t length = sizeof error;
        // A writable socket only means that the attempt is over; SO_ERROR tells whether it
        // succeeded or why it failed.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            return NetConnectResult::Failed;
        }
        return error == 0 ? NetConnectResult::Connected : ConnectResultFromErrno(error);
    }
}

// Owns the descriptor in fd_ and closes it when destroyed. The object can connect again after a
// close.
class PosixTcpTransport final : public NetTransport {
public:
    ~PosixTcpTransport() override { Close(); }

    NetConnectResult Connect(const std::string& host, uint16_t port, uint32_t timeoutMs) override
    {
        // Drops an earlier connection first, so its descriptor is not lost and a failed attempt
        // leaves the object unconnected.
        Close();
        const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const int lookup = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
        // These two codes mean trouble on this machine; other lookup failures are reported as an
        // unknown host.
        if (lookup != 0 || found == nullptr) {
            return lookup == EAI_SYSTEM || lookup == EAI_MEMORY ? NetConnectResult::Failed
                                                                 : NetConnectResult::NoSuchHost;
        }
        // Ends up as the outcome of the last address tried: refused by the first and timed out on
        // the second gives TimedOut. It stays Failed when no socket could be made.
        NetConnectResult result = NetConnectResult::Failed;
        for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
            // Non-blocking mode is what lets ConnectOne limit its wait; close-on-exec keeps the
            // connection out of programs this process starts.
            const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                    address->ai_protocol);
            if (fd < 0) {
                continue;
            }
            result = ConnectOne(fd, *address, deadline);
            if (result == NetConnectResult::Connected) {
                // Every frame waits for its reply: nothing may sit in Nagle's buffer.
                const int on = 1;
                (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                fd_ = fd;
                break;
            }
            ::close(fd);
            if (RemainingMs(deadline) == 0) {
                break;
            }
        }
        freeaddrinfo(found);
        return result;
    }

    bool IsConnected() const override { return fd_ >= 0; }

    void Close() override
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    // Sends before it waits, so even a time-out of 0 hands over what the kernel has room for. If
    // 60 of 100 bytes are taken, it polls and goes on from byte 60; at the deadline the count so
    // far is returned.
    int32_t Send(const uint8_t* bytes, int32_t count, uint32_t timeoutMs) override
    {
        if (fd_ < 0 || bytes == nullptr || count <= 0) {
            return 0;
        }
        const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        int32_t taken = 0;
        while (taken < count) {
            // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise
            // SIGPIPE, which ends the process by default.
            const ssize_t sent = ::send(fd_, bytes + taken, static_cast<size_t>(count - taken), MSG_NOSIGNAL);
            if (sent > 0) {
                taken += static_cast<int32_t>(sent);
                continue;
            }
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                break;  // the connection is gone
            }
            const int left = RemainingMs(deadline);
            if (left == 0) {
                break;
            }
            pollfd waitFor{fd_, POLLOUT, 0};
            if (::poll(&waitFor, 1, left) < 0 && errno != EINTR) {
                break;
            }
        }
        return taken;
    }

    int32_t Receive(uint8_t* dest, int32_t capacity) override
    {
        // Refusing a capacity of 0 here matters: recv would return 0 for it, which is read below
        // as the peer's close.
        if (fd_ < 0 || dest == nullptr || capacity <= 0) {
            return -1;
        }
        for (;;) {
            const ssize_t got = ::recv(fd_, dest, static_cast<size_t>(capacity), MSG_DONTWAIT);
            if (got > 0) {
                AcknowledgeAtOnce();
                return static_cast<int32_t>(got);
            }
            if (got == 0) {
                return -1;  // the peer closed the connection
            }
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        }
    }

    NetReadiness WaitReadable(uint32_t timeoutMs) override
    {
        if (fd_ < 0) {
            return NetReadiness::Readable;  // the next Receive says it is closed
        }
        const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            pollfd waitFor{fd_, POLLIN, 0};
            // With no time left poll still runs once, so a time-out of 0 is a plain check for
            // input.
            const int left = RemainingMs(deadline);
            const int ready = ::poll(&waitFor, 1, left);
            if (ready > 0) {
                return NetReadiness::Readable;  // input, or a close or error the next Receive reports
            }
            if (ready < 0 && errno == EINTR && left > 0) {
                continue;
            }
            // A failed wait counts as Readable, which sends the caller on to Receive to learn the
            // socket's real state.
            return ready < 0 ? NetReadiness::Readable : NetReadiness::TimedOut;
        }
    }

private:
    // A server that sends a reply in pieces (ser2net without its character
    // delay) holds each piece until the one before is acknowledged (Nagle);
    // a delayed acknowledgement would cost up to 40 ms per reply. Linux
    // falls back to delaying, so this is asked again after every receive.
    void AcknowledgeAtOnce()
    {
#ifdef TCP_QUICKACK
        const int on = 1;
        (void)setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
    }

    int fd_ = -1;
};

}  // namespace

std::unique_ptr<NetTransport> MakeTcpTransport()
{
    return std::make_unique<PosixTcpTransport>();
}

}  // namespace norvane
