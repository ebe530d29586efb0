// The registration title (see PluginIdentity.h).
#include "runtime/PluginIdentity.h"

#include "StrFormat/FormatString.h"

std::string PluginTitle() {
    const CString title = Formatted("{0} (v{1}) - Oltmark Inc.", kDeviceName, kPluginVersion);
    return title.c_str();
}
