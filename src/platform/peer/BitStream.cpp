#include "platform/peer/BitStream.h"

#include <algorithm>
#include <stdexcept>

namespace {
constexpr uint64_t MaxBits = uint64_t(BitStream::MaxBytes) * 8;

constexpr uint64_t bytesToBits(uint64_t bytes) {
    return bytes * 8;
}

// The high `numBits` bits of a byte (numBits 0..8).
constexpr unsigned topMask(unsigned numBits) {
    return (0xFF00u >> numBits) & 0xFFu;
}

// Copies whole bytes between byte-aligned places, in order or with their order reversed.
void copyAligned(const uint8_t* from, uint8_t* to, size_t n, bool reversed) {
    if (reversed) {
        std::reverse_copy(from, from + n, to);
    } else {
        std::memcpy(to, from, n);
    }
}
} // namespace

BitStream::BitStream() : buffer_(inline_), view_(inline_), capacity_(InlineBytes) {}

BitStream::BitStream(const uint8_t* data, size_t size, bool copy) : BitStream() {
    if (size > MaxBytes) {
        throw std::length_error("BitStream: too many bytes");
    }
    if (size == 0) {
        return;
    }
    if (copy) {
        copyIn(data, size);
    } else {
        buffer_ = nullptr;
        view_ = data;
        capacity_ = 0;
    }
    usedBits_ = uint32_t(bytesToBits(size));
    highBits_ = usedBits_;
}

BitStream::BitStream(const BitStream& other) : BitStream() {
    assignFrom(other);
}

BitStream::BitStream(BitStream&& other) noexcept : BitStream() {
    *this = std::move(other);
}

BitStream& BitStream::operator=(const BitStream& other) {
    if (this != &other) {
        assignFrom(other);
    }
    return *this;
}

BitStream& BitStream::operator=(BitStream&& other) noexcept {
    if (this == &other) {
        return *this;
    }
    if (other.heap_) {
        heap_ = std::move(other.heap_);
        buffer_ = heap_.get();
        view_ = buffer_;
        capacity_ = other.capacity_;
    } else if (other.buffer_ == nullptr) {
        // A view stays a view of the same caller's buffer.
        heap_.reset();
        buffer_ = nullptr;
        view_ = other.view_;
        capacity_ = 0;
    } else {
        // The other stream lives in its inline bytes: copy them into our own storage.
        if (buffer_ == nullptr) {
            useInline();
        }
        view_ = buffer_;
        std::memcpy(buffer_, other.inline_, other.heldBytes());
    }
    copyPositions(other);
    other.becomeEmpty();
    return *this;
}

void BitStream::assignFrom(const BitStream& other) {
    reset();
    copyIn(other.view_, other.heldBytes());
    copyPositions(other);
}

void BitStream::copyIn(const uint8_t* data, size_t size) {
    if (size > capacity_) {
        growTo(size);
    }
    if (size > 0) {
        std::memcpy(buffer_, data, size);
    }
}

void BitStream::copyPositions(const BitStream& other) {
    usedBits_ = other.usedBits_;
    readBits_ = other.readBits_;
    highBits_ = other.highBits_;
}

void BitStream::useInline() {
    heap_.reset();
    buffer_ = inline_;
    view_ = inline_;
    capacity_ = InlineBytes;
}

void BitStream::becomeEmpty() {
    useInline();
    clearPositions();
}

void BitStream::reset() {
    if (buffer_ == nullptr) {
        useInline();
    }
    clearPositions();
}

void BitStream::clearPositions() {
    usedBits_ = 0;
    readBits_ = 0;
    highBits_ = 0;
}

void BitStream::reserve(size_t numBytes) {
    if (numBytes > MaxBytes) {
        throw std::length_error("BitStream: too many bytes");
    }
    if (buffer_ == nullptr) {
        makeWritable();
    }
    if (numBytes > capacity_) {
        growTo(numBytes);
    }
}

// ---- storage ------------------------------------------------------------------------------

void BitStream::growTo(size_t numBytes) {
    size_t newCapacity = std::min(std::max(numBytes, capacity_ * 2), MaxBytes);
    auto fresh = std::make_unique_for_overwrite<uint8_t[]>(newCapacity);
    size_t held = heldBytes();
    if (held > 0) {
        std::memcpy(fresh.get(), view_, held);
    }
    heap_ = std::move(fresh);
    buffer_ = heap_.get();
    view_ = buffer_;
    capacity_ = newCapacity;
}

