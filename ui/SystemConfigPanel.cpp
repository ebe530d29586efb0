// SystemConfigPanel (see SystemConfigPanel.h).
#include "ui/SystemConfigPanel.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/dcmemory.h>
#include <wx/hyperlink.h>
#include <wx/scrolwin.h>
#include <wx/utils.h>

#include "config/ConfigurationRecord.h"
#include "runtime/ControllerInstance.h"
#include "ui/widgets/ConfigWidgets.h"

using namespace configwidgets;
using configforms::SystemConfigForm;

namespace {

constexpr const char* kMakerAddress = "https://www.example.com/ostrel";

// The maker's logo: drawn here, 246 x 88, since the build carries no bitmap resources.
wxBitmap Logo() {
    wxBitmap bitmap(246, 88);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(wxColour(20, 30, 48)));
    dc.Clear();
    dc.SetTextForeground(wxColour(240, 240, 240));
    dc.SetFont(wxFont(wxFontInfo(28).Family(wxFONTFAMILY_SWISS).Bold()));
    dc.DrawText("OSTREL", 20, 8);
    dc.SetTextForeground(wxColour(100, 200, 255));
    dc.SetFont(wxFont(wxFontInfo(12).Family(wxFONTFAMILY_SWISS)));
    dc.DrawText("Motion", 24, 56);
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

// One encoder group: a scrolled pane of sixteen choices with one caption text "[0]\n\n...".
void EncoderRows(wxWindow* parent, int boxX, int boxY, int boxW, int boxH, wxChoice** rows,
                 const char* namePrefix) {
    auto* pane = new wxScrolledWindow(parent, wxID_ANY, wxPoint(boxX + 8, boxY + 16),
                                      wxSize(boxW - 16, boxH - 24), wxHSCROLL | wxVSCROLL);
    pane->SetBackgroundColour(parent->GetBackgroundColour());
    pane->SetScrollRate(1, 1);
    wxString captions;
    for (int i = 0; i < 16; ++i) captions += wxString::Format("[%d]\n\n", i);
    new wxStaticText(pane, wxID_ANY, captions, wxPoint(8, 10), wxDefaultSize, wxALIGN_RIGHT);
    for (int i = 0; i < 16; ++i) {
        const std::string name = std::string(namePrefix) + std::to_string(i);
        rows[i] = Choice(pane, name.c_str(), 32, 8 + 26 * i, 96, 21);
    }
    pane->SetVirtualSize(136, 8 + 26 * 16 + 8);
}

}  // namespace

SystemConfigPanel::SystemConfigPanel(wxWindow* parent, ControllerInstance& instance)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(1037, 615), wxTAB_TRAVERSAL),
      instance(&instance),
      config(instance.config) {
    Group(this, "Communication", "ID_STATICBOX8", 8, 16, 120, 232);
    Group(this, "Spindle", "ID_STATICBOX9", 136, 16, 248, 232);
    Group(this, "Encoder Polarity", "ID_STATICBOX5", 8, 256, 168, 304);
    Group(this, "Encoder Debounce", "ID_STATICBOX6", 184, 256, 168, 304);
    Group(this, "MPG #1", "ID_STATICBOX2", 360, 256, 168, 96);
    Group(this, "MPG #2", "ID_STATICBOX3", 360, 360, 168, 96);
    Group(this, "MPG #3", "ID_STATICBOX4", 360, 464, 168, 96);
    Group(this, "Misc", "ID_STATICBOX10", 536, 256, 232, 320);

    Caption(this, "Serial Number", 24, 48);
    serialNumber = Text(this, "ID_TEXTCTRL1", 24, 64, 84, 21);
    Caption(this, "Max Buffer Level\n(1 - 5000 millisec)", 24, 92);
    maxBufferLevel = Text(this, "ID_TEXTCTRL4", 24, 120, 84, 21);
    Caption(this, "Polling Frequency\n(2 - 250Hz)*", 24, 148);
    pollFrequency = Text(this, "ID_TEXTCTRL12", 24, 176, 84, 21);

    Caption(this, "Spindle Type", 156, 48);
    spindleType = Choice(this, "ID_CHOICE9", 156, 64, 108, 21);
    FillItems(spindleType, SystemConfigForm::kSpindleTypes, 4);
    Caption(this, "Spindle Index", 156, 96);
    spindleIndex = Choice(this, "ID_CHOICE6", 156, 112, 104, 21);
    FillNumbers(spindleIndex, 8);
    Caption(this, "Analog Spindle Scale\n(10 - 200%)", 156, 144);
    analogSpindleScale = Text(this, "ID_TEXTCTRL5", 156, 172);
    Caption(this, "Feedback Source", 280, 48);
    feedbackSource = Choice(this, "ID_CHOICE2", 280, 64, 88, 21);
    FillItems(feedbackSource, SystemConfigForm::kFeedbackSources, 2);
    Caption(this, "Feedback Index", 280, 96);
    feedbackIndex = Choice(this, "ID_CHOICE1", 280, 112, 88, 21);
    FillNumbers(feedbackIndex, 16);
    Caption(this, "RPM Counts/Rev", 280, 144);
    rpmCountsPerRev = Text(this, "ID_TEXTCTRL3", 280, 160, 88, 21);
    Caption(this, "RPM Sampling(ms)", 280, 188);
    rpmSampling = Text(this, "ID_TEXTCTRL2", 280, 204, 88, 21);

    const int mpgTop[3] = {256, 360, 464};
    const char* typeNames[3] = {"ID_CHOICE3", "ID_CHOICE5", "ID_CHOICE8"};
    const char* indexNames[3] = {"ID_CHOICE4", "ID_CHOICE_34", "ID_CHOICE7"};
    for (int i = 0; i < 3; ++i) {
        const int y = mpgTop[i];
        Caption(this, "Type", 376, y + 28);
        mpgType[i] = Choice(this, typeNames[i], 412, y + 24, 104, 21);
        FillItems(mpgType[i], SystemConfigForm::kMpgTypes, 2);
        Caption(this, "Index", 376, y + 60);
        mpgIndex[i] = Choice(this, indexNames[i], 412, y + 56, 104, 21);
        FillNumbers(mpgIndex[i], 16);
    }

    switches = new wxCheckListBox(this, wxID_ANY, wxPoint(548, 280), wxSize(208, 80), 0, nullptr,
                                  wxBORDER_STATIC, wxDefaultValidator, "ID_CHECKLISTBOX1");
    switches->Append("Enable Debug Window");
    switches->Append("THC Mode");
    Caption(this, "Sensor Debounce (ms)", 548, 372);
    sensorDebounce = Text(this, "ID_TEXTCTRL13", 548, 388);
    Caption(this, "DAC Watchdog Time Limit", 548, 416);
    dacWatchdog = Text(this, "ID_TEXTCTRL14", 548, 432);

    EncoderRows(this, 8, 256, 168, 304, encoderPolarity, "ENCODER_POLARITY_");
    EncoderRows(this, 184, 256, 168, 304, encoderDebounce, "ENCODER_DEBOUNCE_");
    for (int e = 0; e < 16; ++e) {
        FillItems(encoderPolarity[e], SystemConfigForm::kPolarities, 2);
        for (int k = 0; k < SystemConfigForm::kDebounceSteps; ++k) {
            encoderDebounce[e]->Append(SystemConfigForm::DebounceCaption(k));
        }
    }

    updateButton = new wxButton(
        this, wxID_ANY, wxString::Format("Update %s", instance.deviceName.c_str()),
        wxPoint(840, 552), wxSize(88, 23), 0, wxDefaultValidator, "BUTTON_UPDATE_CONTROLLER");
    wxImage logo = Logo().ConvertToImage().Rescale(246, 88, wxIMAGE_QUALITY_HIGH);
    auto* logoButton = new wxBitmapButton(this, wxID_ANY, wxBitmap(logo), wxPoint(672, 8),
                                          wxSize(246, 88), 0, wxDefaultValidator, "IDB_BITMAP1");
    logoButton->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { wxLaunchDefaultBrowser(kMakerAddress); });
    auto* link = new wxHyperlinkCtrl(this, wxID_ANY, kMakerAddress, kMakerAddress, wxPoint(824, 88),
                                     wxSize(98, 24), wxHL_DEFAULT_STYLE, "ID_HYPERLINKCTRL1");
    link->SetFont(wxFont(wxFontInfo(11).FaceName("Arial").Italic()));
}

