// SystemConfigPanel (see SystemConfigPanel.h).
#include "ui/SystemConfigPanel.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/dcmemory.h>
#include <wx/hyperlink.h>
#include <wx/scrolwin.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "config/ConfigurationRecord.h"
#include "runtime/ControllerInstance.h"
#include "runtime/PluginIdentity.h"
#include "ui/widgets/ConfigWidgets.h"
#include "ui/widgets/DialogLayout.h"

using namespace configwidgets;
using configforms::SystemConfigForm;

namespace {

// The width of both encoder groups. It is also passed to EncoderRows so that each scrolled pane
// fits inside its group.
constexpr int kEncoderBoxWidth = 192;
// Added to every x position in the MPG groups, the Misc group, its texts and the check list.
constexpr int kShift = 48;

// The maker's logo: drawn here, 246 x 88, since the build carries no bitmap resources.
wxBitmap Logo() {
    // The logo is drawn in pixels; the constructor later rescales it to 246 x 88 grid units.
    wxBitmap bitmap(246, 88);
    // The memory DC draws into bitmap until the bitmap is deselected below.
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(wxColour(20, 30, 48)));
    // Clear fills the whole bitmap with the background brush set just above.
    dc.Clear();
    dc.SetTextForeground(wxColour(240, 240, 240));
    dc.SetFont(wxFont(wxFontInfo(28).Family(wxFONTFAMILY_SWISS).Bold()));
    dc.DrawText("OSTREL", 20, 8);
    dc.SetTextForeground(wxColour(100, 200, 255));
    dc.SetFont(wxFont(wxFontInfo(12).Family(wxFONTFAMILY_SWISS)));
    dc.DrawText("Motion", 24, 56);
    // Deselecting detaches the bitmap from the DC so that it can be returned and used elsewhere.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

// One encoder group: a scrolled pane of sixteen choices, each with its caption "[i]" level
// with it.
void EncoderRows(wxWindow* parent, const DialogGrid& grid, int boxX, int boxY, int boxW, int boxH,
                 wxChoice** rows, const char* namePrefix) {
    // The pane sits inside its group box, 8 in from the left and 16 below the top edge, and is 16
    // narrower and 24 shorter. A box at 8,256 sized 192 x 304 gives a pane at 16,272 sized 176 x
    // 280.
    auto* pane = new wxScrolledWindow(parent, wxID_ANY, grid.Point(boxX + 8, boxY + 16),
                                      grid.Size(boxW - 16, boxH - 24), wxHSCROLL | wxVSCROLL,
                                      std::string(namePrefix) + "PANE");
    // The pane takes the parent's colour so that it does not show as a separate block.
    pane->SetBackgroundColour(parent->GetBackgroundColour());
    // Scrolling moves one pixel per unit, so the pixel virtual size set at the end maps directly
    // onto the scroll range.
    pane->SetScrollRate(1, 1);
    DialogLayout layout(pane, parent);
    // The captions are kept so that they can be levelled with their rows once the layout has
    // settled.
    wxStaticText* captions[16];
    for (int i = 0; i < 16; ++i) {
        const std::string name = std::string(namePrefix) + std::to_string(i);
        // Rows are 26 units apart starting at y 8. Row 15 sits at 398, below the pane's 280-unit
        // height, which is why the pane scrolls.
        rows[i] = static_cast<wxChoice*>(
            layout.Add({Control::Choice, nullptr, name.c_str(), 32, 8 + 26 * i, 96, 21}));
        // Each caption is right-aligned in a 28-unit box at x 0, so "[15]" ends just short of its
        // choice at x 32. Its y is only provisional until the levelling loop below.
        captions[i] = new wxStaticText(pane, wxID_ANY, wxString::Format("[%d]", i),
                                       grid.Point(0, 10 + 26 * i), grid.Size(28, 13),
                                       wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    }
    for (int e = 0; e < 16; ++e) {
        // The prefix decides the items: polarity rows get the two polarity texts, and any other
        // prefix gets the twenty debounce captions.
        if (std::strcmp(namePrefix, "ENCODER_POLARITY_") == 0) {
            FillItems(rows[e], SystemConfigForm::kPolarities, 2);
        } else {
            // Item k is DebounceCaption(k), so the selected index equals the stored debounce step.
            for (int k = 0; k < SystemConfigForm::kDebounceSteps; ++k)
                rows[e]->Append(SystemConfigForm::DebounceCaption(k));
        }
    }
    // Settle runs before the rectangles are read, because the levelling loop needs the rows' final
    // positions.
    layout.Settle();
    int right = 0;
    for (int i = 0; i < 16; ++i) {
        // Each caption level with its row, whatever height the toolkit gives the choice.
        const wxRect row = rows[i]->GetRect();
        const int h = captions[i]->GetBestSize().y;
        // The caption is centred on its row vertically. A row at y 100 and 23 high, with a caption
        // 15 high, puts the caption at y 104.
        captions[i]->SetSize(captions[i]->GetPosition().x, row.y + (row.height - h) / 2,
                             captions[i]->GetSize().x, h);
        // The farthest right edge of any row sets the pane's scrollable width.
        right = std::max(right, row.GetRight());
    }
    // The virtual size reaches 8 units past the widest row and past the bottom of the last row, so
    // scrolling can show row 15 completely.
    pane->SetVirtualSize(right + grid.X(8), rows[15]->GetRect().GetBottom() + grid.Y(8));
}

}  // namespace

// config is taken from the instance once. LoadFromConfig and SaveToConfig do nothing while it is
// null.
SystemConfigPanel::SystemConfigPanel(wxWindow* parent, ControllerInstance& instance)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL),
      instance(&instance),
      config(instance.config) {
    DialogLayout layout(this);
    const DialogGrid& grid = layout.Grid();
    // The panel's size is given in grid units and converted by the grid.
    SetSize(grid.Size(1037, 615));
    // Each entry names its control so that the Get calls below can fetch it after creation.
    // Captions have no name, and a "\n" gives them a second line.
    layout.Add({
        {Control::Group, "Communication", "ID_STATICBOX8", 8, 16, 120, 232},
        {Control::Group, "Spindle", "ID_STATICBOX9", 136, 16, 248, 232},
        // The encoder groups are 24 wider than they were first drawn, so that the debounce
        // captions fit beside the row numbers; the MPG and Misc groups move right by 48.
        {Control::Group, "Encoder Polarity", "ID_STATICBOX5", 8, 256, kEncoderBoxWidth, 304},
        {Control::Group, "Encoder Debounce", "ID_STATICBOX6", 208, 256, kEncoderBoxWidth, 304},
        {Control::Group, "MPG #1", "ID_STATICBOX2", 360 + kShift, 256, 168, 96},
        {Control::Group, "MPG #2", "ID_STATICBOX3", 360 + kShift, 360, 168, 96},
        {Control::Group, "MPG #3", "ID_STATICBOX4", 360 + kShift, 464, 168, 96},
        {Control::Group, "Misc", "ID_STATICBOX10", 536 + kShift, 256, 232, 320},

        {Control::Caption, "Serial Number", nullptr, 24, 48},
        {Control::Text, nullptr, "ID_TEXTCTRL1", 24, 64, 84, 21},
        {Control::Caption, "Max Buffer Level\n(1 - 5000 millisec)", nullptr, 24, 92},
        {Control::Text, nullptr, "ID_TEXTCTRL4", 24, 120, 84, 21},
        {Control::Caption, "Polling Frequency\n(2 - 250Hz)*", nullptr, 24, 148},
        {Control::Text, nullptr, "ID_TEXTCTRL12", 24, 176, 84, 21},

        {Control::Caption, "Spindle Type", nullptr, 156, 48},
        {Control::Choice, nullptr, "ID_CHOICE9", 156, 64, 108, 21},
        {Control::Caption, "Spindle Index", nullptr, 156, 96},
        {Control::Choice, nullptr, "ID_CHOICE6", 156, 112, 104, 21},
        {Control::Caption, "Analog Spindle Scale\n(10 - 200%)", nullptr, 156, 144},
        {Control::Text, nullptr, "ID_TEXTCTRL5", 156, 172},
        {Control::Caption, "Feedback Source", nullptr, 280, 48},
        {Control::Choice, nullptr, "ID_CHOICE2", 280, 64, 88, 21},
        {Control::Caption, "Feedback Index", nullptr, 280, 96},
        {Control::Choice, nullptr, "ID_CHOICE1", 280, 112, 88, 21},
        {Control::Caption, "RPM Counts/Rev", nullptr, 280, 144},
        {Control::Text, nullptr, "ID_TEXTCTRL3", 280, 160, 88, 21},
        {Control::Caption, "RPM Sampling(ms)", nullptr, 280, 188},
        {Control::Text, nullptr, "ID_TEXTCTRL2", 280, 204, 88, 21},

        {Control::Caption, "Sensor Debounce (ms)", nullptr, 548 + kShift, 372},
        {Control::Text, nullptr, "ID_TEXTCTRL13", 548 + kShift, 388},
        {Control::Caption, "DAC Watchdog Time Limit", nullptr, 548 + kShift, 416},
        {Control::Text, nullptr, "ID_TEXTCTRL14", 548 + kShift, 432},
        {Control::Button, nullptr, "BUTTON_UPDATE_CONTROLLER", 840, 552, 88, 23},
    });
    // The tops of the three MPG groups, matching the group boxes above. The choices sit 24 and 56
    // below each top, and their captions 4 lower still so the text lines up with the choices.
    const int mpgTop[3] = {256, 360, 464};
    const char* typeNames[3] = {"ID_CHOICE3", "ID_CHOICE5", "ID_CHOICE8"};
    const char* indexNames[3] = {"ID_CHOICE4", "ID_CHOICE_34", "ID_CHOICE7"};
    for (int i = 0; i < 3; ++i) {
        const int y = mpgTop[i];
        layout.Add({{Control::Caption, "Type", nullptr, 376 + kShift, y + 28},
                    {Control::Choice, nullptr, typeNames[i], 412 + kShift, y + 24, 104, 21},
                    {Control::Caption, "Index", nullptr, 376 + kShift, y + 60},
                    {Control::Choice, nullptr, indexNames[i], 412 + kShift, y + 56, 104, 21}});
        // The controls are fetched by the names just added.
        mpgType[i] = layout.Get<wxChoice>(typeNames[i]);
        mpgIndex[i] = layout.Get<wxChoice>(indexNames[i]);
        // Type item i stands for stored source type i, and 16 index items match the 16 values Load
        // accepts for an MPG index.
        FillItems(mpgType[i], SystemConfigForm::kMpgTypes, 2);
        FillNumbers(mpgIndex[i], 16);
    }

    // These names must match the entries in the layout list above.
    serialNumber = layout.Get<wxTextCtrl>("ID_TEXTCTRL1");
    maxBufferLevel = layout.Get<wxTextCtrl>("ID_TEXTCTRL4");
    pollFrequency = layout.Get<wxTextCtrl>("ID_TEXTCTRL12");
    spindleType = layout.Get<wxChoice>("ID_CHOICE9");
    FillItems(spindleType, SystemConfigForm::kSpindleTypes, 4);
    spindleIndex = layout.Get<wxChoice>("ID_CHOICE6");
    FillNumbers(spindleIndex, 8);
    analogSpindleScale = layout.Get<wxTextCtrl>("ID_TEXTCTRL5");
    feedbackSource = layout.Get<wxChoice>("ID_CHOICE2");
    FillItems(feedbackSource, SystemConfigForm::kFeedbackSources, 2);
    feedbackIndex = layout.Get<wxChoice>("ID_CHOICE1");
    FillNumbers(feedbackIndex, 16);
    rpmCountsPerRev = layout.Get<wxTextCtrl>("ID_TEXTCTRL3");
    rpmSampling = layout.Get<wxTextCtrl>("ID_TEXTCTRL2");
    sensorDebounce = layout.Get<wxTextCtrl>("ID_TEXTCTRL13");
    dacWatchdog = layout.Get<wxTextCtrl>("ID_TEXTCTRL14");
    updateButton = layout.Get<wxButton>("BUTTON_UPDATE_CONTROLLER");
    // The button is labelled with the instance's device name.
    updateButton->SetLabel(wxString::Format("Update %s", instance.deviceName.c_str()));

    // The check list is placed in the Misc group, shifted like the rest of that group.
    switches =
        new wxCheckListBox(this, wxID_ANY, grid.Point(548 + kShift, 280), grid.Size(208, 80), 0,
                           nullptr, wxBORDER_STATIC, wxDefaultValidator, "ID_CHECKLISTBOX1");
    // ShowForm and ReadControls address the switches by position: 0 is the debug window and 1 is
    // THC mode. The order of these Append calls therefore matters.
    switches->Append("Enable Debug Window");
    switches->Append("THC Mode");

    // Each call fills one array of 16 choices and the captions of one encoder group.
    EncoderRows(this, grid, 8, 256, kEncoderBoxWidth, 304, encoderPolarity, "ENCODER_POLARITY_");
    EncoderRows(this, grid, 208, 256, kEncoderBoxWidth, 304, encoderDebounce, "ENCODER_DEBOUNCE_");

    // The logo's size in grid units, converted to pixels.
    const wxSize logoSize = grid.Size(246, 88);
    // The pixel drawing is rescaled to the converted size, so the logo grows or shrinks with the
    // grid.
    wxImage logo = Logo().ConvertToImage().Rescale(logoSize.x, logoSize.y, wxIMAGE_QUALITY_HIGH);
    // The button is made exactly the logo's size.
    auto* logoButton = new wxBitmapButton(this, wxID_ANY, wxBitmap(logo), grid.Point(672, 8),
                                          logoSize, 0, wxDefaultValidator, "IDB_BITMAP1");
    // The button's own frame takes room around the picture: the picture shrinks by it, so the
    // button keeps the logo's size.
    const wxSize frameRoom = logoButton->GetBestSize() - logoSize;
    // This runs only when the button's best size exceeds the logo. For a best size of 256 x 98,
    // frameRoom is 10 x 10, the bitmap is redrawn at 236 x 78, and the button is set back to 246 x
    // 88.
    if (frameRoom.x > 0 || frameRoom.y > 0) {
        const wxSize inner(logoSize.x - std::max(0, frameRoom.x),
                           logoSize.y - std::max(0, frameRoom.y));
        logoButton->SetBitmap(
            wxBitmap(Logo().ConvertToImage().Rescale(inner.x, inner.y, wxIMAGE_QUALITY_HIGH)));
        logoButton->SetSize(logoSize);
    }
    // A click opens the maker's site in the default browser.
    logoButton->Bind(wxEVT_BUTTON, [](wxCommandEvent&) {
        wxLaunchDefaultBrowser(wxString("https://") + kMakerWebAddress);
    });
    // Settle runs before the link is placed, because its position is read from the logo button's
    // final rectangle.
    layout.Settle();
    // The address under the logo, flush with its right edge (the logo takes the place the link
    // would share with it).
    wxWindow* link = MakerLink(this, grid, "ID_HYPERLINKCTRL1", 824, 100, 98, 24);
    // The link's right edge is aligned with the button's right edge while its y stays as laid out.
    // A button ending at 917 and a link 80 wide puts the link at x 838.
    link->Move(logoButton->GetRect().GetRight() + 1 - link->GetSize().x, link->GetPosition().y);
}

