// AxisConfigPanel (see AxisConfigPanel.h).
#include "ui/AxisConfigPanel.h"

#include <wx/button.h>
#include <wx/radiobox.h>

#include "runtime/ControllerInstance.h"
#include "ui/ConfigWindowActions.h"
#include "ui/widgets/ConfigWidgets.h"

using namespace configwidgets;
using configforms::AxisConfigForm;
using configforms::AxisPageFields;
using configforms::ConfigWindowActions;

namespace {

wxFont ArialFont(int points, bool bold) {
    wxFontInfo info(points);
    info.FaceName("Arial");
    if (bold) info.Bold();
    return wxFont(info);
}

wxButton* Button(wxWindow* parent, const wxString& label, const char* name, int x, int y, int w,
                 int h) {
    return new wxButton(parent, wxID_ANY, label, wxPoint(x, y), wxSize(w, h), 0, wxDefaultValidator,
                        name);
}

wxCheckBox* Check(wxWindow* parent, const char* label, const char* name, int x, int y) {
    return new wxCheckBox(parent, wxID_ANY, label, wxPoint(x, y), wxDefaultSize, 0,
                          wxDefaultValidator, name);
}

}  // namespace

AxisConfigPanel::AxisConfigPanel(ControllerInstance& instance, wxWindow* parentNotebook)
    : wxPanel(parentNotebook, wxID_ANY, wxDefaultPosition, wxSize(637, 447), wxTAB_TRAVERSAL),
      instance(&instance),
      form(instance) {
    Hide();
    Group(this, "Control Input", "ID_STATICBOX2", 16, 16, 200, 128);
    Group(this, "Control Output", "ID_STATICBOX6", 16, 152, 200, 96);
    Group(this, "Feedback", "ID_STATICBOX4", 224, 16, 200, 128);
    Group(this, "PID Filter", "ID_STATICBOX3", 432, 16, 256, 200);
    Group(this, "Homing", "ID_STATICBOX5", 696, 16, 224, 164);
    Group(this, "Test Motion", "ID_STATICBOX1", 696, 216, 224, 380);

    Caption(this, "Source", 32, 48);
    inputSource = Choice(this, "ID_CHOICE1", 72, 44, 120, 21);
    FillItems(inputSource, AxisConfigForm::kInputSources, 5);
    Caption(this, "Index", 32, 80);
    inputIndex = Choice(this, "ID_CHOICE2", 72, 76, 120, 21);
    FillNumbers(inputIndex, 8);
    Caption(this, "Gain", 32, 112);
    inputGain = Text(this, "ID_TEXTCTRL6", 72, 108, 120, 21);
    Caption(this, "Output", 32, 182);
    outputSource = Choice(this, "ID_CHOICE6", 72, 176, 128, 21);
    FillItems(outputSource, AxisConfigForm::kOutputSources, 4);
    Caption(this, "Index", 32, 212);
    outputIndex = Choice(this, "ID_CHOICE7", 72, 208, 128, 21);
    FillNumbers(outputIndex, 8);
    Caption(this, "Source", 240, 48);
    feedbackSource = Choice(this, "ID_CHOICE3", 288, 44, 120, 21);
    FillItems(feedbackSource, AxisConfigForm::kFeedbackSources, 4);
    Caption(this, "Index", 240, 80);
    feedbackIndex = Choice(this, "ID_CHOICE4", 288, 76, 120, 21);
    FillNumbers(feedbackIndex, 16);
    Caption(this, "Max Follow\nError", 240, 104);
    maxFollowError = Text(this, "ID_TEXTCTRL7", 304, 108, 104, 21);
    Caption(this, "Motion Threshold Counts", 224, 152);
    motionThreshold = Text(this, "ID_TEXTCTRL17", 224, 168, 88, 21);
    Caption(this, "Backlash (mm, inch)", 224, 200);
    backlash = Text(this, "ID_TEXTCTRL15", 224, 216, 88, 21);
    Caption(this, "Backlash Speed %", 336, 200);
    backlashSpeed = Text(this, "ID_TEXTCTRL16", 336, 216, 88, 21);

    enablePid = Check(this, "Enable PID", "ID_CHECKBOX4", 448, 44);
    Caption(this, "P", 448, 68);
    Caption(this, "I", 448, 100);
    Caption(this, "D", 448, 132);
    pidTexts[0] = Text(this, "ID_TEXTCTRL8", 464, 64, 88, 21);
    pidTexts[1] = Text(this, "ID_TEXTCTRL9", 464, 96, 88, 21);
    pidTexts[2] = Text(this, "ID_TEXTCTRL10", 464, 128, 88, 21);
    Caption(this, "Dead Band", 448, 160);
    pidTexts[3] = Text(this, "ID_TEXTCTRL11", 448, 176, 104, 21);
    Caption(this, "Offset", 568, 40);
    pidTexts[4] = Text(this, "ID_TEXTCTRL12", 568, 56, 104, 21);
    Caption(this, "Vel. Feed Forward", 568, 80);
    pidTexts[5] = Text(this, "ID_TEXTCTRL13", 568, 96, 104, 21);
    Caption(this, "Low Pass Filter 0..30", 568, 120);
    pidTexts[6] = Text(this, "ID_TEXTCTRL14", 568, 136, 104, 21);
    Caption(this, "Max Error I", 568, 160);
    pidTexts[7] = Text(this, "ID_TEXTCTRL18", 568, 176, 104, 21);

    Caption(this, "Type", 712, 40);
    homingType = Choice(this, "ID_CHOICE5", 712, 56, 128, 21);
    FillItems(homingType, AxisConfigForm::kHomingTypes, 2);
    Caption(this, "Slave Misalignment", 712, 88);
    slaveMisalignment = Text(this, "ID_TEXTCTRL20", 712, 104, 96, 21);
    independentHome = Check(this, "Independent Master/Slave Home", "ID_CHECKBOX6", 712, 136);
    useIndexPulse = Check(this, "Use Index Pulse", "ID_CHECKBOX5", 712, 152);
    auto* saveButton = Button(this, "Save Config", "ID_BUTTON6", 704, 188, 96, 23);
    auto* updateButton = Button(this, wxString::Format("Update %s", instance.deviceName.c_str()),
                                "ID_BUTTON7", 808, 188, 96, 23);

    Caption(this, "Position (mm, inch)", 712, 238);
    testPosition = Text(this, "ID_TEXTCTRL1", 712, 254, 96, 21);
    Caption(this, "Accel (unit/sec2)", 712, 278);
    testAcceleration = Text(this, "ID_TEXTCTRL2", 712, 294, 96, 21);
    Caption(this, "Velocity (unit/min)", 712, 318);
    testVelocity = Text(this, "ID_TEXTCTRL19", 712, 334, 96, 21);
    const wxString modes[2] = {"Relative", "Absolute"};
    moveMode = new wxRadioBox(this, wxID_ANY, wxEmptyString, wxPoint(712, 356), wxSize(92, 56), 2,
                              modes, 1, wxRA_SPECIFY_COLS, wxDefaultValidator, "ID_RADIOBOX1");
    Caption(this, "Ready", 824, 240);
    readyIndicator =
        new wxPanel(this, wxID_ANY, wxPoint(864, 238), wxDefaultSize, wxBORDER_SUNKEN, "ID_PANEL1");
    readyIndicator->SetBackgroundColour(wxColour(0, 255, 0));
    executeButton = Button(this, "Execute", "ID_BUTTON3", 816, 262, 75, 23);
    stopButton = Button(this, "Cancel", "ID_BUTTON4", 816, 290, 75, 23);
    auto* homeButton = Button(this, "Home", "ID_BUTTON5", 816, 318, 75, 23);
    const wxString sources[3] = {"Load Enc", "Motor Enc", "Commanded"};
    positionSource =
        new wxRadioBox(this, wxID_ANY, wxEmptyString, wxPoint(816, 340), wxSize(88, 76), 3, sources,
                       1, wxRA_SPECIFY_COLS, wxDefaultValidator, "ID_RADIOBOX2");
    Caption(this, "Peak Follow Error", 712, 428);
    peakFollowError = Text(this, "ID_TEXTCTRL3", 712, 444, 96, 21, wxTE_READONLY);
    reverse = Check(this, "Reverse", "ID_CHECKBOX1", 820, 448);
    autoReverse = Check(this, "Auto-Reverse", "ID_CHECKBOX2", 820, 464);
    Caption(this, "Steps/Unit", 712, 472);
    stepsPerUnit = Text(this, "ID_TEXTCTRL4", 712, 488, 200, 26, wxTE_READONLY);
    stepsPerUnit->SetFont(ArialFont(12, false));
    Caption(this, "Feedback Position", 712, 520);
    feedbackPosition = Text(this, "ID_TEXTCTRL5", 712, 536, 200, 26, wxTE_READONLY);
    feedbackPosition->SetFont(ArialFont(12, false));
    showUnits = Check(this, "Show Units", "ID_CHECKBOX3", 836, 520);
    enableButton = Button(this, "ENABLE", "ID_BUTTON2", 712, 568, 88, 27);
    enableButton->SetFont(ArialFont(10, true));
    exportButton = new wxButton(this, wxID_ANY, "Export Data", wxPoint(808, 568), wxDefaultSize, 0,
                                wxDefaultValidator, "ID_BUTTON1");
    auto* graphCaption = new wxStaticText(this, wxID_ANY, "Motor/Drive Response", wxPoint(304, 256),
                                          wxSize(112, 13));
    (void)graphCaption;
    graphTitle = new wxStaticText(this, wxID_ANY, wxEmptyString, wxPoint(424, 256), wxDefaultSize,
                                  0, "ID_STATICTEXT28");

    enableButton->Bind(wxEVT_BUTTON, &AxisConfigPanel::OnEnableClick, this);
    homeButton->Bind(wxEVT_BUTTON, &AxisConfigPanel::OnHomeClick, this);
    saveButton->Bind(wxEVT_BUTTON, &AxisConfigPanel::OnSaveConfigClick, this);
    updateButton->Bind(wxEVT_BUTTON, &AxisConfigPanel::OnUpdateControllerClick, this);
    inputSource->Bind(wxEVT_CHOICE, &AxisConfigPanel::OnControlInputSourceChanged, this);

    LoadMotorPage(0);
}

