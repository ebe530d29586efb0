// --check-config (see ConfigCheckCommand.h).
//
// The profile is read by the host's own profile reader (the file's sections and keys without
// regard to case, the first of duplicate keys) and judged by the plug-in's configuration check.
// The host's axis, motor and signal tables are not part of the file, so only the rules on the
// plug-in's own settings apply here; the arm checks the rest against the running host.
#include "tools/korvo-host/ConfigCheckCommand.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "config/ConfigurationCheckProfile.h"
#include "host/MachineProfile.h"

namespace korvohost {

int CheckConfigCommand(const std::string& path, int instance) {
    if (!std::ifstream(path)) {
        std::fprintf(stderr, "korvo-host: cannot read the profile %s\n", path.c_str());
        return 2;
    }
    korvo::MachineProfile profile;
    profile.Bind(path, [&path](const std::string& text) {
        std::fprintf(stderr, "korvo-host: %s: %s\n", path.c_str(), text.c_str());
    });
    const configcheck::CheckInput input = configcheck::InputFromProfile(
        [&profile](const std::string& section, const std::string& key, std::string* value) {
            return profile.Get(section, key, value);
        });
    const std::vector<configcheck::Finding> findings = configcheck::CheckConfiguration(input);
    int errors = 0;
    for (const configcheck::Finding& f : findings) {
        std::printf("%s\n", configcheck::FindingLine(f).c_str());
        if (f.severity == configcheck::Severity::Error) ++errors;
    }
    std::fflush(stdout);
    const int warnings = static_cast<int>(findings.size()) - errors;
    std::fprintf(stderr, "korvo-host: %s (instance %d): %d error%s, %d warning%s\n", path.c_str(),
                 instance, errors, errors == 1 ? "" : "s", warnings, warnings == 1 ? "" : "s");
    return errors > 0 ? 1 : 0;
}

}  // namespace korvohost
