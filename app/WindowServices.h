#pragma once

#include <functional>
#include <memory>

#include "update/UpdateJob.h"
#include "serial/SystemSerPorts.h"

namespace norvane {

// A started update worker thread.
class WorkerHandle {
public:
    virtual ~WorkerHandle() = default;
    // Waits until the thread has ended. Called once.
    virtual void Join() = 0;
};

// Starts `body` on a new thread at once. Throws when no thread can be had.
using WorkerStarter = std::function<std::unique_ptr<WorkerHandle>(std::function<void()> body)>;

// Runs one update on the calling thread and reports it to the sink (RunUpdate).
using UpdateRunner = std::function<void(const UpdateRequest& request, UpdateStatusSink& sink)>;

// What the window works with besides its controls. Whatever is left empty is
// the system's: the system's port list (with NORVANE_EXTRA_PORTS), a thread of
// the system, RunUpdate on the port chosen.
struct WindowServices {
    std::unique_ptr<SystemSerPorts> ports;
    WorkerStarter startWorker;
    UpdateRunner runUpdate;
};

// The system's thread (std::thread); throws std::system_error without one.
std::unique_ptr<WorkerHandle> StartSystemThread(std::function<void()> body);

}  // namespace norvane
