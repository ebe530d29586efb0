// The nine entry points the host calls, declared once: the plug-in's library defines them
// (plugin/Exports.cpp), and the tests and tools that link that file in call them directly.
// Their pointer types, for a host that looks them up by name, are the KoPlugin...Fn typedefs of
// host/KorvoCore.h.
#pragma once

#define OSTREL_EXPORT __attribute__((visibility("default")))

extern "C" {

OSTREL_EXPORT int koPluginLoad(int pluginHandle);
OSTREL_EXPORT int koPluginInit(int instance, int pluginId);
OSTREL_EXPORT int koPluginCleanup(int instance);
OSTREL_EXPORT int koPluginMsg(int instance, int message, int param1, int param2);
OSTREL_EXPORT int koPluginAsyncMsg(int instance, int message, int param1, int param2);
OSTREL_EXPORT int koPluginConfig(int instance);
OSTREL_EXPORT int koPluginDiag(int instance);
OSTREL_EXPORT int koPluginProbe(int argument);
OSTREL_EXPORT int koPluginUnload(int argument);

}  // extern "C"
