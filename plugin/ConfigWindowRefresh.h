// The configuration window's periodic refresh, asked for by the update cycle's RefreshHost on
// the instance's timer thread and carried to the GUI thread (at most one waiting per
// instance). Does nothing while the instance has no configuration window. Returns at once.
#pragma once

class ControllerInstance;

void RefreshConfigWindow(ControllerInstance& instance);
