// Copies what a window shows into a PNG file, for the documentation's pictures. One
// implementation per toolkit: GTK paints the widget tree into an image of its own (whatever
// covers the window on the screen), the Windows toolkit copies the window's client area from
// the screen. GUI thread.
#pragma once

#include <string>

class wxWindow;

bool ShootWindow(wxWindow* window, const std::string& path);
