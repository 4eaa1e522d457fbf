#include "tests/support/FakeSystemTree.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace norvane::test {

namespace fs = std::filesystem;

namespace {

// Makes missing parent folders first, since opening a stream does not; an existing file is
// overwritten.
void WriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

FakeSystemTree::FakeSystemTree()
{
    std::string pattern = (fs::temp_directory_path() / "norvane-fake-system-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Resolved, so paths compare equal to what realpath() makes of them.
    const fs::path base = fs::canonical(pattern);
    base_ = base.string();
    fs::create_directories(base / "proc");
    fs::create_directories(base / "root");
    fs::create_directories(base / "dev");
}

FakeSystemTree::~FakeSystemTree()
{
    // The error-code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(base_, ignored);
}

std::string FakeSystemTree::AddDevice(const std::string& name)
{
    const fs::path path = fs::path(base_) / "dev" / name;
    WriteFile(path, "");
    return path.string();
}

std::string FakeSystemTree::AddDeviceLink(const std::string& name, const std::string& targetName)
{
    const fs::path path = fs::path(base_) / "dev" / name;
    // A bare target name resolves against the dev folder, so the link reaches a sibling device.
    fs::create_symlink(targetName, path);
    return path.string();
}

void FakeSystemTree::AddProcess(int pid, const std::string& name, const std::vector<std::string>& openFiles)
{
    const fs::path dir = fs::path(base_) / "proc" / std::to_string(pid);
    WriteFile(dir / "comm", name + "\n");
    fs::create_directories(dir / "fd");
    for (size_t fd = 0; fd < openFiles.size(); ++fd) {
        // The targets need not exist.
        fs::create_symlink(openFiles[fd], dir / "fd" / std::to_string(fd));
    }
}

void FakeSystemTree::AddHiddenProcess(int pid, const std::string& name)
{
    const fs::path dir = fs::path(base_) / "proc" / std::to_string(pid);
    WriteFile(dir / "comm", name + "\n");
    // A plain file here makes listing fail even when the tests run as root.
    WriteFile(dir / "fd", "");
}

void FakeSystemTree::AddRootEntry(const std::string& relative)
{
    const fs::path path = fs::path(base_) / "root" / relative;
    if (!relative.empty() && relative.back() == '/') {
        fs::create_directories(path);
    } else {
        WriteFile(path, "");
    }
}

}  // namespace norvane::test
