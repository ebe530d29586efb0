// The debug console's sink on Linux: standard error, or a file named by OSTREL_CONSOLE_FILE.
//
// A plug-in inside a host process has no console window of its own here, so traces go to the
// process's standard error; the environment variable redirects them to a file opened for
// appending (tests and long runs read traces back from it). Writers are serialised by the
// caller's own lock already; the mutex below only guarantees that one call's bytes stay
// together even against a concurrent Create or Release, so it is never contended in practice.
//
// The control-handler half of the console lives in ConsoleControl.cpp.
#include "platform/Console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

struct ConsoleSink {
    std::mutex mutex;
    int fd = -1;
    bool ownsFd = false;  // a file we opened; standard error is never closed
};

ConsoleSink& GetSink() {
    static ConsoleSink* sink = new ConsoleSink;  // outlives any exit-time trace
    return *sink;
}

}  // namespace

bool ConsoleCreate() {
    ConsoleSink& sink = GetSink();
    std::lock_guard<std::mutex> lock(sink.mutex);
    if (sink.fd >= 0) return true;
    const char* path = std::getenv("OSTREL_CONSOLE_FILE");
    if (path != nullptr && path[0] != '\0') {
        int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        sink.fd = fd;
        sink.ownsFd = true;
        return true;
    }
    if (fcntl(STDERR_FILENO, F_GETFD) < 0) return false;  // a daemon may have closed it
    sink.fd = STDERR_FILENO;
    sink.ownsFd = false;
    return true;
}

bool ConsoleWrite(const char* text, size_t length) {
    if (text == nullptr && length != 0) return false;
    ConsoleSink& sink = GetSink();
    std::lock_guard<std::mutex> lock(sink.mutex);
    if (sink.fd < 0) return false;
    size_t done = 0;
    while (done < length) {
        ssize_t written = write(sink.fd, text + done, length - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

void ConsoleRelease() {
    ConsoleSink& sink = GetSink();
    std::lock_guard<std::mutex> lock(sink.mutex);
    if (sink.fd >= 0 && sink.ownsFd) close(sink.fd);
    sink.fd = -1;
    sink.ownsFd = false;
}

}  // namespace platform
