// Fuzzes the bit stream's reads of received bytes. The input is a short script of reads
// followed by the bytes of the stream; every read must stay inside the stream, a read that
// fails must leave the read offset where it was, and every value read must come back the same
// after being written into a second stream and read again.

#include "FuzzInput.h"

#include "platform/peer/BitStream.h"

#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

enum class Op : uint8_t {
    Bool,
    U8,
    U16,
    U32,
    U64,
    Float,
    Double,
    Vector3,
    Bits,
    AlignedBytes,
    String,
    AlignRead,
    Ignore,
    SetReadOffset,
    Append,
    Transfer,
    Count
};

struct Vector3 {
    float x, y, z;
};

// One successful read, as it is written back into the echo stream.
struct Echo {
    Op op;
    std::vector<uint8_t> bytes;
    uint32_t count = 0; // bits of a bit run, bytes of an aligned run
    bool rightAligned = false;
};

template <class T>
void readValue(BitStream& stream, Op op, std::vector<Echo>& echoes) {
    const uint32_t before = stream.getReadOffset();
    const uint32_t unread = stream.getNumberOfUnreadBits();
    T value{};
    if (stream.read(value)) {
        const uint32_t bits = std::is_same_v<T, bool> ? 1u : uint32_t(sizeof(T) * 8);
        FUZZ_CHECK(unread >= bits);
        FUZZ_CHECK(stream.getReadOffset() == before + bits);
        Echo echo{op, std::vector<uint8_t>(sizeof(T))};
        std::memcpy(echo.bytes.data(), &value, sizeof(T));
        echoes.push_back(std::move(echo));
    } else {
        FUZZ_CHECK(stream.getReadOffset() == before);
        FUZZ_CHECK(unread < (std::is_same_v<T, bool> ? 1u : uint32_t(sizeof(T) * 8)));
    }
}

template <class T>
void writeValue(BitStream& out, const Echo& echo) {
    T value;
    std::memcpy(&value, echo.bytes.data(), sizeof(T));
    out.write(value);
}

template <class T>
void checkValue(BitStream& in, const Echo& echo) {
    T value;
    FUZZ_CHECK(in.read(value));
    FUZZ_CHECK(std::memcmp(&value, echo.bytes.data(), sizeof(T)) == 0);
}

