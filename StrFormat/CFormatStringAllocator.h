// The formatter's allocators: how FormatStringArgs grows the text it builds.
//
// The formatter only knows "resize the block behind this text pointer"; what sits in front of
// the text is the allocator's business. The plain allocator keeps the text at the start of a
// C-heap block. CFormatStringAllocatorExtra reserves `extra` bytes ahead of the text: with 4
// that is the reference count of a CString, so a formatted text becomes a CString without a
// copy (CStringAllocator is that instance).
//
// Realloc(buffer, size): *buffer is the text pointer (null: no block yet), size the bytes the
// text needs with its NUL. On success *buffer points at a text area of `size` bytes (contents
// kept up to the old size). On failure the old block is freed, *buffer is null and the result
// is false; a size below 1 counts as a failure. Stateless, so one instance serves every thread.
#pragma once

class CFormatStringAllocator {
public:
    virtual bool Realloc(char** buffer, int size);
};

class CFormatStringAllocatorExtra : public CFormatStringAllocator {
public:
    explicit constexpr CFormatStringAllocatorExtra(int extraBytes) : extra(extraBytes) {}
    bool Realloc(char** buffer, int size) override;

    int extra;  // bytes reserved ahead of the text
};

// The allocator FormatString uses: 4 bytes ahead of the text for the CString count. Callers of
// FormatStringArgs that want a CString use it and then CString::Adopt the text.
extern CFormatStringAllocatorExtra CStringAllocator;
// A plain C-heap allocator: the text is the block, released with free().
extern CFormatStringAllocator HeapStringAllocator;
