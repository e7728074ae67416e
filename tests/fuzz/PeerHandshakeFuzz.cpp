// Fuzzes the UDP peer's handshake: the request a connecting peer sends and the reply the
// listening side sends back, both read from the first packet on the handshake channel. What is
// accepted must be exactly what the writer makes of the fields read; a refusal must name a
// reason and a connection notice.

#include "FuzzInput.h"

#include "platform/peer/PeerHandshake.h"

#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t mode = input.byte();
    size_t bytes = 0;
    const uint8_t* packet = input.rest(bytes);
    // A copy of exactly the packet's size, so that a read past its end is seen.
    const std::vector<uint8_t> copy(packet, packet + bytes);
    const std::span<const uint8_t> wire(copy);

    if ((mode & 1) == 0) {
        // The server's password, or none, or one read from the input's own tail.
        static const uint8_t password[] = {'q', 'u', 'i', 'l', 'l', 'o', 'r', 'b', 'e', 'n', 't'};
        std::span<const uint8_t> expected(password);
        if (mode & 2) {
            expected = {};
        }
        PeerHandshake::Request request;
        const PeerHandshake::Refusal refusal = PeerHandshake::readRequest(wire, expected, request);
        if (refusal == PeerHandshake::Refusal::None) {
            FUZZ_CHECK(request.version == PeerHandshake::ProtocolVersion);
            FUZZ_CHECK(request.password.size() <= PeerHandshake::MaxPasswordBytes);
            FUZZ_CHECK(std::equal(request.password.begin(), request.password.end(), expected.begin(),
                                  expected.end()));
            FUZZ_CHECK(request.guid != 0);
            FUZZ_CHECK(PeerHandshake::writeRequest(request.guid, request.password) == copy);
        } else {
            FUZZ_CHECK(PeerHandshake::noticeFor(refusal) != 0);
            // Whatever the reason, the refusal itself must read back.
            PeerHandshake::ReplyMessage reply;
            FUZZ_CHECK(PeerHandshake::readReply(PeerHandshake::writeRefused(refusal), reply));
            FUZZ_CHECK(reply.kind == PeerHandshake::Reply::Refused && reply.refusal == refusal);
        }
        FUZZ_CHECK(copy.size() <= PeerHandshake::MaxRequestBytes || refusal != PeerHandshake::Refusal::None);
    } else {
        PeerHandshake::ReplyMessage reply;
        if (PeerHandshake::readReply(wire, reply)) {
            if (reply.kind == PeerHandshake::Reply::Accepted) {
                FUZZ_CHECK(PeerHandshake::writeAccepted(reply.guid) == copy);
            } else {
                FUZZ_CHECK(reply.kind == PeerHandshake::Reply::Refused);
                FUZZ_CHECK(reply.refusal != PeerHandshake::Refusal::None);
                FUZZ_CHECK(PeerHandshake::writeRefused(reply.refusal) == copy);
                FUZZ_CHECK(PeerHandshake::noticeFor(reply.refusal) != 0);
            }
        }
    }
    return 0;
}
