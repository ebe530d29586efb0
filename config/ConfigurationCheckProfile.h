// The configuration check's input read from a machine profile's text, without a host.
//
// The host program checks a profile file on its own (korvo-host --check-config): it reads the
// plug-in's keys the way the configuration record loads them (the same defaults and
// conversions, a stored value cut to 19 characters, PollFrequency held to 2..250, HomingType
// not 0 as the index-only home) and the rigid tap and torch height values of the "Registers"
// section. The host's tables are not in the profile, so hostKnown stays false.
//
// Any thread.
#pragma once

#include <functional>
#include <string>

#include "config/ConfigurationCheck.h"

namespace configcheck {

// Answers the stored text of section/key into *value; false when the key is missing.
using ProfileLookup =
    std::function<bool(const std::string& section, const std::string& key, std::string* value)>;

CheckInput InputFromProfile(const ProfileLookup& lookup);

}  // namespace configcheck
