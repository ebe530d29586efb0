// Requests the runtime hands to the GUI thread.
#pragma once

// Queues a host message for the GUI thread (start 1019 and stop 1021 run there). Any thread;
// returns at once. A message for a plug-in whose GUI loop has ended is dropped.
void PostHostMessage(int instance, int message, int param1, int param2);
// Asks the GUI thread to open (or raise) the rigid tap window of an instance. Any thread.
void RequestRigidTapWindow(int instance);
// Posts a window request of one of the plug-in's window event types. Any thread.
void PostWindowRequest(int eventType, int instance);