void SystemConfigPanel::LoadFromConfig() {
    if (config == nullptr) return;
    form.Load(*config);
    ShowForm();
}

void SystemConfigPanel::ShowForm() {
    Put(serialNumber, form.serialNumber);
    Put(maxBufferLevel, form.maxBufferLevel);
    Put(pollFrequency, form.pollFrequency);
    Select(spindleType, form.spindleType);
    Select(spindleIndex, form.spindleIndex);
    Put(analogSpindleScale, form.analogSpindleScale);
    Select(feedbackSource, form.feedbackSource);
    Select(feedbackIndex, form.feedbackIndex);
    Put(rpmCountsPerRev, form.rpmCountsPerRev);
    Put(rpmSampling, form.rpmSampling);
    for (int i = 0; i < 3; ++i) {
        Select(mpgType[i], form.mpgType[i]);
        Select(mpgIndex[i], form.mpgIndex[i]);
    }
    switches->Check(0, form.enableDebugWindow);
    switches->Check(1, form.thcMode);
    Put(sensorDebounce, form.sensorDebounce);
    Put(dacWatchdog, form.dacWatchdogTimeLimit);
    for (int e = 0; e < 16; ++e) {
        Select(encoderPolarity[e], form.encoderPolarity[e]);
        Select(encoderDebounce[e], form.encoderDebounce[e]);
    }
}

void SystemConfigPanel::ReadControls() {
    form.serialNumber = Get(serialNumber);
    form.maxBufferLevel = Get(maxBufferLevel);
    form.pollFrequency = Get(pollFrequency);
    form.spindleType = Selected(spindleType);
    form.spindleIndex = Selected(spindleIndex);
    form.analogSpindleScale = Get(analogSpindleScale);
    form.feedbackSource = Selected(feedbackSource);
    form.feedbackIndex = Selected(feedbackIndex);
    form.rpmCountsPerRev = Get(rpmCountsPerRev);
    form.rpmSampling = Get(rpmSampling);
    for (int i = 0; i < 3; ++i) {
        form.mpgType[i] = Selected(mpgType[i]);
        form.mpgIndex[i] = Selected(mpgIndex[i]);
    }
    form.enableDebugWindow = switches->IsChecked(0);
    form.thcMode = switches->IsChecked(1);
    form.sensorDebounce = Get(sensorDebounce);
    form.dacWatchdogTimeLimit = Get(dacWatchdog);
    for (int e = 0; e < 16; ++e) {
        form.encoderPolarity[e] = Selected(encoderPolarity[e]);
        form.encoderDebounce[e] = Selected(encoderDebounce[e]);
    }
}

void SystemConfigPanel::SaveToConfig() {
    if (config == nullptr) return;
    ReadControls();
    form.Save(*config);
}
