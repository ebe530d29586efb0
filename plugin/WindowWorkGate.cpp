// Instance windows' event handlers counted in with their instance (see WindowWorkGate.h).
#include "plugin/WindowWorkGate.h"

#include <wx/toplevel.h>
#include <wx/window.h>

#include <array>

#include "runtime/ControllerInstance.h"

namespace {

struct Entry {
    wxWindow* window = nullptr;
    ControllerInstance* instance = nullptr;
};
// Two windows per instance (configuration, diagnostics) of six, with room for a window whose
// successor is made before its deferred destruction.
std::array<Entry, 24> entries;

}  // namespace

namespace WindowWorkGate {

void Register(wxWindow* window, ControllerInstance& instance) {
    if (window == nullptr) return;
    for (Entry& e : entries) {
        if (e.window == nullptr || e.window == window) {
            e = {window, &instance};
            // A handler of its own, so that the window's destroy event always passes OwnerOf,
            // which forgets the window then.
            window->Bind(wxEVT_DESTROY, [](wxWindowDestroyEvent& event) { event.Skip(); });
            return;
        }
    }
}

ControllerInstance* OwnerOf(wxEvtHandler* handler, const wxEvent& event) {
    auto* window = dynamic_cast<wxWindow*>(handler);
    if (window == nullptr) return nullptr;
    wxWindow* top = wxGetTopLevelParent(window);
    if (top == nullptr) top = window;
    for (Entry& e : entries) {
        if (e.window != top) continue;
        ControllerInstance* owner = e.instance;
        if (event.GetEventType() == wxEVT_DESTROY && event.GetEventObject() == top) e = Entry{};
        return owner;
    }
    return nullptr;
}

}  // namespace WindowWorkGate
