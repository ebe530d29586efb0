// Host message dispatch: what the plug-in does with each message the host sends it.
#pragma once

class ControllerInstance;

// Runs on the calling host thread; returns 0 for every message.
int DispatchHostMessage(ControllerInstance& instance, int message, int param1, int param2);
