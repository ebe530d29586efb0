// Loading of the host core library (see HostCore.h).
//
// Loading runs under a lock so that two threads calling their first operation together load
// once; the loaded flag is an atomic set only after success, so a failed load is tried again
// by the next call. A retry must find the same two folders: the working directory changes
// only when the core has been loaded from the parent, never on a failed attempt.
#include "plugin/HostCore.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/Process.h"
#include "runtime/DebugConsole.h"

namespace HostCore {
namespace {

constexpr const char* kNames[] = {
#define OSTREL_OP_NAME(name) #name,
    OSTREL_HOST_OPERATIONS(OSTREL_OP_NAME)
#undef OSTREL_OP_NAME
};
static_assert(std::size(kNames) == static_cast<size_t>(Op::Count));
static_assert(static_cast<int>(Op::Count) == 62, "the plug-in uses 62 host operations");

std::mutex loadLock;
std::atomic<bool> loaded{false};
std::array<std::atomic<void*>, static_cast<size_t>(Op::Count)> entries{};

void* LoadFrom(const std::string& folder) {
    std::string path = folder + "/" + platform::HostCoreLibraryName();
    return platform::LibraryLoad(path.c_str());
}

}  // namespace

bool EnsureLoaded() {
    if (loaded.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> lock(loadLock);
    if (loaded.load(std::memory_order_relaxed)) return true;

    std::string cwd;
    if (!platform::GetWorkingDirectory(&cwd)) return false;
    void* library = LoadFrom(cwd);
    // The host may run the plug-in from a sub-folder of its own: try the parent by its full
    // path. The working directory moves there only once the core has started from it, so a
    // failed call leaves it where it was and the next call looks in the same two folders
    // again, never in a grandparent.
    std::string parent;
    if (!library) {
        parent = std::filesystem::path(cwd).parent_path().string();
        if (!parent.empty() && parent != cwd) library = LoadFrom(parent);
        if (!library) parent.clear();
    }
    if (!library) {
        DebugPrint("Host core %s cannot be loaded: %s\n", platform::HostCoreLibraryName(),
                   platform::LibraryError().c_str());
        return false;
    }
    auto start = reinterpret_cast<KoCoreStartFn>(platform::LibrarySymbol(library, "core_start"));
    if (!start) {
        DebugPrint("Host core has no core_start: not loaded\n");
        platform::LibraryFree(library);
        return false;
    }
    // Loaded from the parent: stay there, as the host's own loader does.
    if (!parent.empty() && !platform::SetWorkingDirectory(parent.c_str())) {
        DebugPrint("Host core loaded from %s, which cannot become the working directory\n",
                   parent.c_str());
    }
    start();
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].store(platform::LibrarySymbol(library, kNames[i]), std::memory_order_relaxed);
    }
    loaded.store(true, std::memory_order_release);
    return true;
}

void* Resolved(Op op) {
    const auto i = static_cast<size_t>(op);
    if (i >= entries.size()) return nullptr;
    return entries[i].load(std::memory_order_relaxed);
}

void Unbind() {
    std::lock_guard<std::mutex> lock(loadLock);
    loaded.store(false);
    for (auto& e : entries) e.store(nullptr);
}

}  // namespace HostCore
