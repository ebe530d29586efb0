// The latency check's button and result area; see LatencyCheckPanel.h.
#include "ui/LatencyCheckPanel.h"

#include <wx/sizer.h>

#include <string>

#include "runtime/ControllerInstance.h"
#include "runtime/LatencyCheck.h"

LatencyCheckPanel::LatencyCheckPanel(wxWindow* parent, ControllerInstance& owner,
                                     const wxPoint& position, const wxSize& size)
    : wxPanel(parent, wxID_ANY, position, size), instance(&owner) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    button = new wxButton(this, wxID_ANY, "Latency Check");
    button->SetToolTip(
        "Times this PC's update timer at 1 ms and 4 ms and the board's answers, then recommends "
        "PollFrequency and MaxBufferLevel");
    result = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                            wxTE_MULTILINE | wxTE_READONLY);
    row->Add(button, 0, wxALL, 4);
    row->Add(result, 1, wxEXPAND | wxALL, 4);
    SetSizer(row);
    Layout();  // placed now: the Windows toolkit sends the panel no size event of its own
    button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Start(kSeconds); });
}

LatencyCheckPanel::~LatencyCheckPanel() {
    // The check ends within a sleep step once cancelled; its result is then never shown (the
    // pending call dies with the panel).
    cancel.store(true);
    if (running) worker.Join(platform::AutoResetEvent::kInfinite);
}

bool LatencyCheckPanel::Start(double seconds) {
    if (running) return false;
    // The last check's thread has shown its result and is returning: join it.
    worker.Join(platform::AutoResetEvent::kInfinite);
    latency::Options options;
    options.seconds = seconds;
    std::string why;
    if (instance->connected.load()) {
        const uint32_t board = instance->boardIp.load();
        if (board != 0 && latency::BoardAllowed(board, &why)) options.boardAddress = board;
    }
    running = true;
    cancel.store(false);
    button->Disable();
    result->SetValue(wxString::Format("Running for about %.0f s...", 2 * seconds));
    const bool started = worker.Start([this, options] {
        const std::string text = latency::Format(latency::Run(options, &cancel));
        if (cancel.load()) return;
        CallAfter([this, text] {
            result->SetValue(wxString::FromUTF8(text.c_str()));
            button->Enable();
            running = false;
        });
    });
    if (!started) {
        result->SetValue("The check could not start a thread.");
        button->Enable();
        running = false;
    }
    return started;
}
