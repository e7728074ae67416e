#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// What the fuzz targets share: a reader that splits one input into control values and payload,
// and a check that stops the run (in the fuzzer and in the replay alike, with or without
// NDEBUG) when a decoder breaks one of its promises.

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// Takes control values from the front of an input; past its end every value is 0.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() { return uint16_t(byte() | (uint16_t(byte()) << 8)); }
    uint32_t u32() { return uint32_t(u16()) | (uint32_t(u16()) << 16); }
    bool empty() const { return pos_ >= size_; }

    // The next `count` bytes (fewer at the end) as a pointer into the input.
    const uint8_t* take(size_t& count) {
        const size_t left = size_ - pos_;
        if (count > left) {
            count = left;
        }
        const uint8_t* p = data_ + pos_;
        pos_ += count;
        return p;
    }
    // Everything not yet taken.
    const uint8_t* rest(size_t& count) {
        count = size_ - pos_;
        return take(count);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};
