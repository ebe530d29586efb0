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
#include <unistd.h>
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
#include "ui/KvConfigFrame.h"

// The few GTK and cairo calls the pictures need, declared here: the build has the toolkit's
// libraries (wxWidgets runs on them) but not its development headers.
extern "C" {
struct _GtkWidget;
struct _cairo;
struct _cairo_surface;
using GtkWidget = _GtkWidget;
using cairo_t = _cairo;
using cairo_surface_t = _cairo_surface;
int gtk_widget_get_allocated_width(GtkWidget* widget);
int gtk_widget_get_allocated_height(GtkWidget* widget);
void gtk_widget_draw(GtkWidget* widget, cairo_t* cr);
cairo_surface_t* cairo_image_surface_create(int format, int width, int height);
cairo_t* cairo_create(cairo_surface_t* target);
void cairo_destroy(cairo_t* cr);
int cairo_surface_write_to_png(cairo_surface_t* surface, const char* filename);
void cairo_surface_destroy(cairo_surface_t* surface);
}

namespace {

constexpr int CAIRO_FORMAT_ARGB32 = 0;
constexpr int CAIRO_STATUS_SUCCESS = 0;

std::string ProgramFolder() {
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string text(path, static_cast<size_t>(n));
    return text.substr(0, text.find_last_of('/'));
}

void Settle() {
    for (int i = 0; i < 20; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool Shoot(wxWindow* frame, const std::string& path) {
    // GTK paints the frame's widget tree into an image of its own: what the window shows,
    // whatever covers it on the screen.
    GtkWidget* widget = static_cast<GtkWidget*>(frame->GetHandle());
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(widget, cr);
    cairo_destroy(cr);
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window-shots OUTPUT_FOLDER\n");
        return 2;
    }
    std::string output = argv[1];
    if (output.front() != '/') {
        char here[4096] = {};
        if (getcwd(here, sizeof here) != nullptr) output = std::string(here) + "/" + output;
    }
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
            if (!Shoot(frame, output + "/" + name)) {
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
