// ArgWriter: builds the JSON object text that the event log keeps for one host-core call.
//
// Every ko... call writes its arguments and out-values here while the core's mutex is held. The
// text is kept whole, however long a plug-in's texts are: the writer appends to a buffer the
// core owns and reuses (HostCore::argText), so after the first long call no call allocates,
// and the plug-in's periodic calls (a few numbers each) never do. Bytes that are not printable
// ASCII are written as \u00XX escapes, so the text stays valid JSON whatever a plug-in passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvo {

class ArgWriter {
public:
    // Writes into a buffer of its own.
    ArgWriter();
    // Writes into `buffer` (cleared; its capacity is kept and reused).
    explicit ArgWriter(std::string* buffer);
    ArgWriter(const ArgWriter&) = delete;
    ArgWriter& operator=(const ArgWriter&) = delete;

    ArgWriter& Int(const char* key, int64_t value);
    ArgWriter& Hex(const char* key, uint64_t value);     // as a "0x..." string
    ArgWriter& Num(const char* key, double value);       // non-finite values as strings
    ArgWriter& Str(const char* key, const char* value);  // null as JSON null
    ArgWriter& Ptr(const char* key, const void* value);

    // The finished object, always valid JSON ("{}" when nothing was written). Valid until the
    // next write.
    std::string_view Text();

private:
    void Key(const char* key);
    void Escaped(const char* text);

    std::string own;
    std::string* out;
    bool first = true;
    bool closed = false;
};

}  // namespace korvo
