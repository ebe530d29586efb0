// The work of an instance's windows against the instance's clean-up.
//
// koPluginCleanup kills an instance on a host thread: it deletes the configuration record and
// the links. The configuration and diagnostics windows use both from their event handlers on
// the GUI thread (Apply downloads, Execute moves a motor, a click resets an encoder), and such a
// handler may be running at that very moment, or be dispatched before the window's deferred
// destruction. So every event handler of those windows runs counted in with its instance, as a
// host message does: the kill waits until the handlers already running have returned, and
// handlers dispatched after it began do nothing.
//
// Threads: GUI thread only (registration, lookup and dispatch).
#pragma once

class ControllerInstance;
class wxEvent;
class wxEvtHandler;
class wxWindow;

namespace WindowWorkGate {

// `window` (a top-level window) works on `instance` until it is destroyed.
void Register(wxWindow* window, ControllerInstance& instance);
// The instance whose registered window `handler` is or lies in; nullptr for every other
// handler (the application, the rigid tap window, dialogs). Forgets a window whose destroy
// event this is.
ControllerInstance* OwnerOf(wxEvtHandler* handler, const wxEvent& event);

}  // namespace WindowWorkGate
