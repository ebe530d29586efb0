// Loads the real plug-in into a test process the way the host program does: the substitute
// host core is linked into the test (it is the host's own library), the plug-in is opened with
// dlopen from the build's bin folder, and its nine entry points are resolved by name.
//
// The plug-in loads the host core from the working directory, so tests that use this harness
// run with the bin folder as their working directory (ostrel_add_plugin_test does that).
#pragma once

#include <string>

#include "host/KorvoCore.h"
#include "host/KorvoCoreControl.h"
#include "tools/korvo-host/PluginBinding.h"

// The entry points are the host program's own binding (the same resolution korvo-host does),
// so a test calls them exactly as the host does: plugin.load(1), plugin.init(0, 1), ...
struct PluginHarness : korvohost::PluginApi {
    // Opens the plug-in (path: the build's bin folder) and resolves the entry points. False
    // with a reason in error when anything is missing.
    bool Open(std::string* error);
    // The plug-in's file in the build tree.
    static std::string PluginPath();
    // Threads of this process right now.
    static int ThreadCount();

private:
    korvohost::PluginBinding binding;
};
