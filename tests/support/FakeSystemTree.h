#pragma once

#include <string>
#include <vector>

namespace norvane::test {

// A throw-away folder laid out like the parts of a Linux system the port
// hints read: a proc tree (<pid>/comm, <pid>/fd/<n> links), a file-system
// root, and a dev folder whose "devices" are plain files. Removed at the end.
class FakeSystemTree {
public:
    FakeSystemTree();
    ~FakeSystemTree();
    FakeSystemTree(const FakeSystemTree&) = delete;
    FakeSystemTree& operator=(const FakeSystemTree&) = delete;

    std::string ProcRoot() const { return base_ + "/proc"; }
    std::string FsRoot() const { return base_ + "/root"; }

    // A device file in the dev folder; returns its absolute path.
    std::string AddDevice(const std::string& name);
    // A symlink in the dev folder pointing at `targetName`; returns its path.
    std::string AddDeviceLink(const std::string& name, const std::string& targetName);

    // A process with a command name and descriptors 0.. linked to `openFiles`.
    void AddProcess(int pid, const std::string& name, const std::vector<std::string>& openFiles);
    // A process whose descriptors this user may not list (as another
    // user's process is for a non-root user): its fd entry is no folder.
    void AddHiddenProcess(int pid, const std::string& name);
    // An empty file (or, ending in '/', a folder) under the root, e.g. "usr/sbin/ModemManager".
    void AddRootEntry(const std::string& relative);

private:
    std::string base_;
};

}  // namespace norvane::test
