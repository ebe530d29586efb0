// AxisConfigPanel (see AxisConfigPanel.h).
#include "ui/AxisConfigPanel.h"

#include <wx/button.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>

#include "runtime/ControllerInstance.h"
#include "ui/ConfigWindowActions.h"
#include "ui/widgets/ConfigWidgets.h"
#include "ui/widgets/DialogLayout.h"

using namespace configwidgets;
using configforms::AxisConfigForm;
using configforms::AxisPageFields;
using configforms::ConfigWindowActions;

namespace {

// A font of the given size in the Arial face, made bold when asked.
wxFont ArialFont(int points, bool bold) {
    wxFontInfo info(points);
    info.FaceName("Arial");
    if (bold) info.Bold();
    return wxFont(info);
}

}  // namespace

// Builds the motor page from a table of named controls, fetches the ones it keeps by name, binds
// the buttons and the input source choice, then shows motor 0 through the form.
AxisConfigPanel::AxisConfigPanel(ControllerInstance& instance, wxWindow* parentNotebook)
    : wxPanel(parentNotebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL),
      instance(&instance),
      form(instance) {
    // The panel stays hidden while it is built.
    Hide();
    // Kept as a member because SettleLayout and OnIdleSettle lay the page out again later.
    layoutRows = std::make_unique<DialogLayout>(this);
    DialogLayout& layout = *layoutRows;
    // The page size is given in the grid's units and converted by the layout.
    SetSize(layout.Grid().Size(637, 447));
    // Each row gives the kind, label, name, position and optionally size. Only rows with a name
    // can be fetched later with Get, so a name changed here must change in the Get call too.
    layout.Add({
        {Control::Group, "Control Input", "ID_STATICBOX2", 16, 16, 200, 128},
        {Control::Group, "Control Output", "ID_STATICBOX6", 16, 152, 200, 96},
        {Control::Group, "Feedback", "ID_STATICBOX4", 224, 16, 200, 128},
        {Control::Group, "PID Filter", "ID_STATICBOX3", 432, 16, 256, 200},
        {Control::Group, "Homing", "ID_STATICBOX5", 696, 16, 224, 164},
        {Control::Group, "Test Motion", "ID_STATICBOX1", 696, 216, 224, 380},

        {Control::Caption, "Source", nullptr, 32, 48},
        {Control::Choice, nullptr, "ID_CHOICE1", 72, 44, 120, 21},
        {Control::Caption, "Index", nullptr, 32, 80},
        {Control::Choice, nullptr, "ID_CHOICE2", 72, 76, 120, 21},
        {Control::Caption, "Gain", nullptr, 32, 112},
        {Control::Text, nullptr, "ID_TEXTCTRL6", 72, 108, 120, 21},
        {Control::Caption, "Output", nullptr, 32, 182},
        {Control::Choice, nullptr, "ID_CHOICE6", 72, 176, 128, 21},
        {Control::Caption, "Index", nullptr, 32, 212},
        {Control::Choice, nullptr, "ID_CHOICE7", 72, 208, 128, 21},
        {Control::Caption, "Source", nullptr, 240, 48},
        {Control::Choice, nullptr, "ID_CHOICE3", 288, 44, 120, 21},
        {Control::Caption, "Index", nullptr, 240, 80},
        {Control::Choice, nullptr, "ID_CHOICE4", 288, 76, 120, 21},
        {Control::Caption, "Max Follow\nError", nullptr, 240, 104},
        {Control::Text, nullptr, "ID_TEXTCTRL7", 304, 108, 104, 21},
        {Control::Caption, "Motion Threshold Counts", nullptr, 224, 152},
        {Control::Text, nullptr, "ID_TEXTCTRL17", 224, 168, 88, 21},
        {Control::Caption, "Backlash (mm, inch)", nullptr, 224, 200},
        {Control::Text, nullptr, "ID_TEXTCTRL15", 224, 216, 88, 21},
        {Control::Caption, "Backlash Speed %", nullptr, 336, 200},
        {Control::Text, nullptr, "ID_TEXTCTRL16", 336, 216, 88, 21},

        {Control::Check, "Enable PID", "ID_CHECKBOX4", 448, 44},
        {Control::Caption, "P", nullptr, 448, 68},
        {Control::Caption, "I", nullptr, 448, 100},
        {Control::Caption, "D", nullptr, 448, 132},
        {Control::Text, nullptr, "ID_TEXTCTRL8", 464, 64, 88, 21},
        {Control::Text, nullptr, "ID_TEXTCTRL9", 464, 96, 88, 21},
        {Control::Text, nullptr, "ID_TEXTCTRL10", 464, 128, 88, 21},
        {Control::Caption, "Dead Band", nullptr, 448, 160},
        {Control::Text, nullptr, "ID_TEXTCTRL11", 448, 176, 104, 21},
        {Control::Caption, "Offset", nullptr, 568, 40},
        {Control::Text, nullptr, "ID_TEXTCTRL12", 568, 56, 104, 21},
        {Control::Caption, "Vel. Feed Forward", nullptr, 568, 80},
        {Control::Text, nullptr, "ID_TEXTCTRL13", 568, 96, 104, 21},
        {Control::Caption, "Low Pass Filter 0..30", nullptr, 568, 120},
        {Control::Text, nullptr, "ID_TEXTCTRL14", 568, 136, 104, 21},
        {Control::Caption, "Max Error I", nullptr, 568, 160},
        {Control::Text, nullptr, "ID_TEXTCTRL18", 568, 176, 104, 21},

        {Control::Caption, "Type", nullptr, 712, 40},
        {Control::Choice, nullptr, "ID_CHOICE5", 712, 56, 128, 21},
        {Control::Caption, "Slave Misalignment", nullptr, 712, 88},
        {Control::Text, nullptr, "ID_TEXTCTRL20", 712, 104, 96, 21},
        {Control::Check, "Independent Master/Slave Home", "ID_CHECKBOX6", 712, 136},
        {Control::Check, "Use Index Pulse", "ID_CHECKBOX5", 712, 152},
        {Control::Button, "Save Config", "ID_BUTTON6", 704, 188, 96, 23},
        {Control::Button, nullptr, "ID_BUTTON7", 808, 188, 96, 23},

        {Control::Caption, "Position (mm, inch)", nullptr, 712, 238},
        {Control::Text, nullptr, "ID_TEXTCTRL1", 712, 254, 96, 21},
        {Control::Caption, "Accel (unit/sec2)", nullptr, 712, 278},
        {Control::Text, nullptr, "ID_TEXTCTRL2", 712, 294, 96, 21},
        {Control::Caption, "Velocity (unit/min)", nullptr, 712, 318},
        {Control::Text, nullptr, "ID_TEXTCTRL19", 712, 334, 96, 21},
        {Control::Radio, "Relative|Absolute", "ID_RADIOBOX1", 712, 356, 92, 56},
        {Control::Caption, "Ready", nullptr, 824, 240},
        {Control::Panel, nullptr, "ID_PANEL1", 864, 238, 20, 16},
        {Control::Button, "Execute", "ID_BUTTON3", 816, 262, 75, 23},
        {Control::Button, "Cancel", "ID_BUTTON4", 816, 290, 75, 23},
        {Control::Button, "Home", "ID_BUTTON5", 816, 318, 75, 23},
        {Control::Radio, "Load Enc|Motor Enc|Commanded", "ID_RADIOBOX2", 816, 340, 88, 76},
        {Control::Caption, "Peak Follow Error", nullptr, 712, 428},
        {Control::ReadOnly, nullptr, "ID_TEXTCTRL3", 712, 444, 96, 21},
        {Control::Check, "Reverse", "ID_CHECKBOX1", 820, 448},
        {Control::Check, "Auto-Reverse", "ID_CHECKBOX2", 820, 464},
        {Control::Caption, "Steps/Unit", nullptr, 712, 472},
        {Control::ReadOnly, nullptr, "ID_TEXTCTRL4", 712, 488, 200, 26},
        {Control::Caption, "Feedback Position", nullptr, 712, 520},
        {Control::ReadOnly, nullptr, "ID_TEXTCTRL5", 712, 536, 200, 26},
        {Control::Check, "Show Units", "ID_CHECKBOX3", 836, 520},
        {Control::Button, "ENABLE", "ID_BUTTON2", 712, 568, 88, 27},
        {Control::Button, "Export Data", "ID_BUTTON1", 808, 568},
        {Control::Caption, "Motor/Drive Response", "GRAPH_CAPTION", 304, 256, 112, 13},
        {Control::Caption, "", "ID_STATICTEXT28", 424, 256},
    });

    inputSource = layout.Get<wxChoice>("ID_CHOICE1");
    // Filled from the form's table, so the item index is the value the form stores.
    FillItems(inputSource, AxisConfigForm::kInputSources, 5);
    inputIndex = layout.Get<wxChoice>("ID_CHOICE2");
    // Starts with 8 numbers; LoadMotorPage and OnControlInputSourceChanged refill it for the
    // current source.
    FillNumbers(inputIndex, 8);
    inputGain = layout.Get<wxTextCtrl>("ID_TEXTCTRL6");
    outputSource = layout.Get<wxChoice>("ID_CHOICE6");
    FillItems(outputSource, AxisConfigForm::kOutputSources, 4);
    outputIndex = layout.Get<wxChoice>("ID_CHOICE7");
    FillNumbers(outputIndex, 8);
    feedbackSource = layout.Get<wxChoice>("ID_CHOICE3");
    FillItems(feedbackSource, AxisConfigForm::kFeedbackSources, 4);
    feedbackIndex = layout.Get<wxChoice>("ID_CHOICE4");
    FillNumbers(feedbackIndex, 16);
    maxFollowError = layout.Get<wxTextCtrl>("ID_TEXTCTRL7");
    motionThreshold = layout.Get<wxTextCtrl>("ID_TEXTCTRL17");
    backlash = layout.Get<wxTextCtrl>("ID_TEXTCTRL15");
    backlashSpeed = layout.Get<wxTextCtrl>("ID_TEXTCTRL16");
    enablePid = layout.Get<wxCheckBox>("ID_CHECKBOX4");
    // This order must match the field order in LoadMotorPage, ReadControls and TestControls (P, I,
    // D, Dead Band, Offset, Vel. Feed Forward, Low Pass Filter, Max Error I). A swap would store
    // one gain into another.
    const char* pidNames[8] = {"ID_TEXTCTRL8",  "ID_TEXTCTRL9",  "ID_TEXTCTRL10", "ID_TEXTCTRL11",
                               "ID_TEXTCTRL12", "ID_TEXTCTRL13", "ID_TEXTCTRL14", "ID_TEXTCTRL18"};
    for (int k = 0; k < 8; ++k) pidTexts[k] = layout.Get<wxTextCtrl>(pidNames[k]);
    homingType = layout.Get<wxChoice>("ID_CHOICE5");
    FillItems(homingType, AxisConfigForm::kHomingTypes, 2);
    slaveMisalignment = layout.Get<wxTextCtrl>("ID_TEXTCTRL20");
    independentHome = layout.Get<wxCheckBox>("ID_CHECKBOX6");
    useIndexPulse = layout.Get<wxCheckBox>("ID_CHECKBOX5");
    // The save and update buttons are only bound below, so they stay local.
    auto* saveButton = layout.Get<wxButton>("ID_BUTTON6");
    auto* updateButton = layout.Get<wxButton>("ID_BUTTON7");
    // The label carries the device name from the instance.
    updateButton->SetLabel(wxString::Format("Update %s", instance.deviceName.c_str()));
    testPosition = layout.Get<wxTextCtrl>("ID_TEXTCTRL1");
    testAcceleration = layout.Get<wxTextCtrl>("ID_TEXTCTRL2");
    testVelocity = layout.Get<wxTextCtrl>("ID_TEXTCTRL19");
    moveMode = layout.Get<wxRadioBox>("ID_RADIOBOX1");
    readyIndicator = layout.Get<wxPanel>("ID_PANEL1");
    // Starts green, and Update repaints it only when the busy state changes.
    readyIndicator->SetBackgroundColour(wxColour(0, 255, 0));
    executeButton = layout.Get<wxButton>("ID_BUTTON3");
    stopButton = layout.Get<wxButton>("ID_BUTTON4");
    auto* homeButton = layout.Get<wxButton>("ID_BUTTON5");
    positionSource = layout.Get<wxRadioBox>("ID_RADIOBOX2");
    peakFollowError = layout.Get<wxTextCtrl>("ID_TEXTCTRL3");
    reverse = layout.Get<wxCheckBox>("ID_CHECKBOX1");
    autoReverse = layout.Get<wxCheckBox>("ID_CHECKBOX2");
    stepsPerUnit = layout.Get<wxTextCtrl>("ID_TEXTCTRL4");
    // This 12-point font is the one whose late sizing OnIdleSettle waits for.
    stepsPerUnit->SetFont(ArialFont(12, false));
    feedbackPosition = layout.Get<wxTextCtrl>("ID_TEXTCTRL5");
    feedbackPosition->SetFont(ArialFont(12, false));
    showUnits = layout.Get<wxCheckBox>("ID_CHECKBOX3");
    enableButton = layout.Get<wxButton>("ID_BUTTON2");
    enableButton->SetFont(ArialFont(10, true));
    exportButton = layout.Get<wxButton>("ID_BUTTON1");
    graphTitle = layout.Get<wxStaticText>("ID_STATICTEXT28");
    // Runs after the fonts are set, so the layout measures the controls with them.
    layout.Settle();
    // The area below the groups, computed after the layout settles.
    graphRect = wxRect(layout.Grid().Point(16, 272), layout.Grid().Size(672, 320));

    // Of the editing controls, only the input source choice is bound. Every other edit is read
    // from the controls when the page is saved.
    enableButton->Bind(wxEVT_BUTTON, &AxisConfigPanel::OnEnableClick, this);
    homeButton->Bind(wxEVT_BUTTON, &AxisConfigPanel::OnHomeClick, this);
    saveButton->Bind(wxEVT_BUTTON, &AxisConfigPanel::OnSaveConfigClick, this);
    updateButton->Bind(wxEVT_BUTTON, &AxisConfigPanel::OnUpdateControllerClick, this);
    inputSource->Bind(wxEVT_CHOICE, &AxisConfigPanel::OnControlInputSourceChanged, this);

    // Also makes motor 0 the form's loaded motor, so the buttons act on it until another motor
    // loads.
    LoadMotorPage(0);
}

