/*
 * Runs a DeviceSession behind a tty with one serving thread. Start or StartOnDevice opens the line
 * and the wake pipe, then launches Serve, which in each round writes the bytes that are due,
 * sleeps until the next due time or an event, and hands what the client sent to the session. The
 * public methods share the session, the run state and the activity times with that thread under
 * one mutex. The descriptors need no lock: they are set before the thread starts, and Stop closes
 * the line after joining it.
 */
#include "devsim/PtySimulator.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "common/Exception.h"
#include "devsim/DeviceSession.h"

namespace norvane {

namespace {

// Longest sleep of the serving thread while nothing is due; bounds how late a
// Stop is noticed.
constexpr uint64_t kIdlePollNs = 20'000'000;
// After a client has closed the slave side, the master reports a hang-up at
// once on every poll (and reads fail with EIO) until the next client opens it;
// look again after this pause instead of spinning.
constexpr uint64_t kNoClientPollNs = 5'000'000;
constexpr size_t kReadChunkBytes = 4096;

// Sole owner of a descriptor, -1 meaning none. Copying is ruled out because two owners would close
// the same number twice, and the second close could hit a descriptor opened in between.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Whole seconds are split off because ppoll refuses a tv_nsec of 1'000'000'000 or more:
// 1'500'000'000 ns becomes 1 s and 500'000'000 ns.
timespec ToTimespec(uint64_t ns) {
    timespec value{};
    value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return value;
}

}  // namespace

struct PtySimulator::Impl {
    // The session is built from the member config, since the parameter has been moved from by
    // then. This relies on config being declared before session.
    explicit Impl(SimConfig simConfig) : config(std::move(simConfig)), session(config) {}

    uint64_t NowNs() const {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now() - epoch)
                                         .count());
    }

    void OpenPty();
    void OpenDevice(const std::string& path);
    void MakeRaw();
    void OpenWakePipe();
    void Serve();
    bool ReadFromClient();
    bool WriteToClient(uint64_t nowNs);
    void EndRun();

    SimConfig config;
    const std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();

    mutable std::mutex mutex;  // guards session, runEnded, stopping
    std::condition_variable runEndChanged;
    DeviceSession session;
    bool runEnded = false;
    bool stopping = false;
    // Read and written under mutex as well.
    PtySimulator::ActivityTimes activity;

    FileDescriptor master;
    FileDescriptor wakeRead;
    FileDescriptor wakeWrite;
    std::string slavePath;
    std::thread thread;
    bool started = false;

    // Serving thread only.
    bool clientPresent = false;
    // Bytes taken from the session that the line has not accepted yet, oldest first.
    std::vector<uint8_t> unwritten;
};

void PtySimulator::Impl::OpenPty() {
    master.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (master.Get() < 0) throw Exception("Could not open a pseudo-terminal");
    char name[128] = {};
    if (::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0 ||
        ::ptsname_r(master.Get(), name, sizeof name) != 0) {
        master.Reset();
        throw Exception("Could not open a pseudo-terminal");
    }
    // Raw from the start, so nothing the updater sends before it sets the line
    // up itself is echoed or translated. Settings made on the master apply to
    // the slave side.
    MakeRaw();
    OpenWakePipe();
    // Assigned last, so SlavePath stays empty when a step above has thrown.
    slavePath = name;
}

void PtySimulator::Impl::OpenDevice(const std::string& path) {
    master.Reset(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (master.Get() < 0) throw Exception("Could not open " + path);
    MakeRaw();
    OpenWakePipe();
    slavePath = path;
}

void PtySimulator::Impl::MakeRaw() {
    termios settings{};
    if (::tcgetattr(master.Get(), &settings) == 0) {
        ::cfmakeraw(&settings);
        ::cfsetispeed(&settings, B115200);
        ::cfsetospeed(&settings, B115200);
        ::tcsetattr(master.Get(), TCSANOW, &settings);
    }
    // ReadFromClient reads until EAGAIN. On a blocking descriptor its last read would hang the
    // serving thread, and Stop would hang with it in join.
    const int flags = ::fcntl(master.Get(), F_GETFL);
    ::fcntl(master.Get(), F_SETFL, flags | O_NONBLOCK);
}

// The pipe lets Stop interrupt a sleeping ppoll. If it cannot be made, the line just opened is
// closed again before the throw.
void PtySimulator::Impl::OpenWakePipe() {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        master.Reset();
        throw Exception("Could not open a pseudo-terminal");
    }
    wakeRead.Reset(pipeFds[0]);
    wakeWrite.Reset(pipeFds[1]);
}

