// window-shots: PNG pictures of the configuration window, one per tab, for the documentation.
//
//     window-shots OUTPUT_FOLDER
//
// Builds a controller instance against the substitute host core (no board: the window shows
// the stored configuration, which is the empty profile's), opens its configuration window under
// the display in DISPLAY (run it under xvfb-run), selects each tab in turn and copies the
// frame's pixels from the screen into config-system.png and config-motor0.png ..
// config-motor7.png. The host core is loaded from the program's own folder (the build's bin
// folder), as the plug-in loads it from the host's.
#include <wx/app.h>
#include <wx/init.h>
#include <wx/notebook.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "host/KorvoCore.h"
#include "host/KorvoCoreControl.h"
#include "platform/Process.h"
#include "runtime/ControllerInstance.h"
#include "tools/window-shots/Shoot.h"
#include "ui/KvConfigFrame.h"

namespace {

std::string ProgramFolder() {
    std::string path;
    if (!platform::GetExecutablePath(&path)) return ".";
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

void Settle() {
    for (int i = 0; i < 20; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window-shots OUTPUT_FOLDER\n");
        return 2;
    }
    std::string output = argv[1];
    std::string here;
    const bool absolute =
        output.front() == '/' || output.front() == '\\' || (output.size() > 1 && output[1] == ':');
    if (!absolute && platform::GetWorkingDirectory(&here)) output = here + "/" + output;
    if (!platform::SetWorkingDirectory(ProgramFolder().c_str())) return 1;
    kcReset();
    if (core_start() != KO_OK) {
        std::fprintf(stderr, "window-shots: the host core does not start\n");
        return 1;
    }
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "window-shots: no display (run under xvfb-run)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    int failures = 0;
    {
        auto instance = std::make_unique<ControllerInstance>(0, 0);
        auto* frame = new KvConfigFrame(*instance, nullptr);
        frame->Move(0, 0);
        frame->Show(true);
        Settle();
        for (size_t page = 0; page < frame->Notebook()->GetPageCount(); ++page) {
            frame->Notebook()->SetSelection(page);
            frame->Refresh();
            Settle();
            frame->Update();
            Settle();
            const std::string name = page == 0 ? "config-system.png"
                                               : "config-motor" + std::to_string(page - 1) + ".png";
            if (!ShootWindow(frame, output + "/" + name)) {
                std::fprintf(stderr, "window-shots: %s not written\n", name.c_str());
                ++failures;
            }
        }
        frame->Destroy();
        Settle();
        instance->Unload();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return failures == 0 ? 0 : 1;
}
