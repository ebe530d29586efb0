// PluginBinding: resolves the nine entry points of a plug-in (see the header).
#include "tools/korvo-host/PluginBinding.h"

#include "platform/Process.h"

namespace korvohost {

namespace {
// Looks up the symbol and stores it, cast to the entry point's type, in *out; a symbol that is not
// found is added to missing, with ", " before every name after the first, e.g. "koPluginInit,
// koPluginDiag".
template <class Fn>
void Resolve(void* library, const char* name, Fn* out, std::string* missing) {
    *out = reinterpret_cast<Fn>(platform::LibrarySymbol(library, name));
    if (*out == nullptr) *missing += std::string(missing->empty() ? "" : ", ") + name;
}
}  // namespace

// Loaded() reads the library handle, so it is true only after a load in which all nine symbols
// resolved.
bool PluginBinding::Load(const std::string& path, std::string* error) {
    library = platform::LibraryLoad(path.c_str());
    if (library == nullptr) {
        *error = "cannot load the plug-in " + path + ": " + platform::LibraryError();
        return false;
    }
    // All nine are resolved before the check, so one error names every missing entry point at
    // once; api keeps whatever did resolve, while Loaded() reports false.
    std::string missing;
    Resolve(library, "koPluginLoad", &api.load, &missing);
    Resolve(library, "koPluginInit", &api.init, &missing);
    Resolve(library, "koPluginCleanup", &api.cleanup, &missing);
    Resolve(library, "koPluginMsg", &api.msg, &missing);
    Resolve(library, "koPluginAsyncMsg", &api.asyncMsg, &missing);
    Resolve(library, "koPluginConfig", &api.config, &missing);
    Resolve(library, "koPluginDiag", &api.diag, &missing);
    Resolve(library, "koPluginProbe", &api.probe, &missing);
    Resolve(library, "koPluginUnload", &api.unload, &missing);
    if (!missing.empty()) {
        *error = path + " is not a Korvo plug-in: missing " + missing;
        library = nullptr;  // left loaded: unloading a half-initialised library gains nothing
        return false;
    }
    return true;
}

}  // namespace korvohost
