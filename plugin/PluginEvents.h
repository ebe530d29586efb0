// The custom events that carry requests from host threads to the plug-in's GUI thread.
//
// Six event types of our own and one thread event with a terminate id, all allocated once when
// the library is loaded. koMsgEvent carries a host message (instance, message, two params) to
// the GUI thread for the messages whose work must run there (start and stop).
#pragma once

#include <wx/event.h>

wxDECLARE_EVENT(EVT_INSTANCE_INIT, wxCommandEvent);
wxDECLARE_EVENT(EVT_INSTANCE_KILLED, wxCommandEvent);
wxDECLARE_EVENT(EVT_OPEN_DIAGNOSTICS, wxCommandEvent);
wxDECLARE_EVENT(EVT_OPEN_CONFIG, wxCommandEvent);
wxDECLARE_EVENT(EVT_OPEN_RIGID_TAP, wxCommandEvent);

class koMsgEvent;
wxDECLARE_EVENT(EVT_HOST_MESSAGE, koMsgEvent);

// Id of the terminate thread event.
extern const int ID_GUI_TERMINATE;

class koMsgEvent : public wxEvent {
public:
    explicit koMsgEvent(wxEventType type = EVT_HOST_MESSAGE) : wxEvent(-1, type) {}
    koMsgEvent(const koMsgEvent& other) = default;

    wxEvent* Clone() const override { return new koMsgEvent(*this); }

    int32_t instance = -1;
    int32_t message = -1;
    int32_t param1 = -1;
    int32_t param2 = -1;
};
