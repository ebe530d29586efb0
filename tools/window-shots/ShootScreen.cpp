// The picture of a window where the toolkit draws on the screen (Windows, and Wine under an X
// server): the client area copied from the screen into a bitmap. The window is raised and
// updated first, so nothing covers it.
#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#if wxUSE_LIBPNG
#include <wx/imagpng.h>
#endif
#include <wx/window.h>

#include "tools/window-shots/Shoot.h"

bool ShootWindow(wxWindow* window, const std::string& path) {
    if (window == nullptr) return false;
    window->Raise();
    window->Update();
    const wxSize size = window->GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    wxMemoryDC memory(bitmap);
    wxClientDC screen(window);
    memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
    memory.SelectObject(wxNullBitmap);
#if wxUSE_LIBPNG
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    return bitmap.ConvertToImage().SaveFile(path, wxBITMAP_TYPE_PNG);
#else
    // A toolkit built without its PNG writer (the static Windows build): a BMP under the same
    // name with .bmp, to be converted where the pictures are kept.
    std::string bmp = path;
    const size_t dot = bmp.find_last_of('.');
    if (dot != std::string::npos) bmp.erase(dot);
    bmp += ".bmp";
    return bitmap.ConvertToImage().SaveFile(bmp, wxBITMAP_TYPE_BMP);
#endif
}
