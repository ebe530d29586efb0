// ControllerStatusFrame: the diagnostics window of one controller instance.
//
// It shows the plug-in's and the board's identity, the live counters of the last status
// report (per motor command position, feedback, step generator and following error; sixteen
// encoder counts), the 64 inputs and 32 outputs as coloured indicators, one analog input on a
// gauge, the link statistics and, below them, the link's health (late reports, drops, session
// restarts, the last datagrams). It resets an encoder or a motor position on the board and
// toggles outputs by hand through the instance's manual output word.
//
// Every operation runs on the GUI thread. The instance's tick asks for a refresh about every
// 100 ms through the runtime's hooks, which carry the request to this thread; RefreshStatus
// reads the instance's atomics and its report snapshot, and rewrites only what changed since
// the last refresh. The window lives until the instance is killed; closing it hides it.
#pragma once

#include <wx/frame.h>

#include <functional>

#include "link/Packets.h"

class AngularGauge;
class ControllerInstance;
class LatencyCheckPanel;
class wxButton;
class wxChoice;
class wxMouseEvent;
class wxPanel;
class wxSpinCtrl;
class wxStaticText;
namespace configwidgets {
class DialogGrid;
}
class wxTextCtrl;

class ControllerStatusFrame : public wxFrame {
public:
    static constexpr int kEncoderIdBase = 20000;
    static constexpr int kOutputIdBase = 30000;
    static constexpr int kAxisChoices = 8;

    // Builds the window hidden and records it in the instance's diagnostics slot.
    explicit ControllerStatusFrame(ControllerInstance& instance);
    ~ControllerStatusFrame() override;

    // The periodic refresh; does nothing while the window is hidden.
    void RefreshStatus();

    // The question a reset asks (caption, text, wx message box style): wxYES, wxNO or wxOK.
    // The message box by default; tests answer it themselves.
    using Ask = std::function<int(const wxString& text, const wxString& caption, long style)>;
    void SetAsk(Ask ask) { this->ask = std::move(ask); }

    // What the window shows, for tests.
    bool InputLedOn(int k) const;
    bool OutputLedOn(int k) const;
    double GaugeValue() const;
    wxString StatusText() const;
    wxString MillivoltsText() const;
    wxString EncoderText(int e) const;
    wxString FeedbackText(int m) const;
    wxString HealthText() const;
    LatencyCheckPanel& LatencyCheck() { return *latencyPanel; }
    wxString DatagramText() const;
    void SelectAnalogChannel(int channel);
    void SelectAxis(int axis);

    // The handlers' work, also for tests (a click runs exactly this).
    void ResetEncoder(int encoder);
    void ClearPosition();
    void ToggleOutput(int output);

private:
    void BuildLayout();
    void BuildColumn(const configwidgets::DialogGrid& grid, int boxX, const wxString& label, int id,
                     int rows, wxTextCtrl** texts, bool encoder);
    void BuildIndicators(const configwidgets::DialogGrid& grid, int boxX, int boxY, int perRow,
                         int count, wxPanel** leds, int idBase);
    void WriteStatusText(bool online);
    void RefreshLinkHealth();
    void OnClose(wxCloseEvent& event);
    void OnEncoderCountClick(wxMouseEvent& event);
    void OnOutputLedClick(wxMouseEvent& event);
    void OnClearPositionClick(wxCommandEvent& event);

    ControllerInstance* instance;
    Ask ask;
    bool shownOnline = false;
    ostrel::StatusReport lastShown{};
    // The reports-per-second value last shown by this window (not shared across instances).
    double shownReportRate = -1.0;
    // The analog channel the gauge shows.
    int shownChannel = -1;

    wxStaticText* statusText = nullptr;
    wxStaticText* pollingCaption = nullptr;
    wxStaticText* packetsText = nullptr;
    wxStaticText* pollFrequencyText = nullptr;
    wxTextCtrl* encoderTexts[16] = {};
    wxTextCtrl* feedbackTexts[8] = {};
    wxTextCtrl* stepGenTexts[8] = {};
    wxTextCtrl* commandTexts[8] = {};
    wxTextCtrl* followingTexts[8] = {};
    wxTextCtrl* transferSizeText = nullptr;
    wxTextCtrl* compressionText = nullptr;
    wxTextCtrl* messageCounterText = nullptr;
    wxTextCtrl* fifoVectorsText = nullptr;
    wxTextCtrl* bufferFillText = nullptr;
    wxChoice* axisChoice = nullptr;
    wxButton* clearButton = nullptr;
    AngularGauge* gauge = nullptr;
    wxSpinCtrl* channelSpin = nullptr;
    wxTextCtrl* millivoltsText = nullptr;
    wxPanel* inputLeds[64] = {};
    wxPanel* outputLeds[32] = {};
    wxStaticText* healthText = nullptr;
    wxStaticText* datagramText = nullptr;
    LatencyCheckPanel* latencyPanel = nullptr;
};
