// The configuration check, rule by rule: each case is a clean machine with one thing wrong, and
// the check must name that thing (and nothing else) with its severity. The profile cases go
// through the profile reader the host program uses; the host cases give the host's tables as
// the arm gathers them. The example mill must come out clean.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigurationCheck.h"
#include "config/ConfigurationCheckProfile.h"
#include "host/MachineProfile.h"

namespace {

using configcheck::CheckConfiguration;
using configcheck::CheckInput;
using configcheck::Finding;
using configcheck::Severity;

using Keys = std::map<std::pair<std::string, std::string>, std::string>;

// Section names as InputFromProfile asks for them: the system section, the sections of motors 0
// and 1, and the register section that the rigid-tap and torch cases change.
const char* const kSystem = "OSTREL_System_Config";
const char* const kMotor0 = "OSTREL_AXIS0_CONFIG";
const char* const kMotor1 = "OSTREL_AXIS1_CONFIG";
const char* const kRegisters = "Registers";

// A clean two-motor machine: motor 0 a servo on DAC 0 with encoder 0, motor 1 a stepper on
// step generator 1 with the generator's own feedback; an analog spindle on encoder 4.
Keys CleanMachine() {
    // Only these keys exist, and InputFromProfile hears that any other key is absent. Each test
    // copies this map and overwrites or adds single entries, so a finding can come only from what
    // that case changed.
    return {
        {{kSystem, "SpindleType"}, "2"},         {{kSystem, "RPMSyncSource"}, "1"},
        {{kSystem, "RPMSyncIndex"}, "4"},        {{kMotor0, "ControlInputSource"}, "3"},
        {{kMotor0, "ControlOutputSource"}, "2"}, {{kMotor0, "ControlOutputIndex"}, "0"},
        {{kMotor0, "PidFeedbackSource"}, "1"},   {{kMotor0, "PidFeedbackIndex"}, "0"},
        {{kMotor0, "HomingUseIndexPulse"}, "1"}, {{kMotor1, "ControlInputSource"}, "3"},
        {{kMotor1, "ControlOutputSource"}, "1"}, {{kMotor1, "ControlOutputIndex"}, "1"},
        {{kMotor1, "PidFeedbackSource"}, "3"},   {{kMotor1, "PidFeedbackIndex"}, "1"},
    };
}

// Adapts a Keys map to the reader callback that InputFromProfile takes. It returns true with the
// text for a stored pair and false for any other, so an absent key is never mistaken for one whose
// text is empty. The lambda holds keys by reference, so it is valid only while that map lives.
CheckInput FromKeys(const Keys& keys) {
    return configcheck::InputFromProfile(
        [&keys](const std::string& section, const std::string& key, std::string* value) {
            auto it = keys.find({section, key});
            if (it == keys.end()) return false;
            *value = it->second;
            return true;
        });
}

// Builds the failure text with one indented FindingLine per finding. An empty list gives "
// (none)", so a message reads, for example, "as built: (none)".
std::string Describe(const std::vector<Finding>& findings) {
    std::string text;
    for (const Finding& f : findings) text += "\n  " + configcheck::FindingLine(f);
    return text.empty() ? " (none)" : text;
}

// One profile rule: the entries laid over CleanMachine, plus the severity and phrases that the
// single finding they cause must carry.
struct ProfileCase {
    const char* name;
    Keys changes;
    Severity severity;
    std::vector<const char*> named;  // every one must be in the finding's sentence
};

const std::vector<ProfileCase>& ProfileCases() {
    // Built once, on the first call. The buffer cases follow one sum, two poll periods plus 10. At
    // 100 Hz the period is 10 ms, so the minimum is 2 x 10 + 10 = 30 and 29 is one short. A
    // PollFrequency of 1 loads as 2 Hz, a 500 ms period, which needs 1010 against the default 100.
    // Each case changes only what its rule needs, so CleanMachine's other keys keep every other
    // rule quiet.
    static const std::vector<ProfileCase> cases = {
        {"two motors on one output channel",
         {{{kMotor1, "ControlOutputSource"}, "2"}, {{kMotor1, "ControlOutputIndex"}, "0"}},
         Severity::Error,
         {"Motors 0 and 1", "output channel 0", "ControlOutputIndex"}},
        {"index-only home on a motor without an encoder",
         {{{kMotor1, "HomingType"}, "1"}},
         Severity::Error,
         {"Motor 1", "index pulse only", "PidFeedbackSource=1"}},
        {"index pulse asked of a motor without an encoder",
         {{{kMotor1, "HomingUseIndexPulse"}, "1"}},
         Severity::Warning,
         {"Motor 1", "HomingUseIndexPulse=1"}},
        {"buffer one vector short of two periods and the margin at 100 Hz",
         {{{kSystem, "MaxBufferLevel"}, "29"}},
         Severity::Warning,
         {"MaxBufferLevel=29", "PollFrequency=100", "at least 30"}},
        {"default buffer at the slowest poll rate",
         {{{kSystem, "PollFrequency"}, "1"}},  // loads as 2 Hz: 2 x 500 + 10
         Severity::Warning,
         {"MaxBufferLevel=100", "PollFrequency=2", "at least 1010"}},
        {"MPG on the feedback encoder of a motor",
         {{{kSystem, "MPGSource2Type"}, "1"}, {{kSystem, "MPGSource2Index"}, "0"}},
         Severity::Error,
         {"MPG 2", "encoder 0", "motor 0", "MPGSource2Index", "MPGSource2Type=0"}},
        {"analog spindle without encoder feedback",
         {{{kSystem, "RPMSyncSource"}, "0"}},
         Severity::Warning,
         {"SpindleType=2", "RPMSyncSource=0"}},
        {"analog spindle on an encoder that does not exist",
         {{{kSystem, "RPMSyncIndex"}, "16"}},
         Severity::Warning,
         {"encoder 16", "RPMSyncIndex"}},
        {"spindle motor that is no motor",
         {{{kSystem, "SpindleType"}, "3"}, {{kSystem, "SpindleAxis"}, "9"}},
         Severity::Warning,
         {"SpindleType=3", "SpindleAxis=9"}},
        {"spindle motor that drives no output",
         {{{kSystem, "SpindleType"}, "3"}, {{kSystem, "SpindleAxis"}, "5"}},
         Severity::Warning,
         {"motor 5", "ControlOutputSource"}},
        {"unknown spindle type",
         {{{kSystem, "SpindleType"}, "7"}},
         Severity::Warning,
         {"SpindleType=7"}},
        {"rigid tap retract ratio below 1",
         {{{kRegisters, "RTapRetractRatio"}, "0.5"}},
         Severity::Warning,
         {"RTapRetractRatio=0.5", "used as 0"}},
        {"rigid tap index flag neither 0 nor 1",
         {{{kRegisters, "RTapUseIndexPulse"}, "2"}},
         Severity::Warning,
         {"RTapUseIndexPulse=2", "used as 1"}},
        {"torch speed above 300 percent",
         {{{kRegisters, "THCSpeedPercent"}, "500"}},
         Severity::Warning,
         {"THCSpeedPercent=500", "used as 300"}},
    };
    return cases;
}

TEST(ConfigurationCheck, TheCleanMachineAndItsNeighboursHaveNoFinding) {
    // Each entry is one change next to a rule that must stay quiet. 30 is exactly the buffer sum
    // at 100 Hz. Encoder 8 is used by no motor of CleanMachine. Type 0 switches the MPG off even
    // on encoder 0. Motor 1 drives an output, so it can serve as the spindle.
    const std::vector<std::pair<const char*, Keys>> clean = {
        {"as built", {}},
        {"buffer exactly two periods and the margin", {{{kSystem, "MaxBufferLevel"}, "30"}}},
        {"MPG on an encoder no motor uses",
         {{{kSystem, "MPGSource1Type"}, "1"}, {{kSystem, "MPGSource1Index"}, "8"}}},
        {"MPG switched off on a motor's encoder",
         {{{kSystem, "MPGSource1Type"}, "0"}, {{kSystem, "MPGSource1Index"}, "0"}}},
        {"spindle run as motor 1",
         {{{kSystem, "SpindleType"}, "3"}, {{kSystem, "SpindleAxis"}, "1"}}},
        {"no spindle", {{{kSystem, "SpindleType"}, "0"}, {{kSystem, "RPMSyncSource"}, "0"}}},
        // Motors without an output are not judged: they share the default channel freely.
        {"unused motors with index homes",
         {{{"OSTREL_AXIS5_CONFIG", "HomingType"}, "1"},
          {{"OSTREL_AXIS6_CONFIG", "ControlOutputIndex"}, "0"}}},
    };
    for (const auto& [name, changes] : clean) {
        Keys keys = CleanMachine();
        // operator[] either inserts a missing pair or overwrites CleanMachine's text, so one
        // change list can both add keys and replace them.
        for (const auto& [where, value] : changes) keys[where] = value;
        const std::vector<Finding> findings = CheckConfiguration(FromKeys(keys));
        // EXPECT rather than ASSERT, so one failing neighbour does not hide the others.
        EXPECT_TRUE(findings.empty()) << name << ":" << Describe(findings);
    }
}

TEST(ConfigurationCheck, EachInconsistentProfileIsNamedWithItsSeverity) {
    for (const ProfileCase& c : ProfileCases()) {
        Keys keys = CleanMachine();
        for (const auto& [where, value] : c.changes) keys[where] = value;
        const std::vector<Finding> findings = CheckConfiguration(FromKeys(keys));
        // ASSERT returns from the whole test, so the first case with a wrong count ends the loop.
        // It also guards the findings[0] reads below.
        ASSERT_EQ(findings.size(), 1u) << c.name << ":" << Describe(findings);
        EXPECT_EQ(findings[0].severity, c.severity) << c.name;
        for (const char* word : c.named) {
            // A plain substring search, so each phrase must appear verbatim, with the same letter
            // case, in the finding's text.
            EXPECT_NE(findings[0].text.find(word), std::string::npos)
                << c.name << ": \"" << word << "\" not in: " << findings[0].text;
        }
    }
}

// The host's side of the clean machine: axis 0 holds motor 0, axis 1 motor 1, both enabled,
// home switches mapped, torch height inputs mapped.
CheckInput CleanHost() {
    // Starts from the profile input of CleanMachine and fills the host side on top of it. Fields
    // not set here keep what InputFromProfile gave.
    CheckInput in = FromKeys(CleanMachine());
    in.hostKnown = true;
    // Axis m holds motor m in slot 0, the master slot. The host values are positive and finite, so
    // none of the counts, enable or home rules fires.
    for (int m = 0; m < 2; ++m) {
        in.axes[m].enabled = true;
        in.axes[m].motorIds[0] = m;
        in.hostMotors[m].enabled = true;
        in.hostMotors[m].countsPerUnit = 2000.0;
        in.hostMotors[m].maxVelocity = 100000.0;
        in.hostMotors[m].maxAccel = 1000000.0;
        in.hostMotors[m].homeInputMapped = true;
    }
    in.thcArcOkMapped = in.thcUpMapped = in.thcDownMapped = true;
    // 4096 words leave room for the default MaxBufferLevel of 100. The last host case drops this
    // to 100 to make the buffer rule fire.
    in.boardBufferWords = 4096;
    return in;
}

// Motor 2: a second DAC servo with its own encoder, for the gantry cases.
void AddMotor2(CheckInput* in) {
    // Motor 2 gets its own DAC channel and its own encoder, both number 2, so it collides with
    // neither motor 0 nor motor 1. It copies motor 0's host values, so no host rule fires on it
    // alone.
    in->motors[2].controlOutputSource = 2;
    in->motors[2].controlOutputIndex = 2;
    in->motors[2].pidFeedbackSource = 1;
    in->motors[2].pidFeedbackIndex = 2;
    in->hostMotors[2] = in->hostMotors[0];
}

// Like ProfileCase, except that the change is a function that edits the CheckInput directly.
// Captureless lambdas convert to this pointer.
struct HostCase {
    const char* name;
    void (*change)(CheckInput*);
    Severity severity;
    std::vector<const char*> named;
};

TEST(ConfigurationCheck, EachInconsistencyWithTheHostIsNamedWithItsSeverity) {
    const std::vector<HostCase> cases = {
        {"counts per unit 0",
         [](CheckInput* in) { in->hostMotors[1].countsPerUnit = 0.0; },
         Severity::Error,
         {"Motor 1", "0 counts per unit"}},
        {"counts per unit negative",
         [](CheckInput* in) { in->hostMotors[0].countsPerUnit = -2000.0; },
         Severity::Error,
         {"Motor 0", "-2000 counts per unit"}},
        {"counts per unit not a number",
         [](CheckInput* in) { in->hostMotors[0].countsPerUnit = std::nan(""); },
         Severity::Error,
         {"Motor 0", "counts per unit"}},
        {"enabled axis without a motor",
         [](CheckInput* in) { in->axes[2].enabled = true; },
         Severity::Warning,
         {"Axis 2", "no motor"}},
        {"slave whose master the host does not enable",
         [](CheckInput* in) {
             AddMotor2(in);
             // Slot 1 of axis 1 makes motor 2 the slave of motor 1, the motor in slot 0.
             in->axes[1].motorIds[1] = 2;
             in->hostMotors[1].enabled = false;
         },
         Severity::Error,
         {"Slave motor 2", "axis 1", "master motor 1", "not enabled"}},
        {"slave whose master drives no output",
         [](CheckInput* in) {
             AddMotor2(in);
             in->axes[1].motorIds[1] = 2;
             in->motors[1].controlOutputSource = 0;
         },
         Severity::Error,
         {"Slave motor 2", "master motor 1", "ControlOutputSource"}},
        {"slave on an axis without a master",
         [](CheckInput* in) {
             AddMotor2(in);
             // Axis 2 is enabled with slot 1 filled and slot 0 empty. Exactly one finding is
             // expected, so the check reports the missing master and not also an enabled axis
             // without a motor.
             in->axes[2].enabled = true;
             in->axes[2].motorIds[1] = 2;
         },
         Severity::Error,
         {"Slave motor 2", "axis 2", "no master"}},
        {"master that is itself a slave",
         [](CheckInput* in) {
             AddMotor2(in);
             // Motor 1 becomes a slave of motor 0 while it still sits in slot 0 of axis 1, so
             // motor 2's master is itself a slave.
             in->axes[0].motorIds[1] = 1;
             in->axes[1].motorIds[1] = 2;
         },
         Severity::Error,
         {"Slave motor 2", "axis 1", "motor 1", "itself a slave"}},
        {"home switch search without a home input",
         [](CheckInput* in) { in->hostMotors[0].homeInputMapped = false; },
         Severity::Warning,
         {"Motor 0", "host signal 65", "zeroed where it stands", "index pulse is ignored"}},
        {"home outside the soft limits",
         [](CheckInput* in) {
             // Limits of 10 .. 300 exclude the home position 0 that the finding names.
             in->axes[0].softLimitsKnown = true;
             in->axes[0].softMinimum = 10.0;
             in->axes[0].softMaximum = 300.0;
         },
         Severity::Warning,
         {"Axis 0", "home position 0", "10 .. 300"}},
        {"torch height without its up and down inputs",
         [](CheckInput* in) {
             in->thcMode = true;
             // With both inputs missing, the check gives one error naming both, not two findings.
             in->thcUpMapped = in->thcDownMapped = false;
         },
         Severity::Error,
         {"THCMode=1", "up and down inputs", "166, 167"}},
        {"torch height without its down input",
         [](CheckInput* in) {
             in->thcMode = true;
             in->thcDownMapped = false;
         },
         Severity::Error,
         {"THCMode=1", "down input is"}},
        {"torch height without arc OK",
         [](CheckInput* in) {
             in->thcMode = true;
             in->thcArcOkMapped = false;
         },
         Severity::Warning,
         {"THCMode=1", "arc OK", "165"}},
        {"buffer level the board's buffer cannot hold",
         [](CheckInput* in) { in->boardBufferWords = 100; },
         Severity::Warning,
         {"MaxBufferLevel=100", "100 words", "90"}},
    };
    {
        const CheckInput clean = CleanHost();
        const std::vector<Finding> findings = CheckConfiguration(clean);
        // The unchanged host is asserted first, so a case's single finding below cannot be one the
        // baseline already had.
        ASSERT_TRUE(findings.empty()) << "clean host:" << Describe(findings);
    }
    for (const HostCase& c : cases) {
        CheckInput in = CleanHost();
        // Each case edits a fresh CleanHost, so no change carries over to the next case.
        c.change(&in);
        const std::vector<Finding> findings = CheckConfiguration(in);
        ASSERT_EQ(findings.size(), 1u) << c.name << ":" << Describe(findings);
        EXPECT_EQ(findings[0].severity, c.severity) << c.name;
        for (const char* word : c.named) {
            EXPECT_NE(findings[0].text.find(word), std::string::npos)
                << c.name << ": \"" << word << "\" not in: " << findings[0].text;
        }
    }
}

TEST(ConfigurationCheck, AGantrySlavesThatMoveNothingAndSwitchedOffLimitsAreClean) {
    CheckInput in = CleanHost();
    AddMotor2(&in);
    in.axes[1].motorIds[1] = 2;  // motor 2 follows motor 1
    // Axis 0's slave moves nothing: not enabled (motor 3), or driving no output (motor 4).
    in.axes[0].motorIds[1] = 3;
    // Motor 3 drives DAC channel 3 on the profile side, but CleanHost never enables hostMotors[3].
    in.motors[3].controlOutputSource = 2;
    in.motors[3].controlOutputIndex = 3;
    // Motor 4 is the reverse: the host enables it with 100 counts per unit, but its profile side
    // keeps what CleanMachine's absent keys give.
    in.hostMotors[4].enabled = true;
    in.hostMotors[4].countsPerUnit = 100.0;
    in.axes[0].motorIds[2] = 4;
    // Master motor 0 is disabled, but the only slaves on axis 0 move nothing. Unlike the
    // disabled-master host case, no error is expected here.
    in.hostMotors[0].enabled = false;
    in.hostMotors[0].countsPerUnit = 0.0;  // not judged either: the host does not drive it
    in.axes[0].softLimitsKnown = true;
    in.axes[0].softMinimum = 300.0;  // minimum above maximum: limits off in this host
    in.axes[0].softMaximum = 10.0;
    in.axes[1].softLimitsKnown = true;
    // Axis 1's limits of -5 .. 300 include the home position, so the home rule stays quiet there.
    in.axes[1].softMinimum = -5.0;
    in.axes[1].softMaximum = 300.0;
    const std::vector<Finding> findings = CheckConfiguration(in);
    EXPECT_TRUE(findings.empty()) << Describe(findings);
}

TEST(ConfigurationCheck, EveryFindingIsListedAndTheFirstErrorIsFound) {
    Keys keys = CleanMachine();
    keys[{kSystem, "MaxBufferLevel"}] = "10";      // warning
    keys[{kMotor1, "ControlOutputSource"}] = "2";  // error: motor 1 on DAC 0
    keys[{kMotor1, "ControlOutputIndex"}] = "0";
    keys[{kSystem, "MPGSource1Type"}] = "1";  // error: MPG on encoder 0
    keys[{kSystem, "MPGSource1Index"}] = "0";
    const std::vector<Finding> findings = CheckConfiguration(FromKeys(keys));
    // Three findings, so neither error hides the other or the warning.
    ASSERT_EQ(findings.size(), 3u) << Describe(findings);
    // FirstError skips the buffer warning. The expected text shows that the output-channel error
    // comes before the MPG error in the check's list.
    const Finding* first = configcheck::FirstError(findings);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->text.find("Motors 0 and 1"), std::string::npos) << first->text;
    // rfind(text, 0) can match only at position 0, so a result of 0 means FindingLine begins with
    // the ERROR: prefix followed by the finding's text.
    EXPECT_EQ(configcheck::FindingLine(*first).rfind("ERROR: Motors 0 and 1", 0), 0u);
    keys = CleanMachine();
    keys[{kSystem, "MaxBufferLevel"}] = "10";
    const std::vector<Finding> warningOnly = CheckConfiguration(FromKeys(keys));
    ASSERT_EQ(warningOnly.size(), 1u);
    // With only warnings present, FirstError returns nullptr.
    EXPECT_EQ(configcheck::FirstError(warningOnly), nullptr);
    EXPECT_EQ(configcheck::FindingLine(warningOnly[0]).rfind("WARNING: MaxBufferLevel=10", 0), 0u);
}