AxisConfigPanel::~AxisConfigPanel() = default;

void AxisConfigPanel::SettleLayout() {
    // Binding happens at most once, guarded by settleOnIdle, however often this is called.
    layoutRows->Settle();
    // The toolkit sizes a control with a font of its own (the two 12-point read-outs) only
    // some time after the page is first shown: settle again when the page is idle, until
    // they fit.
    if (settleOnIdle) return;
    settleOnIdle = true;
    Bind(wxEVT_IDLE, &AxisConfigPanel::OnIdleSettle, this);
}

void AxisConfigPanel::OnIdleSettle(wxIdleEvent& event) {
    // Skip lets other idle handlers still see the event.
    event.Skip();
    // A hidden page waits; its controls are not measured until it is on screen.
    if (!IsShownOnScreen()) return;
    // Without this the best size could be an old measurement taken before the font took effect.
    stepsPerUnit->InvalidateBestSize();
    // Stops after three fitting idles in a row, or after one settle once the read-out was found
    // too small. For example, fitting on idles 1 and 2 returns, and idle 3 unbinds.
    if (stepsPerUnit->GetBestSize().y <= stepsPerUnit->GetSize().y) {
        if (++quietIdles < 3) return;
    } else {
        layoutRows->Settle();
    }
    // The reset lets a later SettleLayout bind the handler again.
    Unbind(wxEVT_IDLE, &AxisConfigPanel::OnIdleSettle, this);
    settleOnIdle = false;
    quietIdles = 0;
}

