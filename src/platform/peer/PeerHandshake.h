#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The connection handshake of the UDP peer, as pure functions over bytes (docs/network.md
// shows the layouts). After the transport-level connection is up, the connecting side sends
// one request on the handshake channel; the listening side answers with one reply: accepted,
// with its own id, or refused, with a reason. All integers are big-endian.
class PeerHandshake {
public:
    // "BWPH": the first four bytes of every handshake packet, and the data word of the
    // transport-level connect.
    static constexpr uint32_t Magic = 0x42575048u;
    static constexpr uint16_t ProtocolVersion = 1;
    static constexpr size_t MaxPasswordBytes = 255;
    // magic, version, id, password length
    static constexpr size_t RequestHeaderBytes = 4 + 2 + 8 + 1;
    static constexpr size_t MaxRequestBytes = RequestHeaderBytes + MaxPasswordBytes;

    enum class Reply : uint8_t { Accepted = 1, Refused = 2 };

    // Why a request is refused; the values are the refusal's byte on the wire.
    enum class Refusal : uint8_t {
        None = 0,
        WrongPassword = 1,
        NoFreeSlots = 2,
        IncompatibleVersion = 3,
        Malformed = 4,
        IdInUse = 5,
    };

    struct Request {
        uint16_t version = 0;
        uint64_t guid = 0;
        std::vector<uint8_t> password;
    };

    struct ReplyMessage {
        Reply kind = Reply::Refused;
        uint64_t guid = 0;               // Accepted: the listening side's id
        Refusal refusal = Refusal::None; // Refused: the reason
    };

    // The connecting side's request. A password longer than MaxPasswordBytes is cut there.
    static std::vector<uint8_t> writeRequest(uint64_t guid, std::span<const uint8_t> password);
    // Reads a request and checks it against the expected password. Returns None with `out`
    // filled when it is well formed, of this version and carries the password; otherwise the
    // reason to refuse it. Wrong magic, a length that disagrees with the password count, any
    // trailing byte, or an id of 0 or of the unassigned value are Malformed; a different
    // version is IncompatibleVersion (the version is read before anything after it).
    static Refusal readRequest(std::span<const uint8_t> bytes, std::span<const uint8_t> expectedPassword,
                               Request& out);

    static std::vector<uint8_t> writeAccepted(uint64_t guid);
    static std::vector<uint8_t> writeRefused(Refusal reason);
    // Reads a reply; false when it is not exactly one of the two layouts or names an unknown
    // reason or an invalid id.
    static bool readReply(std::span<const uint8_t> bytes, ReplyMessage& out);

    // The connection notice id the connecting side delivers for a refusal.
    static uint8_t noticeFor(Refusal reason);
    // The data word of the transport-level disconnect that follows a refusal.
    static uint32_t disconnectCode(Refusal reason) { return 0x42570100u | uint32_t(reason); }
    // The data word of an orderly disconnect.
    static constexpr uint32_t OrderlyDisconnect = 0x42570001u;
};
