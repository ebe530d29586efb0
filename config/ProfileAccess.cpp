// ProfileAccess: the 20-character profile read and the profile writers (see the header).
#include "config/ProfileAccess.h"

#include "config/ProfileValue.h"
#include "plugin/HostCore.h"

std::string ProfileAccess::ReadText(const char* section, const char* key,
                                    const char* defaultText) const {
    char buffer[kReadBufferSize] = {};
    const int rc = HostCore::koProfileGetString(hostInstance, section, key, buffer, kReadBufferSize,
                                                defaultText);
    // A host that cannot answer (core missing, bad instance) leaves the buffer as it found
    // it; the default stands in, as for a missing key.
    if (rc != KO_OK) return defaultText != nullptr ? std::string(defaultText) : std::string();
    // Never trust the host to terminate: the last byte is always the end.
    buffer[kReadBufferSize - 1] = '\0';
    return std::string(buffer);
}

int32_t ProfileAccess::ReadInt(const char* section, const char* key,
                               const char* defaultText) const {
    return ProfileValue::ParseInt(ReadText(section, key, defaultText).c_str());
}

double ProfileAccess::ReadReal(const char* section, const char* key,
                               const char* defaultText) const {
    double value = 0.0;
    const ProfileValue::RealText read =
        ProfileValue::ParseReal(ReadText(section, key, defaultText).c_str(), &value);
    // An infinity, a NaN or an overflow is no setting at all: the key's default stands in,
    // rather than a 0 that a limit would then turn into an extreme.
    if (read == ProfileValue::RealText::NotFinite) value = ProfileValue::ParseReal(defaultText);
    return value;
}

bool ProfileAccess::ReadBool(const char* section, const char* key, const char* defaultText) const {
    return ProfileValue::ParseBool(ReadText(section, key, defaultText).c_str());
}

void ProfileAccess::ReadHex(const char* section, const char* key, const char* defaultText,
                            uint32_t* value) const {
    ProfileValue::ParseHex(ReadText(section, key, defaultText).c_str(), value);
}

void ProfileAccess::WriteText(const char* section, const char* key, const std::string& text) const {
    HostCore::koProfileWriteString(hostInstance, section, key, text.c_str());
}

void ProfileAccess::WriteInt(const char* section, const char* key, int64_t value) const {
    WriteText(section, key, ProfileValue::FormatInt(value));
}

void ProfileAccess::WriteHostInt(const char* section, const char* key, int value) const {
    HostCore::koProfileWriteInt(hostInstance, section, key, value);
}

void ProfileAccess::WriteHostDouble(const char* section, const char* key, double value) const {
    // Rounded first where the host's text of it would be cut by the next read.
    HostCore::koProfileWriteDouble(hostInstance, section, key, ProfileValue::FitHostReal(value));
}
