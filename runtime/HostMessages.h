// Host message dispatch: what the plug-in does with each message the host sends it.
//
// The host tells the plug-in of the machine being enabled or disabled, a configuration change,
// an output switched, a signal changed, a register written, an axis to home, a spindle speed,
// start and stop (message ids 1002..1023). Both message entry points call DispatchHostMessage on
// the calling host thread and return what it returns: always 0. Start and stop are queued to
// the GUI thread; the other handlers run at once and may block their thread (an arm or a
// configuration download waits up to about a second for the board).
#pragma once

class ControllerInstance;

// Runs on the calling host thread; returns 0 for every message, known or not. Once the
// instance has been killed no message does anything.
int DispatchHostMessage(ControllerInstance& instance, int message, int param1, int param2);

// Host message 1018: routes a changed host signal. The MPG gate (1114), spindle on (1141),
// spindle forward (1142) and reverse (1143); in torch height control mode the spindle signal
// switches torch height control instead, and only while the drives are armed. Any thread.
void OnSignalChanged(ControllerInstance& instance, int signal, bool state);
