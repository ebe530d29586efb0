// ArgWriter: JSON argument text of one event; see the header for where the text lives.
#include "host/ArgWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace korvo {

// Points out at the member buffer and starts the object with its opening brace; the closing brace
// is added only by Text().
ArgWriter::ArgWriter() : out(&own) { out->assign(1, '{'); }

// assign replaces whatever the caller's buffer held with the single '{', so text from the previous
// call never leaks into this one.
ArgWriter::ArgWriter(std::string* buffer) : out(buffer) { out->assign(1, '{'); }

void ArgWriter::Escaped(const char* text) {
    out->push_back('"');
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out->push_back('\\');
            out->push_back(static_cast<char>(*p));
        } else if (*p == '\n') {
            out->append("\\n", 2);
        } else if (*p == '\r') {
            out->append("\\r", 2);
        } else if (*p == '\t') {
            out->append("\\t", 2);
        } else if (*p < 0x20 || *p >= 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(*p));
            out->append(esc, 6);
        } else {
            out->push_back(static_cast<char>(*p));
        }
    }
    out->push_back('"');
}

void ArgWriter::Key(const char* key) {
    // Text() left a '}' at the end; taking it off lets members follow, and the next Text() puts it
    // back.
    if (closed) {  // written to after Text(): reopen the object
        out->pop_back();
        closed = false;
    }
    if (!first) out->push_back(',');
    first = false;
    Escaped(key);
    out->push_back(':');
}

ArgWriter& ArgWriter::Int(const char* key, int64_t value) {
    Key(key);
    char text[24];
    // An int64_t needs at most 20 characters (INT64_MIN with its sign), so the 24 bytes always
    // suffice.
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out->append(text, static_cast<size_t>(end - text));
    return *this;
}

ArgWriter& ArgWriter::Hex(const char* key, uint64_t value) {
    Key(key);
    char text[24];
    // The largest value, quotes plus 0x plus 16 hex digits, takes 20 characters.
    int n = std::snprintf(text, sizeof text, "\"0x%llx\"", static_cast<unsigned long long>(value));
    out->append(text, static_cast<size_t>(n));
    return *this;
}

ArgWriter& ArgWriter::Num(const char* key, double value) {
    Key(key);
    // JSON has no NaN or infinity, so these are written as strings such as "-inf".
    if (!std::isfinite(value)) {
        Escaped(std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf"));
        return *this;
    }
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out->append(text, static_cast<size_t>(end - text));
    return *this;
}

ArgWriter& ArgWriter::Str(const char* key, const char* value) {
    Key(key);
    if (value == nullptr) {
        out->append("null", 4);
    } else {
        Escaped(value);
    }
    return *this;
}

ArgWriter& ArgWriter::Ptr(const char* key, const void* value) {
    return Hex(key, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value)));
}

std::string_view ArgWriter::Text() {
    // Calling Text() again adds no second brace.
    if (!closed) {
        out->push_back('}');
        closed = true;
    }
    return *out;
}

}  // namespace korvo
