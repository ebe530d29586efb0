// The block behind a CString: [int32 count][text...][NUL], freed with the C heap because the
// formatter's allocator grew it with realloc.
#include "StrFormat/CString.h"

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic_ref<int32_t> CountOf(char* text) {
    return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(text - CString::kCountBytes));
}

}  // namespace

CString::CString(const CString& other) noexcept : text(other.text) {
    if (text != nullptr) CountOf(text).fetch_add(1, std::memory_order_relaxed);
}

CString& CString::operator=(const CString& other) noexcept {
    if (other.text != text) {
        if (other.text != nullptr) CountOf(other.text).fetch_add(1, std::memory_order_relaxed);
        Release();
        text = other.text;
    }
    return *this;
}

CString& CString::operator=(CString&& other) noexcept {
    if (&other != this) {
        Release();
        text = other.text;
        other.text = nullptr;
    }
    return *this;
}

void CString::Release() noexcept {
    if (text == nullptr) return;
    char* block = text - kCountBytes;
    const int32_t ref = CountOf(text).fetch_sub(1, std::memory_order_acq_rel) - 1;
    text = nullptr;
    // A negative count means the block was released more often than shared: it is left
    // alone rather than freed a second time.
    // clang-format off
    assert(ref>=0);
    // clang-format on
    if (ref == 0) free(block);
}

void CString::Adopt(char* adopted) noexcept {
    Release();
    if (adopted == nullptr) return;
    const int32_t one = 1;
    memcpy(adopted - kCountBytes, &one, sizeof one);
    text = adopted;
}

int CString::Length() const noexcept {
    return text != nullptr ? static_cast<int>(strlen(text)) : 0;
}

int32_t CString::RefCount() const noexcept {
    return text != nullptr ? CountOf(const_cast<char*>(text)).load(std::memory_order_relaxed) : 0;
}
