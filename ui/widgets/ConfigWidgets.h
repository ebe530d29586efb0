// Small helpers the configuration window's panels share: the group-box caption style, named
// controls at absolute positions, and moving choices and texts to and from form fields.
// GUI thread.
#pragma once

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/font.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

namespace configwidgets {

// A group box with the window's caption style: 10-point bold, the system highlight colour.
inline wxStaticBox* Group(wxWindow* parent, const char* label, const char* name, int x, int y,
                          int w, int h) {
    auto* box = new wxStaticBox(parent, wxID_ANY, wxString::FromUTF8(label), wxPoint(x, y),
                                wxSize(w, h), 0, name);
    wxFont font(wxFontInfo(10).Family(wxFONTFAMILY_SWISS).Bold());
    box->SetFont(font);
    box->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
    return box;
}

inline wxStaticText* Caption(wxWindow* parent, const char* text, int x, int y) {
    return new wxStaticText(parent, wxID_ANY, wxString::FromUTF8(text), wxPoint(x, y));
}

inline wxTextCtrl* Text(wxWindow* parent, const char* name, int x, int y, int w = -1, int h = -1,
                        long style = 0) {
    return new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxPoint(x, y), wxSize(w, h), style,
                          wxDefaultValidator, name);
}

inline wxChoice* Choice(wxWindow* parent, const char* name, int x, int y, int w, int h) {
    return new wxChoice(parent, wxID_ANY, wxPoint(x, y), wxSize(w, h), 0, nullptr, 0,
                        wxDefaultValidator, name);
}

// "0" .. "count-1".
inline void FillNumbers(wxChoice* choice, int count) {
    choice->Clear();
    for (int i = 0; i < count; ++i) choice->Append(wxString::Format("%d", i));
}

inline void FillItems(wxChoice* choice, const char* const* items, int count) {
    for (int i = 0; i < count; ++i) choice->Append(wxString::FromUTF8(items[i]));
}

// A form's selection (-1: none) into a choice, and back.
inline void Select(wxChoice* choice, int selection) {
    choice->SetSelection(selection >= 0 && selection < int(choice->GetCount()) ? selection
                                                                               : wxNOT_FOUND);
}
inline int Selected(const wxChoice* choice) { return choice->GetSelection(); }

inline void Put(wxTextCtrl* text, const std::string& value) {
    text->ChangeValue(wxString::FromUTF8(value.c_str()));
}
inline std::string Get(const wxTextCtrl* text) { return std::string(text->GetValue().utf8_str()); }

}  // namespace configwidgets

namespace configwidgets {

// The window's message boxes (OK button, warning icon) go through this, so a test under a
// display can answer them instead of a person. Empty: a real message box.
using MessageSink = void (*)(const std::string& text, const std::string& caption);
inline MessageSink& MessageHook() {
    static MessageSink sink = nullptr;
    return sink;
}
void ShowWarning(wxWindow* parent, const std::string& text, const std::string& caption);

}  // namespace configwidgets
