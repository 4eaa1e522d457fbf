/*
 * Runs ser2net as a child process for tests and reads the kernel's socket tables to learn when its
 * ports listen. The constructor chooses a port per device, writes the configuration, forks, and
 * polls until each port listens; a failure on the way leaves its reason in error_. Stop ends and
 * reaps the child and resets pid_, so the destructor does nothing after an explicit Stop. The port
 * helpers and the silent listener need no ser2net.
 */
#include "tests/support/Ser2netServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace norvane::test {

namespace {

constexpr int kStartWaitMs = 10000;
constexpr int kStopWaitMs = 5000;

// Pairs devices[i] with ports[i], so `ports` must be at least as long as `devices`. Two devices
// give the connections bench1 and bench2. Each option is indented six spaces, which puts it beside
// kickolduser in the options mapping.
std::string Configuration(const std::vector<std::string>& devices, const std::vector<uint16_t>& ports,
                          const std::vector<std::string>& options, const std::string& host)
{
    std::ostringstream text;
    text << "%YAML 1.1\n---\n";
    for (size_t i = 0; i < devices.size(); ++i) {
        text << "connection: &bench" << i + 1 << "\n"
             << "    accepter: telnet(rfc2217),tcp," << host << "," << ports[i] << "\n"
             << "    connector: serialdev," << devices[i] << ",115200n81,local\n"
             << "    options:\n"
             << "      kickolduser: false\n";
        for (const std::string& option : options) text << "      " << option << "\n";
    }
    return text.str();
}

// Polls with WNOHANG because a blocking waitpid has no time limit. A negative result counts as
// ended too: there is no such child left to wait for. False means it still ran at the limit.
bool WaitForEnd(pid_t pid, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || done < 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

std::string Ser2netServer::Program()
{
    for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
        if (access(path, X_OK) == 0) return path;
    }
    return {};
}

// Binding with port 0 lets the kernel pick a free port, which getsockname reads back. The socket
// is closed again so that another program can bind the number. Returns 0 when a step fails.
uint16_t FreeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) close(fd);
    return port;
}

bool LoopbackPortListening(uint16_t port)
{
    // Reading the kernel's table does not connect: a connection to ser2net
    // would open its serial device.
    char wanted[16];
    // The table prints ports as four uppercase hex digits: 8080 is looked for as ":1F90".
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            // State 0A is a listening socket. Only the last five characters of the local address
            // are compared, so the address before the port does not matter.
            if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0) return true;
        }
    }
    return false;
}

SilentLoopbackListener::SilentLoopbackListener()
{
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // No accept follows, so finished connections just sit in the backlog. port_ stays 0 unless
    // every step succeeds.
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 4) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port_ = ntohs(address.sin_port);
    }
}

SilentLoopbackListener::~SilentLoopbackListener()
{
    if (fd_ >= 0) close(fd_);
}

std::string SilentLoopbackListener::Url() const
{
    return "rfc2217://127.0.0.1:" + std::to_string(port_);
}

Ser2netServer::Ser2netServer(const std::string& dir, const std::vector<std::string>& devices,
                             const std::vector<std::string>& options, const std::string& host)
    : host_(host)
{
    const std::string program = Program();
    if (program.empty()) {
        error_ = "ser2net is not installed (scripts/lib/deps installs it)";
        return;
    }
    for (size_t i = 0; i < devices.size(); ++i) ports_.push_back(FreeLoopbackPort());
    const std::string config = dir + "/ser2net.yaml";
    const std::string log = dir + "/ser2net.log";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // child reads it.
    std::ofstream(config) << Configuration(devices, ports_, options, host_);
    pid_ = fork();
    if (pid_ < 0) {
        error_ = "fork failed";
        return;
    }
    if (pid_ == 0) {
        // A test that dies takes its server with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        // -n: in the foreground; -u: no UUCP lock files.
        execl(program.c_str(), program.c_str(), "-n", "-u", "-c", config.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process; the parent then sees the child end and reports it.
        _exit(127);
    }
    // One deadline covers all ports together, not each in turn.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
    for (uint16_t port : ports_) {
        while (!LoopbackPortListening(port)) {
            // With pid_ at -1 the check below fails at once instead of waiting out the deadline,
            // and Stop sends no signal to a process number that may already be reused.
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;  // ended: reaped
            if (std::chrono::steady_clock::now() > deadline || pid_ < 0) {
                std::ifstream in(log);
                std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                error_ = "ser2net did not start listening on port " + std::to_string(port) + ": " + output;
                Stop(SIGKILL);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

Ser2netServer::~Ser2netServer()
{
    Stop(SIGTERM);
}

std::string Ser2netServer::Url(size_t index) const
{
    const bool ipv6 = host_.find(':') != std::string::npos;
    return "rfc2217://" + (ipv6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(Port(index));
}

void Ser2netServer::Stop(int signalNumber)
{
    // The guard matters beyond a repeated Stop: kill with 0 or -1 would signal a whole group of
    // processes. A child that outlasts the first wait gets SIGKILL.
    if (pid_ <= 0) return;
    kill(pid_, signalNumber);
    if (!WaitForEnd(pid_, kStopWaitMs)) {
        kill(pid_, SIGKILL);
        WaitForEnd(pid_, kStopWaitMs);
    }
    pid_ = -1;
}

}  // namespace norvane::test
