/*
 * Pins the handshake's byte format and the verdict on good and damaged messages by calling
 * PeerHandshake directly, with no socket opened. Requests and replies share a four-byte magic and
 * then a kind byte: 0 for a request, 1 for accepted, 2 for refused. The writers' output is fixed
 * first, then fed whole or damaged to the readers, and refusals are finally mapped to notice ids.
 * The damage cases edit bytes by offset, so they depend on the request layout checked in the first
 * test.
 */
#include "platform/peer/PeerHandshake.h"
#include "platform/peer/PeerTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

const std::vector<uint8_t> kPassword = bytesOf("quillorbent");

TEST(PeerHandshakeTest, RequestBytesAreMagicVersionIdAndPassword) {
    // Every byte of the id differs, so 01 to 08 in the expected bytes proves it is written most
    // significant byte first. The 0x02 after it counts the two password bytes.
    const std::vector<uint8_t> request = PeerHandshake::writeRequest(0x0102030405060708ull, bytesOf("ab"));
    const std::vector<uint8_t> expected{0x42, 0x57, 0x50, 0x48, 0x00, 0x01, 0x01, 0x02, 0x03,
                                        0x04, 0x05, 0x06, 0x07, 0x08, 0x02, 'a',  'b'};
    EXPECT_EQ(request, expected);
}

TEST(PeerHandshakeTest, RepliesHaveFixedLayouts) {
    EXPECT_EQ(
        PeerHandshake::writeAccepted(0x1122334455667788ull),
        (std::vector<uint8_t>{0x42, 0x57, 0x50, 0x48, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    // The last byte is the refusal's code, 2 for NoFreeSlots; the 2 before it is the message kind.
    EXPECT_EQ(PeerHandshake::writeRefused(PeerHandshake::Refusal::NoFreeSlots),
              (std::vector<uint8_t>{0x42, 0x57, 0x50, 0x48, 0x02, 0x02}));
}

TEST(PeerHandshakeTest, WellFormedRequestWithThePasswordIsAccepted) {
    PeerHandshake::Request request;
    EXPECT_EQ(PeerHandshake::readRequest(PeerHandshake::writeRequest(42, kPassword), kPassword, request),
              PeerHandshake::Refusal::None);
    EXPECT_EQ(request.guid, 42u);
    EXPECT_EQ(request.version, PeerHandshake::ProtocolVersion);
    EXPECT_EQ(request.password, kPassword);
}

TEST(PeerHandshakeTest, RequestsAreRefusedForTheRightReason) {
    using R = PeerHandshake::Refusal;
    // 26 bytes: magic at 0 to 3, kind at 4, version at 5, id at 6 to 13, password count at 14 and
    // the 11 password bytes from 15.
    const std::vector<uint8_t> good = PeerHandshake::writeRequest(42, kPassword);
    auto with = [&](size_t offset, uint8_t value) {
        std::vector<uint8_t> bytes = good;
        bytes[offset] = value;
        return bytes;
    };
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    // The count at offset 14 still says 11 while only 10 password bytes follow.
    const std::vector<uint8_t> shortPassword(good.begin(), good.end() - 1);
    std::vector<uint8_t> zeroId = good;
    // The end iterator is exclusive, so this clears the id at 6 to 13 and leaves the count at 14
    // intact.
    std::fill(zeroId.begin() + 6, zeroId.begin() + 14, uint8_t(0));
    std::vector<uint8_t> unassignedId = good;
    std::fill(unassignedId.begin() + 6, unassignedId.begin() + 14, uint8_t(0xFF));
    // Version 2 with a truncated body: the version is read first.
    const std::vector<uint8_t> newerVersion{0x42, 0x57, 0x50, 0x48, 0x00, 0x02};

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        R expected;
    };
    // The last three cases are well formed, so only the password comparison can refuse them. The
    // longer one begins with all 11 right bytes and would pass a check of the prefix alone.
    const std::vector<Case> cases{
        {"empty", {}, R::Malformed},
        {"magic only", {0x42, 0x57, 0x50, 0x48}, R::Malformed},
        {"wrong magic", with(0, 'X'), R::Malformed},
        {"newer version", newerVersion, R::IncompatibleVersion},
        {"older version", with(5, 0), R::IncompatibleVersion},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 10), R::Malformed},
        {"count says more than is there", shortPassword, R::Malformed},
        {"trailing byte", trailing, R::Malformed},
        {"id 0", zeroId, R::Malformed},
        {"unassigned id", unassignedId, R::Malformed},
        {"wrong password", with(15, 'Q'), R::WrongPassword},
        {"no password", PeerHandshake::writeRequest(42, {}), R::WrongPassword},
        {"longer password", PeerHandshake::writeRequest(42, bytesOf("quillorbentx")), R::WrongPassword},
    };
    for (const Case& c : cases) {
        PeerHandshake::Request request;
        EXPECT_EQ(PeerHandshake::readRequest(c.bytes, kPassword, request), c.expected) << c.name;
    }
}

TEST(PeerHandshakeTest, RepliesAreReadOnlyWhenExact) {
    PeerHandshake::ReplyMessage reply;
    ASSERT_TRUE(PeerHandshake::readReply(PeerHandshake::writeAccepted(7), reply));
    EXPECT_EQ(reply.kind, PeerHandshake::Reply::Accepted);
    EXPECT_EQ(reply.guid, 7u);
    ASSERT_TRUE(
        PeerHandshake::readReply(PeerHandshake::writeRefused(PeerHandshake::Refusal::WrongPassword), reply));
    EXPECT_EQ(reply.refusal, PeerHandshake::Refusal::WrongPassword);

    std::vector<uint8_t> longAccept = PeerHandshake::writeAccepted(7);
    longAccept.push_back(0);
    // Besides wrong lengths and unusable ids, a refusal with code 0 or 6 and the unknown kind 3
    // must fail.
    const std::vector<std::vector<uint8_t>> bad{
        {},
        {0x42, 0x57, 0x50, 0x48},
        longAccept,
        PeerHandshake::writeAccepted(0),
        PeerHandshake::writeAccepted(UnassignedPeerGuid),
        {0x42, 0x57, 0x50, 0x48, 0x02, 0x00},
        {0x42, 0x57, 0x50, 0x48, 0x02, 0x06},
        {0x42, 0x57, 0x50, 0x48, 0x03, 0x01},
    };
    for (const auto& bytes : bad) {
        EXPECT_FALSE(PeerHandshake::readReply(bytes, reply)) << bytes.size();
    }
}

TEST(PeerHandshakeTest, RefusalsBecomeTheirNotices) {
    using R = PeerHandshake::Refusal;
    EXPECT_EQ(PeerHandshake::noticeFor(R::WrongPassword), ID_INVALID_PASSWORD);
    EXPECT_EQ(PeerHandshake::noticeFor(R::NoFreeSlots), ID_NO_FREE_INCOMING_CONNECTIONS);
    EXPECT_EQ(PeerHandshake::noticeFor(R::IncompatibleVersion), ID_INCOMPATIBLE_PROTOCOL_VERSION);
    // Malformed and IdInUse share one notice, so the notice alone cannot tell them apart.
    EXPECT_EQ(PeerHandshake::noticeFor(R::Malformed), ID_CONNECTION_ATTEMPT_FAILED);
    EXPECT_EQ(PeerHandshake::noticeFor(R::IdInUse), ID_CONNECTION_ATTEMPT_FAILED);
}

} // namespace