// Fills the form from the record first, then the controls from the form.
void SystemConfigPanel::LoadFromConfig() {
    if (config == nullptr) return;
    form.Load(*config);
    ShowForm();
}

// Copies the form into the controls only; it does not read the record.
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
    // The item indices follow the order of the Append calls in the constructor.
    switches->Check(0, form.enableDebugWindow);
    switches->Check(1, form.thcMode);
    Put(sensorDebounce, form.sensorDebounce);
    Put(dacWatchdog, form.dacWatchdogTimeLimit);
    // The loop covers the sixteen rows built by EncoderRows for each group.
    for (int e = 0; e < 16; ++e) {
        Select(encoderPolarity[e], form.encoderPolarity[e]);
        Select(encoderDebounce[e], form.encoderDebounce[e]);
    }
}

// The reverse of ShowForm. Any selection of -1 is passed on to Save, which then keeps the stored
// value.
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
    // Read by position, as in ShowForm.
    form.enableDebugWindow = switches->IsChecked(0);
    form.thcMode = switches->IsChecked(1);
    form.sensorDebounce = Get(sensorDebounce);
    form.dacWatchdogTimeLimit = Get(dacWatchdog);
    for (int e = 0; e < 16; ++e) {
        form.encoderPolarity[e] = Selected(encoderPolarity[e]);
        form.encoderDebounce[e] = Selected(encoderDebounce[e]);
    }
}

// The controls are read first; otherwise Save would write the form as the last Load or
// ReadControls left it.
void SystemConfigPanel::SaveToConfig() {
    if (config == nullptr) return;
    ReadControls();
    // Afterwards, form.notes and form.linkSettingsChanged describe this save for the caller.
    form.Save(*config);
}
