// CoreBinding: loads the host core by path and resolves the control interface (see header).
#include "tools/korvo-host/CoreBinding.h"

#include <algorithm>

#include "platform/Process.h"

namespace korvohost {

bool CoreBinding::Load(const std::string& path, std::string* error) {
    // Global, so the plug-in's own load of the same file resolves to this very library.
    library = platform::LibraryLoad(path.c_str(), true);
    if (library == nullptr) {
        *error = "cannot load the host core " + path + ": " + platform::LibraryError();
        return false;
    }
    std::string missing;
#define KORVO_HOST_BIND(name)                                                                \
    api.name = reinterpret_cast<decltype(&::name)>(platform::LibrarySymbol(library, #name)); \
    if (api.name == nullptr) missing += std::string(missing.empty() ? "" : ", ") + #name;
    KORVO_HOST_CONTROL_OPS(KORVO_HOST_BIND)
#undef KORVO_HOST_BIND
    if (!missing.empty()) {
        *error = path + " is not a substitute host core: missing " + missing;
        return false;
    }
    return true;
}

std::string EventArgs(const CoreApi& api, const KcEvent& e) {
    if (e.argsLength < KC_EVENT_ARGS) return e.args;
    std::string text(e.argsLength + 1, '\0');
    const int n = api.kcEventText(e.seq, text.data(), static_cast<int>(text.size()));
    if (n < 0) return e.args;
    text.resize(std::min(static_cast<size_t>(n), text.size() - 1));
    return text;
}

}  // namespace korvohost
