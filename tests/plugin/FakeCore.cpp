// A host core that offers only part of the host's operations, for the binding's tests: built
// once with core_start and once without it.
#include "host/KorvoCore.h"

extern "C" {

#ifndef FAKE_CORE_WITHOUT_START
KO_EXPORT int core_start(void) { return 0; }
#endif

// The one operation this core has: it answers with a value no real host gives.
KO_EXPORT int koCntlEnable(int instance, int enable) { return 1000 + instance * 10 + enable; }
}
