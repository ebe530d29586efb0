// DialogGrid and DialogLayout (see DialogLayout.h).
#include "ui/widgets/DialogLayout.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/font.h>
#include <wx/hyperlink.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/settings.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

#include <algorithm>
#include <cstring>

#include "runtime/PluginIdentity.h"

namespace configwidgets {

namespace {

// Rounds n x num / den to the nearest integer (n may be negative).
int Scale(int n, int num, int den) {
    // The product is formed in long long so n x num cannot overflow int. Halves round away from
    // zero: Scale(5, 9, 6) is 45/6 = 7.5 and gives 8; Scale(-5, 9, 6) gives -8.
    const long long p = static_cast<long long>(n) * num;
    return static_cast<int>(p >= 0 ? (p + den / 2) / den : -((-p + den / 2) / den));
}

// A null or empty string yields no items rather than one empty item. Empty tokens are kept, so
// "a||b" gives three items.
wxArrayString Items(const char* text) {
    wxArrayString items;
    if (text == nullptr || *text == '\0') return items;
    wxStringTokenizer tokens(wxString::FromUTF8(text), "|", wxTOKEN_RET_EMPTY_ALL);
    while (tokens.HasMoreTokens()) items.Add(tokens.GetNextToken());
    return items;
}

// These are the control kinds whose best size depends on their text; GrowToBestSize leaves every
// other window untouched.
bool CarriesText(const wxWindow* w) {
    return dynamic_cast<const wxChoice*>(w) || dynamic_cast<const wxButton*>(w) ||
           dynamic_cast<const wxCheckBox*>(w) || dynamic_cast<const wxRadioBox*>(w) ||
           dynamic_cast<const wxSpinCtrl*>(w) || dynamic_cast<const wxHyperlinkCtrl*>(w) ||
           dynamic_cast<const wxTextCtrl*>(w) || dynamic_cast<const wxStaticText*>(w);
}

}  // namespace

DialogGrid::DialogGrid(const wxWindow* window) {
    // Dialog base units: the average width of the 52 Latin letters, rounded as (w / 26 + 1) / 2,
    // and the character height of the font.
    int w = 0, h = 0;
    window->GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &w, &h);
    // Integer steps: a 312 px wide alphabet gives 312/26 = 12, then (12 + 1)/2 = 6. The floor of 1
    // keeps a zero-width measurement from collapsing every X to 0.
    baseX = std::max(1, (w / 26 + 1) / 2);
    // The larger of the measured height and the font's character height is used.
    baseY = std::max(1, std::max(h, window->GetCharHeight()));
}

// A horizontal layout number n becomes n x baseX / 6, rounded; with baseX 7, X(12) = 84/6 = 14 px.
int DialogGrid::X(int n) const { return Scale(n, baseX, kLayoutBaseX); }
int DialogGrid::Y(int n) const { return Scale(n, baseY, kLayoutBaseY); }

// Any negative size becomes -1, so the toolkit picks its default for that dimension.
wxSize DialogGrid::Size(int w, int h) const { return wxSize(w < 0 ? -1 : X(w), h < 0 ? -1 : Y(h)); }

void GrowToBestSize(wxWindow* control) {
    if (!CarriesText(control)) return;
    const wxRect rect = control->GetRect();
    // The best size for the text; a text field's best width is an arbitrary default, so only
    // its height counts.
    // Measured now, not remembered: a font of the control's own reaches the toolkit's size only
    // once the control is realised.
    control->InvalidateBestSize();
    wxSize best = control->GetBestSize();
    // Spin controls are excluded here so their best width still counts, even where the toolkit
    // derives them from text fields.
    if (dynamic_cast<wxTextCtrl*>(control) && !dynamic_cast<wxSpinCtrl*>(control))
        best.x = rect.width;
    const int width = std::max(rect.width, best.x);
    const int height = std::max(rect.height, best.y);
    // When the control is already large enough it is not resized at all.
    if (width == rect.width && height == rect.height) return;
    // The control grows equally above and below to keep its vertical centre. Growing from 21 to 25
    // px moves the top up by 2; an odd growth of 3 moves it up by 1, so the extra pixel goes
    // below.
    const int top = rect.y - (height - rect.height) / 2;
    control->SetSize(rect.x, top, width, height);
}

void StyleGroup(wxWindow* box) {
    box->SetFont(wxFont(wxFontInfo(10).Family(wxFONTFAMILY_SWISS).Bold()));
    box->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
}

wxWindow* MakerLink(wxWindow* parent, const DialogGrid& grid, const char* name, int x, int y, int w,
                    int h) {
    auto* link = new wxHyperlinkCtrl(parent, wxID_ANY, kMakerWebAddress,
                                     wxString("https://") + kMakerWebAddress, grid.Point(x, y),
                                     grid.Size(w, h), wxHL_DEFAULT_STYLE, name);
    link->SetFont(wxFont(wxFontInfo(11).FaceName("Arial").Italic()));
    // After the font change the link only grows to its text, never shrinking below the laid-out
    // size.
    link->SetSize(link->GetPosition().x, link->GetPosition().y,
                  std::max(link->GetSize().x, link->GetBestSize().x),
                  std::max(link->GetSize().y, link->GetBestSize().y));
    return link;
}

