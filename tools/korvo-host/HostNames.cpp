// HostNames: message and signal names, and strict number parsing (see the header).
#include "tools/korvo-host/HostNames.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/KorvoCore.h"

namespace korvohost {

namespace {

// One script name and its id, taken from KorvoCore.h.
struct Named {
    const char* name;
    int value;
};

// Stringizing the constant keeps each name and its value together.
#define KORVO_NAME(n) \
    { #n, n }
constexpr Named kNames[] = {
    KORVO_NAME(MSG_ABORT_MOTION),
    KORVO_NAME(MSG_CONFIG_CHANGED),
    KORVO_NAME(MSG_DISABLE),
    KORVO_NAME(MSG_ENABLE_CHANGED),
    KORVO_NAME(MSG_HOME_AXIS),
    KORVO_NAME(MSG_HOME_AXIS_DONE),
    KORVO_NAME(MSG_OUTPUT_CHANGED),
    KORVO_NAME(MSG_PROBE_SELECT),
    KORVO_NAME(MSG_SIGNAL_CHANGED),
    KORVO_NAME(MSG_START),
    KORVO_NAME(MSG_THREADING_OFF),
    KORVO_NAME(MSG_STOP),
    KORVO_NAME(MSG_REGISTER_CHANGED),
    KORVO_NAME(MSG_SPINDLE_SPEED),
    KORVO_NAME(SIG_MOTOR_HOME_0),
    KORVO_NAME(SIG_MOTOR_LIMIT_MINUS_0),
    KORVO_NAME(SIG_MOTOR_LIMIT_PLUS_0),
    KORVO_NAME(SIG_PROBE),
    KORVO_NAME(SIG_ESTOP),
    KORVO_NAME(SIG_THC_ARC_OK),
    KORVO_NAME(SIG_THC_UP),
    KORVO_NAME(SIG_THC_DOWN),
    KORVO_NAME(SIG_PROBE_1),
    KORVO_NAME(SIG_PROBE_2),
    KORVO_NAME(SIG_PROBE_3),
    KORVO_NAME(SIG_THC_MODE),
    KORVO_NAME(SIG_MPG_INHIBIT),
    KORVO_NAME(SIG_SPINDLE_ON),
    KORVO_NAME(SIG_SPINDLE_FWD),
    KORVO_NAME(SIG_SPINDLE_REV),
};
#undef KORVO_NAME

bool LookUp(const std::string& text, long long* value) {
    for (const Named& n : kNames) {
        // Every entry has an underscore, so "ENABLE_CHANGED" matches MSG_ENABLE_CHANGED.
        // Comparison is case-sensitive and the first match wins.
        const char* bare = std::strchr(n.name, '_') + 1;  // without MSG_ / SIG_
        if (text == n.name || text == bare) {
            *value = n.value;
            return true;
        }
    }
    return false;
}

}  // namespace

// "0x1F" gives 31. "010" and "-010" are read again in base 10, giving 10 and -10, not octal 8.
// Text with trailing characters or out of range ("12abc", or ERANGE) is not a number and goes on
// to the names.
bool ParseInt(const std::string& text, long long* value) {
    if (text.empty()) return false;
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s, &end, 0);
    // strtoll with base 0 would read "010" as octal: only 0x gets a base of its own.
    if (text.size() > 1 &&
        (text[0] == '0' || ((text[0] == '-' || text[0] == '+') && text[1] == '0')) &&
        text.find_first_of("xX") == std::string::npos) {
        v = std::strtoll(s, &end, 10);
    }
    if (errno == 0 && end != s && *end == '\0') {
        *value = v;
        return true;
    }
    // Names are tried only after the text failed as a number, so no name can shadow a number.
    return LookUp(text, value);
}

bool ParseReal(const std::string& text, double* value) {
    if (text.empty()) return false;
    long long i;
    // A 0x integer goes through ParseInt, so "0x10" is exactly 16. Hex text ParseInt rejects, such
    // as "0x1.8", still reaches strtod, which reads hex floats as 1.5.
    if (text.find_first_of("xX") != std::string::npos && ParseInt(text, &i)) {
        *value = static_cast<double>(i);
        return true;
    }
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    // Trailing text ("1.5e") and out-of-range values are refused rather than cut short.
    if (errno != 0 || end == text.c_str() || *end != '\0') return false;
    *value = v;
    return true;
}

std::string MessageName(int id) {
    for (const Named& n : kNames) {
        // Only MSG_ entries are searched, so a signal id equal to a message id gets no name.
        if (n.value == id && std::strncmp(n.name, "MSG_", 4) == 0) return n.name;
    }
    return {};
}

// Lists full names with their values, in table order.
std::string NameTable() {
    std::string out;
    for (const Named& n : kNames)
        out += std::string("  ") + n.name + " = " + std::to_string(n.value) + "\n";
    return out;
}

}  // namespace korvohost
