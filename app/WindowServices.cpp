/*
 * Runs a function on a std::thread behind the WorkerHandle interface.
 */
#include "app/WindowServices.h"

#include <thread>
#include <utility>

namespace norvane {

namespace {

class SystemThread final : public WorkerHandle {
public:
    explicit SystemThread(std::function<void()> body) : thread_(std::move(body)) {}

    ~SystemThread() override
    {
        // Destroying a joinable std::thread ends the process, so wait here; after Join the thread
        // is no longer joinable and this does nothing.
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    void Join() override
    {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    std::thread thread_;
};

}  // namespace

std::unique_ptr<WorkerHandle> StartSystemThread(std::function<void()> body)
{
    return std::make_unique<SystemThread>(std::move(body));
}

}  // namespace norvane
