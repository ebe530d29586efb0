// Process-wide facilities on Linux: nice value, processor count, shared libraries, working
// directory.
//
// The host asks for a "high priority class" for the whole process once its application starts.
// Linux keeps the nice value per thread and new threads inherit their creator's, so the raise
// is applied to every thread that exists now; threads created afterwards by any of them inherit
// it. Refusal (no CAP_SYS_NICE, RLIMIT_NICE) is silently accepted, as the host would carry on
// at normal priority.
//
// Libraries are loaded RTLD_NOW | RTLD_LOCAL: every missing symbol is found at load time (a
// clear LibraryError then, not a crash on first call), and the host core's symbols do not leak
// into the global namespace of the host process.
#include "platform/Process.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The nice value that corresponds to a high priority class: clearly above interactive
// programs, still below what real-time audio or the kernel's own threads use.
constexpr int kHighPriorityNice = -10;

// dlerror() is consumed by the next dl call of the thread; keep the text per thread until the
// caller asks for it.
thread_local std::string lastLibraryError;

void RaiseThread(id_t threadId) {
    errno = 0;
    int current = getpriority(PRIO_PROCESS, threadId);
    if (errno != 0 || current <= kHighPriorityNice) return;  // never lower a raised thread
    setpriority(PRIO_PROCESS, threadId, kHighPriorityNice);
}

void NoteLibraryError(const char* fallback) {
    const char* text = dlerror();
    lastLibraryError = text != nullptr ? text : fallback;
}

}  // namespace

void RaiseProcessPriority() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        RaiseThread(0);  // at least the calling thread
        return;
    }
    while (dirent* entry = readdir(tasks)) {
        char* end = nullptr;
        long threadId = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || threadId <= 0) continue;  // "." and ".."
        RaiseThread(static_cast<id_t>(threadId));
    }
    closedir(tasks);
}

int ProcessorCount() {
    // The affinity mask is what this process may really use (containers, taskset).
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

void* LibraryLoad(const char* path, bool global) {
    if (path == nullptr || path[0] == '\0') {
        lastLibraryError = "no library name given";
        return nullptr;
    }
    dlerror();  // clear a stale error
    void* library = dlopen(path, RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
    if (library == nullptr) NoteLibraryError("the library could not be loaded");
    return library;
}

void* LibrarySymbol(void* library, const char* name) {
    if (library == nullptr || name == nullptr) {
        lastLibraryError = "no library or no symbol name given";
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) NoteLibraryError("the symbol has no address");
    return symbol;
}

void LibraryFree(void* library) {
    if (library != nullptr) dlclose(library);
}

std::string LibraryError() { return lastLibraryError; }

const char* HostCoreLibraryName() { return "libKorvoCore.so"; }

bool DesktopAvailable() {
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wl && *wl);
}

bool GetExecutablePath(std::string* out) {
    if (out == nullptr) return false;
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return false;
    out->assign(path, static_cast<size_t>(n));
    return true;
}

int RunProgram(const char* const* argv) {
    if (argv == nullptr || argv[0] == nullptr) return -1;
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
        0) {
        return -1;
    }
    int status = 0;
    pid_t ended;
    do {
        ended = waitpid(child, &status, 0);
    } while (ended < 0 && errno == EINTR);
    if (ended != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool EnvironmentValue(const char* name, std::string* out) {
    if (name == nullptr || out == nullptr) return false;
    const char* value = std::getenv(name);
    if (value == nullptr) return false;
    *out = value;
    return true;
}

bool EnvironmentSet(const char* name, const char* value) {
    if (name == nullptr) return false;
    return (value != nullptr ? setenv(name, value, 1) : unsetenv(name)) == 0;
}

bool GetWorkingDirectory(std::string* out) {
    if (out == nullptr) return false;
    char buffer[4096];
    if (getcwd(buffer, sizeof(buffer)) != nullptr) {
        *out = buffer;
        return true;
    }
    if (errno != ERANGE) return false;
    // Deeper than PATH_MAX: let the C library size the buffer.
    char* grown = getcwd(nullptr, 0);
    if (grown == nullptr) return false;
    *out = grown;
    std::free(grown);
    return true;
}

bool SetWorkingDirectory(const char* path) {
    if (path == nullptr) return false;
    return chdir(path) == 0;
}

}  // namespace platform
