// RigidTapFrame (see RigidTapFrame.h).
#include "ui/RigidTapFrame.h"

#include <wx/bitmap.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "plugin/HostCore.h"
#include "plugin/WindowSlots.h"
#include "runtime/ControllerInstance.h"
#include "ui/ThumbTack-16.xpm"
#include "ui/widgets/DialogLayout.h"

using namespace configwidgets;

namespace {

// One field of the dialog: its caption text, its window names, the grid position of its caption,
// and the register its text shows and writes.
struct FieldLayout {
    const char* caption;
    const char* captionName;
    const char* textName;
    int x;
    int y;
    NamedRegister reg;
};

// Captions at (x, y) on the dialog grid, their fields 16 below.
constexpr FieldLayout kFields[RigidTapFrame::kTextCount] = {
    {"Deceleration Time(ms)", "ID_STATICTEXT2", "ID_TEXTCTRL2", 20, 32,
     NamedRegister::RTapDeccelTime},
    {"Min Tap RPM", "ID_STATICTEXT3", "ID_TEXTCTRL3", 20, 76, NamedRegister::RTapMinTapRPM},
    {"Min Tap Time(ms)", "ID_STATICTEXT6", "ID_TEXTCTRL4", 20, 120, NamedRegister::RTapMinTapTime},
    {"Drift Revolutions", "ID_STATICTEXT7", "ID_TEXTCTRL5", 20, 164, NamedRegister::RTapDriftRevs},
    {"Retract Delay", "ID_STATICTEXT8", "ID_TEXTCTRL7", 140, 32, NamedRegister::RTapRetractDelay},
    {"Retract Ratio", "ID_STATICTEXT5", "ID_TEXTCTRL1", 140, 76, NamedRegister::RTapRetractRatio},
    {"Feed Forward", "ID_STATICTEXT4", "ID_TEXTCTRL6", 140, 120, NamedRegister::RTapFeedForward},
};

// Window id of the toolbar itself; the pin tool inside it uses kPinToolId.
constexpr int kToolBarId = 10007;

}  // namespace

// Spaces, tabs and then one '+' are skipped because std::from_chars accepts none of them. " +2.5x"
// gives 2.5; "abc", or "1e400" (which from_chars reports as out of range), gives 0.
double LeadingNumber(const char* text) {
    if (text == nullptr) return 0.0;
    while (*text == ' ' || *text == '\t') ++text;
    if (*text == '+') ++text;
    double value = 0.0;
    // The C form of a number whatever the process's locale: "2.5" is 2.5 everywhere.
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, value);
    return result.ec == std::errc() ? value : 0.0;
}

namespace {

// Field i gets the window id kFirstFieldId + i (10100..10106), which lets OnRegisterTextCommit
// turn an event id back into a field index.
constexpr int kFirstFieldId = 10100;

}  // namespace

// Both pin tool ids are routed to the same handler.
wxBEGIN_EVENT_TABLE(RigidTapFrame, wxFrame)
    EVT_TOOL(RigidTapFrame::kPinToolId, RigidTapFrame::OnPinTool)
        EVT_TOOL(RigidTapFrame::kPinToolAltId, RigidTapFrame::OnPinTool) wxEND_EVENT_TABLE()

            NamedRegister RigidTapFrame::RegisterOf(int i) {
    // There is no range check, so i must lie in 0..kTextCount-1.
    return kFields[i].reg;
}

