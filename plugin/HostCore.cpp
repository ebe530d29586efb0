// Loading of the host core library (see HostCore.h).
//
// Loading runs under a lock so that two threads calling their first operation together load
// once; the loaded flag is an atomic set only after success, so a failed load is tried again
// by the next call.
#include "plugin/HostCore.h"

#include <array>
#include <atomic>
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
    if (!library) {
        // The host may run the plug-in from a sub-folder of its own: try the parent, and stay
        // there as the host's own loader does.
        if (!platform::SetWorkingDirectory("..") || !platform::GetWorkingDirectory(&cwd)) return false;
        library = LoadFrom(cwd);
    }
    if (!library) {
        DebugPrint("Host core %s cannot be loaded: %s\n", platform::HostCoreLibraryName(),
                   platform::LibraryError().c_str());
        return false;
    }
    auto start = reinterpret_cast<KoCoreStartFn>(platform::LibrarySymbol(library, "core_start"));
    if (!start) {
        DebugPrint("Host core has no core_start: not loaded\n");
        return false;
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