void AxisConfigPanel::LoadMotorPage(int m) {
    // Fields also makes m the form's loaded motor and resets its busy state for the next Update.
    const AxisPageFields f = form.Fields(m);
    Select(inputSource, f.inputSource);
    // The items are refilled before selecting, so an encoder index up to 15 has an item to select.
    FillNumbers(inputIndex, AxisConfigForm::InputIndexCount(f.inputSource));
    Select(inputIndex, f.inputIndex);
    Put(inputGain, f.inputGain);
    Select(outputSource, f.outputSource);
    Select(outputIndex, f.outputIndex);
    Select(feedbackSource, f.feedbackSource);
    Select(feedbackIndex, f.feedbackIndex);
    Put(maxFollowError, f.maxFollowError);
    Put(motionThreshold, f.motionThresholdCounts);
    Put(backlash, f.backlash);
    Put(backlashSpeed, f.backlashSpeed);
    enablePid->SetValue(f.enablePid);
    const std::string* pid[8] = {
        &f.p,        &f.i, &f.d, &f.deadBand, &f.offset, &f.velFeedForward, &f.lowPassFilter,
        &f.maxErrorI};
    for (int k = 0; k < 8; ++k) Put(pidTexts[k], *pid[k]);
    Select(homingType, f.homingType);
    Put(slaveMisalignment, f.slaveMisalignment);
    independentHome->SetValue(f.independentHome);
    useIndexPulse->SetValue(f.useIndexPulse);
    Put(testPosition, f.testPosition);
    Put(testVelocity, f.testVelocity);
    Put(testAcceleration, f.testAcceleration);
    autoReverse->SetValue(f.autoReverse);
    // A read-only field, never read back by ReadControls.
    Put(stepsPerUnit, f.stepsPerUnit);
}