// Locks mutex itself, so the caller must not hold it. Each call moves runEnd to the present, while
// runEnded stays true from the first call on.
void PtySimulator::Impl::EndRun() {
    std::lock_guard lock(mutex);
    runEnded = true;
    activity.runEnd = std::chrono::steady_clock::now();
    runEndChanged.notify_all();
}

// Returns false when the line is gone for good (the device unplugged itself).
bool PtySimulator::Impl::WriteToClient(uint64_t nowNs) {
    bool hangUp = false;
    {
        // The lock covers the session alone; the writes below run without it, so snapshots are not
        // held up by the line.
        std::lock_guard lock(mutex);
        DeviceSession::Due due = session.TakeDue(nowNs);
        unwritten.insert(unwritten.end(), due.bytes.begin(), due.bytes.end());
        hangUp = due.hangUp;
    }
    while (!unwritten.empty()) {
        const ssize_t written = ::write(master.Get(), unwritten.data(), unwritten.size());
        if (written <= 0) {
            if (written < 0 && errno == EINTR) continue;
            if (written < 0 && errno == EAGAIN) break;  // the client is not reading; try later
            unwritten.clear();                          // nobody there to read it
            break;
        }
        // A short write keeps the rest in order: if the line takes 4 of 10 bytes, the other 6 go
        // first next time.
        unwritten.erase(unwritten.begin(), unwritten.begin() + written);
    }
    if (hangUp) {
        // Comes after the write loop, so bytes due together with the hang-up are offered to the
        // line first. The line is closed before EndRun wakes a waiter, who then finds it gone.
        master.Reset();
        EndRun();
        return false;
    }
    return true;
}

// Returns false when no client holds the slave side open.
bool PtySimulator::Impl::ReadFromClient() {
    uint8_t buffer[kReadChunkBytes];
    for (;;) {
        const ssize_t count = ::read(master.Get(), buffer, sizeof buffer);
        if (count > 0) {
            clientPresent = true;
            std::lock_guard lock(mutex);
            // A default time point stands for "no byte yet", so later chunks leave the first time
            // alone.
            if (activity.firstByte == std::chrono::steady_clock::time_point()) {
                activity.firstByte = std::chrono::steady_clock::now();
            }
            session.Receive(buffer, static_cast<size_t>(count), NowNs());
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno == EAGAIN) return true;
        return false;  // EIO: the last slave descriptor is closed (or never was open)
    }
}

