// Process-wide facilities on Windows: priority class, processor count, DLLs, working directory.
//
// The host asks for the high priority class for its whole process once the plug-in's
// application starts (SetPriorityClass(HIGH_PRIORITY_CLASS)); a refusal is accepted silently.
//
// A library named by full path is loaded with LOAD_WITH_ALTERED_SEARCH_PATH, so the DLLs it
// needs in turn are looked for in its own folder first, as they would be for the host's own
// DLLs. The reason a load failed is the system's message for GetLastError, with the name.
#include "platform/Process.h"

#include <cstdlib>
#include <cstring>

#include "platform/windows/Win32.h"

namespace platform {

namespace {

thread_local std::string lastLibraryError;

void NoteLibraryError(const char* what, const char* name) {
    const DWORD code = ::GetLastError();
    char message[512] = {};
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                    nullptr, code, 0, message, sizeof(message), nullptr);
    while (length > 0 && (message[length - 1] == '\n' || message[length - 1] == '\r' ||
                          message[length - 1] == ' ' || message[length - 1] == '.')) {
        message[--length] = '\0';
    }
    lastLibraryError = std::string(name) + ": " + what + " (error " + std::to_string(code) +
                       (length > 0 ? std::string(": ") + message : std::string()) + ")";
}

bool HasFolder(const char* path) {
    return std::strchr(path, '\\') != nullptr || std::strchr(path, '/') != nullptr;
}

}  // namespace

void RaiseProcessPriority() { ::SetPriorityClass(::GetCurrentProcess(), HIGH_PRIORITY_CLASS); }

int ProcessorCount() {
    DWORD count = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (count > 0) return static_cast<int>(count);
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

void* LibraryLoad(const char* path, bool /*global*/) {
    if (path == nullptr || path[0] == '\0') {
        lastLibraryError = "no library name given";
        return nullptr;
    }
    // No "cannot find the DLL" message box from the system: the caller reports the failure.
    const UINT previousMode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library =
        ::LoadLibraryExA(path, nullptr, HasFolder(path) ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
    if (library == nullptr) NoteLibraryError("the library could not be loaded", path);
    ::SetErrorMode(previousMode);
    return reinterpret_cast<void*>(library);
}

void* LibrarySymbol(void* library, const char* name) {
    if (library == nullptr || name == nullptr) {
        lastLibraryError = "no library or no symbol name given";
        return nullptr;
    }
    FARPROC symbol = ::GetProcAddress(static_cast<HMODULE>(library), name);
    if (symbol == nullptr) {
        NoteLibraryError("the symbol has no address", name);
        return nullptr;
    }
    return reinterpret_cast<void*>(symbol);
}

void LibraryFree(void* library) {
    if (library != nullptr) ::FreeLibrary(static_cast<HMODULE>(library));
}

std::string LibraryError() { return lastLibraryError; }

const char* HostCoreLibraryName() { return "KorvoCore.dll"; }

bool DesktopAvailable() {
    USEROBJECTFLAGS flags{};
    HWINSTA station = ::GetProcessWindowStation();
    if (station == nullptr ||
        !::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), nullptr)) {
        return true;  // cannot tell: let the window library try
    }
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

bool GetExecutablePath(std::string* out) {
    if (out == nullptr) return false;
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return false;
        if (length < path.size()) {
            path.resize(length);
            *out = std::move(path);
            return true;
        }
        path.resize(path.size() * 2);  // cut short: a longer path
    }
}

namespace {

// One argument quoted for the C runtime's command-line parser: backslashes are literal except
// before a quote, where they are doubled along with the quote's own escape.
void AppendQuoted(std::string* line, const char* argument) {
    if (!line->empty()) line->push_back(' ');
    line->push_back('"');
    size_t backslashes = 0;
    for (const char* p = argument; *p != '\0'; ++p) {
        if (*p == '\\') {
            ++backslashes;
            continue;
        }
        if (*p == '"') backslashes = backslashes * 2 + 1;
        line->append(backslashes, '\\');
        backslashes = 0;
        line->push_back(*p);
    }
    line->append(backslashes * 2, '\\');
    line->push_back('"');
}

}  // namespace

int RunProgram(const char* const* argv) {
    if (argv == nullptr || argv[0] == nullptr) return -1;
    std::string line;
    for (const char* const* a = argv; *a != nullptr; ++a) AppendQuoted(&line, *a);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(argv[0], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        return -1;
    }
    ::CloseHandle(process.hThread);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const bool ended = ::GetExitCodeProcess(process.hProcess, &code) != 0;
    ::CloseHandle(process.hProcess);
    return ended ? static_cast<int>(code) : -1;
}

// The process's own environment block, where an empty value can be told from none (the C
// library's copy drops empty values).
bool EnvironmentValue(const char* name, std::string* out) {
    if (name == nullptr || out == nullptr) return false;
    ::SetLastError(ERROR_SUCCESS);
    DWORD needed = ::GetEnvironmentVariableA(name, nullptr, 0);
    if (needed == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
        out->clear();
        return true;
    }
    std::string value(needed, '\0');
    const DWORD length = ::GetEnvironmentVariableA(name, value.data(), needed);
    if (length >= needed) return false;  // changed meanwhile
    value.resize(length);
    *out = std::move(value);
    return true;
}

// Both copies of the environment: the C library's (getenv) and the process's block (which
// child processes and EnvironmentValue read; only it can hold an empty value).
bool EnvironmentSet(const char* name, const char* value) {
    if (name == nullptr) return false;
    if (_putenv_s(name, value != nullptr ? value : "") != 0) return false;
    return ::SetEnvironmentVariableA(name, value) != 0;
}

bool GetWorkingDirectory(std::string* out) {
    if (out == nullptr) return false;
    DWORD needed = ::GetCurrentDirectoryA(0, nullptr);
    if (needed == 0) return false;
    std::string buffer(needed, '\0');
    DWORD length = ::GetCurrentDirectoryA(needed, buffer.data());
    if (length == 0 || length >= needed) return false;
    buffer.resize(length);
    *out = std::move(buffer);
    return true;
}

bool SetWorkingDirectory(const char* path) {
    if (path == nullptr) return false;
    return ::SetCurrentDirectoryA(path) != 0;
}

}  // namespace platform
