// The wx application objects that run on the plug-in's GUI thread.
//
// With a display the GUI thread runs wxKorvoOSTRELPluginDLLApp, a full wxApp; without one it
// runs KorvoOSTRELConsoleApp, a console application whose event loop handles the very same
// events, so every entry point, host message and instance works headless and only window
// requests are refused. Both bind the plug-in's events to the handlers of GuiHandlers.
#pragma once

#include <wx/app.h>

class wxThreadEvent;

class wxKorvoOSTRELPluginDLLApp : public wxApp {
public:
    wxKorvoOSTRELPluginDLLApp();
    ~wxKorvoOSTRELPluginDLLApp() override;
    bool OnInit() override;
    int OnExit() override;
    // Every event handler passes here: those of an instance's windows run counted in with the
    // instance (WindowWorkGate), so that its clean-up never deletes what they use.
    void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor,
                          wxEvent& event) const override;

private:
    void OnTerminate(wxThreadEvent& event);
};

class KorvoOSTRELConsoleApp : public wxAppConsole {
public:
    KorvoOSTRELConsoleApp();
    ~KorvoOSTRELConsoleApp() override;
    bool OnInit() override;
    int OnExit() override;

private:
    void OnTerminate(wxThreadEvent& event);
};

// True when the GUI thread runs without a display (window requests are refused).
bool GuiIsHeadless();
void SetGuiHeadless(bool headless);