void BitStream::makeWritable() {
    size_t held = heldBytes();
    if (held <= InlineBytes) {
        if (held > 0) {
            std::memcpy(inline_, view_, held);
        }
        useInline();
    } else {
        capacity_ = 0;
        growTo(held); // copies from the caller's buffer
    }
}

void BitStream::prepareWrite(uint64_t endBits) {
    if (endBits > MaxBits) {
        throw std::length_error("BitStream: too many bytes");
    }
    if (buffer_ == nullptr) {
        makeWritable();
    }
    size_t needBytes = size_t((endBits + 7) / 8);
    if (needBytes > capacity_) {
        growTo(needBytes);
    }
    if (endBits > highBits_) {
        size_t held = heldBytes();
        if (needBytes > held) {
            std::memset(buffer_ + held, 0, needBytes - held);
        }
        highBits_ = uint32_t(endBits);
    }
}

// ---- bit copies ---------------------------------------------------------------------------

void BitStream::putTopBits(uint8_t value, unsigned numBits) {
    uint8_t* d = buffer_ + (usedBits_ >> 3);
    unsigned phase = usedBits_ & 7;
    unsigned mask = topMask(numBits);
    unsigned mask16 = (mask << 8) >> phase;
    unsigned value16 = ((value & mask) << 8) >> phase;
    d[0] = uint8_t((d[0] & ~(mask16 >> 8)) | (value16 >> 8));
    if (phase + numBits > 8) {
        d[1] = uint8_t((d[1] & ~mask16 & 0xFFu) | (value16 & 0xFFu));
    }
    usedBits_ += numBits;
}

void BitStream::putBytes(const uint8_t* src, size_t n, bool reversed) {
    uint8_t* d = buffer_ + (usedBits_ >> 3);
    unsigned phase = usedBits_ & 7;
    if (phase == 0) {
        copyAligned(src, d, n, reversed);
    } else {
        // Every destination byte takes the low bits of one source byte and the high bits of the
        // next; the first byte keeps its leading bits, the byte after the last its trailing ones.
        unsigned back = 8 - phase;
        unsigned carry = d[0] & topMask(phase);
        if (reversed) {
            for (size_t j = 0; j < n; ++j) {
                unsigned b = src[n - 1 - j];
                d[j] = uint8_t(carry | (b >> phase));
                carry = (b << back) & 0xFFu;
            }
        } else {
            for (size_t j = 0; j < n; ++j) {
                unsigned b = src[j];
                d[j] = uint8_t(carry | (b >> phase));
                carry = (b << back) & 0xFFu;
            }
        }
        d[n] = uint8_t(carry | (d[n] & (0xFFu >> phase)));
    }
    usedBits_ += uint32_t(bytesToBits(n));
}

uint8_t BitStream::getTopBits(unsigned numBits) {
    const uint8_t* s = view_ + (readBits_ >> 3);
    unsigned phase = readBits_ & 7;
    unsigned window = unsigned(s[0]) << 8;
    if (phase + numBits > 8) {
        window |= s[1];
    }
    readBits_ += numBits;
    return uint8_t(((window << phase) >> 8) & topMask(numBits));
}

void BitStream::getBytes(uint8_t* dst, size_t n, bool reversed) {
    const uint8_t* s = view_ + (readBits_ >> 3);
    unsigned phase = readBits_ & 7;
    if (phase == 0) {
        copyAligned(s, dst, n, reversed);
    } else {
        // The bits end inside s[n], which lies within the data the caller checked.
        unsigned back = 8 - phase;
        if (reversed) {
            for (size_t j = 0; j < n; ++j) {
                dst[n - 1 - j] = uint8_t((s[j] << phase) | (s[j + 1] >> back));
            }
        } else {
            for (size_t j = 0; j < n; ++j) {
                dst[j] = uint8_t((s[j] << phase) | (s[j + 1] >> back));
            }
        }
    }
    readBits_ += uint32_t(bytesToBits(n));
}

// ---- writing ------------------------------------------------------------------------------

void BitStream::writeBit(bool value) {
    prepareWrite(uint64_t(usedBits_) + 1);
    putTopBits(value ? 0x80 : 0x00, 1);
}

void BitStream::writeReversed(const uint8_t* src, size_t n) {
    prepareWrite(uint64_t(usedBits_) + bytesToBits(n));
    putBytes(src, n, true);
}

void BitStream::writeBits(const uint8_t* data, uint32_t numBits, bool rightAligned) {
    if (numBits == 0) {
        return;
    }
    prepareWrite(uint64_t(usedBits_) + numBits);
    size_t whole = numBits / 8;
    unsigned rest = numBits % 8;
    if (whole > 0) {
        putBytes(data, whole, false);
    }
    if (rest > 0) {
        uint8_t last = data[whole];
        putTopBits(rightAligned ? uint8_t(last << (8 - rest)) : last, rest);
    }
}