void PtySimulator::Impl::Serve() {
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
        }
        // Sending comes before the sleep is worked out, because taking the due bytes changes what
        // is due next.
        if (!WriteToClient(NowNs())) return;

        uint64_t nextDueNs;
        {
            std::lock_guard lock(mutex);
            nextDueNs = session.NextDueNs();
        }
        const uint64_t nowNs = NowNs();
        uint64_t waitNs = kIdlePollNs;
        if (nextDueNs != DeviceSession::kNothingDue) {
            // Something due in 3 ms gives a 3 ms sleep, due in 50 ms gives the 20 ms cap, and
            // already overdue gives 0, so ppoll just looks and returns.
            waitNs = nextDueNs > nowNs ? std::min(nextDueNs - nowNs, kIdlePollNs) : 0;
        }
        pollfd fds[2] = {{master.Get(), POLLIN, 0}, {wakeRead.Get(), POLLIN, 0}};
        // Asked for only with bytes left over. A line with room is always writable, so asking
        // every time would turn the sleep into a busy loop.
        if (!unwritten.empty()) fds[0].events |= POLLOUT;
        const timespec timeout = ToTimespec(waitNs);
        if (::ppoll(fds, 2, &timeout, nullptr) < 0 && errno != EINTR) return;
        // The byte is not drained, as the thread ends here for good.
        if (fds[1].revents != 0) return;

        bool present = true;
        if (fds[0].revents & POLLIN) present = ReadFromClient();
        // With POLLIN and POLLHUP together, the first read collects the client's last bytes. The
        // call stands left of && so that it runs in any case, and a false from the first read
        // still counts.
        if (fds[0].revents & (POLLHUP | POLLERR)) present = ReadFromClient() && present;
        if (present) {
            // No hang-up: a client holds the slave side open, or none has opened
            // it yet (Linux reports the hang-up only after a last close). Either
            // way, a hang-up seen later means a client has left.
            if (!(fds[0].revents & POLLHUP)) clientPresent = true;
            continue;
        }
        if (clientPresent) {
            // Makes the run end once per client. Without it, each 5 ms round with nobody there
            // would call EndRun again and push runEnd forward.
            clientPresent = false;
            // Replies meant for the client that left must not reach the next one.
            unwritten.clear();
            {
                std::lock_guard lock(mutex);
                session.DropQueued();
            }
            EndRun();
        }
        // The master is left out because its standing hang-up would end this pause at once.
        pollfd wake = {wakeRead.Get(), POLLIN, 0};
        const timespec pause = ToTimespec(kNoClientPollNs);
        if (::ppoll(&wake, 1, &pause, nullptr) > 0) return;
    }
}

PtySimulator::PtySimulator(SimConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

PtySimulator::~PtySimulator() { Stop(); }

void PtySimulator::Start() {
    if (impl_->started) throw Exception("Simulated device already started");
    impl_->OpenPty();
    impl_->started = true;
    // The thread works on the bare Impl pointer, which stays valid because the destructor joins
    // through Stop before impl_ is destroyed. Stop does not clear started, so one object serves
    // one line in its life.
    impl_->thread = std::thread([impl = impl_.get()] { impl->Serve(); });
}

void PtySimulator::StartOnDevice(const std::string& devicePath) {
    if (impl_->started) throw Exception("Simulated device already started");
    impl_->OpenDevice(devicePath);
    impl_->started = true;
    impl_->thread = std::thread([impl = impl_.get()] { impl->Serve(); });
}

const std::string& PtySimulator::SlavePath() const { return impl_->slavePath; }

void PtySimulator::Stop() {
    // Nothing to do before a start or after an earlier Stop. A thread that ended by itself, after
    // an unplug, is still joinable and goes through the steps below.
    if (!impl_->thread.joinable()) return;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    const uint8_t wake = 1;
    // The result may be ignored: should the write fail, the thread still sees stopping when its
    // current sleep runs out.
    [[maybe_unused]] ssize_t ignored = ::write(impl_->wakeWrite.Get(), &wake, 1);
    impl_->thread.join();
    // Must follow the join, or the descriptor would be closed while the serving thread still polls
    // it.
    impl_->master.Reset();
    impl_->EndRun();
}

std::vector<uint8_t> PtySimulator::Flash() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->session.Model().Flash();
}

std::vector<uint8_t> PtySimulator::Ram() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->session.Model().Ram();
}

SimSummary PtySimulator::Summary() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->session.Summary();
}

bool PtySimulator::WaitForRunEnd(uint32_t timeoutMs) {
    std::unique_lock lock(impl_->mutex);
    // The predicate is checked before waiting, so a run that ended earlier returns true at once,
    // and a spurious wake-up does not count as an end.
    return impl_->runEndChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                         [this] { return impl_->runEnded; });
}

PtySimulator::ActivityTimes PtySimulator::Activity() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->activity;
}

bool PtySimulator::RunEnded() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->runEnded;
}

}  // namespace norvane
