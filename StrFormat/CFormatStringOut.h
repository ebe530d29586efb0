// Output sinks of the formatter: put narrow or wide characters to the process's standard
// output, one character at a time, stopping at the first that fails.
//
// They exist for symmetry with the allocators (a formatter may write to a sink instead of a
// buffer); nothing in the plug-in writes through them, since a plug-in's standard output
// belongs to its host. Wide characters (UTF-16) are written as the user's code set, with a
// surrogate pair as one character, so standard output never switches to wide orientation.
#pragma once

class CFormatStringOutA {
public:
    // Writes count narrow characters; false at the first that cannot be written.
    virtual bool Write(const char* data, int count);
};

class CFormatStringOutW {
public:
    // Writes count UTF-16 units; false at the first character that cannot be written.
    virtual bool Write(const char16_t* data, int count);
};

extern CFormatStringOutA FormatStringOutA;
extern CFormatStringOutW FormatStringOutW;
