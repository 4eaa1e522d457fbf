/*
 * Carries a byte stream over TCP with Winsock, using non-blocking sockets so that select does the
 * waiting, bounded by a deadline or time-out. Connect resolves the host and tries its addresses in
 * turn against one shared deadline; the first socket to connect is kept in socket_, which the
 * other methods work on. Send waits for buffer space itself, while Receive returns at once and
 * relies on WaitReadable for the waiting. Errors met while waiting for input are reported by the
 * next Receive, so a caller has one place to learn that the connection is gone.
 */
#include "serial/NetTransport.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>

namespace norvane {

namespace {

using SteadyClock = std::chrono::steady_clock;

// SIO_TCP_SET_ACK_FREQUENCY of mstcpip.h (_WSAIOW(IOC_VENDOR, 23)), which not
// every mingw has: how many segments to take before acknowledging.
constexpr DWORD kSetAckFrequency = 0x98000017;

// Winsock is started once per process, on first use, and left running.
bool WinsockReady()
{
    // The static initialiser runs once even when several threads arrive together, and a failed
    // start is remembered too: later calls return false without trying again.
    static const bool ready = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

long RemainingMs(SteadyClock::time_point deadline)
{
    // Rounded up, so 0.4 ms left counts as 1 and zero means that the deadline has really passed;
    // callers use zero as their signal to stop.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<long>(left) : 0;
}

timeval Timeval(long ms)
{
    timeval tv{};
    tv.tv_sec = ms / 1000;
    // select takes seconds and microseconds apart: 1500 ms becomes 1 s and 500000 us.
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

// Serves both ways a connect can fail: at once from connect, or later through SO_ERROR.
NetConnectResult ConnectResultFromError(int error)
{
    switch (error) {
    case WSAECONNREFUSED:
        return NetConnectResult::Refused;
    case WSAETIMEDOUT:
        return NetConnectResult::TimedOut;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
    case WSAEHOSTDOWN:
        return NetConnectResult::Unreachable;
    default:
        return NetConnectResult::Failed;
    }
}

// Connects the non-blocking socket `s` to `address` by `deadline`.
NetConnectResult ConnectOne(SOCKET s, const addrinfo& address, SteadyClock::time_point deadline)
{
    if (::connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) {
        return NetConnectResult::Connected;
    }
    const int error = WSAGetLastError();
    // A non-blocking connect normally reports WSAEWOULDBLOCK, which means the attempt is under
    // way; other errors are final.
    if (error != WSAEWOULDBLOCK && error != WSAEINPROGRESS) {
        return ConnectResultFromError(error);
    }
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    // Winsock reports a failed connect in the except set, not the write set. Without this a
    // refused connection would look like a time-out.
    FD_SET(s, &failed);
    timeval wait = Timeval(RemainingMs(deadline));
    // Winsock ignores the first argument, so 0 will do.
    const int ready = ::select(0, nullptr, &writable, &failed, &wait);
    if (ready == 0) {
        return NetConnectResult::TimedOut;
    }
    if (ready < 0) {
        return NetConnectResult::Failed;
    }
    // select tells only that the attempt has ended; SO_ERROR holds the reason, or 0 on success.
    int socketError = 0;
    int length = sizeof socketError;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&socketError), &length) != 0) {
        return NetConnectResult::Failed;
    }
    if (socketError != 0) {
        return ConnectResultFromError(socketError);
    }
    return FD_ISSET(s, &writable) ? NetConnectResult::Connected : NetConnectResult::Failed;
}

class Win32TcpTransport final : public NetTransport {
public:
    ~Win32TcpTransport() override { Close(); }

