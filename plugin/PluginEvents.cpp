// Event numbers of the plug-in, allocated when the library is loaded.
#include "plugin/PluginEvents.h"

wxDEFINE_EVENT(EVT_INSTANCE_INIT, wxCommandEvent);
wxDEFINE_EVENT(EVT_INSTANCE_KILLED, wxCommandEvent);
wxDEFINE_EVENT(EVT_OPEN_DIAGNOSTICS, wxCommandEvent);
wxDEFINE_EVENT(EVT_OPEN_CONFIG, wxCommandEvent);
wxDEFINE_EVENT(EVT_OPEN_RIGID_TAP, wxCommandEvent);
wxDEFINE_EVENT(EVT_HOST_MESSAGE, koMsgEvent);

const int ID_GUI_TERMINATE = wxNewId();
