// CoreBinding: loads the host core by path and resolves the control interface (see header).
#include "tools/korvo-host/CoreBinding.h"

#include <dlfcn.h>

namespace korvohost {

bool CoreBinding::Load(const std::string& path, std::string* error) {
    // Global, so the plug-in's own load of the same file resolves to this very library.
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) {
        const char* why = dlerror();
        *error = "cannot load the host core " + path + ": " + (why ? why : "unknown error");
        return false;
    }
    std::string missing;
#define KORVO_HOST_BIND(name)                                              \
    api.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    if (api.name == nullptr) missing += std::string(missing.empty() ? "" : ", ") + #name;
    KORVO_HOST_CONTROL_OPS(KORVO_HOST_BIND)
#undef KORVO_HOST_BIND
    if (!missing.empty()) {
        *error = path + " is not a substitute host core: missing " + missing;
        return false;
    }
    return true;
}

}  // namespace korvohost