// The profile as the host program reads it: the example mill, read by the host's profile reader.
TEST(ConfigurationCheck, TheExampleMillIsClean) {
    korvo::MachineProfile profile;
    std::vector<std::string> traces;
    // OSTREL_TEST_SOURCE_DIR is a string literal, joined to the path by the preprocessor. Every
    // trace the reader sends while binding is kept.
    profile.Bind(OSTREL_TEST_SOURCE_DIR "/examples/mill3.ini",
                 [&traces](const std::string& text) { traces.push_back(text); });
    // No trace means the reader bound the file without complaint.
    EXPECT_TRUE(traces.empty());
    const CheckInput in = configcheck::InputFromProfile(
        [&profile](const std::string& section, const std::string& key, std::string* value) {
            // Forwards each key to the host's reader, so the check sees the profile exactly as the
            // host program reads it.
            return profile.Get(section, key, value);
        });
    // The mill's settings did arrive: its gantry slave drives DAC 3 with encoder 3.
    EXPECT_EQ(in.motors[3].controlOutputSource, 2);
    EXPECT_EQ(in.motors[3].controlOutputIndex, 3);
    EXPECT_EQ(in.mpgSourceIndex[0], 8);
    const std::vector<Finding> findings = CheckConfiguration(in);
    EXPECT_TRUE(findings.empty()) << Describe(findings);
}

}  // namespace