RigidTapFrame::RigidTapFrame(ControllerInstance& owner)
    : wxFrame(nullptr, wxID_ANY, "Rigid Tap Config", wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxCLOSE_BOX | wxBORDER_SIMPLE | wxCLIP_CHILDREN),
      instance(&owner) {
    // The slot points at this window from the start of construction. The destructor clears it only
    // while it still points here.
    owner.rigidTapWindow.store(AsSlotWindow(this));

    auto* toolBar = new wxToolBar(this, kToolBarId, wxDefaultPosition, wxDefaultSize,
                                  wxTB_FLAT | wxTB_HORIZONTAL);
    // This is a check tool, so its pressed state is the value OnPinTool reads with IsChecked.
    toolBar->AddCheckTool(kPinToolId, "", wxBitmap(ThumbTack16_xpm), wxNullBitmap, "", "");
    toolBar->Realize();
    SetToolBar(toolBar);

    auto* panel = new wxPanel(this, wxID_ANY);
    DialogLayout layout(panel);
    const DialogGrid& grid = layout.Grid();
    layout.Add({Control::Group, "Label", "ID_STATICBOX1", 8, 4, 256, 208});
    for (int i = 0; i < kTextCount; ++i) {
        const FieldLayout& f = kFields[i];
        layout.Add({Control::Caption, f.caption, f.captionName, f.x, f.y});
        // Each text reads "0" only until the register values are shown at the end of the
        // constructor.
        fields[i] = new wxTextCtrl(panel, kFirstFieldId + i, "0", wxDefaultPosition, wxDefaultSize,
                                   0, wxDefaultValidator, f.textName);
        layout.Adopt(fields[i], f.x, f.y + 16);
        // The handler is bound on the frame by id, so one handler serves all seven fields.
        Bind(wxEVT_TEXT_ENTER, &RigidTapFrame::OnRegisterTextCommit, this, kFirstFieldId + i);
        // Focus loss is bound on the control itself because focus events do not propagate up to
        // the frame.
        fields[i]->Bind(wxEVT_KILL_FOCUS, &RigidTapFrame::OnFieldFocusLost, this);
    }
    // Add returns the window it created; for a Check entry that window is the check box.
    indexPulse = static_cast<wxCheckBox*>(
        layout.Add({Control::Check, "Use Index Pulse", "ID_CHECKBOX1", 140, 168}));
    indexPulse->Bind(wxEVT_CHECKBOX, &RigidTapFrame::OnUseIndexPulseClick, this);
    // Settle runs before the extent is measured so that the controls report their final
    // rectangles.
    layout.Settle();
    // The client area below the toolbar: the layout's, or what the grown controls need.
    wxRect extent;
    for (const wxWindow* child : panel->GetChildren()) extent.Union(child->GetRect());
    // Each side takes the larger of the fixed grid size and the controls' far edge plus a margin.
    // If grid.X(271) is 400 and a control ends at pixel 420, the width is 421 + grid.X(7).
    const wxSize client(std::max(grid.X(271), extent.GetRight() + 1 + grid.X(7)),
                        std::max(grid.Y(220), extent.GetBottom() + 1 + grid.Y(8)));
    panel->SetSize(client);
    SetClientSize(client);
    Bind(wxEVT_CLOSE_WINDOW, &RigidTapFrame::OnClose, this);

    // The registers are the only store: show what they hold now.
    for (int i = 0; i < kTextCount; ++i) {
        double value = 0.0;
        // Each register is read once here; values written later reach the window through
        // ShowRegisterValue.
        HostCore::koRegGetValue(owner.namedRegisters[static_cast<int>(kFields[i].reg)], &value);
        ShowRegisterValue(kFields[i].reg, value);
    }
    double pulse = 0.0;
    HostCore::koRegGetValue(
        owner.namedRegisters[static_cast<int>(NamedRegister::RTapUseIndexPulse)], &pulse);
    ShowRegisterValue(NamedRegister::RTapUseIndexPulse, pulse);
}

RigidTapFrame::~RigidTapFrame() {
    InstanceWindow* self = AsSlotWindow(this);
    // compare_exchange_strong empties the slot only if it still holds this window, so a newer
    // window already recorded there stays in place.
    instance->rigidTapWindow.compare_exchange_strong(self, nullptr);
}

