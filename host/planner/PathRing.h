// PathRing: a first-in first-out ring of planner items that grows only when something is
// queued. Taking items off the front never frees memory, so the planner's cycle (which only
// pops) stays free of heap calls once the queue has had its size.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace korvo {

template <class T>
class PathRing {
public:
    size_t Size() const { return count; }
    bool Empty() const { return count == 0; }
    T& operator[](size_t i) { return items[(first + i) & (capacity - 1)]; }
    const T& operator[](size_t i) const { return items[(first + i) & (capacity - 1)]; }
    T& Front() { return (*this)[0]; }
    T& Back() { return (*this)[count - 1]; }

    void PushBack(const T& item) {
        if (count == capacity) Grow();
        (*this)[count] = item;
        ++count;
    }
    void PopFront() {
        first = (first + 1) & (capacity - 1);
        --count;
    }
    void Clear() { first = count = 0; }

private:
    void Grow() {
        const size_t next = capacity == 0 ? 64 : capacity * 2;
        std::unique_ptr<T[]> bigger(new T[next]);
        for (size_t i = 0; i < count; ++i) bigger[i] = std::move((*this)[i]);
        items = std::move(bigger);
        capacity = next;
        first = 0;
    }

    std::unique_ptr<T[]> items;
    size_t capacity = 0;  // a power of two
    size_t first = 0;
    size_t count = 0;
};

}  // namespace korvo
