// Who the plug-in says it is: maker, version, device name and the registration title.
#pragma once

#include <string>

inline constexpr const char* kPluginMaker = "Oltmark";
inline constexpr const char* kPluginVersion = "2.00.03";
inline constexpr const char* kDeviceName = "OSTREL";
// The maker's web address, shown in the device description.
inline constexpr const char* kMakerWebAddress = "www.oltmark.com";

// "OSTREL (v2.00.03) - Oltmark Inc."; empty when it cannot be built.
std::string PluginTitle();