// A linear search of kFields. It returns null for RTapUseIndexPulse and for every register that is
// not in the table.
wxTextCtrl* RigidTapFrame::FieldFor(NamedRegister which) const {
    for (int i = 0; i < kTextCount; ++i) {
        if (kFields[i].reg == which) return fields[i];
    }
    return nullptr;
}

// "%g" keeps six significant digits: 2.5 shows as "2.5" and 1234567 as "1.23457e+06".
void RigidTapFrame::ShowRegisterValue(NamedRegister which, double value) {
    // The index pulse is shown by the check box, and any non-zero value checks it.
    if (which == NamedRegister::RTapUseIndexPulse) {
        indexPulse->SetValue(value != 0.0);
        return;
    }
    // ChangeValue: showing a value is no edit, and writes nothing back.
    if (wxTextCtrl* field = FieldFor(which)) field->ChangeValue(wxString::Format("%g", value));
}

void RigidTapFrame::OnRegisterTextCommit(wxCommandEvent& event) {
    // Skip lets the default handling of the key go on after the commit.
    event.Skip();
    const int i = event.GetId() - kFirstFieldId;
    // Ids outside the field range are ignored.
    if (i >= 0 && i < kTextCount) CommitField(fields[i]);
}

void RigidTapFrame::OnFieldFocusLost(wxFocusEvent& event) {
    // The event is skipped so that the control's own focus handling still runs.
    event.Skip();
    // The cast yields null for any window that is not a text control, and CommitField then writes
    // nothing.
    CommitField(dynamic_cast<wxTextCtrl*>(event.GetEventObject()));
}

void RigidTapFrame::CommitField(wxTextCtrl* field) {
    for (int i = 0; i < kTextCount; ++i) {
        // Only a pointer equal to one of the seven fields leads to a write; a null or unknown
        // control writes nothing.
        if (fields[i] != field || field == nullptr) continue;
        // A leading number counts even with characters after it; no number at all is 0.
        const wxString typed = field->GetValue();
        // The UTF-8 buffer is held in a local so that its data stays valid while LeadingNumber
        // reads it.
        const wxScopedCharBuffer text = typed.utf8_str();
        // Every commit writes, even when the number has not changed; "abc" writes 0.
        WriteRegister(kFields[i].reg, LeadingNumber(text.data()));
        return;
    }
}

void RigidTapFrame::OnUseIndexPulseClick(wxCommandEvent&) { CommitIndexPulse(); }

void RigidTapFrame::CommitIndexPulse() {
    // A checked box writes 1.0 and an unchecked box writes 0.0.
    WriteRegister(NamedRegister::RTapUseIndexPulse, indexPulse->GetValue() ? 1.0 : 0.0);
}

void RigidTapFrame::WriteRegister(NamedRegister which, double value) {
    // With no instance, nothing is written.
    if (instance == nullptr) return;
    HostCore::koRegSetValue(instance->namedRegisters[static_cast<int>(which)], value);
}

void RigidTapFrame::OnPinTool(wxCommandEvent& event) { Pin(event.IsChecked()); }

// Both the tool and direct callers use this. ToggleTool keeps the thumbtack's pressed state
// matching when Pin is called directly.
void RigidTapFrame::Pin(bool pinned) {
    long style = GetWindowStyleFlag();
    // Only the wxSTAY_ON_TOP bit changes; every other style bit is kept.
    style = pinned ? (style | wxSTAY_ON_TOP) : (style & ~static_cast<long>(wxSTAY_ON_TOP));
    SetWindowStyleFlag(style);
    if (wxToolBar* bar = GetToolBar()) bar->ToggleTool(kPinToolId, pinned);
    Refresh();
}

// The window is hidden at once. The veto stops the default close handling when the event allows
// one, and Destroy then removes the window.
void RigidTapFrame::OnClose(wxCloseEvent& event) {
    Show(false);
    if (event.CanVeto()) event.Veto();
    // Deferred: the slot empties when the window is really gone.
    Destroy();
}
