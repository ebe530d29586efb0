// The GUI side's view of an instance's window slots.
//
// The runtime keeps each window as an opaque InstanceWindow pointer (runtime/GuiHooks.h); on this
// side every such pointer is a wxWindow. These two conversions are the only place where the two
// views meet: a window goes into a slot through AsSlotWindow and comes out through AsWxWindow.
#pragma once

#include "runtime/GuiHooks.h"

class wxWindow;

inline InstanceWindow* AsSlotWindow(wxWindow* window) {
    return reinterpret_cast<InstanceWindow*>(window);
}

inline wxWindow* AsWxWindow(InstanceWindow* window) { return reinterpret_cast<wxWindow*>(window); }
