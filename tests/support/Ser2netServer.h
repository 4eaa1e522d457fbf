#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace norvane::test {

// Debian's ser2net as a plain process on loopback, the way a bench computer
// runs it: each terminal device given becomes an RFC 2217 port on 127.0.0.1
// (a free TCP port each), from a configuration written to `dir` with the
// connection options given (by default those docs/remote-devices.md recommends); its
// output goes to <dir>/ser2net.log. The constructor returns once every port
// listens. Stopped at destruction.
class Ser2netServer {
public:
    static inline const std::vector<std::string> kRecommendedOptions = {"chardelay: false"};

    // `host`: the loopback address to listen on, "127.0.0.1" or "::1".
    Ser2netServer(const std::string& dir, const std::vector<std::string>& devices,
                  const std::vector<std::string>& options = kRecommendedOptions,
                  const std::string& host = "127.0.0.1");
    ~Ser2netServer();
    Ser2netServer(const Ser2netServer&) = delete;
    Ser2netServer& operator=(const Ser2netServer&) = delete;

    // Empty when it runs; else why it does not.
    const std::string& Error() const { return error_; }
    uint16_t Port(size_t index) const { return ports_.at(index); }
    // "rfc2217://127.0.0.1:PORT" ("rfc2217://[::1]:PORT")
    std::string Url(size_t index) const;
    pid_t Pid() const { return pid_; }
    // Sends `signalNumber` and waits for the end.
    void Stop(int signalNumber);

    // The ser2net program, empty when it is not installed.
    static std::string Program();

private:
    pid_t pid_ = -1;
    std::string host_;
    std::vector<uint16_t> ports_;
    std::string error_;
};

// Not a port server: a listener on 127.0.0.1 whose connections the kernel
// completes and nobody answers.
class SilentLoopbackListener {
public:
    SilentLoopbackListener();
    ~SilentLoopbackListener();
    SilentLoopbackListener(const SilentLoopbackListener&) = delete;
    SilentLoopbackListener& operator=(const SilentLoopbackListener&) = delete;
    // "rfc2217://127.0.0.1:PORT"
    std::string Url() const;

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment.
uint16_t FreeLoopbackPort();
// Whether something listens on 127.0.0.1:`port` (or on every address) now.
bool LoopbackPortListening(uint16_t port);

}  // namespace norvane::test
