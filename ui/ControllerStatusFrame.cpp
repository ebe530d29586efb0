// ControllerStatusFrame (see ControllerStatusFrame.h).
//
// The layout is data rows on the dialog grid of the window's font (ui/widgets/DialogLayout.h).
// The link health group is added below the statistics, so the window is taller than the
// original 952 x 506, and the analog group is taller too: its millivolts sit under the channel.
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
#include "ui/widgets/DialogLayout.h"

using namespace configwidgets;

namespace {

// Client size in dialog units of the window's font, turned into pixels by grid.Size at the end of
// BuildLayout. The height has to cover the link health group, which ends at 552 + 200 = 752.
constexpr int kClientWidth = 952;
constexpr int kClientHeight = 760;
// Printed as it stands in the status text, whether or not the board is online.
constexpr int kTargetKorvoBuild = 2660;
// The newest datagrams the link health group lists.
constexpr size_t kDatagramLines = 10;
// This colour both shows a lit indicator and is the state: InputLedOn and OutputLedOn compare each
// background against it.
const wxColour kLedOn(0, 255, 0);

// Background of the frame, the column panes, the gauge and every unlit indicator.
wxColour Workspace() { return wxSystemSettings::GetColour(wxSYS_COLOUR_APPWORKSPACE); }

wxFont GroupFont() {
    return wxFont(10, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Arial");
}

// Rewrites only on change or when forced, which keeps the counters from flickering. ChangeValue
// raises no text event, so refreshing fires no handlers.
void SetIfChanged(wxTextCtrl* text, int32_t now, int32_t before, bool force) {
    if (force || now != before) text->ChangeValue(wxString::Format("%d", now));
}

}  // namespace

// The frame registers itself in the instance's diagnostics slot last, so anyone who reads the slot
// finds a window whose layout and status text already exist.
ControllerStatusFrame::ControllerStatusFrame(ControllerInstance& owner)
    : wxFrame(nullptr, wxID_ANY, wxString::Format("%s Status", owner.deviceName.c_str()),
              wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX),
      instance(&owner) {
    // Every question and warning in this window goes through ask, so all the answers come from one
    // place; by default it shows a modal message box.
    ask = [](const wxString& text, const wxString& caption, long style) {
        return wxMessageBox(text, caption, style);
    };
    SetBackgroundColour(Workspace());
    BuildLayout();
    // Starts with the offline text; RefreshStatus rewrites it whenever the connection state
    // differs from shownOnline.
    WriteStatusText(false);
    // See OnClose: a close the user can veto only hides the frame.
    Bind(wxEVT_CLOSE_WINDOW, &ControllerStatusFrame::OnClose, this);
    owner.diagnosticsWindow.store(AsSlotWindow(this));
}

ControllerStatusFrame::~ControllerStatusFrame() {
    // The slot may already have been emptied (the instance's kill takes the window out before
    // it asks for its destruction); otherwise it must not point at a destroyed window.
    InstanceWindow* self = AsSlotWindow(this);
    // The compare-exchange empties the slot only while it still holds this window, so a slot the
    // kill already emptied or refilled is left untouched.
    instance->diagnosticsWindow.compare_exchange_strong(self, nullptr);
}

void ControllerStatusFrame::BuildLayout() {
    // Every coordinate in the rows and in the grid calls below is in dialog units; grid.Point,
    // grid.Size, grid.X and grid.Y convert them to pixels.
    DialogLayout layout(this);
    const DialogGrid& grid = layout.Grid();
    wxWindow* link = MakerLink(this, grid, "ID_HYPERLINKCTRL1", 12, 24, 96, 18);
    link->SetBackgroundColour(Workspace());

    // Rows with a null id are fixed captions that are never looked up. The empty captions with ids
    // are filled at each refresh.
    layout.Add({
        {Control::Group, "Properties", "ID_STATICBOX1", 8, 48, 176, 240},
        {Control::Caption, "", "ID_STATICTEXT1", 24, 72},
        {Control::Caption, "Polling Interval", "ID_STATICTEXT3", 24, 220},
        {Control::Caption, "", "ID_STATICTEXT14", 28, 236, 56, 13},
        {Control::Caption, "Poll Freq(Hz)", "ID_STATICTEXT2", 24, 264},
        {Control::Caption, "", "ID_STATICTEXT7", 92, 264, 80, 13},
        {Control::Caption, "Buffer Transfer Size", nullptr, 8, 296},
        {Control::Caption, "Ethernet Compression", nullptr, 120, 296},
        {Control::Caption, "GCode Message Cntr", nullptr, 240, 296},
        {Control::Caption, "FIFO MilliSec Vectors", nullptr, 352, 296},
        {Control::Caption, "Buffer Fill Level", nullptr, 464, 296},
        {Control::Text, "0", "ID_TEXTCTRL34", 8, 312},
        {Control::Text, "0", "ID_TEXTCTRL35", 120, 312, 108, 21},
        {Control::Text, "0", "ID_TEXTCTRL36", 240, 312},
        {Control::Text, "0", "ID_TEXTCTRL37", 352, 312},
        {Control::Text, "0", "ID_TEXTCTRL38", 464, 312},
        {Control::Choice, "AXIS 0|AXIS 1|AXIS 2|AXIS 3|AXIS 4|AXIS 5|AXIS 6|AXIS 7", "ID_CHOICE1",
         584, 312, 88, 21},
        {Control::Button, "Clear Position", "ID_BUTTON1", 680, 312, 88, 23},
        // The millivolts go under the channel: the toolkit's spin control is too wide to share
        // the row with them.
        {Control::Group, "Analog Input (mV)", "ID_STATICBOX4", 800, 304, 144, 240},
        {Control::Caption, "Channel", nullptr, 816, 448},
        {Control::Caption, "Millivolts", nullptr, 816, 496},
        {Control::Text, "0", "ID_TEXTCTRL45", 816, 512, 72, 21},
        {Control::Group, "Inputs", "ID_STATICBOX7", 8, 352, 496, 144},
        {Control::Group, "Outputs", "ID_STATICBOX8", 512, 352, 280, 144},
        {Control::Group, "Link Health", "LINK_HEALTH", 8, 552, 936, 200},
        {Control::Caption, "", "LINK_HEALTH_TEXT", 24, 576, 330, 160},
        {Control::Caption, "Last datagrams (age, direction, command, bytes)", nullptr, 368, 572},
        {Control::Caption, "", "LINK_DATAGRAMS", 368, 590, 560, 156},
    });
    // Get finds each control by the id string given in the rows above, so the two lists must use
    // the same names.
    statusText = layout.Get<wxStaticText>("ID_STATICTEXT1");
    pollingCaption = layout.Get<wxStaticText>("ID_STATICTEXT3");
    packetsText = layout.Get<wxStaticText>("ID_STATICTEXT14");
    pollFrequencyText = layout.Get<wxStaticText>("ID_STATICTEXT7");
    transferSizeText = layout.Get<wxTextCtrl>("ID_TEXTCTRL34");
    compressionText = layout.Get<wxTextCtrl>("ID_TEXTCTRL35");
    messageCounterText = layout.Get<wxTextCtrl>("ID_TEXTCTRL36");
    fifoVectorsText = layout.Get<wxTextCtrl>("ID_TEXTCTRL37");
    bufferFillText = layout.Get<wxTextCtrl>("ID_TEXTCTRL38");
    axisChoice = layout.Get<wxChoice>("ID_CHOICE1");
    // Axis 0 is preselected so ClearPosition has a selection from the first click.
    axisChoice->SetSelection(0);
    clearButton = layout.Get<wxButton>("ID_BUTTON1");
    clearButton->Bind(wxEVT_BUTTON, &ControllerStatusFrame::OnClearPositionClick, this);
    millivoltsText = layout.Get<wxTextCtrl>("ID_TEXTCTRL45");
    healthText = layout.Get<wxStaticText>("LINK_HEALTH_TEXT");
    datagramText = layout.Get<wxStaticText>("LINK_DATAGRAMS");
    // A fixed-width font keeps the datagram lines' columns aligned.
    datagramText->SetFont(
        wxFont(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    // These labels change text at every refresh; without wxST_NO_AUTORESIZE they would resize to
    // each new text.
    for (wxStaticText* fixed : {packetsText, pollFrequencyText, healthText, datagramText})
        fixed->SetWindowStyle(fixed->GetWindowStyle() | wxST_NO_AUTORESIZE);

    // The gauge shares its range with the millivolt text: both take the same value in
    // RefreshStatus.
    gauge = new AngularGauge(this, wxID_ANY, grid.Point(816, 328), grid.Size(112, 112));
    gauge->SetNumberOfTicks(5);
    gauge->SetRange(-10000, 10000);
    gauge->SetAngles(-55, 235);
    gauge->SetNeedleColour(*wxWHITE);
    gauge->SetBackgroundAndBorderColour(Workspace());
    gauge->ShowValueText(false);
    // Channels 0..7, the same range RefreshStatus accepts before indexing the eight analog words.
    channelSpin = new wxSpinCtrl(this, wxID_ANY, "0", wxDefaultPosition, wxDefaultSize,
                                 wxSP_ARROW_KEYS, 0, 7, 0, "ID_SPINCTRL1");
    channelSpin->SetFont(
        wxFont(10, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Arial"));
    // The spin control is created outside the rows, so Adopt places it on the same grid, under the
    // "Channel" caption.
    layout.Adopt(channelSpin, 816, 464, 38, 21);

    // Only the encoder column gets ids, kEncoderIdBase + row, so a click's id gives the encoder
    // number; it has 16 rows against 8 for the others.
    BuildColumn(grid, 192, "Encoder", kEncoderIdBase, 16, encoderTexts, true);
    BuildColumn(grid, 344, "Feedback", wxID_ANY, 8, feedbackTexts, false);
    BuildColumn(grid, 496, "StepGen", wxID_ANY, 8, stepGenTexts, false);
    BuildColumn(grid, 648, "Command Pos", wxID_ANY, 8, commandTexts, false);
    BuildColumn(grid, 800, "Following Error", wxID_ANY, 8, followingTexts, false);
    layout.Settle();
    // The group captions of this window: bold "Arial" in the hot-light colour.
    for (wxWindow* child : GetChildren()) {
        if (dynamic_cast<wxStaticBox*>(child) == nullptr) continue;
        child->SetFont(GroupFont());
        child->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HOTLIGHT));
    }
    // Inputs: 64 indicators at 16 per row; outputs: 32 at 8 per row. Each makes four rows,
    // captioned P11 to P14.
    BuildIndicators(grid, 8, 352, 16, 64, inputLeds, wxID_ANY);
    BuildIndicators(grid, 512, 352, 8, 32, outputLeds, kOutputIdBase);
    // The latency check in the strip between the I/O groups and the link health group, left of
    // the analog group (its result area scrolls).
    latencyPanel = new LatencyCheckPanel(this, *instance, grid.Point(8, 500), grid.Size(792, 48));
    SetClientSize(grid.Size(kClientWidth, kClientHeight));
}

// Each column is a 144 x 280 box at y 8 with a scrolled pane inset inside it. Rows are 26 units
// apart, so 16 rows end at 6 + 26 * 15 + 21 = 417 units, past the 256-unit pane, and the encoder
// column scrolls; 8 rows end at 209 and fit.
void ControllerStatusFrame::BuildColumn(const DialogGrid& grid, int boxX, const wxString& label,
                                        int id, int rows, wxTextCtrl** texts, bool encoder) {
    wxStaticBox* box =
        new wxStaticBox(this, wxID_ANY, label, grid.Point(boxX, 8), grid.Size(144, 280));
    box->SetFont(GroupFont());
    if (encoder) box->SetToolTip("Click on Encoder Count to Reset");
    auto* pane = new wxScrolled<wxPanel>(this, wxID_ANY, grid.Point(boxX + 8, 8 + 16),
                                         grid.Size(144 - 16, 280 - 24), wxVSCROLL);
    pane->SetBackgroundColour(Workspace());
    int bottom = 0;
    for (int i = 0; i < rows; ++i) {
        const int textId = encoder ? id + i : wxID_ANY;
        texts[i] = new wxTextCtrl(pane, textId, "0", grid.Point(24, 6 + 26 * i), grid.Size(82, 21));
        GrowToBestSize(texts[i]);
        if (encoder) {
            texts[i]->Bind(wxEVT_LEFT_DOWN, &ControllerStatusFrame::OnEncoderCountClick, this);
        } else {
            // Only encoder counts react to clicks; the other columns just show values.
            texts[i]->Disable();
        }
        // Each caption level with its row.
        const wxRect row = texts[i]->GetRect();
        auto* caption = new wxStaticText(pane, wxID_ANY, wxString::Format("[%d]", i),
                                         wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT);
        const int h = caption->GetBestSize().y;
        // The caption runs from the pane's left edge to 2 units short of the text and is
        // right-aligned, with its top at row.y + (row.height - h) / 2 so it is centred on the row.
        caption->SetSize(0, row.y + (row.height - h) / 2, row.x - grid.X(2), h);
        caption->SetWindowStyle(caption->GetWindowStyle() | wxST_NO_AUTORESIZE);
        // Kept as the pixel just below the last row, so the pane's virtual height comes from the
        // laid-out rows.
        bottom = row.GetBottom() + 1;
    }
    // The virtual height is the last row plus a 4-unit margin, which decides how far the pane
    // scrolls.
    pane->SetVirtualSize(wxSize(grid.X(144 - 32), bottom + grid.Y(4)));
    pane->SetScrollRate(0, grid.Y(13));
}

void ControllerStatusFrame::BuildIndicators(const DialogGrid& grid, int boxX, int boxY, int perRow,
                                            int count, wxPanel** leds, int idBase) {
    // Column numbers 0 .. perRow - 1 sit above the first row of indicators.
    for (int c = 0; c < perRow; ++c) {
        auto* number = new wxStaticText(this, wxID_ANY, wxString::Format("%d", c),
                                        grid.Point(boxX + 49 + 26 * c, boxY + 24),
                                        grid.Size(25, 15), wxALIGN_CENTRE_HORIZONTAL);
        number->SetWindowStyle(number->GetWindowStyle() | wxST_NO_AUTORESIZE);
    }
    for (int k = 0; k < count; ++k) {
        // Only outputs get ids, so OnOutputLedClick takes the bit number as the id minus
        // kOutputIdBase.
        const int id = idBase == wxID_ANY ? wxID_ANY : idBase + k;
        // Column k % perRow, row k / perRow: with 16 per row, k = 35 lands in column 3 of row 2.
        leds[k] = new wxPanel(
            this, id, grid.Point(boxX + 50 + 26 * (k % perRow), boxY + 41 + 26 * (k / perRow)),
            grid.Size(20, 15), wxBORDER_SIMPLE);
        leds[k]->SetBackgroundColour(Workspace());
        if (idBase != wxID_ANY) {
            leds[k]->Bind(wxEVT_LEFT_DOWN, &ControllerStatusFrame::OnOutputLedClick, this);
        }
    }
    // The row captions "P11" .. "P14", each level with its row of indicators.
    for (int row = 0; row * perRow < count; ++row) {
        const wxRect led = leds[row * perRow]->GetRect();
        auto* caption = new wxStaticText(this, wxID_ANY, wxString::Format("P%d", 11 + row),
                                         wxPoint(grid.X(boxX + 16), 0));
        const int h = caption->GetBestSize().y;
        caption->Move(caption->GetPosition().x, led.y + (led.height - h) / 2);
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
        // The firmware word splits into its high byte and its low byte: 0x0312 prints as "3.12".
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
    // A hidden or killed window reads nothing, and lastShown stays as it was.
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
            // Indicators 0..31 read inputsLow and 32..63 read inputsHigh at bit k & 31; k = 40 is
            // bit 8 of inputsHigh.
            const uint32_t word = k < 32 ? report.inputsLow : report.inputsHigh;
            const bool on = ((word >> (k & 31)) & 1u) != 0;
            inputLeds[k]->SetBackgroundColour(on ? kLedOn : Workspace());
            inputLeds[k]->Refresh();
        }
    }
    // 5. Status reports per second.
    const double rate = instance->statusProcessor.ReportsPerSecond();
    // Compared exactly, so the label is rewritten only when the rate is not the same value.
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
        // The gauge and the text show the same converted value.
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
    // The figures are refreshed at every call; the datagram list needs both links and is skipped
    // while either is missing.
    linkhealth::FormatFigures(instance->linkHealth.Read(), figures, sizeof figures);
    healthText->SetLabel(figures);
    if (instance->StreamLink == nullptr || instance->CommandLink == nullptr) return;
    DatagramRing::Entry entries[kDatagramLines];
    const size_t count = linkhealth::LastDatagrams(
        instance->StreamLink->ring, instance->CommandLink->ring, entries, kDatagramLines);
    // One timestamp for every line, so their ages are measured against the same instant.
    const int64_t now = platform::MonotonicNanoseconds();
    wxString lines;
    // Newest first: what went out and came back last is what the operator wants to see.
    for (size_t i = count; i > 0; --i) {
        char line[96];
        linkhealth::FormatDatagram(entries[i - 1], now, line, sizeof line);
        lines += line;
        // No newline after the last line.
        if (i > 1) lines += "\n";
    }
    datagramText->SetLabel(lines);
}

// The frame is hidden first. A close that can be vetoed stops there, keeping the frame and its
// slot for the next show; only a close that cannot be vetoed destroys it.
void ControllerStatusFrame::OnClose(wxCloseEvent& event) {
    Show(false);
    if (event.CanVeto()) {
        event.Veto();
        return;
    }
    Destroy();
}

void ControllerStatusFrame::OnEncoderCountClick(wxMouseEvent& event) {
    // Only encoder texts are bound to this handler, so the id minus kEncoderIdBase is the encoder
    // number.
    ResetEncoder(event.GetId() - kEncoderIdBase);
}

void ControllerStatusFrame::ResetEncoder(int e) {
    const int answer = ask(wxString::Format("Reset Encoder %d?", e), "OSTREL Plugin",
                           wxYES_NO | wxICON_INFORMATION);
    // Nothing is sent when the answer is No or the number is outside 0..15.
    if (answer != wxYES || e < 0 || e > 15) return;
    if (instance->StreamLink == nullptr) return;
    // One way, to the board's command port: the reset shows in the next reports.
    SendResetEncoder(*instance->StreamLink, instance->boardIp.load(), e);
}

void ControllerStatusFrame::OnClearPositionClick(wxCommandEvent&) { ClearPosition(); }

void ControllerStatusFrame::ClearPosition() {
    // Armed is taken from the last status report, not from a fresh query.
    if (instance->lastReport.Load().armed != 0) {
        ask("Drive must be disarmed for clearing encoder counters", "OSTREL Plugin",
            wxOK | wxICON_WARNING);
        return;
    }
    const int a = axisChoice->GetSelection();
    const int answer = ask(wxString::Format("Reset Axis %d Position?", a), "OSTREL Plugin",
                           wxYES_NO | wxICON_INFORMATION);
    // Nothing is sent when the answer is No or no axis in 0..7 is selected.
    if (answer != wxYES || a < 0 || a > 7) return;
    if (instance->StreamLink == nullptr) return;
    SendResetMotorPosition(*instance->StreamLink, instance->boardIp.load(), a);
}

void ControllerStatusFrame::OnOutputLedClick(wxMouseEvent& event) {
    ToggleOutput(event.GetId() - kOutputIdBase);
}

void ControllerStatusFrame::ToggleOutput(int k) {
    // Clicks on an output outside 0..31 or while offline change nothing.
    if (k < 0 || k > 31 || !instance->connected.load()) return;
    // The tick composes the output word meanwhile: the change lands in the next tick's word.
    while (instance->outputBusy.load()) std::this_thread::yield();
    // One atomic step: the tick reads the word at any moment.
    instance->manualOutputWord.fetch_xor(1u << k);
}

// The state is read back from the indicator's colour, which RefreshStatus sets from the report.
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
// The next refresh shows the new channel at once, because it differs from shownChannel.
void ControllerStatusFrame::SelectAnalogChannel(int channel) { channelSpin->SetValue(channel); }
void ControllerStatusFrame::SelectAxis(int axis) { axisChoice->SetSelection(axis); }