AxisPageFields AxisConfigPanel::ReadControls() const {
    AxisPageFields f;
    f.inputSource = Selected(inputSource);
    f.inputIndex = Selected(inputIndex);
    f.inputGain = Get(inputGain);
    f.outputSource = Selected(outputSource);
    f.outputIndex = Selected(outputIndex);
    f.feedbackSource = Selected(feedbackSource);
    f.feedbackIndex = Selected(feedbackIndex);
    f.maxFollowError = Get(maxFollowError);
    f.motionThresholdCounts = Get(motionThreshold);
    f.backlash = Get(backlash);
    f.backlashSpeed = Get(backlashSpeed);
    f.enablePid = enablePid->GetValue();
    std::string* pid[8] = {
        &f.p,        &f.i, &f.d, &f.deadBand, &f.offset, &f.velFeedForward, &f.lowPassFilter,
        &f.maxErrorI};
    for (int k = 0; k < 8; ++k) *pid[k] = Get(pidTexts[k]);
    // Any selection other than 1, including none (-1), becomes 0, the sensor type.
    f.homingType = Selected(homingType) == 1 ? 1 : 0;
    f.slaveMisalignment = Get(slaveMisalignment);
    f.independentHome = independentHome->GetValue();
    f.useIndexPulse = useIndexPulse->GetValue();
    f.testPosition = Get(testPosition);
    f.testVelocity = Get(testVelocity);
    f.testAcceleration = Get(testAcceleration);
    f.autoReverse = autoReverse->GetValue();
    return f;
}

