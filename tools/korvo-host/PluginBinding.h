// PluginBinding: the plug-in library as the host program loads and calls it.
//
// A real host loads a motion plug-in and calls its nine exported entry points; this binding
// resolves all nine by name (a plug-in missing one is refused) and keeps the results of the
// calls it makes, so the script can check them. Loading is local: the plug-in's own symbols
// must not leak into the host program or the core.
#pragma once

#include <string>

#include "host/KorvoCore.h"

namespace korvohost {

struct PluginApi {
    KoPluginLoadFn load = nullptr;
    KoPluginInitFn init = nullptr;
    KoPluginCleanupFn cleanup = nullptr;
    KoPluginMsgFn msg = nullptr;
    KoPluginAsyncMsgFn asyncMsg = nullptr;
    KoPluginConfigFn config = nullptr;
    KoPluginDiagFn diag = nullptr;
    KoPluginProbeFn probe = nullptr;
    KoPluginUnloadFn unload = nullptr;
};

class PluginBinding {
public:
    bool Load(const std::string& path, std::string* error);
    const PluginApi& Api() const { return api; }
    bool Loaded() const { return library != nullptr; }

private:
    PluginApi api;
    void* library = nullptr;
};

}  // namespace korvohost
