// Fuzzes the framing of object and state blocks as a receiver walks them: a message or save
// record is a run of blocks, each read by its header and skipped by its length. A header that
// is accepted must describe a block inside the stream and at least as long as itself; one that
// is refused must leave the read offset where it was; and an accepted header must frame the
// same block again when written back.

#include "FuzzInput.h"

#include "net/ObjectBlockHeader.h"
#include "platform/peer/BitStream.h"

#include <vector>

namespace {

void checkRoundTrip(const ObjectBlockHeader& header, bool state, const BitStream& source) {
    const uint32_t headerBytes = state ? ObjectBlockHeader::StateHeaderBytes : ObjectBlockHeader::ObjectHeaderBytes;
    const uint32_t dataBytes = header.length - headerBytes;
    std::vector<uint8_t> body(dataBytes);
    BitStream copy(source);
    copy.setReadOffset(header.startBit + headerBytes * 8);
    FUZZ_CHECK(copy.readBits(body.data(), dataBytes * 8));

    BitStream out;
    out.write(uint8_t(153)); // blocks follow an id byte in a message
    const uint32_t start = state ? beginStateBlock(out, header.kind, header.typeId, header.id)
                                 : beginObjectBlock(out, header.kind, header.typeId, header.operation, header.id);
    out.writeBits(body.data(), dataBytes * 8);
    FUZZ_CHECK(writeBlockLength(out, start));

    BitStream in(out.getData(), out.getNumberOfBytesUsed(), false);
    uint8_t id = 0;
    FUZZ_CHECK(in.read(id) && id == 153);
    ObjectBlockHeader again;
    FUZZ_CHECK(state ? readStateBlockHeader(in, again) : readObjectBlockHeader(in, again));
    FUZZ_CHECK(again.length == header.length && again.kind == header.kind && again.typeId == header.typeId &&
               again.id == header.id && again.operation == (state ? 0 : header.operation));
    FUZZ_CHECK(again.endBit() == in.getNumberOfBitsUsed());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    // Bit 0: object or state blocks; bits 1-3: a bit offset to start at, as when blocks follow
    // fields that are not whole bytes.
    const uint8_t mode = input.byte();
    const bool state = (mode & 1) != 0;
    size_t payloadBytes = 0;
    const uint8_t* payload = input.rest(payloadBytes);
    BitStream stream(payload, payloadBytes, false);
    stream.setReadOffset((mode >> 1) & 7);

    // Every accepted block is at least a header long, so the walk ends.
    while (true) {
        const uint32_t before = stream.getReadOffset();
        ObjectBlockHeader header;
        header.id = 0x5A5A5A5A;
        const bool ok = state ? readStateBlockHeader(stream, header) : readObjectBlockHeader(stream, header);
        if (!ok) {
            FUZZ_CHECK(stream.getReadOffset() == before);
            FUZZ_CHECK(header.id == 0x5A5A5A5A);
            break;
        }
        const uint32_t headerBytes = state ? ObjectBlockHeader::StateHeaderBytes : ObjectBlockHeader::ObjectHeaderBytes;
        FUZZ_CHECK(header.startBit == before);
        FUZZ_CHECK(header.length >= headerBytes);
        FUZZ_CHECK(header.endBit() <= stream.getNumberOfBitsUsed());
        FUZZ_CHECK(stream.getReadOffset() == before + headerBytes * 8);
        checkRoundTrip(header, state, stream);
        stream.setReadOffset(header.endBit());
    }
    return 0;
}
