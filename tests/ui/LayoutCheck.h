// What a person checks first in a window: every control is there and shown, no two visible
// siblings overlap, nothing reaches past its group box or its window's client area, and every
// caption's text fits its control (the toolkit's text extent and best size against the
// control's size). Looks at the window as it is now, recursing into panels and scrolled panes.
// GUI thread.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/hyperlink.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/window.h>

#include <string>
#include <vector>

namespace layoutcheck {

inline std::string Describe(const wxWindow* w) {
    wxString label = w->GetLabel();
    label.Replace("\n", "\\n");
    const wxRect r = w->GetRect();
    return std::string(wxString(w->GetClassInfo()->GetClassName()).utf8_str()) + " '" +
           std::string(w->GetName().utf8_str()) + "' \"" + std::string(label.utf8_str()) +
           "\" at " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
           std::to_string(r.width) + "x" + std::to_string(r.height);
}

// The size the control's text needs, or (0, 0) when it shows none of its own.
inline wxSize TextNeed(wxWindow* w) {
    if (auto* text = dynamic_cast<wxStaticText*>(w)) {
        int width = 0, height = 0;
        w->GetTextExtent("Xy", nullptr, &height);
        wxClientDC dc(w);
        dc.SetFont(w->GetFont());
        wxCoord lineHeight = 0;
        dc.GetMultiLineTextExtent(text->GetLabel(), &width, &height, &lineHeight);
        return text->GetLabel().empty() ? wxSize(0, 0) : wxSize(width, height);
    }
    if (dynamic_cast<wxTextCtrl*>(w) != nullptr && dynamic_cast<wxSpinCtrl*>(w) == nullptr) {
        // A field's best width is a default, not its text's: the height must fit.
        return wxSize(0, w->GetBestSize().y);
    }
    if (dynamic_cast<wxChoice*>(w) || dynamic_cast<wxButton*>(w) || dynamic_cast<wxCheckBox*>(w) ||
        dynamic_cast<wxRadioBox*>(w) || dynamic_cast<wxSpinCtrl*>(w) ||
        dynamic_cast<wxHyperlinkCtrl*>(w))
        return w->GetBestSize();
    if (auto* box = dynamic_cast<wxStaticBox*>(w)) {
        int width = 0, height = 0;
        box->GetTextExtent(box->GetLabel(), &width, &height);
        return wxSize(width + 16, height);
    }
    return wxSize(0, 0);
}

// Problems found in `container`'s visible children and, recursively, theirs.
inline void Check(wxWindow* container, std::vector<std::string>& problems) {
    std::vector<wxWindow*> shown;
    for (wxWindow* child : container->GetChildren())
        // The frame's tool bar lies outside its client area, where the children are.
        if (child->IsShown() && !child->IsTopLevel() && !dynamic_cast<wxToolBar*>(child))
            shown.push_back(child);
    // The area the children may use: the client area, or a scrolled pane's virtual area.
    // (its rows scroll, but each row must fit its width).
    wxSize area = container->GetClientSize();
    if (dynamic_cast<wxScrolled<wxPanel>*>(container) != nullptr)
        area.y = container->GetVirtualSize().y;
    const bool pages = dynamic_cast<wxNotebook*>(container) != nullptr;
    for (size_t i = 0; i < shown.size(); ++i) {
        wxWindow* a = shown[i];
        const wxRect ra = a->GetRect();
        const wxSize need = TextNeed(a);
        if (need.x > ra.width || need.y > ra.height)
            problems.push_back("text does not fit: " + Describe(a) + " needs " +
                               std::to_string(need.x) + "x" + std::to_string(need.y));
        if (!pages && (ra.x < 0 || ra.y < 0 || ra.GetRight() >= area.x || ra.GetBottom() >= area.y))
            problems.push_back("past the client area " + std::to_string(area.x) + "x" +
                               std::to_string(area.y) + ": " + Describe(a));
        const bool aBox = dynamic_cast<wxStaticBox*>(a) != nullptr;
        for (size_t j = i + 1; j < shown.size(); ++j) {
            wxWindow* b = shown[j];
            const wxRect rb = b->GetRect();
            const bool bBox = dynamic_cast<wxStaticBox*>(b) != nullptr;
            if (aBox && bBox) {
                if (ra.Intersects(rb)) problems.push_back(Describe(a) + " overlaps " + Describe(b));
                continue;
            }
            if (aBox || bBox) {
                // A control that starts inside a group box must end inside it.
                const wxRect box = aBox ? ra : rb;
                const wxRect control = aBox ? rb : ra;
                wxWindow* c = aBox ? b : a;
                if (box.Contains(control.GetTopLeft()) && !box.Contains(control))
                    problems.push_back("past its group box " + Describe(aBox ? a : b) + ": " +
                                       Describe(c));
                continue;
            }
            if (!pages && ra.Intersects(rb))
                problems.push_back(Describe(a) + " overlaps " + Describe(b));
        }
    }
    for (wxWindow* child : shown)
        if (!child->GetChildren().empty() && dynamic_cast<wxRadioBox*>(child) == nullptr &&
            dynamic_cast<wxSpinCtrl*>(child) == nullptr)
            Check(child, problems);
}

inline std::vector<std::string> Problems(wxWindow* window) {
    std::vector<std::string> problems;
    Check(window, problems);
    return problems;
}

// The names and caption texts under `window` that are missing or not shown on screen.
inline std::vector<std::string> Missing(wxWindow* window, const std::vector<std::string>& names,
                                        const std::vector<std::string>& captions) {
    std::vector<std::string> missing;
    for (const std::string& name : names) {
        wxWindow* w = wxWindow::FindWindowByName(name, window);
        if (w == nullptr || !w->IsShownOnScreen()) missing.push_back("control " + name);
    }
    for (const std::string& caption : captions) {
        bool found = false;
        std::vector<wxWindow*> stack{window};
        while (!stack.empty() && !found) {
            wxWindow* w = stack.back();
            stack.pop_back();
            if (dynamic_cast<wxStaticText*>(w) && w->GetLabel() == wxString::FromUTF8(caption) &&
                w->IsShownOnScreen())
                found = true;
            for (wxWindow* child : w->GetChildren()) stack.push_back(child);
        }
        if (!found) missing.push_back("caption \"" + caption + "\"");
    }
    return missing;
}

}  // namespace layoutcheck
