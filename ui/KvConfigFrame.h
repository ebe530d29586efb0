// KvConfigFrame: the configuration window of one controller instance.
//
// A fixed-size frame with a notebook of nine tabs ("System" and "Motor[0]".."Motor[7]") and the
// buttons OK, Cancel and Apply. The motor tabs are empty panels; the one AxisConfigPanel moves
// onto whichever is selected. One frame lives per instance: closing hides it (the close is
// vetoed), the next open request shows it again and every show reloads both pages from the
// configuration. The work of the buttons is ConfigWindowActions'; the frame moves the controls
// in and out and shows the messages.
//
// GUI thread only. The update cycle's refresh reaches Update through RequestRefresh, which
// any thread may call: the work is carried to the GUI thread, at most one refresh waiting.
#pragma once

#include <wx/frame.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AxisConfigPanel;
class ControllerInstance;
class ConfigurationRecord;
class SystemConfigPanel;
class wxBookCtrlEvent;
class wxButton;
class wxNotebook;
class wxPanel;
class wxStaticText;

namespace ostrel::testmotion {
class MotorGraphCapture;
class MotorGraphPanel;
}  // namespace ostrel::testmotion

class KvConfigFrame : public wxFrame {
public:
    static constexpr int kMotorTabs = 8;

    KvConfigFrame(ControllerInstance& instance, wxWindow* parent);
    ~KvConfigFrame() override;

    // The periodic refresh: the motor page's live values while it is shown. Does nothing while
    // the frame is hidden.
    void Update() override;

    SystemConfigPanel* SystemPage() const { return systemPage; }
    AxisConfigPanel* AxisPage() const { return axisPage; }
    wxNotebook* Notebook() const { return notebook; }
    int CurrentMotor() const { return currentMotor; }
    // The note line: why the last Apply or Save could not store a text.
    wxString NoteText() const;

    // The motor graph: the capture the test move starts and the plot window showing it (hidden
    // on the System tab, on the motor page otherwise).
    ostrel::testmotion::MotorGraphCapture& Graph() const { return *graph; }
    ostrel::testmotion::MotorGraphPanel* GraphPanel() const { return graphPanel; }
    // Where "Export Data" writes (FILE.csv and FILE.png) without asking; empty: the file dialog
    // asks. For tests.
    std::string exportPath;

    void OnApplyClick(wxCommandEvent& event);
    void OnOkClick(wxCommandEvent& event);
    void OnCancelClick(wxCommandEvent& event);

private:
    void OnClose(wxCloseEvent& event);
    void OnShow(wxShowEvent& event);
    void OnNotebookPageChanged(wxBookCtrlEvent& event);
    void ShowNotes(const std::vector<std::string>& notes);
    // The motor page's test motion (page buttons "Execute", "Cancel", "Export Data").
    void OnExecuteClick(wxCommandEvent& event);
    void OnStopMotionClick(wxCommandEvent& event);
    void OnExportClick(wxCommandEvent& event);
    // The graph step of the periodic refresh.
    void UpdateGraph();
    // Ends a running capture without drawing it (Apply, Cancel, Close, a tab change).
    void StopGraph();

    ControllerInstance* instance;
    ConfigurationRecord* config;
    SystemConfigPanel* systemPage = nullptr;
    AxisConfigPanel* axisPage = nullptr;
    wxNotebook* notebook = nullptr;
    wxPanel* motorPages[kMotorTabs] = {};
    wxButton* okButton = nullptr;
    wxButton* cancelButton = nullptr;
    wxButton* applyButton = nullptr;
    wxStaticText* noteLine = nullptr;
    std::unique_ptr<ostrel::testmotion::MotorGraphCapture> graph;
    ostrel::testmotion::MotorGraphPanel* graphPanel = nullptr;
    int currentMotor = -1;
};
