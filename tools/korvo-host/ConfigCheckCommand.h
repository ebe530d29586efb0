// --check-config PROFILE [INSTANCE]: the configuration check of a machine profile, without a
// board, a core or the plug-in.
#pragma once

#include <string>

namespace korvohost {

// Reads the profile of host instance `instance` (PROFILE itself for 0, PROFILE with ".n" before
// the extension for n, as --profile binds them), prints every finding on standard output, one
// line each with its severity first ("ERROR: ...", "WARNING: ..."), and a count on standard
// error. Exit status: 1 with any error, 0 otherwise, 2 when the profile cannot be read.
int CheckConfigCommand(const std::string& profilePath, int instance);

}  // namespace korvohost
