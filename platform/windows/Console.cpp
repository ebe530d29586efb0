// The debug console's sink on Windows: a console of the host process's own, made with
// AllocConsole, or a file named by OSTREL_CONSOLE_FILE.
//
// A GUI host has no console, so the plug-in allocates one (when the process already has one,
// that one is used and left alone at the end). Text is the user's narrow code set; it is turned
// into UTF-16 and written with WriteConsoleW, so every character shows whatever the console's
// own code page is. When standard output is redirected (a pipe or a file rather than a console)
// the bytes are written as they stand. The environment variable redirects traces to a file
// opened for appending, as on the other systems (tests and long runs read traces back from it).
//
// The control-handler half of the console lives in ConsoleControl.cpp.
#include "platform/Console.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/windows/Win32.h"

namespace platform {

namespace {

struct ConsoleSink {
    std::mutex mutex;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool ownsFile = false;     // a file we opened
    bool ownsConsole = false;  // a console we allocated
};

ConsoleSink& GetSink() {
    static ConsoleSink* sink = new ConsoleSink;  // outlives any exit-time trace
    return *sink;
}

bool WriteBytes(HANDLE handle, const char* text, size_t length) {
    size_t done = 0;
    while (done < length) {
        DWORD chunk = static_cast<DWORD>(length - done > 0x10000000 ? 0x10000000 : length - done);
        DWORD written = 0;
        if (!::WriteFile(handle, text + done, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

bool WriteWide(HANDLE handle, const char* text, size_t length) {
    if (length == 0) return true;
    if (length > 0x7FFFFFFF) return false;
    const int count = ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
    if (count <= 0) return false;
    std::vector<wchar_t> wide(static_cast<size_t>(count));
    ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), wide.data(), count);
    DWORD done = 0;
    while (done < static_cast<DWORD>(count)) {
        DWORD written = 0;
        if (!::WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(count) - done, &written,
                             nullptr) ||
            written == 0) {
            return false;  // the trace is lost; nothing else changes
        }
        done += written;
    }
    return true;
}

}  // namespace

bool ConsoleCreate() {
    ConsoleSink& sink = GetSink();
    std::lock_guard<std::mutex> lock(sink.mutex);
    if (sink.handle != INVALID_HANDLE_VALUE) return true;
    const char* path = std::getenv("OSTREL_CONSOLE_FILE");
    if (path != nullptr && path[0] != '\0') {
        HANDLE file = ::CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        sink.handle = file;
        sink.ownsFile = true;
        return true;
    }
    // Fails when the process has a console already: then that one is written to.
    sink.ownsConsole = ::AllocConsole() != 0;
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        if (sink.ownsConsole) ::FreeConsole();
        sink.ownsConsole = false;
        return false;
    }
    sink.handle = output;
    sink.ownsFile = false;
    return true;
}

bool ConsoleWrite(const char* text, size_t length) {
    if (text == nullptr && length != 0) return false;
    ConsoleSink& sink = GetSink();
    std::lock_guard<std::mutex> lock(sink.mutex);
    if (sink.handle == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    if (!sink.ownsFile && ::GetConsoleMode(sink.handle, &mode)) {
        return WriteWide(sink.handle, text, length);
    }
    return WriteBytes(sink.handle, text, length);
}

void ConsoleRelease() {
    ConsoleSink& sink = GetSink();
    std::lock_guard<std::mutex> lock(sink.mutex);
    if (sink.handle != INVALID_HANDLE_VALUE && sink.ownsFile) ::CloseHandle(sink.handle);
    if (sink.ownsConsole) ::FreeConsole();
    sink.handle = INVALID_HANDLE_VALUE;
    sink.ownsFile = false;
    sink.ownsConsole = false;
}

}  // namespace platform
