// The wrapper of the host's main window that the configuration window uses as its parent.
#pragma once

// Creates the wrapper on the first call (GUI thread); later calls do nothing.
void EnsureHostWindow(int hostInstance);
// Deletes the wrapper (unload, after the GUI thread has ended).
void ReleaseHostWindow();
