// The plug-in test harness (see PluginHarness.h).
#include "tests/support/PluginHarness.h"

#include <dirent.h>

#ifndef OSTREL_BIN_DIR
#error "OSTREL_BIN_DIR must name the build's bin folder"
#endif

std::string PluginHarness::PluginPath() {
    // The file name is fixed. OSTREL_BIN_DIR comes from the build, and the #error above stops
    // compilation without it.
    return std::string(OSTREL_BIN_DIR) + "/libOSTRELMotion.so";
}

bool PluginHarness::Open(std::string* error) {
    std::string reason;
    if (!binding.Load(PluginPath(), &reason)) {
        if (error) *error = reason;
        return false;
    }
    // Copies the resolved entry points into the PluginApi base, so the harness itself is called as
    // plugin.load(...). binding stays alive as a member while the plug-in is open.
    static_cast<korvohost::PluginApi&>(*this) = binding.Api();
    return true;
}

int PluginHarness::ThreadCount() {
    int count = 0;
    // Each entry of /proc/self/task is one thread of this process, with "." and ".." skipped. If
    // the folder cannot be opened, the count is 0.
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') ++count;
        }
        closedir(dir);
    }
    return count;
}
