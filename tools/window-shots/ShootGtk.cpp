// The picture of a window under GTK: the frame's widget tree painted into a cairo image.
#include <wx/window.h>

#include "tools/window-shots/Shoot.h"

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

}  // namespace

bool ShootWindow(wxWindow* frame, const std::string& path) {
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
