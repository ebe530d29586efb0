// The template scanner and the text builder behind FormatString.
//
// The text is built in a stack buffer and stored with a single Realloc sized to fit, so a
// message costs one heap allocation and occupies exactly its length, the NUL and the 4-byte
// count. A text longer than the stack buffer moves to the heap and grows there in doubling
// steps; the end result is the same exact-size block. Literal runs are copied in bulk: in code
// sets where no multibyte character contains a byte below 0x80 (single-byte sets, UTF-8) a
// brace is always a brace; in double-byte sets such as Shift_JIS, whose trail bytes may look
// like "{" or "}", the scan steps over whole characters.
#include "StrFormat/FormatString.h"

#include <cassert>
#include <climits>
#include <cstring>

#include "StrFormat/FormatField.h"
#include "platform/Locale.h"

namespace {

constexpr int kPlaceholderLimit = 256;  // an inside this long or longer ends the text
constexpr int kLocalCapacity = 512;
constexpr int kMaxWidth = 1 << 16;  // keeps a width from an argument from asking for GBs
constexpr int kMaxText = INT_MAX / 4;

// Collects the text; with a null allocator only counts.
class TextBuilder {
public:
    TextBuilder(char** buffer, CFormatStringAllocator* allocator)
        : buffer(buffer), allocator(allocator) {}

    // Makes room for `more` bytes after the text (and its NUL). False once Realloc failed.
    bool Reserve(int more) {
        if (failed) return false;
        if (more > kMaxText - length) return Fail();
        if (allocator == nullptr || length + more < capacity) return true;
        int wanted = capacity * 2;
        if (wanted < length + more + 4) wanted = length + more + 4;
        if (!onHeap) {
            if (!allocator->Realloc(buffer, wanted)) return Fail();
            memcpy(*buffer, local, static_cast<size_t>(length));
            onHeap = true;
        } else if (!allocator->Realloc(buffer, wanted)) {
            return Fail();
        }
        data = *buffer;
        capacity = wanted;
        return true;
    }

    void Append(const char* text, int n) {
        if (n <= 0 || !Reserve(n)) return;
        if (allocator != nullptr) memcpy(data + length, text, static_cast<size_t>(n));
        length += n;
    }

    void Fill(char c, int n) {
        if (n <= 0 || !Reserve(n)) return;
        if (allocator != nullptr) memset(data + length, c, static_cast<size_t>(n));
        length += n;
    }

    // Stores the NUL and trims the block to the text. Returns the length, or -1.
    int Finish() {
        if (failed) return -1;
        if (allocator == nullptr) return length;
        if (!allocator->Realloc(buffer, length + 1)) return -1;
        if (!onHeap) memcpy(*buffer, local, static_cast<size_t>(length));
        (*buffer)[length] = '\0';
        return length;
    }

    bool Failed() const { return failed; }

private:
    bool Fail() {
        // A failed Realloc has already freed the block; later appends are ignored.
        failed = true;
        return false;
    }

