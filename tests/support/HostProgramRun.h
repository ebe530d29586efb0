// HostProgramRun: one run of the host program with an embedded simulated board, as a user
// starts it, in a scratch folder of its own.
//
// The folder holds a copy of the example mill's profile (the plug-in writes its settings into
// the profile it is given) and whatever files the test adds; it goes when the object goes. The
// run restricts the plug-in to the adapter SUBNET.1/24 and the simulator to SUBNET.0, with a
// 120 s time-out, and keeps what the host program printed.
#pragma once

#include <string>

namespace testsupport {

struct HostRun {
    int exitCode = -1;  // -1 when the host program did not exit by itself
    std::string out;
    std::string err;
};

// A script file's name as a test name: "home-all.kscript" -> "home_all".
std::string ScriptTestName(const std::string& file);

class HostProgramFolder {
public:
    // sourceDir: the source tree (examples/mill3.ini is copied from it).
    explicit HostProgramFolder(const std::string& sourceDir);
    ~HostProgramFolder();
    HostProgramFolder(const HostProgramFolder&) = delete;
    HostProgramFolder& operator=(const HostProgramFolder&) = delete;

    const std::string& Path() const { return dir; }
    // Writes `text` as the folder's file `name`; false when it cannot be written.
    bool Add(const std::string& name, const std::string& text) const;
    // Copies a file into the folder under `name`.
    bool Copy(const std::string& from, const std::string& name) const;
    std::string Read(const std::string& name) const;

    // Runs `hostExe --sim NETWORK.0 --profile mill3.ini --script SCRIPT OPTIONS` in the folder;
    // network: the first three numbers of the subnet ("127.86.0").
    HostRun Run(const std::string& hostExe, const std::string& network, const std::string& script,
                const std::string& options = "") const;

private:
    std::string dir;
};

}  // namespace testsupport
