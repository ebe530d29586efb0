// ControllerStatusFrame (see ControllerStatusFrame.h).
//
// Positions are absolute pixels, as the window has always been laid out; the link health
// group is added below the statistics, so the client area is taller than the original
// 952 x 506.
#include "ui/ControllerStatusFrame.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/hyperlink.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>
#include <thread>

#include "link/BoardCommands.h"
#include "link/DeviceLink.h"
#include "platform/Clock.h"
#include "plugin/WindowSlots.h"
#include "runtime/ControllerInstance.h"
#include "runtime/LinkHealth.h"
#include "runtime/PluginIdentity.h"
#include "runtime/UpdateCycle.h"
#include "ui/LatencyCheckPanel.h"
#include "ui/widgets/AngularGauge.h"

namespace {

constexpr int kClientWidth = 952;
constexpr int kClientHeight = 712 + 88;  // + the latency check
constexpr int kTargetKorvoBuild = 2660;
// The newest datagrams the link health group lists.
constexpr size_t kDatagramLines = 10;
const wxColour kLedOn(0, 255, 0);

wxColour Workspace() { return wxSystemSettings::GetColour(wxSYS_COLOUR_APPWORKSPACE); }

wxFont GroupFont() {
    return wxFont(10, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Arial");
}

wxStaticBox* Group(wxWindow* parent, const wxString& label, int x, int y, int w, int h) {
    auto* box = new wxStaticBox(parent, wxID_ANY, label, wxPoint(x, y), wxSize(w, h));
    box->SetFont(GroupFont());
    box->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HOTLIGHT));
    return box;
}

void SetIfChanged(wxTextCtrl* text, int32_t now, int32_t before, bool force) {
    if (force || now != before) text->ChangeValue(wxString::Format("%d", now));
}

}  // namespace

