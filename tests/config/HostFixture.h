// HostFixture: a fresh substitute host core and a profile file of the test's own.
//
// Each test starts from a reset core (no devices, registers, events or profiles), binds host
// instance 0's profile to a temporary file that the test may fill first, and builds the
// controller instances it needs against that host: the construction registers the device and
// its registers and loads the configuration exactly as the plug-in does inside a real host.
// The plug-in's host binding loads libKorvoCore.so from the working directory, so the fixture
// moves there (the build's bin folder); the test links the same library, so both see one core.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/KorvoCoreControl.h"
#include "runtime/ControllerInstance.h"
#include "tests/support/EventLogReader.h"

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the profile file's text and (re)binds instance 0's profile to it.
    void WriteProfile(const std::string& text);
    // Rebinds instance 0's profile to the file, reading what is on disk.
    void ReloadProfile();
    // A controller instance for host instance 0, constructed as koPluginInit would.
    std::unique_ptr<ControllerInstance> MakeInstance();

    // The stored text of a key (held by the host), or "<missing>".
    static std::string Stored(const char* section, const char* key);
    static std::string Stored(const std::string& section, const char* key) {
        return Stored(section.c_str(), key);
    }
    // The value of the instance's register with that name; NaN when there is none.
    static double RegisterValue(const char* name);

    // Every logged call of `op` (null: every call) since the last reset, oldest first, with its
    // whole argument text parsed.
    static std::vector<testsupport::RecordedCall> Events(const char* op);
    // A member of a call's argument object: a string as it stands ("<missing>" when absent).
    static std::string Arg(const testsupport::RecordedCall& call, const char* key) {
        return call.Arg(key);
    }
    // The value of a numeric member of a call's argument object (NaN when absent).
    static double NumArg(const testsupport::RecordedCall& call, const char* key) {
        return call.Number(key);
    }

    std::string profilePath;
};
