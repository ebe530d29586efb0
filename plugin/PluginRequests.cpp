// Hand-offs from host and timer threads to the GUI thread (see PluginRequests.h).
#include "plugin/PluginRequests.h"

#include "plugin/GuiThread.h"
#include "plugin/PluginEvents.h"

void PostHostMessage(int instance, int message, int param1, int param2) {
    // The event goes to the heap because Queue takes ownership and deletes it when no GUI loop
    // runs.
    auto* event = new koMsgEvent(EVT_HOST_MESSAGE);
    event->instance = instance;
    event->message = message;
    event->param1 = param1;
    event->param2 = param2;
    GuiThread::Queue(event);
}

void PostWindowRequest(int eventType, int instance) {
    // A stack event is enough here: Post queues a copy, or drops the request when no GUI loop
    // runs.
    wxCommandEvent event(static_cast<wxEventType>(eventType), -1);
    event.SetInt(instance);
    GuiThread::Post(event);
}

void RequestRigidTapWindow(int instance) { PostWindowRequest(EVT_OPEN_RIGID_TAP, instance); }
