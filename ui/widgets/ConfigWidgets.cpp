// The configuration window's warnings (see ConfigWidgets.h).
#include "ui/widgets/ConfigWidgets.h"

#include <wx/msgdlg.h>

// An installed MessageHook sink receives text and caption and no box opens; otherwise a modal
// warning box appears over parent.
void configwidgets::ShowWarning(wxWindow* parent, const std::string& text,
                                const std::string& caption) {
    if (MessageSink sink = MessageHook()) {
        sink(text, caption);
        return;
    }
    wxMessageBox(wxString::FromUTF8(text.c_str()), wxString::FromUTF8(caption.c_str()),
                 wxOK | wxICON_WARNING, parent);
}