DialogLayout::DialogLayout(wxWindow* parent, const wxWindow* fontSource)
    : parent(parent), grid(fontSource != nullptr ? fontSource : parent) {}

void DialogLayout::Add(std::initializer_list<LayoutRow> rows) {
    for (const LayoutRow& row : rows) Add(row);
}

wxWindow* DialogLayout::Add(const LayoutRow& r) {
    const wxPoint pos = grid.Point(r.x, r.y);
    const wxSize size = grid.Size(r.w, r.h);
    const wxString text = r.text != nullptr ? wxString::FromUTF8(r.text) : wxString();
    const wxString name = r.name != nullptr ? wxString(r.name) : wxString();
    wxWindow* w = nullptr;
    switch (r.kind) {
        case Control::Group: {
            w = new wxStaticBox(parent, wxID_ANY, text, pos, size, 0,
                                name.empty() ? wxString(wxStaticBoxNameStr) : name);
            StyleGroup(w);
            break;
        }
        case Control::Caption:
            w = new wxStaticText(parent, wxID_ANY, text, pos, size, 0,
                                 name.empty() ? wxString(wxStaticTextNameStr) : name);
            break;
        case Control::Text:
        case Control::ReadOnly:
            w = new wxTextCtrl(parent, wxID_ANY, text, pos, size,
                               r.kind == Control::ReadOnly ? wxTE_READONLY : 0, wxDefaultValidator,
                               name.empty() ? wxString(wxTextCtrlNameStr) : name);
            break;
        case Control::Choice:
            w = new wxChoice(parent, wxID_ANY, pos, size, Items(r.text), 0, wxDefaultValidator,
                             name.empty() ? wxString(wxChoiceNameStr) : name);
            break;
        case Control::Check:
            w = new wxCheckBox(parent, wxID_ANY, text, pos, size, 0, wxDefaultValidator,
                               name.empty() ? wxString(wxCheckBoxNameStr) : name);
            break;
        case Control::Button:
            w = new wxButton(parent, wxID_ANY, text, pos, size, 0, wxDefaultValidator,
                             name.empty() ? wxString(wxButtonNameStr) : name);
            break;
        case Control::Radio:
            w = new wxRadioBox(parent, wxID_ANY, wxEmptyString, pos, size, Items(r.text), 1,
                               wxRA_SPECIFY_COLS, wxDefaultValidator,
                               name.empty() ? wxString(wxRadioBoxNameStr) : name);
            break;
        case Control::Panel:
            w = new wxPanel(parent, wxID_ANY, pos, size, wxBORDER_SUNKEN,
                            name.empty() ? wxString(wxPanelNameStr) : name);
            break;
    }
    // The rectangle recorded now, with -1 sizes already resolved by the toolkit, is what Settle
    // restores before growing.
    placed.push_back({w, w->GetRect()});
    return w;
}

void DialogLayout::Adopt(wxWindow* control, int x, int y, int w, int h) {
    const wxSize size = grid.Size(w, h);
    const wxSize best = control->GetBestSize();
    // A negative layout size is replaced by the control's current best size in that dimension.
    control->SetSize(grid.X(x), grid.Y(y), size.x < 0 ? best.x : size.x,
                     size.y < 0 ? best.y : size.y);
    placed.push_back({control, control->GetRect()});
}

void DialogLayout::Settle() {
    for (const Placed& p : placed) {
        // Restoring the recorded rectangle first means a second Settle starts from the layout, not
        // from the previous growth, so repeated calls give the same result.
        p.window->SetSize(p.rect);
        GrowToBestSize(p.window);
    }
    // A control that a grown neighbour above now covers moves down just below it; the rows keep
    // their order, and group boxes (which hold the others) take no part.
    std::vector<wxWindow*> order;
    for (const Placed& p : placed)
        if (dynamic_cast<wxStaticBox*>(p.window) == nullptr) order.push_back(p.window);
    // The sort is stable, so controls that share a top edge keep their row order.
    std::stable_sort(order.begin(), order.end(), [](const wxWindow* a, const wxWindow* b) {
        return a->GetPosition().y < b->GetPosition().y;
    });
    for (size_t i = 0; i < order.size(); ++i) {
        wxRect rect = order[i]->GetRect();
        // Pushing a control below one overlapping neighbour can make it overlap another earlier
        // one, so the scan repeats until a full pass moves nothing. rect.y only increases, so the
        // loop ends. GetBottom is y + h - 1, so a neighbour at y 20 with height 21 puts the
        // control at 41.
        for (bool moved = true; moved;) {
            moved = false;
            for (size_t j = 0; j < i; ++j) {
                const wxRect above = order[j]->GetRect();
                if (rect.Intersects(above)) {
                    rect.y = above.GetBottom() + 1;
                    moved = true;
                }
            }
        }
        // The window is moved only when its position actually changed.
        if (rect.GetPosition() != order[i]->GetPosition()) order[i]->Move(rect.GetPosition());
    }
}

// Controls are searched in placement order, so with duplicate names the first one placed is
// returned.
wxWindow* DialogLayout::Find(const char* name) const {
    for (const Placed& p : placed)
        if (p.window->GetName() == name) return p.window;
    return nullptr;
}

}  // namespace configwidgets
