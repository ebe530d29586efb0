// CString: the reference-counted text that the formatter hands out.
//
// A handle is one pointer to NUL-terminated narrow text, or null for "no text". The heap block
// behind it holds a signed 32-bit reference count, then the text and its NUL; the handle
// points at the first text byte, 4 bytes into the block, so the text can be passed on as a
// plain `const char*` (to the host, to a trace, as a profile key) without a copy.
//
// Each message is formatted into a local handle, used and released in the same function; the
// destructor releases, and an explicit Release() leaves the handle null, so releasing twice is
// harmless. Copying shares the block (the count rises with an atomic increment), which no part
// of the system needs but which keeps copies safe. Counts change only atomically, so handles
// to one block may be released on different threads.
//
//     CString key;
//     FormatString(key, "{0}_AXIS{1}_CONFIG", "OSTREL", axis);   // "OSTREL_AXIS2_CONFIG"
//     Lookup(key.c_str());                                       // "" when formatting failed
#pragma once

#include <cstdint>

class CString {
public:
    // Bytes ahead of the text that hold the reference count.
    static constexpr int kCountBytes = 4;

    CString() noexcept = default;
    CString(const CString& other) noexcept;
    CString(CString&& other) noexcept : text(other.text) { other.text = nullptr; }
    CString& operator=(const CString& other) noexcept;
    CString& operator=(CString&& other) noexcept;
    ~CString() { Release(); }

    // Drops this handle's share: the block is freed when it was the last one. The handle is
    // null afterwards; releasing a null handle does nothing.
    void Release() noexcept;

    // Takes ownership of a text built with CStringAllocator (kCountBytes reserved ahead of
    // it) and sets its count to 1. Releases what the handle held before. Null is allowed.
    void Adopt(char* text) noexcept;

    // The text, or null for no text.
    const char* Get() const noexcept { return text; }
    // The text, or "" for no text: what callers pass on.
    const char* c_str() const noexcept { return text != nullptr ? text : ""; }
    explicit operator bool() const noexcept { return text != nullptr; }
    // Length without the NUL; 0 for no text.
    int Length() const noexcept;
    // Current reference count; 0 for no text.
    int32_t RefCount() const noexcept;

private:
    char* text = nullptr;
};

static_assert(sizeof(CString) == sizeof(char*), "a CString is one pointer");