// The raw texts and switches as they stand on the page, not yet stored in the form, so a test move
// uses what is typed even before a save.
ostrel::testmotion::TestMoveControls AxisConfigPanel::TestControls() const {
    ostrel::testmotion::TestMoveControls c;
    c.position = Get(testPosition);
    c.acceleration = Get(testAcceleration);
    c.velocity = Get(testVelocity);
    // Item 1 of the first radio box is "Absolute".
    c.absolute = moveMode->GetSelection() == 1;
    c.reverse = reverse->GetValue();
    c.autoReverse = autoReverse->GetValue();
    c.enablePid = enablePid->GetValue();
    for (int k = 0; k < 8; ++k) c.pidTexts[static_cast<size_t>(k)] = Get(pidTexts[k]);
    return c;
}

void AxisConfigPanel::SetReverse(bool checked) { reverse->SetValue(checked); }

void AxisConfigPanel::SaveMotorPage(int m) {
    // The notes come from this Store call, because Store clears them first.
    form.Store(m, ReadControls());
    ShowNotes();
}

void AxisConfigPanel::ShowNotes() {
    // The callback is optional; without one the notes are not shown.
    if (showNotes) showNotes(form.Notes());
}

void AxisConfigPanel::Update() {
    // Uses the positions chosen in the radio box and the Show Units switch at this moment.
    const configforms::AxisLiveView view =
        form.Refresh(instance->lastReport.Load(), instance->movingMotors.load(),
                     positionSource->GetSelection(), showUnits->GetValue());
    moving = view.moving;
    Put(feedbackPosition, view.feedbackPosition);
    Put(peakFollowError, view.peakFollowError);
    // Button and indicator are redrawn only when the form reports a change, not on every periodic
    // update.
    if (view.armedChanged) {
        // Red with "DISABLE" while armed, green with "ENABLE" otherwise.
        enableButton->SetBackgroundColour(view.armed ? wxColour(255, 0, 0) : wxColour(0, 255, 0));
        enableButton->SetLabel(view.armed ? "DISABLE" : "ENABLE");
        enableButton->Refresh();
    }
    if (view.busyChanged) {
        // No second test move while the shown motor is still moving.
        executeButton->Enable(!view.busy);
        readyIndicator->SetBackgroundColour(view.busy ? wxColour(255, 0, 0) : wxColour(0, 255, 0));
        readyIndicator->Refresh();
    }
    // Goes on to the toolkit's own Update for the panel's pending repaints.
    wxPanel::Update();
}

