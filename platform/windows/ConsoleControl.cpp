// The console's control handler on Windows: SetConsoleCtrlHandler.
//
// The system calls a console control handler on a thread it makes for the event, never inside
// an interrupted thread, so the installed handler is called right there with the event's
// number (CTRL_C_EVENT 0, CTRL_BREAK_EVENT 1, CTRL_CLOSE_EVENT 2, CTRL_LOGOFF_EVENT 5,
// CTRL_SHUTDOWN_EVENT 6). Returning false passes the event on to the next handler in the
// system's chain (finally the default one, which ends the process), as the header promises.
//
// One routine of ours stays registered with the system while a handler is installed. Removing
// waits until a running call of the handler has returned, unless it is called from inside that
// call (the handler removing itself), which returns at once.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/Console.h"
#include "platform/windows/Win32.h"

namespace platform {

namespace {

struct ControlState {
    std::mutex mutex;
    std::condition_variable idle;
    ConsoleControlHandler handler = nullptr;
    bool registered = false;
    int running = 0;  // calls of the handler in progress
};

ControlState& GetState() {
    static ControlState* state = new ControlState;  // events may come until the process ends
    return *state;
}

thread_local bool insideHandler = false;

BOOL WINAPI OnControlEvent(DWORD event) {
    ControlState& state = GetState();
    ConsoleControlHandler handler;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        handler = state.handler;
        if (handler == nullptr) return FALSE;
        ++state.running;
    }
    insideHandler = true;
    const bool handled = handler(static_cast<int>(event));
    insideHandler = false;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        --state.running;
    }
    state.idle.notify_all();
    return handled ? TRUE : FALSE;
}

}  // namespace

void ConsoleSetControlHandler(ConsoleControlHandler handler) {
    ControlState& state = GetState();
    std::unique_lock<std::mutex> lock(state.mutex);
    state.handler = handler;
    if (handler != nullptr) {
        if (!state.registered) state.registered = ::SetConsoleCtrlHandler(OnControlEvent, TRUE);
        return;
    }
    if (state.registered) {
        ::SetConsoleCtrlHandler(OnControlEvent, FALSE);
        state.registered = false;
    }
    if (insideHandler) return;  // the running call is our caller
    state.idle.wait(lock, [&] { return state.running == 0; });
}

}  // namespace platform
