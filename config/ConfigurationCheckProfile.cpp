// Reading the configuration check's input from profile text (see ConfigurationCheckProfile.h).
#include "config/ConfigurationCheckProfile.h"

#include "config/ProfileKeys.h"
#include "config/ProfileValue.h"

namespace configcheck {

namespace {

// PollFrequency is clamped to 2..250 Hz before the buffer rule sees it. A profile's 1000 reads as
// 250, giving MinimumBufferLevel 2 x 4 + 10 = 18.
constexpr double kMinPollFrequency = 2.0;
constexpr double kMaxPollFrequency = 250.0;

class Reader {
public:
    explicit Reader(const ProfileLookup& lookup) : lookup(lookup) {}

    // A missing lookup or missing key yields the default text. A found value is cut to
    // kMaxTextLength characters before it is parsed.
    std::string Text(const std::string& section, const char* key, const std::string& def) const {
        std::string value;
        if (!lookup || !lookup(section, key, &value)) return def;
        if (value.size() > static_cast<size_t>(ProfileValue::kMaxTextLength)) {
            value.resize(ProfileValue::kMaxTextLength);
        }
        return value;
    }
    // The default passes through the same parser as a stored value, which is why every default
    // here is given as text such as "0".
    int32_t Int(const std::string& section, const char* key, const std::string& def) const {
        return ProfileValue::ParseInt(Text(section, key, def).c_str());
    }
    bool Bool(const std::string& section, const char* key, const char* def) const {
        return Int(section, key, def) != 0;
    }
    // A real that is no finite number reads as its default, as the record loads it.
    double Real(const std::string& section, const char* key, const char* def) const {
        double value = 0.0;
        // Only a NotFinite result falls back to the parsed default; any other result keeps what
        // ParseReal stored in value.
        if (ProfileValue::ParseReal(Text(section, key, def).c_str(), &value) ==
            ProfileValue::RealText::NotFinite) {
            return ProfileValue::ParseReal(def);
        }
        return value;
    }

private:
    // The Reader keeps a reference to the lookup, so it must not outlive the lookup it was built
    // with.
    const ProfileLookup& lookup;
};

}  // namespace

// hostKnown stays false and boardBufferWords stays 0, so the rules on host tables and on the
// board's buffer size are skipped for a profile.
CheckInput InputFromProfile(const ProfileLookup& lookup) {
    const Reader r(lookup);
    CheckInput in;
    const std::string s = ProfileKeys::kSystemSection;
    in.thcMode = r.Bool(s, "THCMode", "0");
    in.rpmSyncSource = r.Int(s, "RPMSyncSource", "0");
    in.rpmSyncIndex = r.Int(s, "RPMSyncIndex", "0");
    in.maxBufferLevel = r.Int(s, "MaxBufferLevel", "100");
    double frequency = r.Real(s, "PollFrequency", "100");
    if (frequency < kMinPollFrequency) frequency = kMinPollFrequency;
    if (frequency > kMaxPollFrequency) frequency = kMaxPollFrequency;
    in.pollFrequency = frequency;
    for (int i = 0; i < kMpgSources; ++i) {
        in.mpgSourceType[i] = r.Int(s, ProfileKeys::kMpgSourceTypeKeys[i], "0");
        in.mpgSourceIndex[i] = r.Int(s, ProfileKeys::kMpgSourceIndexKeys[i], "0");
    }
    in.spindleType = r.Int(s, "SpindleType", "0");
    in.spindleAxis = r.Int(s, "SpindleAxis", "0");

    for (int m = 0; m < kMotors; ++m) {
        const std::string section = ProfileKeys::MotorSection(m);
        const std::string own = ProfileValue::FormatInt(m);
        MotorSettings& motor = in.motors[m];
        // The profile stores HomingType as zero or not zero. Any non-zero value becomes
        // kHomingIndexOnly and zero becomes kHomingSensor, the codes the record holds.
        motor.homingType =
            r.Int(section, "HomingType", "0") != 0 ? kHomingIndexOnly : kHomingSensor;
        motor.homingUseIndexPulse = r.Bool(section, "HomingUseIndexPulse", "0");
        motor.controlOutputSource = r.Int(section, "ControlOutputSource", "0");
        // The output and feedback indexes default to the motor's own number; motor 3, for example,
        // reads "3". Motors without these keys thus get distinct channels and never match each
        // other in CheckOutputChannels.
        motor.controlOutputIndex = r.Int(section, "ControlOutputIndex", own);
        motor.pidFeedbackSource = r.Int(section, "PidFeedbackSource", "0");
        motor.pidFeedbackIndex = r.Int(section, "PidFeedbackIndex", own);
        motor.controlInputSource = r.Int(section, "ControlInputSource", "0");
    }

    // The register rows, named by their profile keys.
    for (int i = 0; i < ProfileKeys::kRegisterKeyCount; ++i) {
        const ProfileKeys::RegisterKey& row = ProfileKeys::kRegisterKeys[i];
        // Integer rows are parsed as integers and widened to double, so every row reaches
        // CheckRegisters as one value type.
        const double value = row.isInt
                                 ? static_cast<double>(r.Int(ProfileKeys::kRegisterSection, row.key,
                                                             row.defaultText))
                                 : r.Real(ProfileKeys::kRegisterSection, row.key, row.defaultText);
        in.registers.push_back(RegisterValue{row.reg, row.key, value});
    }
    return in;
}

}  // namespace configcheck