// Reads one run of bits into a buffer of exactly its size; the unused bits must be zero.
bool readBitRun(BitStream& stream, uint32_t numBits, bool rightAligned, std::vector<uint8_t>& out) {
    out.assign((numBits + 7) / 8, 0xA5);
    const uint32_t before = stream.getReadOffset();
    if (!stream.readBits(out.data(), numBits, rightAligned)) {
        FUZZ_CHECK(stream.getReadOffset() == before);
        return false;
    }
    FUZZ_CHECK(stream.getReadOffset() == before + numBits);
    if (numBits % 8 != 0) {
        const unsigned rest = numBits % 8;
        const uint8_t unused = rightAligned ? uint8_t(0xFFu << rest) : uint8_t(0xFFu >> rest);
        FUZZ_CHECK((out.back() & unused) == 0);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t head = input.byte();
    size_t scriptBytes = size_t(head & 0x3F) * 2;
    const uint8_t* script = input.take(scriptBytes);
    size_t payloadBytes = 0;
    const uint8_t* payload = input.rest(payloadBytes);

    // Read the received bytes in place (as the transports do) or from a copy.
    BitStream stream(payload, payloadBytes, (head & 0x40) != 0);
    FUZZ_CHECK(stream.getNumberOfBitsUsed() == payloadBytes * 8);

    std::vector<Echo> echoes;
    BitStream other;
    for (size_t i = 0; i + 2 <= scriptBytes; i += 2) {
        const uint8_t code = script[i];
        const uint8_t arg = script[i + 1];
        const Op op = Op(code % uint8_t(Op::Count));
        // The high bits of the code widen the argument for counts and offsets.
        const uint32_t wide = uint32_t(arg) | (uint32_t(code >> 5) << 8);
        switch (op) {
        case Op::Bool: readValue<bool>(stream, op, echoes); break;
        case Op::U8: readValue<uint8_t>(stream, op, echoes); break;
        case Op::U16: readValue<uint16_t>(stream, op, echoes); break;
        case Op::U32: readValue<uint32_t>(stream, op, echoes); break;
        case Op::U64: readValue<uint64_t>(stream, op, echoes); break;
        case Op::Float: readValue<float>(stream, op, echoes); break;
        case Op::Double: readValue<double>(stream, op, echoes); break;
        case Op::Vector3: readValue<Vector3>(stream, op, echoes); break;
        case Op::Bits: {
            const bool rightAligned = (code & 0x80) != 0;
            Echo echo{op, {}, wide, rightAligned};
            if (readBitRun(stream, wide, rightAligned, echo.bytes)) {
                echoes.push_back(std::move(echo));
            }
            break;
        }
        case Op::AlignedBytes: {
            const uint32_t before = stream.getReadOffset();
            Echo echo{op, std::vector<uint8_t>(wide), wide};
            if (stream.readAlignedBytes(echo.bytes.data(), wide)) {
                FUZZ_CHECK(stream.getReadOffset() % 8 == 0 || stream.getReadOffset() == 0xFFFFFFFFu);
                // No bytes can be read from past the end; only an empty run succeeds there.
                FUZZ_CHECK(wide == 0 || stream.getReadOffset() <= stream.getNumberOfBitsUsed());
                echoes.push_back(std::move(echo));
            } else {
                FUZZ_CHECK(stream.getReadOffset() == before);
            }
            break;
        }
        case Op::String: {
            const uint32_t before = stream.getReadOffset();
            // Limits like the receivers' fixed buffers, and the small and empty ones.
            static constexpr size_t Limits[] = {0, 1, 7, 127, 2047, BitStream::MaxStringBytes};
            const size_t limit = Limits[arg % (sizeof(Limits) / sizeof(Limits[0]))];
            std::string text = "unchanged";
            if (stream.readString(text, limit)) {
                FUZZ_CHECK(text.size() <= limit);
                FUZZ_CHECK(stream.getReadOffset() <= stream.getNumberOfBitsUsed());
                FUZZ_CHECK(stream.getReadOffset() >= before + 16);
                echoes.push_back(Echo{op, std::vector<uint8_t>(text.begin(), text.end())});
            } else {
                FUZZ_CHECK(stream.getReadOffset() == before);
                FUZZ_CHECK(text == "unchanged");
            }
            break;
        }
        case Op::AlignRead:
            stream.alignReadToByteBoundary();
            FUZZ_CHECK(stream.getReadOffset() % 8 == 0 || stream.getReadOffset() == 0xFFFFFFFFu);
            echoes.push_back(Echo{op, {}});
            break;
        case Op::Ignore: {
            const uint32_t before = stream.getReadOffset();
            const uint32_t unread = stream.getNumberOfUnreadBits();
            if (stream.ignoreBits(wide)) {
                FUZZ_CHECK(wide <= unread && stream.getReadOffset() == before + wide);
            } else {
                FUZZ_CHECK(wide > unread && stream.getReadOffset() == before);
            }
            break;
        }
        case Op::SetReadOffset:
            // Anywhere, past the end too: nothing may be read from there.
            stream.setReadOffset((code & 0x80) ? wide * 8 : stream.getReadOffset() / 2 + arg);
            break;
        case Op::Append:
            // A write turns a stream that reads a caller's buffer into a copy of its own.
            stream.write(arg);
            FUZZ_CHECK(stream.getNumberOfBitsUsed() >= 8);
            break;
        case Op::Transfer: {
            // Moving unread bits into another stream (or onto the stream's own end) must carry
            // exactly the bits a plain read would give.
            BitStream snapshot(stream);
            BitStream& target = (code & 0x80) ? stream : other;
            const uint32_t targetStart = target.getNumberOfBitsUsed();
            if (target.write(stream, wide)) {
                std::vector<uint8_t> expected;
                FUZZ_CHECK(readBitRun(snapshot, wide, true, expected));
                BitStream check(target);
                check.setReadOffset(targetStart);
                std::vector<uint8_t> moved;
                FUZZ_CHECK(readBitRun(check, wide, true, moved));
                FUZZ_CHECK(moved == expected);
            } else {
                FUZZ_CHECK(snapshot.getReadOffset() == stream.getReadOffset());
            }
            break;
        }
        case Op::Count: break;
        }
    }

    // Write back everything that was read, then read it again.
    BitStream out;
    for (const Echo& echo : echoes) {
        switch (echo.op) {
        case Op::Bool: writeValue<bool>(out, echo); break;
        case Op::U8: writeValue<uint8_t>(out, echo); break;
        case Op::U16: writeValue<uint16_t>(out, echo); break;
        case Op::U32: writeValue<uint32_t>(out, echo); break;
        case Op::U64: writeValue<uint64_t>(out, echo); break;
        case Op::Float: writeValue<float>(out, echo); break;
        case Op::Double: writeValue<double>(out, echo); break;
        case Op::Vector3: writeValue<Vector3>(out, echo); break;
        case Op::Bits: out.writeBits(echo.bytes.data(), echo.count, echo.rightAligned); break;
        case Op::AlignedBytes: out.writeAlignedBytes(echo.bytes.data(), echo.count); break;
        case Op::String:
            FUZZ_CHECK(out.writeString(
                std::string_view(reinterpret_cast<const char*>(echo.bytes.data()), echo.bytes.size())));
            break;
        case Op::AlignRead: out.alignWriteToByteBoundary(); break;
        default: break;
        }
    }
    BitStream in(out.getData(), out.getNumberOfBytesUsed(), false);
    for (const Echo& echo : echoes) {
        switch (echo.op) {
        case Op::Bool: checkValue<bool>(in, echo); break;
        case Op::U8: checkValue<uint8_t>(in, echo); break;
        case Op::U16: checkValue<uint16_t>(in, echo); break;
        case Op::U32: checkValue<uint32_t>(in, echo); break;
        case Op::U64: checkValue<uint64_t>(in, echo); break;
        case Op::Float: checkValue<float>(in, echo); break;
        case Op::Double: checkValue<double>(in, echo); break;
        case Op::Vector3: checkValue<Vector3>(in, echo); break;
        case Op::Bits: {
            std::vector<uint8_t> bits;
            FUZZ_CHECK(readBitRun(in, echo.count, echo.rightAligned, bits));
            FUZZ_CHECK(bits == echo.bytes);
            break;
        }
        case Op::AlignedBytes: {
            std::vector<uint8_t> bytes(echo.count);
            FUZZ_CHECK(in.readAlignedBytes(bytes.data(), echo.count));
            FUZZ_CHECK(bytes == echo.bytes);
            break;
        }
        case Op::String: {
            std::string text;
            FUZZ_CHECK(in.readString(text));
            FUZZ_CHECK(std::string_view(text) ==
                       std::string_view(reinterpret_cast<const char*>(echo.bytes.data()), echo.bytes.size()));
            break;
        }
        case Op::AlignRead: in.alignReadToByteBoundary(); break;
        default: break;
        }
    }
    FUZZ_CHECK(in.getNumberOfUnreadBits() < 8);
    return 0;
}
