// What the GUI thread does with each event the host threads send it.
//
// Everything here runs on the GUI thread, except OnOSTRELKilled, which koPluginCleanup has
// processed at once on its own host thread while the GUI thread's pending events are held.
#pragma once

class wxCommandEvent;
class wxEvtHandler;
class koMsgEvent;

namespace GuiHandlers {

// Binds every plug-in event type to its handler on the application object.
void BindAll(wxEvtHandler* app);

void OnInstanceInit(wxCommandEvent& event);
void OnOSTRELKilled(wxCommandEvent& event);
void OnHostMessage(koMsgEvent& event);
void OnOpenDiagnostics(wxCommandEvent& event);
void OnOpenConfig(wxCommandEvent& event);
void OnOpenRigidTap(wxCommandEvent& event);

// Once-per-process start-up of the application (priority, image handlers).
void InitialiseApplication(bool withGui);
// Destroys every top-level window, then ends the main loop.
void Terminate(wxEvtHandler* app);

}  // namespace GuiHandlers
