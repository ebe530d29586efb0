// A dotted IPv4 text that one thread rewrites while others read it.
//
// The connection writes the board's and the adapter's addresses on the timer thread; a
// disconnect clears the board's on whichever thread detects it (an arm refused for a foreign
// session runs on a host thread); windows read both. Each access copies the at most 15
// characters under a small lock of its own, so a reader never sees half of an old and half of
// a new address, and nothing allocates except Text().
#pragma once

#include <cstring>
#include <mutex>
#include <string>

class AddressText {
public:
    static constexpr size_t kCapacity = 16;  // "255.255.255.255" and its NUL

    void Set(const char* text) {
        std::lock_guard<std::mutex> lock(mutex);
        std::strncpy(value, text ? text : "", kCapacity - 1);
        value[kCapacity - 1] = '\0';
    }
    void Set(const std::string& text) { Set(text.c_str()); }
    void Clear() { Set(""); }

    // Copies the text into out (always terminated).
    void CopyTo(char (&out)[kCapacity]) const {
        std::lock_guard<std::mutex> lock(mutex);
        std::memcpy(out, value, kCapacity);
    }
    std::string Text() const {
        char copy[kCapacity];
        CopyTo(copy);
        return copy;
    }
    bool Empty() const {
        std::lock_guard<std::mutex> lock(mutex);
        return value[0] == '\0';
    }

private:
    mutable std::mutex mutex;
    char value[kCapacity] = "";
};
