// KvConfigFrame (see KvConfigFrame.h).
#include "ui/KvConfigFrame.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "ui/AxisConfigPanel.h"
#include "ui/ConfigWidgets.h"
#include "ui/ConfigWindowActions.h"
#include "ui/PlotPanel.h"
#include "ui/SystemConfigPanel.h"

using configforms::AxisPageFields;
using configforms::ConfigWindowActions;

void configwidgets::ShowWarning(wxWindow* parent, const std::string& text,
                                const std::string& caption) {
    if (MessageSink sink = MessageHook()) {
        sink(text, caption);
        return;
    }
    wxMessageBox(wxString::FromUTF8(text.c_str()), wxString::FromUTF8(caption.c_str()),
                 wxOK | wxICON_WARNING, parent);
}

KvConfigFrame::KvConfigFrame(ControllerInstance& instance, wxWindow* parent)
    : wxFrame(parent, wxID_ANY, wxString::Format("%s Config", instance.deviceName.c_str()),
              wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR),
      instance(&instance),
      config(instance.config) {
    SetClientSize(958, 672);
    auto* client = new wxPanel(this, wxID_ANY, wxPoint(0, 0), wxSize(958, 672));
    notebook = new wxNotebook(client, wxID_ANY, wxPoint(8, 8), wxSize(940, 624), 0, "ID_NOTEBOOK1");
    systemPage = new SystemConfigPanel(notebook, instance);
    notebook->AddPage(systemPage, "System", true);
    for (int m = 0; m < kMotorTabs; ++m) {
        motorPages[m] = new wxPanel(notebook, wxID_ANY);
        notebook->AddPage(motorPages[m], wxString::Format("Motor[%d]", m), false);
    }
    // Made on the first motor tab rather than on the notebook itself: GTK keeps a notebook's
    // non-page child in a container of its own, and moving it out of there is refused.
    axisPage = new AxisConfigPanel(instance, motorPages[0]);
    axisPage->SetSize(systemPage->GetClientSize());
    axisPage->Hide();
    axisPage->showNotes = [this](const std::vector<std::string>& notes) { ShowNotes(notes); };

    okButton = new wxButton(client, wxID_ANY, "OK", wxPoint(712, 640), wxDefaultSize, 0,
                            wxDefaultValidator, "BUTTON_OK");
    cancelButton = new wxButton(client, wxID_ANY, "Cancel", wxPoint(792, 640), wxDefaultSize, 0,
                                wxDefaultValidator, "BUTTON_CANCEL");
    applyButton = new wxButton(client, wxID_ANY, "Apply", wxPoint(872, 640), wxDefaultSize, 0,
                               wxDefaultValidator, "BUTTON_APPLY");
    // Why a text was not stored: the window says it here rather than in a dialog.
    noteLine = new wxStaticText(client, wxID_ANY, wxEmptyString, wxPoint(8, 644), wxSize(696, 20),
                                wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END, "CONFIG_NOTES");
    noteLine->SetForegroundColour(wxColour(200, 0, 0));

    // The motor graph's window: hidden until a motor tab is selected.
    plot = new ostrel::plot::PlotPanel(axisPage, wxID_ANY, wxPoint(16, 272), wxSize(672, 320));
    plot->Hide();
    plot->Disable();

    okButton->Bind(wxEVT_BUTTON, &KvConfigFrame::OnOkClick, this);
    cancelButton->Bind(wxEVT_BUTTON, &KvConfigFrame::OnCancelClick, this);
    applyButton->Bind(wxEVT_BUTTON, &KvConfigFrame::OnApplyClick, this);
    // The System tab's "Update OSTREL" has no action of its own: it applies, as the motor
    // page's does for its motor.
    systemPage->UpdateButton()->Bind(wxEVT_BUTTON, &KvConfigFrame::OnApplyClick, this);
    Bind(wxEVT_CLOSE_WINDOW, &KvConfigFrame::OnClose, this);
    Bind(wxEVT_SHOW, &KvConfigFrame::OnShow, this);
    notebook->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &KvConfigFrame::OnNotebookPageChanged, this);

    systemPage->LoadFromConfig();
}

wxString KvConfigFrame::NoteText() const { return noteLine->GetLabel(); }

void KvConfigFrame::ShowNotes(const std::vector<std::string>& notes) {
    std::string text;
    for (const std::string& note : notes) text += (text.empty() ? "" : "; ") + note;
    noteLine->SetLabel(wxString::FromUTF8(text.c_str()));
}

void KvConfigFrame::Update() {
    if (!IsShown()) return;
    if (currentMotor >= 0 && axisPage->IsShown()) axisPage->Update();
    // The graph step of the test motion joins here.
    wxFrame::Update();
}

void KvConfigFrame::OnShow(wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown()) return;
    ConfigWindowActions::Show(*instance, systemPage->Form(), axisPage->Form());
    if (currentMotor >= 0) axisPage->LoadMotorPage(currentMotor);
    systemPage->ShowForm();
    noteLine->SetLabel(wxEmptyString);
}

void KvConfigFrame::OnApplyClick(wxCommandEvent&) {
    systemPage->ReadControls();
    AxisPageFields page;
    if (currentMotor >= 0) page = axisPage->ReadControls();
    const std::string name = instance->deviceName;
    ConfigWindowActions::Apply(*instance, systemPage->Form(), axisPage->Form(), currentMotor,
                               currentMotor >= 0 ? &page : nullptr, [this, &name] {
                                   configwidgets::ShowWarning(this,
                                                              ConfigWindowActions::kMpgConflictText,
                                                              name + " Plugin");
                               });
    std::vector<std::string> notes = systemPage->Form().notes;
    if (currentMotor >= 0) {
        const std::vector<std::string>& axisNotes = axisPage->Form().Notes();
        notes.insert(notes.end(), axisNotes.begin(), axisNotes.end());
    }
    ShowNotes(notes);
    // The controls show what was stored: limits applied, refused texts back to their values.
    systemPage->Form().Load(*config);
    systemPage->ShowForm();
    if (currentMotor >= 0) axisPage->LoadMotorPage(currentMotor);
}

void KvConfigFrame::OnOkClick(wxCommandEvent& event) {
    OnApplyClick(event);
    Close(false);
}

void KvConfigFrame::OnCancelClick(wxCommandEvent&) {
    ConfigWindowActions::Cancel(*instance);
    Close(false);
}

void KvConfigFrame::OnClose(wxCloseEvent& event) {
    ConfigWindowActions::Close(*instance);
    if (wxWindow* parent = GetParent()) parent->Enable();
    Hide();
    if (event.CanVeto()) event.Veto();
}

void KvConfigFrame::OnNotebookPageChanged(wxBookCtrlEvent& event) {
    event.Skip();
    if (currentMotor >= 0) axisPage->SaveMotorPage(currentMotor);
    currentMotor = event.GetSelection() - (static_cast<int>(notebook->GetPageCount()) - kMotorTabs);
    plot->Hide();
    plot->Disable();
    if (currentMotor < 0) {
        axisPage->Hide();
        return;
    }
    wxPanel* tab = motorPages[currentMotor];
    if (axisPage->GetParent() != tab) axisPage->Reparent(tab);
    axisPage->SetSize(0, 0, systemPage->GetClientSize().x, systemPage->GetClientSize().y);
    axisPage->Show();
    axisPage->Enable();
    axisPage->LoadMotorPage(currentMotor);
    if (plot->GetParent() != axisPage) plot->Reparent(axisPage);
    plot->Show();
    plot->Enable();
}