ControllerStatusFrame::ControllerStatusFrame(ControllerInstance& owner)
    : wxFrame(nullptr, wxID_ANY, wxString::Format("%s Status", owner.deviceName.c_str()),
              wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX),
      instance(&owner) {
    ask = [](const wxString& text, const wxString& caption, long style) {
        return wxMessageBox(text, caption, style);
    };
    SetClientSize(kClientWidth, kClientHeight);
    SetBackgroundColour(Workspace());
    // The layout's pixel positions were made for a small dialog font.
    SetFont(wxFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    BuildLayout();
    WriteStatusText(false);
    Bind(wxEVT_CLOSE_WINDOW, &ControllerStatusFrame::OnClose, this);
    owner.diagnosticsWindow.store(AsSlotWindow(this));
}

ControllerStatusFrame::~ControllerStatusFrame() {
    // The slot may already have been emptied (the instance's kill takes the window out before
    // it asks for its destruction); otherwise it must not point at a destroyed window.
    InstanceWindow* self = AsSlotWindow(this);
    instance->diagnosticsWindow.compare_exchange_strong(self, nullptr);
}

void ControllerStatusFrame::BuildLayout() {
    auto* link = new wxHyperlinkCtrl(this, wxID_ANY, kMakerWebAddress,
                                     wxString("https://") + kMakerWebAddress, wxPoint(12, 24),
                                     wxSize(96, 18));
    link->SetFont(
        wxFont(11, wxFONTFAMILY_SWISS, wxFONTSTYLE_ITALIC, wxFONTWEIGHT_NORMAL, false, "Arial"));
    link->SetBackgroundColour(Workspace());

    Group(this, "Properties", 8, 48, 176, 240);
    statusText = new wxStaticText(this, wxID_ANY, "", wxPoint(24, 72));
    pollingCaption = new wxStaticText(this, wxID_ANY, "Polling Interval", wxPoint(24, 220));
    packetsText = new wxStaticText(this, wxID_ANY, "", wxPoint(28, 236), wxSize(56, 13));
    new wxStaticText(this, wxID_ANY, "Poll Freq(Hz)", wxPoint(24, 264));
    pollFrequencyText = new wxStaticText(this, wxID_ANY, "", wxPoint(92, 264), wxSize(80, 13));

    BuildColumn(192, "Encoder", kEncoderIdBase, 16, encoderTexts, true);
    BuildColumn(344, "Feedback", wxID_ANY, 8, feedbackTexts, false);
    BuildColumn(496, "StepGen", wxID_ANY, 8, stepGenTexts, false);
    BuildColumn(648, "Command Pos", wxID_ANY, 8, commandTexts, false);
    BuildColumn(800, "Following Error", wxID_ANY, 8, followingTexts, false);

    const char* captions[] = {"Buffer Transfer Size", "Ethernet Compression", "GCode Message Cntr",
                              "FIFO MilliSec Vectors", "Buffer Fill Level"};
    wxTextCtrl** values[] = {&transferSizeText, &compressionText, &messageCounterText,
                             &fifoVectorsText, &bufferFillText};
    const int xs[] = {8, 120, 240, 352, 464};
    for (int i = 0; i < 5; ++i) {
        new wxStaticText(this, wxID_ANY, captions[i], wxPoint(xs[i], 296));
        const wxSize size = i == 1 ? wxSize(108, 21) : wxDefaultSize;
        *values[i] = new wxTextCtrl(this, wxID_ANY, "0", wxPoint(xs[i], 312), size);
    }

    axisChoice = new wxChoice(this, wxID_ANY, wxPoint(584, 312), wxSize(88, 21));
    for (int a = 0; a < kAxisChoices; ++a) axisChoice->Append(wxString::Format("AXIS %d", a));
    axisChoice->SetSelection(0);
    clearButton = new wxButton(this, wxID_ANY, "Clear Position", wxPoint(680, 312), wxSize(88, 23));
    clearButton->Bind(wxEVT_BUTTON, &ControllerStatusFrame::OnClearPositionClick, this);

    Group(this, "Analog Input (mV)", 800, 304, 144, 192);
    gauge = new AngularGauge(this, wxID_ANY, wxPoint(816, 328), wxSize(112, 112));
    gauge->SetNumberOfTicks(5);
    gauge->SetRange(-10000, 10000);
    gauge->SetAngles(-55, 235);
    gauge->SetNeedleColour(*wxWHITE);
    gauge->SetBackgroundAndBorderColour(Workspace());
    gauge->ShowValueText(false);
    new wxStaticText(this, wxID_ANY, "Channel", wxPoint(816, 448));
    new wxStaticText(this, wxID_ANY, "Millivolts", wxPoint(864, 448));
    // GTK's spin buttons are wider than 38 pixels: the control takes the width it needs.
    channelSpin = new wxSpinCtrl(this, wxID_ANY, "0", wxPoint(816, 464), wxDefaultSize,
                                 wxSP_ARROW_KEYS, 0, 7, 0);
    channelSpin->SetFont(
        wxFont(10, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Arial"));
    millivoltsText = new wxTextCtrl(this, wxID_ANY, "0", wxPoint(864, 464), wxSize(72, 21));

    Group(this, "Inputs", 8, 352, 496, 144);
    Group(this, "Outputs", 512, 352, 280, 144);
    new wxStaticText(this, wxID_ANY, "P11\n\nP12\n\nP13\n\nP14", wxPoint(24, 392));
    new wxStaticText(this, wxID_ANY, "P11\n\nP12\n\nP13\n\nP14", wxPoint(528, 392));
    BuildIndicators(8, 352, 16, 64, inputLeds, wxID_ANY);
    BuildIndicators(512, 352, 8, 32, outputLeds, kOutputIdBase);

    Group(this, "Link Health", 8, 504, 936, 200);
    healthText = new wxStaticText(this, wxID_ANY, "", wxPoint(24, 528), wxSize(330, 160));
    new wxStaticText(this, wxID_ANY, "Last datagrams (age, direction, command, bytes)",
                     wxPoint(368, 524));
    datagramText = new wxStaticText(this, wxID_ANY, "", wxPoint(368, 542), wxSize(560, 156));
    datagramText->SetFont(
        wxFont(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));

    latencyPanel = new LatencyCheckPanel(this, *instance, wxPoint(8, 712), wxSize(936, 80));
}

void ControllerStatusFrame::BuildColumn(int boxX, const wxString& label, int id, int rows,
                                        wxTextCtrl** texts, bool encoder) {
    wxStaticBox* box = Group(this, label, boxX, 8, 144, 280);
    if (encoder) box->SetToolTip("Click on Encoder Count to Reset");
    auto* pane = new wxScrolled<wxPanel>(this, wxID_ANY, wxPoint(boxX + 8, 8 + 16),
                                         wxSize(144 - 16, 280 - 24), wxVSCROLL);
    pane->SetBackgroundColour(Workspace());
    wxString captions;
    for (int i = 0; i < rows; ++i) {
        captions += wxString::Format("[%d]\n\n", i);
        const int textId = encoder ? id + i : wxID_ANY;
        texts[i] = new wxTextCtrl(pane, textId, "0", wxPoint(24, 6 + 26 * i), wxSize(82, 21));
        if (encoder) {
            texts[i]->Bind(wxEVT_LEFT_DOWN, &ControllerStatusFrame::OnEncoderCountClick, this);
        } else {
            texts[i]->Disable();
        }
    }
    new wxStaticText(pane, wxID_ANY, captions, wxPoint(0, 10), wxDefaultSize, wxALIGN_RIGHT);
    pane->SetVirtualSize(wxSize(144 - 32, 6 + 26 * rows + 4));
    pane->SetScrollRate(0, 13);
}

void ControllerStatusFrame::BuildIndicators(int boxX, int boxY, int perRow, int count,
                                            wxPanel** leds, int idBase) {
    for (int c = 0; c < perRow; ++c) {
        new wxStaticText(this, wxID_ANY, wxString::Format("%d", c),
                         wxPoint(boxX + 49 + 26 * c, boxY + 24), wxSize(25, 15),
                         wxALIGN_CENTRE_HORIZONTAL);
    }
    for (int k = 0; k < count; ++k) {
        const int id = idBase == wxID_ANY ? wxID_ANY : idBase + k;
        leds[k] = new wxPanel(this, id,
                              wxPoint(boxX + 50 + 26 * (k % perRow), boxY + 41 + 26 * (k / perRow)),
                              wxSize(20, 15), wxBORDER_SIMPLE);
        leds[k]->SetBackgroundColour(Workspace());
        if (idBase != wxID_ANY) {
            leds[k]->Bind(wxEVT_LEFT_DOWN, &ControllerStatusFrame::OnOutputLedClick, this);
        }
    }
}

void ControllerStatusFrame::WriteStatusText(bool online) {
    wxString text = wxString("OSTREL") + " Plugin: " + kPluginVersion +
                    "\nTarget_Korvo_Build: " + wxString::Format("%d", kTargetKorvoBuild);
    if (online) {
        char board[platform::kIpv4TextBytes];
        char adapter[platform::kIpv4TextBytes];
        instance->boardAddress.CopyTo(board);
        instance->adapterAddress.CopyTo(adapter);
        text += wxString::Format(
            "\nBoard: %04X \nSerial: %X \nFW: %X.%02X \nFPGA: %04X \nIP: %s \nAdapterIP: %s",
            static_cast<unsigned>(instance->boardId), static_cast<unsigned>(instance->boardSerial),
            static_cast<unsigned>(instance->firmwareVersion >> 8),
            static_cast<unsigned>(instance->firmwareVersion & 0xFF),
            static_cast<unsigned>(instance->fpgaVersion), board, adapter);
    } else {
        text += "\n\nDevice Offline";
    }
    statusText->SetLabel(text);
}

void ControllerStatusFrame::RefreshStatus() {
    if (!IsShown() || instance->IsKilled()) return;
    // 1. The identity, when the connection changed since the last refresh.
    const bool online = instance->connected.load();
    if (online != shownOnline) {
        WriteStatusText(online);
        shownOnline = online;
    }
    // 2-3. The counters that changed.
    const ostrel::StatusReport report = instance->lastReport.Load();
    for (int e = 0; e < 16; ++e) {
        SetIfChanged(encoderTexts[e], report.encoder[e], lastShown.encoder[e], false);
    }
    for (int m = 0; m < 8; ++m) {
        SetIfChanged(feedbackTexts[m], report.position[m], lastShown.position[m], false);
        SetIfChanged(stepGenTexts[m], report.stepGenerator[m], lastShown.stepGenerator[m], false);
        SetIfChanged(commandTexts[m], report.commandPosition[m], lastShown.commandPosition[m],
                     false);
        SetIfChanged(followingTexts[m], report.followingError[m], lastShown.followingError[m],
                     false);
    }
    // 4. Indicators, only when their word changed.
    if (report.outputs != lastShown.outputs) {
        for (int k = 0; k < 32; ++k) {
            const bool on = ((report.outputs >> k) & 1u) != 0;
            outputLeds[k]->SetBackgroundColour(on ? kLedOn : Workspace());
            outputLeds[k]->Refresh();
        }
    }
    if (report.inputsLow != lastShown.inputsLow || report.inputsHigh != lastShown.inputsHigh) {
        for (int k = 0; k < 64; ++k) {
            const uint32_t word = k < 32 ? report.inputsLow : report.inputsHigh;
            const bool on = ((word >> (k & 31)) & 1u) != 0;
            inputLeds[k]->SetBackgroundColour(on ? kLedOn : Workspace());
            inputLeds[k]->Refresh();
        }
    }
    // 5. Status reports per second.
    const double rate = instance->statusProcessor.ReportsPerSecond();
    if (rate != shownReportRate) {
        pollFrequencyText->SetLabel(wxString::Format("%g", rate));
        shownReportRate = rate;
    }
    // 6. The last reduced-rate warning and the packets received in the last second.
    char when[32] = "";
    GetLastRateWarningTime(when, sizeof when);
    pollingCaption->SetLabel(wxString::Format("%s [%dPkts]", when, LastRateWarningCount.load()));
    packetsText->SetLabel(wxString::Format("%g(Pkts) ", instance->receivedPacketsPerSecond.load()));
    // 7. Motion statistics.
    transferSizeText->ChangeValue(
        wxString::Format("%d", static_cast<int>(instance->motionStreamer.ValuesProduced())));
    compressionText->ChangeValue(
        wxString::Format("%g", static_cast<double>(instance->motionStreamer.CompressionPercent())));
    messageCounterText->ChangeValue(
        wxString::Format("%d", static_cast<int>(instance->motionStreamer.MotionPacketsSent())));
    if (report.vectorLevel != lastShown.vectorLevel) {
        fifoVectorsText->ChangeValue(wxString::Format("%d", static_cast<int>(report.vectorLevel)));
    }
    if (report.bufferFill != lastShown.bufferFill) {
        bufferFillText->ChangeValue(wxString::Format("%d", static_cast<int>(report.bufferFill)));
    }
    // 8. The analog channel chosen, on the gauge.
    const int n = channelSpin->GetValue();
    // A channel just chosen shows its value at once, even when that word has not changed.
    if (n >= 0 && n < 8 &&
        (n != shownChannel || report.analogInput[n] != lastShown.analogInput[n])) {
        shownChannel = n;
        const int mv = AnalogMillivolts(report.analogInput[n]);
        gauge->SetValue(mv);
        gauge->Refresh();
        millivoltsText->ChangeValue(wxString::Format("%d", mv));
    }
    // 9.
    lastShown = report;
    RefreshLinkHealth();
}

void ControllerStatusFrame::RefreshLinkHealth() {
    char figures[512];
    linkhealth::FormatFigures(instance->linkHealth.Read(), figures, sizeof figures);
    healthText->SetLabel(figures);
    if (instance->StreamLink == nullptr || instance->CommandLink == nullptr) return;
    DatagramRing::Entry entries[kDatagramLines];
    const size_t count = linkhealth::LastDatagrams(
        instance->StreamLink->ring, instance->CommandLink->ring, entries, kDatagramLines);
    const int64_t now = platform::MonotonicNanoseconds();
    wxString lines;
    // Newest first: what went out and came back last is what the operator wants to see.
    for (size_t i = count; i > 0; --i) {
        char line[96];
        linkhealth::FormatDatagram(entries[i - 1], now, line, sizeof line);
        lines += line;
        if (i > 1) lines += "\n";
    }
    datagramText->SetLabel(lines);
}

void ControllerStatusFrame::OnClose(wxCloseEvent& event) {
    Show(false);
    if (event.CanVeto()) {
        event.Veto();
        return;
    }
    Destroy();
}

void ControllerStatusFrame::OnEncoderCountClick(wxMouseEvent& event) {
    ResetEncoder(event.GetId() - kEncoderIdBase);
}

void ControllerStatusFrame::ResetEncoder(int e) {
    const int answer = ask(wxString::Format("Reset Encoder %d?", e), "OSTREL Plugin",
                           wxYES_NO | wxICON_INFORMATION);
    if (answer != wxYES || e < 0 || e > 15) return;
    if (instance->StreamLink == nullptr) return;
    // One way, to the board's command port: the reset shows in the next reports.
    SendResetEncoder(*instance->StreamLink, instance->boardIp.load(), e);
}

void ControllerStatusFrame::OnClearPositionClick(wxCommandEvent&) { ClearPosition(); }

void ControllerStatusFrame::ClearPosition() {
    if (instance->lastReport.Load().armed != 0) {
        ask("Drive must be disarmed for clearing encoder counters", "OSTREL Plugin",
            wxOK | wxICON_WARNING);
        return;
    }
    const int a = axisChoice->GetSelection();
    const int answer = ask(wxString::Format("Reset Axis %d Position?", a), "OSTREL Plugin",
                           wxYES_NO | wxICON_INFORMATION);
    if (answer != wxYES || a < 0 || a > 7) return;
    if (instance->StreamLink == nullptr) return;
    SendResetMotorPosition(*instance->StreamLink, instance->boardIp.load(), a);
}

void ControllerStatusFrame::OnOutputLedClick(wxMouseEvent& event) {
    ToggleOutput(event.GetId() - kOutputIdBase);
}

void ControllerStatusFrame::ToggleOutput(int k) {
    if (k < 0 || k > 31 || !instance->connected.load()) return;
    // The tick composes the output word meanwhile: the change lands in the next tick's word.
    while (instance->outputBusy.load()) std::this_thread::yield();
    // One atomic step: the tick reads the word at any moment.
    instance->manualOutputWord.fetch_xor(1u << k);
}

bool ControllerStatusFrame::InputLedOn(int k) const {
    return inputLeds[k]->GetBackgroundColour() == kLedOn;
}
bool ControllerStatusFrame::OutputLedOn(int k) const {
    return outputLeds[k]->GetBackgroundColour() == kLedOn;
}
double ControllerStatusFrame::GaugeValue() const { return gauge->Value(); }
wxString ControllerStatusFrame::StatusText() const { return statusText->GetLabel(); }
wxString ControllerStatusFrame::MillivoltsText() const { return millivoltsText->GetValue(); }
wxString ControllerStatusFrame::EncoderText(int e) const { return encoderTexts[e]->GetValue(); }
wxString ControllerStatusFrame::FeedbackText(int m) const { return feedbackTexts[m]->GetValue(); }
wxString ControllerStatusFrame::HealthText() const { return healthText->GetLabel(); }
wxString ControllerStatusFrame::DatagramText() const { return datagramText->GetLabel(); }
void ControllerStatusFrame::SelectAnalogChannel(int channel) { channelSpin->SetValue(channel); }
void ControllerStatusFrame::SelectAxis(int axis) { axisChoice->SetSelection(axis); }
