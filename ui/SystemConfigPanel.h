// SystemConfigPanel: the System tab of the configuration window.
//
// Only moves data: LoadFromConfig fills the controls from a SystemConfigForm loaded from the
// instance's ConfigurationRecord, SaveToConfig reads the controls into the form and lets it
// store them (the rules and the notes on texts that could not be stored are the form's).
// The layout is data rows on the dialog grid of the tab's font (ui/widgets/DialogLayout.h); no
// sizers. GUI thread.
#pragma once

#include <wx/panel.h>

#include "ui/SystemConfigForm.h"

class ControllerInstance;
class ConfigurationRecord;
class wxButton;
class wxCheckListBox;
class wxChoice;
class wxTextCtrl;

class SystemConfigPanel : public wxPanel {
public:
    SystemConfigPanel(wxWindow* parent, ControllerInstance& instance);

    void LoadFromConfig();
    void SaveToConfig();
    // Set by SaveToConfig when the serial number or the polling frequency changed.
    bool LinkSettingsChanged() const { return form.linkSettingsChanged; }
    configforms::SystemConfigForm& Form() { return form; }
    // The form's fields into the controls (after Apply switched an MPG off).
    void ShowForm();
    // The controls into the form's fields (Apply then lets the form store them).
    void ReadControls();
    // "Update OSTREL" (id name "BUTTON_UPDATE_CONTROLLER").
    wxButton* UpdateButton() const { return updateButton; }

private:
    ControllerInstance* instance;
    ConfigurationRecord* config;
    configforms::SystemConfigForm form;

    wxTextCtrl* serialNumber;
    wxTextCtrl* maxBufferLevel;
    wxTextCtrl* pollFrequency;
    wxChoice* spindleType;
    wxChoice* spindleIndex;
    wxTextCtrl* analogSpindleScale;
    wxChoice* feedbackSource;
    wxChoice* feedbackIndex;
    wxTextCtrl* rpmCountsPerRev;
    wxTextCtrl* rpmSampling;
    wxChoice* mpgType[3];
    wxChoice* mpgIndex[3];
    wxCheckListBox* switches;
    wxTextCtrl* sensorDebounce;
    wxTextCtrl* dacWatchdog;
    wxChoice* encoderPolarity[16];
    wxChoice* encoderDebounce[16];
    wxButton* updateButton;
};
