// MessageRelay: the host core's message receiver, standing between the core and the plug-in.
//
// The core tells the plug-in about host-side changes (an enable, a register write, a signal)
// by calling one receiver, a plain function. The host program installs this relay there: it
// passes every message to the plug-in's koPluginMsg and, on a thread that asked for it, keeps
// what the plug-in returned. A script command that makes the core deliver its host message at
// once (on the script's own thread) can so give the plug-in's answer as the script's result;
// messages the core delivers from its own thread (the enable echo) are passed on untouched.
#pragma once

#include "tools/korvo-host/CoreBinding.h"

namespace korvohost {

class MessageRelay {
public:
    // Makes the relay the core's receiver, passing messages to `plugin`.
    static void Install(const CoreApi& core, KoPluginMsgFn plugin);

    // On the calling thread: start keeping the results of the messages delivered on it.
    static void BeginCapture();
    // Ends the capture; false when no message was delivered since BeginCapture, else true with
    // the first non-zero result (0 when every message returned 0).
    static bool EndCapture(int* result);
};

}  // namespace korvohost
