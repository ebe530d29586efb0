// LatencyCheckPanel: the latency check (runtime/LatencyCheck.h) in the diagnostics window: one
// button and one result area. The check runs on a thread of its own, never the GUI thread (it
// takes about twice its seconds), against the instance's connected board where there is one;
// the result comes back to the GUI thread and shows in the area. Closing the window cancels a
// running check and waits the few milliseconds it takes to end.
//
// Self-contained so the window adds it in one line: GUI thread only.
#pragma once

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <atomic>
#include <memory>

#include "platform/Thread.h"

class ControllerInstance;

class LatencyCheckPanel : public wxPanel {
public:
    // Seconds per timer period of a check started by the button.
    static constexpr double kSeconds = 10.0;

    LatencyCheckPanel(wxWindow* parent, ControllerInstance& instance, const wxPoint& position,
                      const wxSize& size);
    ~LatencyCheckPanel() override;

    // What the button does, with the seconds for tests; false while a check runs.
    bool Start(double seconds);
    bool Running() const { return running; }
    wxString ResultText() const { return result->GetValue(); }

private:
    ControllerInstance* instance;
    wxButton* button = nullptr;
    wxTextCtrl* result = nullptr;
    platform::Thread worker;
    std::atomic<bool> cancel{false};
    bool running = false;
};
