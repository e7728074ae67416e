#pragma once

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

// Circular buffer whose slot index wraps modulo the capacity, used for command queues, chat
// history, message queues and sample windows.
//
// The elements live in `capacity` slots starting at `head`; element i (counted from the
// oldest) is in slot (head + i) modulo the capacity. `push` appends; on a full ring it first
// grows the ring by the growth step (the elements are copied in ring order to slots 0 onward,
// so the oldest lands in slot 0), so a queue never drops or refuses an element. `pushOverwrite`
// keeps the capacity fixed instead and replaces the oldest element of a full ring. Taking the
// front removes the oldest; a ring that becomes empty starts again at slot 0.
//
// T must be default-constructible and movable: a slot that is freed is reset to T{} so that
// whatever the element held (a shared pointer, a string) is released at once.
template <typename T>
class RingBuffer {
public:
    // A growth step below 1 counts as 1.
    explicit RingBuffer(std::size_t capacity = 1, std::size_t growthStep = 1)
        : slots(capacity), step(growthStep < 1 ? 1 : growthStep) {}

    // Sets capacity and growth step; only an empty ring can be reshaped (returns false else).
    bool setCapacity(std::size_t capacity, std::size_t growthStep) {
        if (count != 0) {
            return false;
        }
        slots.assign(capacity, T{});
        step = growthStep < 1 ? 1 : growthStep;
        head = 0;
        return true;
    }

    std::size_t size() const { return count; }
    std::size_t capacity() const { return slots.size(); }
    std::size_t growthStep() const { return step; }
    bool empty() const { return count == 0; }
    bool full() const { return count == slots.size(); }

    // Appends at the back, growing a full ring by the growth step.
    void push(T value) {
        if (full()) {
            grow();
        }
        slots[(head + count) % slots.size()] = std::move(value);
        ++count;
    }

    // Appends at the back without growing: a full ring loses its oldest element. A ring of
    // capacity 0 grows once by the growth step, as it could not hold anything otherwise.
    void pushOverwrite(T value) {
        if (slots.empty()) {
            grow();
        }
        if (full()) {
            slots[head] = std::move(value);
            head = (head + 1) % slots.size();
            return;
        }
        slots[(head + count) % slots.size()] = std::move(value);
        ++count;
    }

    // Removes and returns the oldest element. Throws std::out_of_range on an empty ring.
    T popFront() {
        if (count == 0) {
            throw std::out_of_range("RingBuffer::popFront on an empty ring");
        }
        T value = std::move(slots[head]);
        slots[head] = T{};
        --count;
        head = count == 0 ? 0 : (head + 1) % slots.size();
        return value;
    }

    // Element i counted from the oldest (0) or, when negative, from the newest (-1).
    // Throws std::out_of_range outside [-size, size).
    T& operator[](std::ptrdiff_t i) { return slots[slotOf(i)]; }
    const T& operator[](std::ptrdiff_t i) const { return slots[slotOf(i)]; }

    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }
    T& back() { return (*this)[-1]; }
    const T& back() const { return (*this)[-1]; }

    // Drops every element; the capacity stays.
    void clear() {
        for (T& slot : slots) {
            slot = T{};
        }
        head = 0;
        count = 0;
    }

private:
    std::size_t slotOf(std::ptrdiff_t i) const {
        auto n = static_cast<std::ptrdiff_t>(count);
        if (i < -n || i >= n) {
            throw std::out_of_range("RingBuffer index out of range");
        }
        if (i < 0) {
            i += n;
        }
        return (head + static_cast<std::size_t>(i)) % slots.size();
    }

    void grow() {
        std::vector<T> bigger(slots.size() + step);
        for (std::size_t i = 0; i < count; ++i) {
            bigger[i] = std::move(slots[(head + i) % slots.size()]);
        }
        slots = std::move(bigger);
        head = 0;
    }

    std::vector<T> slots;
    std::size_t step = 1;
    std::size_t head = 0;
    std::size_t count = 0;
};
