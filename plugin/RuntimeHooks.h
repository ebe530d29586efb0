// The GUI side's answers to the runtime's hooks (runtime/GuiHooks.h).
#pragma once

namespace RuntimeHooks {

// Installs the table; the application objects call it from OnInit, with or without a display.
// GUI thread.
void Install();
// Removes it; the application objects call it from OnExit, once the loop has ended. GUI thread.
void Remove();

}  // namespace RuntimeHooks
