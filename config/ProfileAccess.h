// ProfileAccess: one host instance's machine profile as the configuration reads and writes it.
//
// Every read goes through the host's koProfileGetString with a 20-character buffer and a
// default text, so a stored value longer than 19 characters arrives cut, and a missing key (or
// a host that cannot answer) yields the default: from the configuration's view a read never
// fails. The typed readers apply the fixed conversions of ProfileValue to that text; a real
// that is infinite, NaN or beyond the double range reads as the key's default.
//
// Writes of the system and motor keys go out as text (koProfileWriteString) in exactly the form
// the caller built; the register section's values use the host's own integer and real writers
// (koProfileWriteInt, koProfileWriteDouble; a real is first rounded to the nearest value whose
// text fits the 19 characters of a read). Write results are not checked: the host reports a
// failed file write in its own log, and the record in memory stays as it is.
//
// Host calls may block for a file write; never use this from the periodic tick.
#pragma once

#include <cstdint>
#include <string>

class ProfileAccess {
public:
    // The buffer size of every read: 19 characters and the terminating NUL.
    static constexpr int kReadBufferSize = 20;

    explicit ProfileAccess(int hostInstance) : hostInstance(hostInstance) {}

    // The stored text (at most 19 characters) or defaultText when the key is missing.
    std::string ReadText(const char* section, const char* key, const char* defaultText) const;
    int32_t ReadInt(const char* section, const char* key, const char* defaultText) const;
    double ReadReal(const char* section, const char* key, const char* defaultText) const;
    bool ReadBool(const char* section, const char* key, const char* defaultText) const;
    // Hexadecimal into *value; *value stays as it was when the text holds no hex digit.
    void ReadHex(const char* section, const char* key, const char* defaultText,
                 uint32_t* value) const;

    void WriteText(const char* section, const char* key, const std::string& text) const;
    // "%d".
    void WriteInt(const char* section, const char* key, int64_t value) const;
    // Through the host's own writers, for the register section.
    void WriteHostInt(const char* section, const char* key, int value) const;
    void WriteHostDouble(const char* section, const char* key, double value) const;

private:
    int hostInstance;
};
