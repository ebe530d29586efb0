// The plug-in test harness (see PluginHarness.h).
#include "tests/support/PluginHarness.h"

#include <dirent.h>
#include <dlfcn.h>

#ifndef OSTREL_BIN_DIR
#error "OSTREL_BIN_DIR must name the build's bin folder"
#endif

std::string PluginHarness::PluginPath() { return std::string(OSTREL_BIN_DIR) + "/libOSTRELMotion.so"; }

bool PluginHarness::Open(std::string* error) {
    library = dlopen(PluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        if (error) *error = dlerror();
        return false;
    }
    auto resolve = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
        if (!slot && error) *error += std::string("missing ") + name + "; ";
        return slot != nullptr;
    };
    bool ok = true;
    ok &= resolve(load, "koPluginLoad");
    ok &= resolve(init, "koPluginInit");
    ok &= resolve(cleanup, "koPluginCleanup");
    ok &= resolve(msg, "koPluginMsg");
    ok &= resolve(asyncMsg, "koPluginAsyncMsg");
    ok &= resolve(config, "koPluginConfig");
    ok &= resolve(diag, "koPluginDiag");
    ok &= resolve(probe, "koPluginProbe");
    ok &= resolve(unload, "koPluginUnload");
    return ok;
}

int PluginHarness::ThreadCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') ++count;
        }
        closedir(dir);
    }
    return count;
}
