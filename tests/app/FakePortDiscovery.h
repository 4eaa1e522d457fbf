/*
 * Stands in for the system's port search, so that a test can change the port list while a window
 * is using it.
 */
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "serial/PortDiscovery.h"
#include "serial/SystemSerPorts.h"

namespace norvane::test {

// A discovery that lists whatever the test puts into the shared vector.
class FakePortDiscovery final : public PortDiscovery {
public:
    explicit FakePortDiscovery(std::shared_ptr<std::vector<PortEntry>> ports)
        : ports_(std::move(ports))
    {
    }
    // Returns a copy, so a change to the shared vector shows at the next call. The pointer must
    // not be null.
    std::vector<PortEntry> Enumerate() override { return *ports_; }

private:
    std::shared_ptr<std::vector<PortEntry>> ports_;
};

inline std::unique_ptr<SystemSerPorts> MakeFakePorts(
    std::shared_ptr<std::vector<PortEntry>> ports)
{
    return std::make_unique<SystemSerPorts>(std::make_unique<FakePortDiscovery>(std::move(ports)));
}

}  // namespace norvane::test
