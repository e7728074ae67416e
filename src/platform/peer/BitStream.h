#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

// The bit stream that every network message and save record is written into and read from.
//
// Wire format:
// - Bits fill each byte most-significant bit first. Nothing is aligned between values: after a
//   single bit, a 32-bit value straddles five bytes.
// - `bool` is one bit (1 = true).
// - A one-byte value is written as it is.
// - Any larger trivially copyable value (integers, floats, doubles, vectors, uuids, transforms,
//   whole records) is written as one unit with all of its bytes in reverse memory order: the
//   last byte in memory goes first. Integers and floats are thus big-endian; a 12-byte vector
//   {x, y, z} goes out as z, y, x, each big-endian; a 16-byte uuid as byte 15 first.
// - Strings are byte-aligned: zero bits up to the next byte boundary, a big-endian u16 byte
//   count, then the bytes without terminator.
//
// Offsets are in bits. The write offset is the number of bits in use. Moving it back and
// writing replaces exactly the bits written and nothing else, so a length field can be patched
// at a remembered position; moving it forward to the old end again keeps the data after the
// patch (bits beyond the write offset are kept until they are overwritten or `reset` is called).
// Bits that were never written read as zero.
//
// Every read that runs short returns false, leaves its target untouched and leaves the read
// offset where it was. Nothing read from a stream makes it allocate or copy more than the
// stream holds.
//
// A stream made from received bytes without copying reads the caller's buffer, which must
// outlive it; the first write (or anything that changes its bytes) copies the data first.
class BitStream {
public:
    // Bytes held inside the object before the stream moves to the heap.
    static constexpr size_t InlineBytes = 256;
    // Offsets are 32-bit bit counts; a stream never holds more than this many bytes.
    static constexpr size_t MaxBytes = size_t(0xFFFFFFFFu) / 8;
    // Largest byte count that `writeString` accepts.
    static constexpr size_t MaxStringBytes = 0xFFFF;

    BitStream();
    // A stream of `size` received bytes, all counted as used and unread. With copy false the
    // stream reads `data` in place. Throws std::length_error above MaxBytes.
    BitStream(const uint8_t* data, size_t size, bool copy);
    BitStream(const BitStream& other);
    BitStream(BitStream&& other) noexcept;
    BitStream& operator=(const BitStream& other);
    BitStream& operator=(BitStream&& other) noexcept;
    ~BitStream() = default;

    // ---- writing ------------------------------------------------------------------------

    // Writes a value at the write offset (see the class comment for the format).
    template <class T>
    void write(const T& value) {
        checkValueType<T>();
        if constexpr (std::is_same_v<T, bool>) {
            writeBit(value);
        } else {
            writeReversed(reinterpret_cast<const uint8_t*>(std::addressof(value)), sizeof(T));
        }
    }

    // Writes `value` at the bit offset `bitOffset` without moving the end of the data: the
    // write offset afterwards is the old one, or the end of the value if that lies further.
    template <class T>
    void writeAt(uint32_t bitOffset, const T& value) {
        uint32_t end = getWriteOffset();
        setWriteOffset(bitOffset);
        write(value);
        if (getWriteOffset() < end) {
            setWriteOffset(end);
        }
    }

    // Writes `numBits` bits from `data`, whole bytes first, in memory order. With rightAligned
    // the significant bits of a last, partial byte are its low bits; otherwise its high bits.
    // `data` must not point into this stream (a write may move its storage).
    void writeBits(const uint8_t* data, uint32_t numBits, bool rightAligned = true);
    // Pads to a byte boundary with zero bits, then writes the bytes as they are.
    void writeAlignedBytes(const uint8_t* data, uint32_t numBytes);
    // Writes zero bits up to the next byte boundary (nothing when already on one).
    void alignWriteToByteBoundary();
    // Byte-aligned string: padding, u16 big-endian byte count, the bytes. A text longer than
    // MaxStringBytes is refused: nothing is written and the result is false.
    bool writeString(std::string_view text);

    // Appends `numBits` unread bits of `other`, starting at its read offset, and moves its
    // read offset past them. When `other` holds fewer unread bits nothing happens and the
    // result is false.
    bool write(BitStream& other, uint32_t numBits);
    // Appends all unread bits of `other` and consumes them.
    void write(BitStream& other);

    // ---- reading ------------------------------------------------------------------------

    // Reads a value written by `write`. False (target and read offset unchanged) when the
    // stream holds too few unread bits.
    template <class T>
    bool read(T& out) {
        checkValueType<T>();
        if constexpr (std::is_same_v<T, bool>) {
            return readBit(out);
        } else {
            alignas(T) uint8_t bytes[sizeof(T)];
            if (!readReversed(bytes, sizeof(T))) {
                return false;
            }
            std::memcpy(static_cast<void*>(std::addressof(out)), bytes, sizeof(T));
            return true;
        }
    }

