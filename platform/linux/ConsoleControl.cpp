// The console's control handler on Linux: terminal signals turned into console events.
//
// SIGINT becomes event 0 (Ctrl-C), SIGHUP event 2 (the terminal closed) and SIGTERM event 6
// (shut-down: what init sends). Events 1 (Ctrl-Break) and 5 (log-off) have no Linux source;
// SIGQUIT is left alone so that Ctrl-\ still dumps core for whoever debugs the host.
//
// The handler runs on a thread of its own, never inside the signal handler, because what it
// does (posting to the GUI thread, tracing) is not async-signal-safe. A sigwait thread would
// need the signals blocked in every thread of the host, which a plug-in cannot arrange, and
// signalfd has the same need. So this is the classic self-pipe: the signal handler only
// write()s the signal number as one byte into a non-blocking pipe (async-signal-safe, and a full
// pipe drops the byte instead of blocking), and a dispatcher thread reads the bytes and calls
// the installed handler. The pipe is made once and never closed, so a signal handler that is
// already running in some thread while the handler is removed can never write into a reused
// descriptor.
//
// When the handler returns false the event is passed on, as a console handler chain would: the
// disposition found at installation is reinstated for a moment and the signal raised again on
// the dispatcher thread (for the default disposition this ends the process, as it would have
// without us), then ours is put back. A signal the process ignores (SIGHUP under nohup) is not
// caught at all: the user asked for it to change nothing.
//
// Installing and removing are serialised by one mutex; removing waits for the dispatcher to end
// unless it is called from inside the handler itself, in which case the dispatcher ends after
// the handler returns (and a re-installation from that same handler simply keeps it).
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "platform/Console.h"

namespace platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGHUP, SIGTERM};
constexpr int kEvents[] = {0, 2, 6};
constexpr int kSignalCount = 3;
constexpr unsigned char kWakeByte = 0;  // no signal has number 0

struct ControlState {
    std::mutex mutex;
    std::condition_variable changed;
    int pipeRead = -1;  // made once, never closed
    bool installed = false;
    struct sigaction previous[kSignalCount];
    bool caught[kSignalCount] = {};  // false for a signal that was ignored at installation
    bool threadAlive = false;
    bool stopRequested = false;
    bool joinPending = false;  // the dispatcher has ended and waits to be joined
    pthread_t thread{};
};

ControlState& GetState() {
    static ControlState* state = new ControlState;  // used by signals until the process ends
    return *state;
}

// Read by the signal handler: lock-free atomics only.
std::atomic<int> signalPipeWrite{-1};
std::atomic<ConsoleControlHandler> activeHandler{nullptr};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free fd");

void OnSignal(int signalNumber) {
    int savedErrno = errno;
    int fd = signalPipeWrite.load(std::memory_order_relaxed);
    if (fd >= 0) {
        unsigned char byte = static_cast<unsigned char>(signalNumber);
        ssize_t ignored = write(fd, &byte, 1);
        (void)ignored;
    }
    errno = savedErrno;
}

int SignalIndex(int signalNumber) {
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] == signalNumber) return i;
    }
    return -1;
}

// Called on the dispatcher thread after the handler declined the event.
void PassOn(ControlState& state, int index) {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.installed) return;  // removed meanwhile: the old disposition is back already
    int signalNumber = kSignals[index];
    struct sigaction ours;
    sigaction(signalNumber, &state.previous[index], &ours);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);  // delivered to this thread before raise returns
    pthread_sigmask(SIG_BLOCK, &only, nullptr);
    sigaction(signalNumber, &ours, nullptr);
}

// Under the mutex: the dispatcher ends here, in the same critical section that saw the stop
// request, so an installation can never keep a dispatcher that is already on its way out.
void* EndDispatcher(ControlState& state) {
    state.threadAlive = false;
    state.joinPending = true;
    state.changed.notify_all();
    return nullptr;
}