void BitStream::writeAlignedBytes(const uint8_t* data, uint32_t numBytes) {
    alignWriteToByteBoundary();
    if (numBytes == 0) {
        return;
    }
    prepareWrite(uint64_t(usedBits_) + bytesToBits(numBytes));
    putBytes(data, numBytes, false);
}

void BitStream::alignWriteToByteBoundary() {
    unsigned pad = (8 - (usedBits_ & 7)) & 7;
    if (pad > 0) {
        prepareWrite(uint64_t(usedBits_) + pad);
        putTopBits(0, pad);
    }
}

bool BitStream::writeString(std::string_view text) {
    if (text.size() > MaxStringBytes) {
        return false;
    }
    alignWriteToByteBoundary();
    write(uint16_t(text.size()));
    writeAlignedBytes(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
    return true;
}

bool BitStream::write(BitStream& other, uint32_t numBits) {
    if (numBits > other.getNumberOfUnreadBits()) {
        return false;
    }
    // Room for everything at once; the copy goes through a small buffer so that a stream may
    // also append its own unread bits (they lie before its end, where the new bits go).
    prepareWrite(uint64_t(usedBits_) + numBits);
    uint8_t chunk[256];
    constexpr uint32_t ChunkBits = sizeof(chunk) * 8;
    while (numBits > 0) {
        uint32_t n = std::min(numBits, ChunkBits);
        other.readBits(chunk, n, false);
        writeBits(chunk, n, false);
        numBits -= n;
    }
    return true;
}

void BitStream::write(BitStream& other) {
    write(other, other.getNumberOfUnreadBits());
}

void BitStream::setWriteOffset(uint32_t bitOffset) {
    if (bitOffset > highBits_) {
        prepareWrite(bitOffset);
    }
    usedBits_ = bitOffset;
}

// ---- reading ------------------------------------------------------------------------------

bool BitStream::readBit(bool& out) {
    if (getNumberOfUnreadBits() < 1) {
        return false;
    }
    out = getTopBits(1) != 0;
    return true;
}

bool BitStream::readReversed(uint8_t* dst, size_t n) {
    if (bytesToBits(n) > getNumberOfUnreadBits()) {
        return false;
    }
    getBytes(dst, n, true);
    return true;
}

bool BitStream::readBits(uint8_t* out, uint32_t numBits, bool rightAligned) {
    if (numBits > getNumberOfUnreadBits()) {
        return false;
    }
    size_t whole = numBits / 8;
    unsigned rest = numBits % 8;
    if (whole > 0) {
        getBytes(out, whole, false);
    }
    if (rest > 0) {
        uint8_t bits = getTopBits(rest);
        out[whole] = rightAligned ? uint8_t(bits >> (8 - rest)) : bits;
    }
    return true;
}

void BitStream::alignReadToByteBoundary() {
    uint64_t aligned = (uint64_t(readBits_) + 7) & ~uint64_t(7);
    readBits_ = aligned > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(aligned);
}

bool BitStream::readAlignedBytes(uint8_t* out, uint32_t numBytes) {
    uint32_t start = readBits_;
    alignReadToByteBoundary();
    if (bytesToBits(numBytes) > getNumberOfUnreadBits()) {
        readBits_ = start;
        return false;
    }
    if (numBytes > 0) {
        getBytes(out, numBytes, false);
    }
    return true;
}

bool BitStream::readString(std::string& out, size_t maxBytes) {
    uint32_t start = readBits_;
    alignReadToByteBoundary();
    uint16_t count = 0;
    if (!read(count) || bytesToBits(count) > getNumberOfUnreadBits()) {
        readBits_ = start;
        return false;
    }
    const char* text = reinterpret_cast<const char*>(view_ + (readBits_ >> 3));
    out.assign(text, std::min<size_t>(count, maxBytes));
    readBits_ += uint32_t(bytesToBits(count));
    return true;
}

bool BitStream::ignoreBits(uint32_t numBits) {
    if (numBits > getNumberOfUnreadBits()) {
        return false;
    }
    readBits_ += numBits;
    return true;
}

bool BitStream::ignoreBytes(uint32_t numBytes) {
    if (bytesToBits(numBytes) > getNumberOfUnreadBits()) {
        return false;
    }
    readBits_ += uint32_t(bytesToBits(numBytes));
    return true;
}