    char** buffer;
    CFormatStringAllocator* allocator;
    char local[kLocalCapacity];
    char* data = local;
    int capacity = kLocalCapacity;
    int length = 0;
    bool onHeap = false;
    bool failed = false;
};

// Reads a decimal number at s[*i] (saturating); `present` says whether there were digits.
int ReadDecimal(const char* s, int n, int* i, bool* present) {
    int value = 0;
    *present = false;
    for (; *i < n && s[*i] >= '0' && s[*i] <= '9'; ++*i) {
        *present = true;
        value = value >= (INT_MAX - 9) / 10 ? INT_MAX / 2 : value * 10 + (s[*i] - '0');
    }
    return value;
}

// One placeholder's inside (between the braces): index[,width][:specifier].
void Placeholder(TextBuilder& out, const char* s, int n, int argc, const CFormatArg* const* args) {
    int i = 0;
    bool present = false;
    const int index = ReadDecimal(s, n, &i, &present);
    while (i < n && s[i] != ',' && s[i] != ':') ++i;  // anything else is ignored

    int width = 0;
    if (i < n && s[i] == ',') {
        ++i;
        if (i < n && s[i] == '*') {
            ++i;
            const int source = ReadDecimal(s, n, &i, &present);
            if (!WidthArgument(argc, args, source, &width)) width = 0;
        } else {
            bool negative = false;
            if (i < n && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
            width = ReadDecimal(s, n, &i, &present);
            if (negative) width = -width;
        }
        while (i < n && s[i] != ':') ++i;
    }
    if (width > kMaxWidth) width = kMaxWidth;
    if (width < -kMaxWidth) width = -kMaxWidth;

    const char* specifier = "";
    int specifierLength = 0;
    if (i < n && s[i] == ':') {
        specifier = s + i + 1;
        const char* at =
            static_cast<const char*>(memchr(specifier, '@', static_cast<size_t>(n - i - 1)));
        specifierLength = at != nullptr ? static_cast<int>(at - specifier) : n - i - 1;
    }

    // clang-format off
    assert(index>=0 && index<argc);
    // clang-format on
    FormatField field;
    char scratch[256];
    if (index >= 0 && index < argc && args[index] != nullptr) {
        field = ConvertField(*args[index], specifier, specifierLength, width, argc, args, scratch);
    }
    const int magnitude = width < 0 ? -width : width;
    if (!out.Reserve(magnitude > field.length ? magnitude : field.length)) return;
    const int padding = magnitude - field.length;
    if (width > 0 && !field.widthApplied) out.Fill(' ', padding);
    out.Append(field.text, field.length);
    if (width < 0) out.Fill(' ', padding);
}

// Where the next brace (or the end) is, stepping over whole characters in code sets whose
// multibyte characters may contain brace bytes.
const char* EndOfLiteral(const char* p, bool asciiSafe) {
    if (asciiSafe) return p + strcspn(p, "{}");
    while (*p != '\0' && *p != '{' && *p != '}') {
        const int len = platform::LocaleCharLength(p);
        int step = 1;
        while (step < len && p[step] != '\0') ++step;
        p += step;
    }
    return p;
}

// The closing brace of a placeholder whose inside starts at p, or null when there is none
// within the limit.
const char* ClosingBrace(const char* p, bool asciiSafe) {
    const char* q = p;
    while (q - p < kPlaceholderLimit && *q != '\0') {
        if (*q == '}') return q;
        int step = 1;
        if (!asciiSafe) {
            const int len = platform::LocaleCharLength(q);
            while (step < len && q[step] != '\0') ++step;
        }
        q += step;
    }
    return nullptr;
}

void Scan(TextBuilder& out, const char* format, int argc, const CFormatArg* const* args) {
    if (argc <= 0) {
        out.Append(format, static_cast<int>(strnlen(format, kMaxText)));
        return;
    }
    const bool asciiSafe = platform::LocaleAsciiSafe();
    const char* p = format;
    while (*p != '\0' && !out.Failed()) {
        const char* end = EndOfLiteral(p, asciiSafe);
        out.Append(p, static_cast<int>(end - p));
        p = end;
        if (*p == '\0') break;
        if (*p == '}') {
            if (p[1] == '}') out.Append("}", 1);
            p += p[1] == '}' ? 2 : 1;  // a lone "}" is dropped
            continue;
        }
        if (p[1] == '{') {
            out.Append("{", 1);
            p += 2;
            continue;
        }
        const char* close = ClosingBrace(p + 1, asciiSafe);
        if (close == nullptr) break;  // unterminated or too long: the text ends here
        Placeholder(out, p + 1, static_cast<int>(close - (p + 1)), argc, args);
        p = close + 1;
    }
}

}  // namespace

int FormatStringArgs(char** buffer, CFormatStringAllocator* allocator, const char* format, int argc,
                     const CFormatArg* const* args) {
    if (buffer == nullptr && allocator != nullptr) return -1;
    if (args == nullptr) argc = 0;
    TextBuilder out(buffer, allocator);
    Scan(out, format != nullptr ? format : "", argc, args);
    return out.Finish();
}

int FormatStringArgs(CString& out, const char* format, int argc, const CFormatArg* const* args) {
    int count = 0;
    if (args != nullptr) {
        while (count < argc && count < kMaxFormatArgs && args[count] != nullptr &&
               args[count]->type != CFormatArg::TYPE_NONE) {
            ++count;
        }
    }
    // Built into a fresh block first: the template or an argument may be the old text.
    char* text = nullptr;
    const int length = FormatStringArgs(&text, &CStringAllocator, format, count, args);
    out.Adopt(text);
    return length;
}

int FormatString(CString& out, const char* format, const CFormatArg& a0, const CFormatArg& a1,
                 const CFormatArg& a2) {
    const CFormatArg* args[] = {&a0, &a1, &a2};
    return FormatStringArgs(out, format, 3, args);
}
