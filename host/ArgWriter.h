// ArgWriter: builds the JSON object text that the event log keeps for one host-core call.
//
// Every ko... call writes its arguments and out-values here while the core's mutex is held, so
// the writer formats into a fixed buffer on the stack: no allocation, and a call with long
// texts is cut short (closed as valid JSON) instead of growing. Bytes that are not printable
// ASCII are written as \u00XX escapes, so the text stays valid JSON whatever a plug-in passes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvo {

class ArgWriter {
public:
    static constexpr size_t kCapacity = 384;

    ArgWriter();

    ArgWriter& Int(const char* key, int64_t value);
    ArgWriter& Hex(const char* key, uint64_t value);     // as a "0x..." string
    ArgWriter& Num(const char* key, double value);       // non-finite values as strings
    ArgWriter& Str(const char* key, const char* value);  // null as JSON null
    ArgWriter& Ptr(const char* key, const void* value);

    // The finished object, always valid JSON ("{}" when nothing was written).
    const char* Text();
    bool Truncated() const { return truncated; }

private:
    void Key(const char* key);
    void Raw(const char* text, size_t length);
    void Escaped(const char* text);

    char buffer[kCapacity];
    size_t length;
    bool first;
    bool truncated;
};

}  // namespace korvo