void AxisConfigPanel::OnEnableClick(wxCommandEvent&) {
    ConfigWindowActions::ToggleEnable(*instance);
}

void AxisConfigPanel::OnHomeClick(wxCommandEvent&) {
    // Acts on the form's loaded motor, the one the page last loaded or saved.
    ConfigWindowActions::Home(*instance, form.Motor());
}

void AxisConfigPanel::OnSaveConfigClick(wxCommandEvent&) {
    ConfigWindowActions::SaveMotor(*instance, form, form.Motor(), ReadControls());
    ShowNotes();
}

void AxisConfigPanel::OnUpdateControllerClick(wxCommandEvent&) {
    // On failure the warning shows and no notes are shown.
    if (!ConfigWindowActions::UpdateController(*instance, form, form.Motor(), ReadControls())) {
        const char* name = instance->deviceName.c_str();
        ShowWarning(this, std::string(name) + " not online", std::string(name) + " Plugin");
        return;
    }
    ShowNotes();
}

void AxisConfigPanel::OnControlInputSourceChanged(wxCommandEvent&) {
    // The old selection is read before FillNumbers changes the items, so it can be kept when it
    // still fits.
    const int selection = inputIndex->GetSelection();
    const int source = inputSource->GetSelection();
    FillNumbers(inputIndex, AxisConfigForm::InputIndexCount(source));
    inputIndex->SetSelection(AxisConfigForm::InputIndexAfterSourceChange(selection, source));
}
