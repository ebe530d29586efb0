// HostProgramRun: the scratch folder and the run (see the header).
#include "tests/support/HostProgramRun.h"

#include <sys/wait.h>

#include <cstdlib>

#include "tests/support/FileText.h"

namespace testsupport {

std::string ScriptTestName(const std::string& file) {
    // Everything from the first dot on is cut and dashes become underscores: "home-all.kscript"
    // becomes "home-all" and then "home_all". A name without a dot is kept whole.
    std::string name = file.substr(0, file.find('.'));
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

HostProgramFolder::HostProgramFolder(const std::string& sourceDir) {
    char pattern[] = "/tmp/ostrel-host-run-XXXXXX";
    // mkdtemp replaces the XXXXXX in place. On failure dir stays empty, and Add, Copy and Run then
    // return false or a default HostRun, while Read reads a path outside the folder.
    if (mkdtemp(pattern) != nullptr) dir = pattern;
    if (!dir.empty()) Copy(sourceDir + "/examples/mill3.ini", "mill3.ini");
}

HostProgramFolder::~HostProgramFolder() {
    // Removes the folder and all its contents through the shell.
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
}

bool HostProgramFolder::Add(const std::string& name, const std::string& text) const {
    return !dir.empty() && WriteFile(dir + "/" + name, text);
}

bool HostProgramFolder::Copy(const std::string& from, const std::string& name) const {
    if (dir.empty()) return false;
    const std::string to = dir + "/" + name;
    // The target's own folder is created first, so name may contain subfolders such as
    // "scripts/a.kscript".
    const std::string folder = to.substr(0, to.rfind('/'));
    return std::system(("mkdir -p '" + folder + "' && cp '" + from + "' '" + to + "'").c_str()) ==
           0;
}

std::string HostProgramFolder::Read(const std::string& name) const {
    return ReadFile(dir + "/" + name);
}

HostRun HostProgramFolder::Run(const std::string& hostExe, const std::string& network,
                               const std::string& script, const std::string& options) const {
    HostRun r;
    if (dir.empty()) return r;
    const std::string command = "cd '" + dir + "' && OSTREL_ADAPTERS=" + network +
                                ".1/24 timeout 120 '" + hostExe + "' --sim " + network +
                                ".0 --profile mill3.ini --script '" + script + "' " + options +
                                " > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    // std::system returns a wait status. Only a normal exit gives its code; a process ended by a
    // signal gives -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Read("out.txt");
    r.err = Read("err.txt");
    return r;
}

}  // namespace testsupport
