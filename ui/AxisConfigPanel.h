// AxisConfigPanel: the motor page of the configuration window, one panel for all eight motor
// tabs (the window moves it onto the selected tab and loads that motor).
//
// Only moves data: LoadMotorPage shows an AxisConfigForm's fields for a motor, SaveMotorPage
// reads the controls back into the form's working copy; Update shows the form's live view of
// the last status report. The test-motion controls and the graph area are laid out here.
// GUI thread (the window's periodic Update is carried to it).
#pragma once

#include <wx/panel.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/AxisConfigForm.h"
#include "ui/TestMotion.h"

class ControllerInstance;
namespace configwidgets {
class DialogLayout;
}
class wxButton;
class wxCheckBox;
class wxChoice;
class wxRadioBox;
class wxStaticText;
class wxTextCtrl;

class AxisConfigPanel : public wxPanel {
public:
    AxisConfigPanel(ControllerInstance& instance, wxWindow* parentNotebook);
    ~AxisConfigPanel() override;
    // Places the page's rows again at the controls' best sizes: the toolkit knows the size of a
    // control with a font of its own only once the page is shown.
    void SettleLayout();

    void LoadMotorPage(int motor);
    void SaveMotorPage(int motor);
    // The periodic refresh while the page is shown.
    void Update() override;

    configforms::AxisConfigForm& Form() { return form; }
    // What the controls show now, as the form's fields.
    configforms::AxisPageFields ReadControls() const;
    int Motor() const { return form.Motor(); }
    bool Moving() const { return moving; }
    // The graph title "ID_STATICTEXT28".
    wxStaticText* GraphTitle() const { return graphTitle; }
    // Where the motor graph goes on the page, in pixels.
    wxRect GraphRect() const { return graphRect; }
    // The test-motion buttons; the window binds them (it owns the graph they start and export).
    wxButton* ExecuteButton() const { return executeButton; }
    wxButton* StopMotionButton() const { return stopButton; }
    wxButton* ExportButton() const { return exportButton; }
    // The test-motion controls and the PID texts as the operator left them.
    ostrel::testmotion::TestMoveControls TestControls() const;
    // "Reverse" after an Execute with "Auto-Reverse" checked.
    void SetReverse(bool checked);
    // Where the page says why texts were not stored (the window's note line).
    std::function<void(const std::vector<std::string>&)> showNotes;

private:
    void OnEnableClick(wxCommandEvent& event);
    void OnHomeClick(wxCommandEvent& event);
    void OnSaveConfigClick(wxCommandEvent& event);
    void OnUpdateControllerClick(wxCommandEvent& event);
    void OnControlInputSourceChanged(wxCommandEvent& event);
    void ShowNotes();
    void OnIdleSettle(wxIdleEvent& event);

    ControllerInstance* instance;
    configforms::AxisConfigForm form;
    bool moving = false;

    wxChoice* inputSource;
    wxChoice* inputIndex;
    wxTextCtrl* inputGain;
    wxChoice* outputSource;
    wxChoice* outputIndex;
    wxChoice* feedbackSource;
    wxChoice* feedbackIndex;
    wxTextCtrl* maxFollowError;
    wxTextCtrl* motionThreshold;
    wxTextCtrl* backlash;
    wxTextCtrl* backlashSpeed;
    wxCheckBox* enablePid;
    wxTextCtrl*
        pidTexts[8];  // P, I, D, Dead Band, Offset, Vel. Feed Forward, Low Pass, Max Error I
    wxChoice* homingType;
    wxTextCtrl* slaveMisalignment;
    wxCheckBox* independentHome;
    wxCheckBox* useIndexPulse;
    wxTextCtrl* testPosition;
    wxTextCtrl* testAcceleration;
    wxTextCtrl* testVelocity;
    wxRadioBox* moveMode;
    wxPanel* readyIndicator;
    wxButton* executeButton;
    wxButton* stopButton;
    wxButton* exportButton;
    wxRadioBox* positionSource;
    wxTextCtrl* peakFollowError;
    wxCheckBox* reverse;
    wxCheckBox* autoReverse;
    wxTextCtrl* stepsPerUnit;
    wxTextCtrl* feedbackPosition;
    wxCheckBox* showUnits;
    wxButton* enableButton;
    wxStaticText* graphTitle;
    wxRect graphRect;
    std::unique_ptr<configwidgets::DialogLayout> layoutRows;
    bool settleOnIdle = false;
    int quietIdles = 0;
};
