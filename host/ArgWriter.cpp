// ArgWriter: JSON argument text of one event; see the header for why it is a fixed buffer.
#include "host/ArgWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace korvo {

namespace {
// Room kept back for the closing brace and the terminating NUL.
constexpr size_t kReserve = 2;
}  // namespace

ArgWriter::ArgWriter() : length(1), first(true), truncated(false) {
    buffer[0] = '{';
    buffer[1] = '\0';
}

void ArgWriter::Raw(const char* text, size_t count) {
    if (truncated) return;
    if (length + count + kReserve > kCapacity) {
        truncated = true;
        return;
    }
    std::memcpy(buffer + length, text, count);
    length += count;
}

void ArgWriter::Escaped(const char* text) {
    Raw("\"", 1);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        char esc[8];
        if (*p == '"' || *p == '\\') {
            esc[0] = '\\';
            esc[1] = static_cast<char>(*p);
            Raw(esc, 2);
        } else if (*p == '\n') {
            Raw("\\n", 2);
        } else if (*p == '\r') {
            Raw("\\r", 2);
        } else if (*p == '\t') {
            Raw("\\t", 2);
        } else if (*p < 0x20 || *p >= 0x7F) {
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(*p));
            Raw(esc, 6);
        } else {
            Raw(reinterpret_cast<const char*>(p), 1);
        }
        if (truncated) return;
    }
    Raw("\"", 1);
}

void ArgWriter::Key(const char* key) {
    if (!first) Raw(",", 1);
    first = false;
    Escaped(key);
    Raw(":", 1);
}

ArgWriter& ArgWriter::Int(const char* key, int64_t value) {
    Key(key);
    char text[24];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    Raw(text, static_cast<size_t>(end - text));
    return *this;
}

ArgWriter& ArgWriter::Hex(const char* key, uint64_t value) {
    Key(key);
    char text[24];
    int n = std::snprintf(text, sizeof text, "\"0x%llx\"", static_cast<unsigned long long>(value));
    Raw(text, static_cast<size_t>(n));
    return *this;
}

ArgWriter& ArgWriter::Num(const char* key, double value) {
    Key(key);
    if (!std::isfinite(value)) {
        Escaped(std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf"));
        return *this;
    }
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    Raw(text, static_cast<size_t>(end - text));
    return *this;
}

ArgWriter& ArgWriter::Str(const char* key, const char* value) {
    Key(key);
    if (value == nullptr) {
        Raw("null", 4);
    } else {
        Escaped(value);
    }
    return *this;
}

ArgWriter& ArgWriter::Ptr(const char* key, const void* value) {
    return Hex(key, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value)));
}

const char* ArgWriter::Text() {
    // A cut text may end inside a string or after a key; close it so it still parses.
    if (truncated) {
        size_t keep = length;
        // Back up to the last complete member (the last comma outside a string), if any.
        bool inString = false;
        size_t lastComma = 0;
        for (size_t i = 1; i < keep; ++i) {
            if (buffer[i] == '\\' && inString) {
                ++i;
                continue;
            }
            if (buffer[i] == '"') inString = !inString;
            if (buffer[i] == ',' && !inString) lastComma = i;
        }
        length = lastComma > 0 ? lastComma : 1;
    }
    buffer[length] = '}';
    buffer[length + 1] = '\0';
    return buffer;
}

}  // namespace korvo
