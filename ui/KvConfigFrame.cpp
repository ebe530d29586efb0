// KvConfigFrame (see KvConfigFrame.h).
#include "ui/KvConfigFrame.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include <algorithm>
#include <chrono>

#include "link/Protocol.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "ui/AxisConfigPanel.h"
#include "ui/ConfigWindowActions.h"
#include "ui/MotorGraphCapture.h"
#include "ui/MotorGraphPanel.h"
#include "ui/SystemConfigPanel.h"
#include "ui/TestMotionPage.h"
#include "ui/widgets/ConfigWidgets.h"
#include "ui/widgets/DialogLayout.h"

using configforms::AxisPageFields;
using configforms::ConfigWindowActions;
using configwidgets::Control;
using configwidgets::DialogGrid;
using configwidgets::DialogLayout;
using namespace ostrel::testmotion;

namespace {

// The rectangle every child of `window` covers, in its coordinates.
wxRect ChildrenExtent(const wxWindow* window) {
    wxRect extent;
    for (const wxWindow* child : window->GetChildren()) extent.Union(child->GetRect());
    return extent;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

KvConfigFrame::KvConfigFrame(ControllerInstance& instance, wxWindow* parent)
    : wxFrame(parent, wxID_ANY, wxString::Format("%s Config", instance.deviceName.c_str()),
              wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR),
      instance(&instance),
      config(instance.config),
      graph(std::make_unique<MotorGraphCapture>()) {
    auto* client = new wxPanel(this, wxID_ANY);
    DialogLayout layout(client);
    const DialogGrid& grid = layout.Grid();
    notebook =
        new wxNotebook(client, wxID_ANY, grid.Point(8, 8), grid.Size(940, 624), 0, "ID_NOTEBOOK1");
    systemPage = new SystemConfigPanel(notebook, instance);
    notebook->AddPage(systemPage, "System", true);
    for (int m = 0; m < kMotorTabs; ++m) {
        motorPages[m] = new wxPanel(notebook, wxID_ANY);
        notebook->AddPage(motorPages[m], wxString::Format("Motor[%d]", m), false);
    }
    // Made on the first motor tab rather than on the notebook itself: GTK keeps a notebook's
    // non-page child in a container of its own, and moving it out of there is refused.
    axisPage = new AxisConfigPanel(instance, motorPages[0]);
    axisPage->Hide();
    axisPage->showNotes = [this](const std::vector<std::string>& notes) { ShowNotes(notes); };
    // The motor graph's window: hidden until a motor tab is selected.
    graphPanel = new MotorGraphPanel(axisPage, wxID_ANY, axisPage->GraphRect().GetPosition(),
                                     axisPage->GraphRect().GetSize());
    graphPanel->Hide();
    graphPanel->Disable();

    // The notebook holds both pages' contents with a margin, whatever room the toolkit's tab
    // strip and borders take.
    wxRect content = ChildrenExtent(systemPage).Union(ChildrenExtent(axisPage));
    content.Union(axisPage->GraphRect());
    const wxSize page(content.GetRight() + 1 + grid.X(8), content.GetBottom() + 1 + grid.Y(8));
    const wxSize needed = notebook->CalcSizeFromPage(page);
    const wxSize book(std::max(grid.X(940), needed.x), std::max(grid.Y(624), needed.y));
    notebook->SetSize(book);
    systemPage->SetSize(page);
    axisPage->SetSize(page);

    layout.Add({
        {Control::Button, "OK", "BUTTON_OK", 712, 640},
        {Control::Button, "Cancel", "BUTTON_CANCEL", 792, 640},
        {Control::Button, "Apply", "BUTTON_APPLY", 872, 640},
    });
    layout.Settle();
    okButton = layout.Get<wxButton>("BUTTON_OK");
    cancelButton = layout.Get<wxButton>("BUTTON_CANCEL");
    applyButton = layout.Get<wxButton>("BUTTON_APPLY");
    // The buttons keep their places below the notebook's right end when it grew.
    const int dx = book.x - grid.X(940);
    const int dy = book.y - grid.Y(624);
    int bottom = 0;
    for (wxButton* button : {okButton, cancelButton, applyButton}) {
        button->Move(button->GetPosition() + wxPoint(dx, dy));
        bottom = std::max(bottom, button->GetRect().GetBottom() + 1);
    }
    // Why a text was not stored: the window says it here rather than in a dialog.
    const int lineHeight = client->GetCharHeight() + 4;
    noteLine =
        new wxStaticText(client, wxID_ANY, wxEmptyString,
                         wxPoint(grid.X(8), okButton->GetRect().GetTop() +
                                                (okButton->GetRect().height - lineHeight) / 2),
                         wxSize(okButton->GetPosition().x - grid.X(16), lineHeight),
                         wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END, "CONFIG_NOTES");
    noteLine->SetForegroundColour(wxColour(200, 0, 0));
    const wxSize clientSize(std::max(grid.X(958), book.x + grid.X(18)),
                            std::max(grid.Y(672), bottom + grid.Y(8)));
    client->SetSize(clientSize);
    SetClientSize(clientSize);

    axisPage->ExecuteButton()->Bind(wxEVT_BUTTON, &KvConfigFrame::OnExecuteClick, this);
    axisPage->StopMotionButton()->Bind(wxEVT_BUTTON, &KvConfigFrame::OnStopMotionClick, this);
    axisPage->ExportButton()->Bind(wxEVT_BUTTON, &KvConfigFrame::OnExportClick, this);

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

KvConfigFrame::~KvConfigFrame() { graph->StopGraphStream(); }

wxString KvConfigFrame::NoteText() const { return noteLine->GetLabel(); }

void KvConfigFrame::ShowNotes(const std::vector<std::string>& notes) {
    std::string text;
    for (const std::string& note : notes) text += (text.empty() ? "" : "; ") + note;
    noteLine->SetLabel(wxString::FromUTF8(text.c_str()));
}

void KvConfigFrame::Update() {
    if (!IsShown()) return;
    if (currentMotor >= 0 && axisPage->IsShown()) {
        axisPage->Update();
        UpdateGraph();
    }
    wxFrame::Update();
}

void KvConfigFrame::UpdateGraph() {
    // Runs on the GUI thread the refresh was carried to, after the page's own refresh. The
    // page's moving flag leaves out a motor under the board's own control, which a test move
    // is: the capture would end at its first refresh. The board's moving bit for the motor keeps
    // it running until the move has ended.
    const ostrel::StatusReport report = instance->lastReport.Load();
    const bool boardMoving =
        report.armed != 0 &&
        ((report.statusWord >> (ostrel::StatusMovingShift + currentMotor)) & 1u) != 0;
    const uint64_t finishedBefore = graph->Finished();
    ostrel::testmotion::UpdateGraph(*graph, *instance, currentMotor,
                                    axisPage->Moving() || boardMoving, NowMs());
    graphPanel->Show(*graph);
    if (graph->Finished() != finishedBefore)
        axisPage->GraphTitle()->SetLabel(wxString::FromUTF8(graph->Title().c_str()));
}

void KvConfigFrame::StopGraph() {
    if (graph->CaptureActive() || graph->HasLink()) graph->StopGraphStream();
}

void KvConfigFrame::OnExecuteClick(wxCommandEvent&) {
    if (currentMotor < 0) return;
    const int m = currentMotor;
    configforms::AxisConfigForm& form = axisPage->Form();
    graph->SetSubject(GraphSubjectOf(*instance, m, form.peakFollowError));
    const TestMoveMachine machine =
        TestMoveMachineOf(*instance, m, form.Working(m).motor.maxFollowingError);
    TestMoveControls controls = axisPage->TestControls();
    ostrel::PidRecord pid = config->pidChannels[m];
    bool pidEnabled = config->pidEnabled[m];
    PageTestMotionTarget target(*instance, this, *graph);
    const TestMoveResult result = TestMotion(target).Execute(machine, controls, pid, pidEnabled);
    if (config->pidEnabled[m]) {
        // "Enable PID" and the page's PID texts became PID record m.
        config->pidChannels[m] = pid;
        config->pidEnabled[m] = pidEnabled;
    }
    axisPage->SetReverse(controls.reverse);
    // A refused move leaves no capture behind (the refusal already stopped the stream).
    if (result.outcome != TestMoveOutcome::Started) StopGraph();
}

void KvConfigFrame::OnStopMotionClick(wxCommandEvent&) {
    if (currentMotor < 0) return;
    PageTestMotionTarget target(*instance, this, *graph);
    TestMotion(target).Cancel(currentMotor);
}

void KvConfigFrame::OnExportClick(wxCommandEvent&) {
    std::string path = exportPath;
    if (path.empty()) {
        wxFileDialog dialog(
            this, "Export Data", wxEmptyString,
            wxString::Format("motor%d-graph.csv", currentMotor < 0 ? 0 : currentMotor),
            "CSV files (*.csv)|*.csv", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (dialog.ShowModal() != wxID_OK) return;
        path = std::string(dialog.GetPath().utf8_str());
    }
    // FILE.csv and FILE.png beside it.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".csv") == 0)
        path.resize(path.size() - 4);
    std::string error;
    if (!ExportMotorGraph(*graph, path, &error))
        configwidgets::ShowWarning(this, "Export Data failed: " + error,
                                   instance->deviceName + " Plugin");
}

void KvConfigFrame::OnShow(wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown()) {
        StopGraph();
        return;
    }
    ConfigWindowActions::Show(*instance, systemPage->Form(), axisPage->Form());
    if (currentMotor >= 0) axisPage->LoadMotorPage(currentMotor);
    systemPage->ShowForm();
    noteLine->SetLabel(wxEmptyString);
}

void KvConfigFrame::OnApplyClick(wxCommandEvent&) {
    StopGraph();
    systemPage->ReadControls();
    AxisPageFields page;
    if (currentMotor >= 0) page = axisPage->ReadControls();
    const std::string name = instance->deviceName;
    std::string checkNote;
    ConfigWindowActions::Apply(
        *instance, systemPage->Form(), axisPage->Form(), currentMotor,
        currentMotor >= 0 ? &page : nullptr,
        [this, &name] {
            configwidgets::ShowWarning(this, ConfigWindowActions::kMpgConflictText,
                                       name + " Plugin");
        },
        &checkNote);
    std::vector<std::string> notes = systemPage->Form().notes;
    if (currentMotor >= 0) {
        const std::vector<std::string>& axisNotes = axisPage->Form().Notes();
        notes.insert(notes.end(), axisNotes.begin(), axisNotes.end());
    }
    notes.push_back(checkNote);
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
    StopGraph();
    // A test move's routing not yet sent gives way to the configured inputs Cancel restores.
    instance->testMotionRouting.Clear();
    ConfigWindowActions::Cancel(*instance);
    Close(false);
}

void KvConfigFrame::OnClose(wxCloseEvent& event) {
    StopGraph();
    ConfigWindowActions::Close(*instance);
    if (wxWindow* parent = GetParent()) parent->Enable();
    Hide();
    if (event.CanVeto()) event.Veto();
}

void KvConfigFrame::OnNotebookPageChanged(wxBookCtrlEvent& event) {
    event.Skip();
    StopGraph();
    // The next motor's tab starts with an empty graph, not the previous motor's.
    graph->Clear();
    axisPage->GraphTitle()->SetLabel(wxEmptyString);
    graphPanel->Show(*graph);
    if (currentMotor >= 0) axisPage->SaveMotorPage(currentMotor);
    currentMotor = event.GetSelection() - (static_cast<int>(notebook->GetPageCount()) - kMotorTabs);
    graphPanel->Hide();
    graphPanel->Disable();
    if (currentMotor < 0) {
        axisPage->Hide();
        return;
    }
    wxPanel* tab = motorPages[currentMotor];
    if (axisPage->GetParent() != tab) axisPage->Reparent(tab);
    axisPage->SetSize(0, 0, std::max(systemPage->GetClientSize().x, axisPage->GetSize().x),
                      std::max(systemPage->GetClientSize().y, axisPage->GetSize().y));
    axisPage->Show();
    axisPage->Enable();
    axisPage->SettleLayout();
    axisPage->LoadMotorPage(currentMotor);
    if (graphPanel->GetParent() != axisPage) graphPanel->Reparent(axisPage);
    graphPanel->wxWindow::Show(true);
    graphPanel->Enable();
}
