/*
 * Encodes and decodes the request and reply that open a connection, keeping no state between
 * calls. The connecting side sends the bytes of writeRequest; the listening side checks them with
 * readRequest and answers with writeAccepted or writeRefused, which readReply decodes. Both
 * readers check the length before they index, since getBig does no bounds check of its own, and
 * they fill their output only on success.
 */
#include "platform/peer/PeerHandshake.h"

#include "platform/peer/PeerTypes.h"

namespace {

// Highest byte first: the value 0x0102 with a count of 2 appends 01, then 02.
void putBig(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(uint8_t(value >> (8 * i)));
    }
}

uint64_t getBig(std::span<const uint8_t> bytes, size_t offset, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | bytes[offset + size_t(i)];
    }
    return value;
}

bool validGuid(uint64_t guid) {
    return guid != 0 && guid != UnassignedPeerGuid;
}

} // namespace

std::vector<uint8_t> PeerHandshake::writeRequest(uint64_t guid, std::span<const uint8_t> password) {
    // The count has to fit the single length byte, so a password of 300 bytes is cut to 255.
    const size_t count = password.size() < MaxPasswordBytes ? password.size() : MaxPasswordBytes;
    std::vector<uint8_t> out;
    out.reserve(RequestHeaderBytes + count);
    putBig(out, Magic, 4);
    putBig(out, ProtocolVersion, 2);
    putBig(out, guid, 8);
    out.push_back(uint8_t(count));
    out.insert(out.end(), password.begin(), password.begin() + std::ptrdiff_t(count));
    return out;
}

PeerHandshake::Refusal PeerHandshake::readRequest(std::span<const uint8_t> bytes,
                                                  std::span<const uint8_t> expectedPassword, Request& out) {
    // Six bytes are enough for magic and version, so a peer of another version gets
    // IncompatibleVersion even when the rest of its request is laid out differently.
    if (bytes.size() < 6 || getBig(bytes, 0, 4) != Magic) {
        return Refusal::Malformed;
    }
    const auto version = uint16_t(getBig(bytes, 4, 2));
    if (version != ProtocolVersion) {
        return Refusal::IncompatibleVersion;
    }
    if (bytes.size() < RequestHeaderBytes) {
        return Refusal::Malformed;
    }
    const uint64_t guid = getBig(bytes, 6, 8);
    const size_t count = bytes[14];
    // The size must match exactly: a password count of 3 makes a request of 15 + 3 = 18 bytes.
    if (bytes.size() != RequestHeaderBytes + count || !validGuid(guid)) {
        return Refusal::Malformed;
    }
    const auto password = bytes.subspan(RequestHeaderBytes, count);
    // Compare every byte whatever the first difference, so the time taken tells nothing.
    uint8_t difference = password.size() == expectedPassword.size() ? 0 : 1;
    for (size_t i = 0; i < password.size() && i < expectedPassword.size(); ++i) {
        difference |= uint8_t(password[i] ^ expectedPassword[i]);
    }
    if (difference != 0) {
        return Refusal::WrongPassword;
    }
    out.version = version;
    out.guid = guid;
    out.password.assign(password.begin(), password.end());
    return Refusal::None;
}

std::vector<uint8_t> PeerHandshake::writeAccepted(uint64_t guid) {
    std::vector<uint8_t> out;
    putBig(out, Magic, 4);
    out.push_back(uint8_t(Reply::Accepted));
    putBig(out, guid, 8);
    return out;
}

std::vector<uint8_t> PeerHandshake::writeRefused(Refusal reason) {
    std::vector<uint8_t> out;
    putBig(out, Magic, 4);
    out.push_back(uint8_t(Reply::Refused));
    out.push_back(uint8_t(reason));
    return out;
}

bool PeerHandshake::readReply(std::span<const uint8_t> bytes, ReplyMessage& out) {
    if (bytes.size() < 5 || getBig(bytes, 0, 4) != Magic) {
        return false;
    }
    // Magic (4), kind (1) and id (8) make 13 bytes.
    if (bytes[4] == uint8_t(Reply::Accepted) && bytes.size() == 13) {
        const uint64_t guid = getBig(bytes, 5, 8);
        if (!validGuid(guid)) {
            return false;
        }
        out = ReplyMessage{Reply::Accepted, guid, Refusal::None};
        return true;
    }
    // The reason must lie in 1 to 5, so a refusal carrying None (0) is rejected. A new reason
    // numbered above IdInUse needs this upper bound moved, or its replies are not recognised.
    if (bytes[4] == uint8_t(Reply::Refused) && bytes.size() == 6 &&
        bytes[5] >= uint8_t(Refusal::WrongPassword) && bytes[5] <= uint8_t(Refusal::IdInUse)) {
        out = ReplyMessage{Reply::Refused, 0, Refusal(bytes[5])};
        return true;
    }
    return false;
}

uint8_t PeerHandshake::noticeFor(Refusal reason) {
    switch (reason) {
    case Refusal::WrongPassword:
        return ID_INVALID_PASSWORD;
    case Refusal::NoFreeSlots:
        return ID_NO_FREE_INCOMING_CONNECTIONS;
    case Refusal::IncompatibleVersion:
        return ID_INCOMPATIBLE_PROTOCOL_VERSION;
    // Malformed and IdInUse have no notice of their own here and share the general failure.
    default:
        return ID_CONNECTION_ATTEMPT_FAILED;
    }
}
