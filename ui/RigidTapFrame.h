// RigidTapFrame: the small window that edits an instance's rigid tapping tuning values.
//
// The values live in the instance's host registers ("RTapDeccelTime" ... "RTapUseIndexPulse");
// the window keeps no copy. It reads them when it opens, writes one whenever the operator
// commits an edit (leaving the field), and shows a value written elsewhere when the register
// reaction tells it (ShowRegisterValue). Closing destroys it and empties the instance's slot;
// the next request builds a new one that reads the registers again. GUI thread only.
#pragma once

#include <wx/frame.h>

#include "config/NamedRegister.h"

class ControllerInstance;

// The number a field's text begins with, in C notation whatever the locale ("2.5x" is 2.5);
// 0 when the text does not begin with one ("abc").
double LeadingNumber(const char* text);

class wxCheckBox;
class wxFocusEvent;
class wxTextCtrl;

class RigidTapFrame : public wxFrame {
public:
    static constexpr int kTextCount = 7;
    static constexpr int kPinToolId = 10000;
    static constexpr int kPinToolAltId = 10009;

    // Records itself in the instance's rigid tap slot, builds the window and shows every
    // register's present value. Not shown yet.
    explicit RigidTapFrame(ControllerInstance& instance);
    ~RigidTapFrame() override;

    // A register's value, written elsewhere: "%g" in its field, or the check box for
    // "RTapUseIndexPulse". Registers the window does not show are ignored. Nothing is written.
    void ShowRegisterValue(NamedRegister which, double value);

    // For tests: the field of a register (null when the window has none), the check box, and
    // what leaving a field and clicking the box do.
    wxTextCtrl* FieldFor(NamedRegister which) const;
    wxCheckBox* IndexPulseBox() const { return indexPulse; }
    void CommitField(wxTextCtrl* field);
    void CommitIndexPulse();
    // The thumbtack: stay above other windows or not.
    void Pin(bool pinned);

    // The register of field i (0..6) in layout order.
    static NamedRegister RegisterOf(int i);

private:
    void OnRegisterTextCommit(wxCommandEvent& event);
    void OnFieldFocusLost(wxFocusEvent& event);
    void OnUseIndexPulseClick(wxCommandEvent& event);
    void OnPinTool(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void WriteRegister(NamedRegister which, double value);

    ControllerInstance* instance;
    wxTextCtrl* fields[kTextCount] = {};
    wxCheckBox* indexPulse = nullptr;

    wxDECLARE_EVENT_TABLE();
};