void AxisConfigPanel::LoadMotorPage(int m) {
    const AxisPageFields f = form.Fields(m);
    Select(inputSource, f.inputSource);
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

ostrel::testmotion::TestMoveControls AxisConfigPanel::TestControls() const {
    ostrel::testmotion::TestMoveControls c;
    c.position = Get(testPosition);
    c.acceleration = Get(testAcceleration);
    c.velocity = Get(testVelocity);
    c.absolute = moveMode->GetSelection() == 1;
    c.reverse = reverse->GetValue();
    c.autoReverse = autoReverse->GetValue();
    c.enablePid = enablePid->GetValue();
    for (int k = 0; k < 8; ++k) c.pidTexts[static_cast<size_t>(k)] = Get(pidTexts[k]);
    return c;
}

void AxisConfigPanel::SetReverse(bool checked) { reverse->SetValue(checked); }

void AxisConfigPanel::SaveMotorPage(int m) {
    form.Store(m, ReadControls());
    ShowNotes();
}

void AxisConfigPanel::ShowNotes() {
    if (showNotes) showNotes(form.Notes());
}

void AxisConfigPanel::Update() {
    const configforms::AxisLiveView view =
        form.Refresh(instance->lastReport.Load(), instance->movingMotors.load(),
                     positionSource->GetSelection(), showUnits->GetValue());
    moving = view.moving;
    Put(feedbackPosition, view.feedbackPosition);
    Put(peakFollowError, view.peakFollowError);
    if (view.armedChanged) {
        enableButton->SetBackgroundColour(view.armed ? wxColour(255, 0, 0) : wxColour(0, 255, 0));
        enableButton->SetLabel(view.armed ? "DISABLE" : "ENABLE");
        enableButton->Refresh();
    }
    if (view.movingChanged) {
        readyIndicator->SetBackgroundColour(view.moving ? wxColour(255, 0, 0)
                                                        : wxColour(0, 255, 0));
        readyIndicator->Refresh();
    }
    wxPanel::Update();
}

void AxisConfigPanel::OnEnableClick(wxCommandEvent&) {
    ConfigWindowActions::ToggleEnable(*instance);
}

void AxisConfigPanel::OnHomeClick(wxCommandEvent&) {
    ConfigWindowActions::Home(*instance, form.Motor());
}

void AxisConfigPanel::OnSaveConfigClick(wxCommandEvent&) {
    ConfigWindowActions::SaveMotor(*instance, form, form.Motor(), ReadControls());
    ShowNotes();
}

void AxisConfigPanel::OnUpdateControllerClick(wxCommandEvent&) {
    if (!ConfigWindowActions::UpdateController(*instance, form, form.Motor(), ReadControls())) {
        const char* name = instance->deviceName.c_str();
        ShowWarning(this, std::string(name) + " not online", std::string(name) + " Plugin");
        return;
    }
    ShowNotes();
}

void AxisConfigPanel::OnControlInputSourceChanged(wxCommandEvent&) {
    const int selection = inputIndex->GetSelection();
    const int source = inputSource->GetSelection();
    FillNumbers(inputIndex, AxisConfigForm::InputIndexCount(source));
    inputIndex->SetSelection(AxisConfigForm::InputIndexAfterSourceChange(selection, source));
}