    // Reads `numBits` bits into ceil(numBits / 8) bytes of `out`, the mirror of `writeBits`.
    // The unused bits of a last, partial byte are zero.
    bool readBits(uint8_t* out, uint32_t numBits, bool rightAligned = true);
    // Moves to the next byte boundary, then reads whole bytes.
    bool readAlignedBytes(uint8_t* out, uint32_t numBytes);
    // Moves the read offset to the next byte boundary.
    void alignReadToByteBoundary();
    // Reads a string written by `writeString`. At most maxBytes bytes go into `out`, but the
    // whole string is consumed. False when the count or the bytes it announces are missing.
    bool readString(std::string& out, size_t maxBytes = MaxStringBytes);

    // Skips unread bits; false (nothing skipped) when fewer remain.
    bool ignoreBits(uint32_t numBits);
    bool ignoreBytes(uint32_t numBytes);

    // ---- offsets and data ---------------------------------------------------------------

    uint32_t getWriteOffset() const { return usedBits_; }
    // Sets the number of bits in use. Bits past a new, larger offset that were never written
    // are zero. Throws std::length_error above MaxBytes.
    void setWriteOffset(uint32_t bitOffset);
    uint32_t getReadOffset() const { return readBits_; }
    // Any offset is accepted; past the end nothing more can be read.
    void setReadOffset(uint32_t bitOffset) { readBits_ = bitOffset; }

    uint32_t getNumberOfBitsUsed() const { return usedBits_; }
    uint32_t getNumberOfBytesUsed() const { return uint32_t((uint64_t(usedBits_) + 7) / 8); }
    uint32_t getNumberOfUnreadBits() const { return usedBits_ > readBits_ ? usedBits_ - readBits_ : 0; }

    // The bytes of the stream; getNumberOfBytesUsed() of them are valid. The unused low bits
    // of the last byte are zero unless the write offset was moved back over written bits.
    const uint8_t* getData() const { return view_; }

    // Empties the stream (both offsets 0) and keeps its storage. A stream that was reading a
    // caller's buffer lets go of it.
    void reset();
    // Makes room for `numBytes` bytes without further allocation.
    void reserve(size_t numBytes);

private:
    template <class T>
    static constexpr void checkValueType() {
        static_assert(std::is_trivially_copyable_v<T>, "BitStream writes trivially copyable values only");
        static_assert(!std::is_pointer_v<T>, "BitStream does not write pointers");
        static_assert(
            !(std::is_array_v<T> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>),
            "text goes through writeString/readString");
        static_assert(std::endian::native == std::endian::little,
                      "byte reversal assumes a little-endian host");
    }

    void writeBit(bool value);
    bool readBit(bool& out);
    // Writes n whole bytes, src[n - 1] first.
    void writeReversed(const uint8_t* src, size_t n);
    // Reads n whole bytes, storing the first one read into dst[n - 1].
    bool readReversed(uint8_t* dst, size_t n);

    // Makes the stream own writable storage for `endBits` bits and extends the written range
    // to it (newly reached bytes are zeroed).
    void prepareWrite(uint64_t endBits);
    void growTo(size_t numBytes);
    void makeWritable();
    void assignFrom(const BitStream& other);
    // Copies size bytes into our own storage, grown to hold them; the positions stay.
    void copyIn(const uint8_t* data, size_t size);
    void copyPositions(const BitStream& other);
    void clearPositions();
    // Drops any heap storage or caller's view and writes into the inline bytes again.
    void useInline();
    void becomeEmpty();
    size_t heldBytes() const { return size_t((uint64_t(highBits_) + 7) / 8); }

    // Bit-level copies at the write and read offsets; the callers have checked the bounds.
    void putBytes(const uint8_t* src, size_t n, bool reversed);
    void putTopBits(uint8_t value, unsigned numBits);
    void getBytes(uint8_t* dst, size_t n, bool reversed);
    uint8_t getTopBits(unsigned numBits);

    std::unique_ptr<uint8_t[]> heap_;
    uint8_t* buffer_ = nullptr;     // writable storage (inline_ or heap_); null while viewing
    const uint8_t* view_ = nullptr; // the bytes read: buffer_ or the caller's buffer
    size_t capacity_ = 0;           // bytes of buffer_
    uint32_t usedBits_ = 0;         // write offset
    uint32_t readBits_ = 0;         // read offset
    uint32_t highBits_ = 0;         // end of everything written; later bits of its byte are zero
    uint8_t inline_[InlineBytes];
};
