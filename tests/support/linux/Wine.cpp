// A Linux build never runs under Wine.
#include "tests/support/Wine.h"

namespace testsupport {

bool RunningUnderWine() { return false; }

}  // namespace testsupport
