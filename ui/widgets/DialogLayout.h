// The windows' fixed layouts: positions and sizes written on a grid made for a small dialog font
// (6 x 13 pixel base units), placed in pixels of the window's own font, so that a window keeps
// its arrangement under any toolkit and font size.
//
// DialogGrid maps the layout numbers to pixels: a horizontal number n becomes n x baseX / 6, a
// vertical one n x baseY / 13, where baseX and baseY are the dialog base units of the window's
// font (the average width of the Latin letters, rounded as dialog units define it, and the
// character height). DialogLayout places a window's layout, written as data rows (control,
// text, name, position, size), with that grid: controls that carry text (choices, buttons,
// check boxes, radio boxes, spin controls, links, text fields) never come out smaller than the
// toolkit's best size for their text; a control that must grow keeps its vertical centre, so a
// caption beside it stays level with it, and grows to the right.
//
// GUI thread.
#pragma once

#include <wx/gdicmn.h>

#include <initializer_list>
#include <string>
#include <vector>

class wxWindow;

namespace configwidgets {

class DialogGrid {
public:
    // The base units the layouts were written for.
    static constexpr int kLayoutBaseX = 6;
    static constexpr int kLayoutBaseY = 13;

    // The dialog base units of `window`'s font.
    explicit DialogGrid(const wxWindow* window);
    DialogGrid(int baseX, int baseY) : baseX(baseX), baseY(baseY) {}

    int X(int n) const;
    int Y(int n) const;
    // -1 (the toolkit's default) stays -1.
    wxPoint Point(int x, int y) const { return wxPoint(X(x), Y(y)); }
    wxSize Size(int w, int h) const;
    int BaseX() const { return baseX; }
    int BaseY() const { return baseY; }

private:
    int baseX;
    int baseY;
};

// What a layout row makes.
enum class Control {
    Group,     // wxStaticBox with the window's group caption style; text: the label
    Caption,   // wxStaticText; text: the caption ("\n" for more lines)
    Text,      // wxTextCtrl, single line; text: the initial value
    ReadOnly,  // wxTextCtrl, read-only
    Choice,    // wxChoice; text: the items, separated by "|" (may be filled later)
    Check,     // wxCheckBox; text: the label
    Button,    // wxButton; text: the label
    Radio,     // wxRadioBox without a label, one column; text: the items, separated by "|"
    Panel,     // wxPanel with a sunken border (an indicator)
};

struct LayoutRow {
    Control kind;
    const char* text;
    const char* name;  // the control's window name; nullptr: none
    int x, y;
    int w = -1;  // -1: the toolkit's best size
    int h = -1;
};

class DialogLayout {
public:
    // Rows are placed on `parent`; the grid is the base units of `fontSource` (the window whose
    // font the layout follows; by default the parent itself).
    explicit DialogLayout(wxWindow* parent, const wxWindow* fontSource = nullptr);

    const DialogGrid& Grid() const { return grid; }
    // Creates the rows' controls in order.
    void Add(std::initializer_list<LayoutRow> rows);
    wxWindow* Add(const LayoutRow& row);
    // Registers a control made elsewhere at a layout position and size, so Settle treats it as
    // one of the rows.
    void Adopt(wxWindow* control, int x, int y, int w = -1, int h = -1);
    // Grows every text-carrying control to its best size (call after choices are filled and
    // fonts are set). Idempotent.
    void Settle();
    // A control made from the rows (or adopted), by window name; nullptr when there is none.
    template <typename T>
    T* Get(const char* name) const {
        return dynamic_cast<T*>(Find(name));
    }

private:
    struct Placed {
        wxWindow* window;
        wxRect rect;  // the layout's rectangle in pixels (-1 sizes: the best size at creation)
    };
    wxWindow* Find(const char* name) const;

    wxWindow* parent;
    DialogGrid grid;
    std::vector<Placed> placed;
};

// Grows `control` to its best size: keeps its vertical centre and its left edge. Windows that
// carry no text of their own (panels, group boxes, plots) are left as they are.
void GrowToBestSize(wxWindow* control);

// The group-box caption style of the configuration windows: 10-point bold, the highlight colour.
void StyleGroup(wxWindow* box);

// The maker's web address (the plug-in's one address) as a hyperlink at a layout position,
// 11-point italic "Arial", grown to its text.
wxWindow* MakerLink(wxWindow* parent, const DialogGrid& grid, const char* name, int x, int y, int w,
                    int h);

}  // namespace configwidgets