void* Dispatch(void*) {
    ControlState& state = GetState();
    for (;;) {
        pollfd entry{};
        entry.fd = state.pipeRead;
        entry.events = POLLIN;
        if (poll(&entry, 1, -1) < 0 && errno != EINTR) {
            std::lock_guard<std::mutex> lock(state.mutex);
            return EndDispatcher(state);  // cannot wait any more; a new installation restarts
        }

        unsigned char bytes[32];
        ssize_t count;
        while ((count = read(state.pipeRead, bytes, sizeof(bytes))) > 0) {
            for (ssize_t i = 0; i < count; ++i) {
                int index = SignalIndex(bytes[i]);
                if (index < 0) continue;  // the wake byte
                ConsoleControlHandler handler = activeHandler.load();
                if (handler != nullptr && !handler(kEvents[index])) PassOn(state, index);
            }
        }

        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.stopRequested) return EndDispatcher(state);
    }
}

void DrainPipe(ControlState& state) {
    unsigned char bytes[64];
    while (read(state.pipeRead, bytes, sizeof(bytes)) > 0) {
    }
}

void JoinEnded(ControlState& state) {
    // The ended dispatcher no longer touches the mutex, so joining under it cannot deadlock.
    if (state.joinPending) {
        pthread_join(state.thread, nullptr);
        state.joinPending = false;
    }
}

void RestoreSignals(ControlState& state) {
    if (!state.installed) return;
    for (int i = 0; i < kSignalCount; ++i) {
        if (state.caught[i]) sigaction(kSignals[i], &state.previous[i], nullptr);
        state.caught[i] = false;
    }
    state.installed = false;
}

void Install(ConsoleControlHandler handler) {
    ControlState& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.pipeRead < 0) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;  // no handler without a pipe
        state.pipeRead = ends[0];
        signalPipeWrite.store(ends[1]);
    }
    activeHandler.store(handler);
    if (state.threadAlive) {
        state.stopRequested = false;  // a dispatcher asked to stop is simply kept
        state.changed.notify_all();   // and a remover waiting for its end learns so
    } else {
        JoinEnded(state);
        DrainPipe(state);  // bytes of signals from before this installation are stale
        sigset_t all, previousMask;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previousMask);
        int result = pthread_create(&state.thread, nullptr, Dispatch, nullptr);
        pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
        if (result != 0) {
            activeHandler.store(nullptr);
            RestoreSignals(state);
            return;
        }
        state.threadAlive = true;
        state.stopRequested = false;
    }
    if (!state.installed) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;  // the host's own system calls carry on undisturbed
        for (int i = 0; i < kSignalCount; ++i) {
            sigaction(kSignals[i], nullptr, &state.previous[i]);
            const bool ignored = (state.previous[i].sa_flags & SA_SIGINFO) == 0 &&
                                 state.previous[i].sa_handler == SIG_IGN;
            state.caught[i] = !ignored;
            if (state.caught[i]) sigaction(kSignals[i], &action, nullptr);
        }
        state.installed = true;
    }
}

void Remove() {
    ControlState& state = GetState();
    std::unique_lock<std::mutex> lock(state.mutex);
    activeHandler.store(nullptr);
    RestoreSignals(state);
    if (state.threadAlive) {
        state.stopRequested = true;
        unsigned char wake = kWakeByte;
        ssize_t ignored = write(signalPipeWrite.load(), &wake, 1);  // a full pipe wakes it anyway
        (void)ignored;
        if (pthread_equal(pthread_self(), state.thread)) return;  // ends after the handler
        state.changed.wait(lock, [&] { return !state.threadAlive || !state.stopRequested; });
    }
    JoinEnded(state);
}

}  // namespace

void ConsoleSetControlHandler(ConsoleControlHandler handler) {
    if (handler != nullptr) {
        Install(handler);
    } else {
        Remove();
    }
}

}  // namespace platform
