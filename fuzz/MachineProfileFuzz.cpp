// Fuzzes the machine profile as a machine builder's editor (or a damaged disk) may leave it: the
// host's profile reader keeps what it can read and drops the rest with a trace, never failing;
// what it keeps serialises to a text that reads back to the same profile; a value stored by the
// plug-in reads back exactly, after a save and a fresh read too; and the configuration check
// reads the plug-in's keys from whatever is there and reports on them without undefined
// arithmetic (a corrupt number is read as the key's conversion says, never trusted as is).
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/ConfigurationCheck.h"
#include "config/ConfigurationCheckProfile.h"
#include "host/MachineProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256 * 1024) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto quiet = [](const std::string&) {};

    korvo::MachineProfile profile;
    profile.Parse(text, quiet);
    const std::string saved = profile.Serialize();

    // What was kept reads back as itself.
    korvo::MachineProfile again;
    again.Parse(saved, quiet);
    if (again.Serialize() != saved) __builtin_trap();

    // A value the plug-in stores (the input's last line, when the file can hold it) comes back
    // byte for byte, also from the saved text.
    const size_t cut = text.find_last_of('\n');
    const std::string value = cut == std::string::npos ? text : text.substr(cut + 1);
    if (korvo::MachineProfile::ValidValue(value)) {
        if (again.Set("FuzzSection", "FuzzKey", value) != 0) __builtin_trap();
        std::string back;
        if (!again.Get("fuzzsection", "FUZZKEY", &back) || back != value) __builtin_trap();
        korvo::MachineProfile reread;
        reread.Parse(again.Serialize(), quiet);
        if (!reread.Get("FuzzSection", "FuzzKey", &back) || back != value) __builtin_trap();
    }

    // The plug-in's keys through the configuration check.
    const configcheck::CheckInput input = configcheck::InputFromProfile(
        [&](const std::string& section, const std::string& key, std::string* out) {
            return profile.Get(section, key, out);
        });
    const auto findings = configcheck::CheckConfiguration(input);
    for (const auto& f : findings) {
        if (configcheck::FindingLine(f).empty()) __builtin_trap();
    }
    return 0;
}
