// HostNames: the names a script may use for host message and signal ids, and number parsing.
//
// Scripts are easier to read with MSG_ENABLE_CHANGED than with 1008, so wherever a script takes
// a message or signal id it also takes the name from KorvoCore.h, with or without its MSG_ or
// SIG_ prefix. Numbers are decimal, or hexadecimal with 0x; no other form is guessed at.
#pragma once

#include <string>

namespace korvohost {

// Integer: decimal or 0x-hex, optional sign, or a message or signal name. False if neither.
bool ParseInt(const std::string& text, long long* value);
// Real: anything strtod takes whole (and 0x-hex integers).
bool ParseReal(const std::string& text, double* value);
// The name of a message id ("MSG_ENABLE_CHANGED") or "" when it has none.
std::string MessageName(int id);
// Names known to ParseInt, one per line "NAME = value", for the help text.
std::string NameTable();

}  // namespace korvohost