    NetConnectResult Connect(const std::string& host, uint16_t port, uint32_t timeoutMs) override
    {
        // A transport holds one socket at most, so reconnecting drops the old connection even if
        // the new attempt fails.
        Close();
        if (!WinsockReady()) {
            return NetConnectResult::Failed;
        }
        // Taken before the lookup and shared by all addresses: with 3000 ms, a lookup of 500 ms
        // and a first address that is refused after 1000 ms leave 1500 ms for the next.
        const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        // The port is passed as digits, so no service name needs looking up.
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const int lookup = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
        if (lookup != 0 || found == nullptr) {
            return lookup == WSA_NOT_ENOUGH_MEMORY ? NetConnectResult::Failed : NetConnectResult::NoSuchHost;
        }
        // Holds the outcome of the latest attempt, so when no address connects the caller gets the
        // last failure recorded.
        NetConnectResult result = NetConnectResult::Failed;
        for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
            const SOCKET s = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
            if (s == INVALID_SOCKET) {
                continue;
            }
            u_long nonBlocking = 1;
            if (ioctlsocket(s, FIONBIO, &nonBlocking) == 0) {
                result = ConnectOne(s, *address, deadline);
            }
            if (result == NetConnectResult::Connected) {
                // Every frame waits for its reply: nothing may sit in Nagle's buffer.
                BOOL on = TRUE;
                (void)setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
                // A server that sends a reply in pieces holds each piece until the
                // one before is acknowledged; Windows delays that up to 200 ms.
                // Windows 8 and later acknowledge every segment at once when asked.
                DWORD frequency = 1;
                DWORD returned = 0;
                (void)WSAIoctl(s, kSetAckFrequency, &frequency, sizeof frequency, nullptr, 0, &returned, nullptr,
                               nullptr);
                // From here socket_ owns the handle; the break skips the closesocket below, which
                // is for sockets that did not connect.
                socket_ = s;
                break;
            }
            closesocket(s);
            if (RemainingMs(deadline) == 0) {
                break;
            }
        }
        // Freed only after the loop, because `address` points into this list.
        freeaddrinfo(found);
        return result;
    }

    // Tells whether a socket is held, not whether the peer is still there: a failed Send or
    // Receive leaves socket_ set until Close.
    bool IsConnected() const override { return socket_ != INVALID_SOCKET; }

    void Close() override
    {
        if (socket_ != INVALID_SOCKET) {
            closesocket(socket_);
            socket_ = INVALID_SOCKET;
        }
    }

    int32_t Send(const uint8_t* bytes, int32_t count, uint32_t timeoutMs) override
    {
        if (socket_ == INVALID_SOCKET || bytes == nullptr || count <= 0) {
            return 0;
        }
        const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        int32_t taken = 0;
        while (taken < count) {
            // send may take only part: of 10 bytes it might take 6, and the next round offers the
            // remaining 4 from where it stopped.
            const int sent = ::send(socket_, reinterpret_cast<const char*>(bytes + taken), count - taken, 0);
            if (sent > 0) {
                taken += sent;
                continue;
            }
            if (sent == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) {
                break;  // the connection is gone
            }
            const long left = RemainingMs(deadline);
            // Checked after send, so even a time-out of 0 gets one attempt. The bytes taken so far
            // are still reported.
            if (left == 0) {
                break;
            }
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(socket_, &writable);
            timeval wait = Timeval(left);
            // A select that times out is not an error here: the loop tries send once more and then
            // finds the deadline passed.
            if (::select(0, nullptr, &writable, nullptr, &wait) < 0) {
                break;
            }
        }
        return taken;
    }

    int32_t Receive(uint8_t* dest, int32_t capacity) override
    {
        if (socket_ == INVALID_SOCKET || dest == nullptr || capacity <= 0) {
            return -1;
        }
        // The socket is non-blocking, so this returns at once: a positive count is data, 0 means
        // nothing has arrived yet, and -1 means the connection is closed or failed.
        const int got = ::recv(socket_, reinterpret_cast<char*>(dest), capacity, 0);
        if (got > 0) {
            return got;
        }
        if (got == 0) {
            return -1;  // the peer closed the connection
        }
        return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
    }

    NetReadiness WaitReadable(uint32_t timeoutMs) override
    {
        if (socket_ == INVALID_SOCKET) {
            return NetReadiness::Readable;  // the next Receive says it is closed
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket_, &readable);
        timeval wait = Timeval(static_cast<long>(timeoutMs));
        const int ready = ::select(0, &readable, nullptr, nullptr, &wait);
        // A select error also counts as Readable, so that the caller goes on to Receive and gets
        // the failure there. A close by the peer makes the socket readable in the same way.
        return ready == 0 ? NetReadiness::TimedOut : NetReadiness::Readable;
    }

private:
    // INVALID_SOCKET marks the closed state; any other value is a connected socket that this
    // object must close.
    SOCKET socket_ = INVALID_SOCKET;
};

}  // namespace

std::unique_ptr<NetTransport> MakeTcpTransport()
{
    return std::make_unique<Win32TcpTransport>();
}

}  // namespace norvane
