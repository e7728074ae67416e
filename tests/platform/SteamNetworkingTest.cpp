#include "platform/peer/EnetLibrary.h"
#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamP2PHub.h"
#include "platform/steam/SteamP2PNetworking.h"
#include "platform/steam/SteamP2PRendezvous.h"
#include "platform/steam/SteamStandIn.h"

#include "support/RawEnetClient.h"
#include "support/ScopedEnv.h"
#include "support/SteamTestFolders.h"
#include "support/TempFolder.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The fixture puts this same number into BRASSWICK_STEAM_ID as text, so the process's own user is
// the host in these tests; the two must be changed together.
constexpr uint64_t kHostId = 76561198000000101ull;
constexpr uint64_t kGuestId = 76561198000000102ull;
constexpr uint64_t kThirdId = 76561198000000103ull;
// Records the session notices of one user.
struct SessionListener {
    // Pipe 0 stands for the process's own user, other users pass their own pipe. It is set before
    // registering, so the listener never belongs to the wrong user.
    explicit SessionListener(HSteamPipe pipe) {
        requestCallback.SetSteamPipe(pipe);
        failCallback.SetSteamPipe(pipe);
        requestCallback.Register(this, &SessionListener::onRequest);
        failCallback.Register(this, &SessionListener::onFail);
    }
    void onRequest(P2PSessionRequest_t* request) {
        requests.push_back(request->m_steamIDRemote.ConvertToUint64());
    }
    void onFail(P2PSessionConnectFail_t* fail) {
        // Both vectors grow together, so fails[i] and errors[i] describe the same notice. Tests
        // that clear one clear the other too.
        fails.push_back(fail->m_steamIDRemote.ConvertToUint64());
        errors.push_back(fail->m_eP2PSessionError);
    }
    std::vector<uint64_t> requests;
    std::vector<uint64_t> fails;
    std::vector<uint8_t> errors;
    CCallback<SessionListener, P2PSessionRequest_t> requestCallback;
    CCallback<SessionListener, P2PSessionConnectFail_t> failCallback;
};

struct Packet {
    uint64_t from = 0;
    std::vector<uint8_t> bytes;
};

// Takes the next packet of one channel without waiting, or returns nothing when there is none.
// Packets held for a session that is not yet accepted count as none.
std::optional<Packet> readPacket(ISteamNetworking* networking, int channel) {
    uint32_t size = 0;
    if (!networking->IsP2PPacketAvailable(&size, channel)) {
        return std::nullopt;
    }
    Packet packet;
    // The buffer gets the size just reported, because a smaller one would receive only the head of
    // the packet.
    packet.bytes.resize(size);
    CSteamID from;
    uint32_t read = 0;
    if (!networking->ReadP2PPacket(packet.bytes.data(), size, &read, &from, channel)) {
        return std::nullopt;
    }
    // Keeps what was really read, so a comparison of the bytes also checks the count.
    packet.bytes.resize(read);
    packet.from = from.ConvertToUint64();
    return packet;
}

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

bool sendText(ISteamNetworking* networking, uint64_t to, const std::string& text, EP2PSend type,
              int channel) {
    // The size is that of the text alone; no ending zero is sent, which is why bytesOf gives the
    // same bytes.
    return networking->SendP2PPacket(CSteamID(to), text.data(), uint32_t(text.size()), type, channel);
}

// Runs the callbacks until the predicate holds; false after the limit.
bool waitFor(const std::function<bool()>& predicate,
             std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    // The steady clock is used so that a change of the system time cannot shorten or stretch the
    // wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        // Callbacks run before the predicate, so it sees notices that are ready now. The time is
        // checked after the predicate, so it is tried at least once and a result that comes just
        // in time still counts.
        SteamAPI_RunCallbacks();
        if (predicate()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

SteamLocalUser localUser(uint64_t id, const char* name) {
    SteamLocalUser user;
    user.id = id;
    user.personaName = name;
    return user;
}

class SteamP2P : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the shutdown still finds the test's folders and
    // variables.
    void TearDown() override { SteamAPI_Shutdown(); }

    // Where a process leaves an "<id>.peer" file for others to find its port. The two-process
    // tests watch this folder to learn when the child is up.
    fs::path rendezvousFolder() const { return steamFolders.runtimePath() / "brasswick-steam-p2p"; }

    SteamTestFolders steamFolders;
    ScopedEnv hostId{"BRASSWICK_STEAM_ID", "76561198000000101"};
    ScopedEnv networkingSwitch{"BRASSWICK_STEAM_NETWORKING", nullptr};
    ScopedEnv fail{"BRASSWICK_STEAM_FAIL", nullptr};
};

} // namespace

// With the switch at "0" the getter and the process's user context must both give null, so code
// may test either one. The first half shows they also agree when networking is on.
TEST_F(SteamP2P, SwitchTurnsTheInterfaceOff) {
    ASSERT_TRUE(SteamAPI_Init());
    EXPECT_NE(SteamNetworking(), nullptr);
    EXPECT_EQ(SteamUserContext::process().networking, SteamNetworking());
    SteamAPI_Shutdown();
    EXPECT_EQ(SteamNetworking(), nullptr);

    ScopedEnv off("BRASSWICK_STEAM_NETWORKING", "0");
    // A new init is needed for the switch to count; the first instance was started without it.
    ASSERT_TRUE(SteamAPI_Init());
    EXPECT_EQ(SteamNetworking(), nullptr);
    EXPECT_EQ(SteamUserContext::process().networking, nullptr);
    EXPECT_NE(SteamUser(), nullptr) << "only networking is off";
}

// Walks through a session between two users of one process. Nothing here waits: sending, accepting
// and reading show their effect at once, and only the notices need SteamAPI_RunCallbacks.
TEST_F(SteamP2P, SessionRequestHoldsPacketsUntilAccepted) {
    ASSERT_TRUE(SteamAPI_Init());
    ISteamNetworking* host = SteamNetworking();
    auto guestUser = SteamStandIn::createLocalUser(localUser(kGuestId, "Guest"));
    ISteamNetworking* guest = guestUser->networking();
    SessionListener hostNotices(0);
    SessionListener guestNotices(guestUser->pipe());

    ASSERT_TRUE(sendText(guest, kHostId, "first", k_EP2PSendReliable, 2));
    // Sent unreliably and still held behind the first packet, so order within the channel does not
    // depend on the send type.
    ASSERT_TRUE(sendText(guest, kHostId, "second", k_EP2PSendUnreliable, 2));
    EXPECT_FALSE(readPacket(host, 2)) << "held until the session is accepted";
    SteamAPI_RunCallbacks();
    EXPECT_EQ(hostNotices.requests, (std::vector<uint64_t>{kGuestId})) << "one request per user";
    EXPECT_TRUE(guestNotices.requests.empty()) << "each user's notices reach only its own listeners";

    P2PSessionState_t state;
    ASSERT_TRUE(host->GetP2PSessionState(CSteamID(kGuestId), &state));
    // The session is known from the request on, but it becomes active only when the host accepts
    // it.
    EXPECT_EQ(state.m_bConnectionActive, 0);
    ASSERT_TRUE(host->AcceptP2PSessionWithUser(CSteamID(kGuestId)));
    ASSERT_TRUE(host->GetP2PSessionState(CSteamID(kGuestId), &state));
    EXPECT_EQ(state.m_bConnectionActive, 1);

    // Accepting releases the packets sent before it; the guest does not have to send them again.
    std::optional<Packet> first = readPacket(host, 2);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->from, kGuestId);
    EXPECT_EQ(first->bytes, bytesOf("first"));
    std::optional<Packet> second = readPacket(host, 2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->bytes, bytesOf("second"));
    EXPECT_FALSE(readPacket(host, 2));

    // The guest opened the session by sending: the host's answer arrives without a request.
    ASSERT_TRUE(sendText(host, kGuestId, "answer", k_EP2PSendReliable, 3));
    std::optional<Packet> answer = readPacket(guest, 3);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->bytes, bytesOf("answer"));
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(guestNotices.requests.empty());
}

TEST_F(SteamP2P, ChannelsKeepOrderAndStayApart) {
    ASSERT_TRUE(SteamAPI_Init());
    ISteamNetworking* net = SteamNetworking();
    // Sending to oneself: the host's client and server share this interface.
    for (int i = 0; i < 50; ++i) {
        for (int channel = 0; channel < 4; ++channel) {
            const std::string text = std::to_string(channel) + ":" + std::to_string(i);
            // The send types alternate, so the order must hold across both kinds and not just
            // within one.
            ASSERT_TRUE(sendText(net, kHostId, text, i % 2 == 0 ? k_EP2PSendReliable : k_EP2PSendUnreliable,
                                 channel));
        }
    }
    // Read from channel 3 down to 0, against the order of sending, so a channel can be emptied
    // while the others keep their packets. The text names channel and number: "2:17" must be the
    // 18th packet of channel 2.
    for (int channel = 3; channel >= 0; --channel) {
        for (int i = 0; i < 50; ++i) {
            std::optional<Packet> packet = readPacket(net, channel);
            ASSERT_TRUE(packet);
            EXPECT_EQ(packet->from, kHostId);
            EXPECT_EQ(packet->bytes, bytesOf(std::to_string(channel) + ":" + std::to_string(i)));
        }
        EXPECT_FALSE(readPacket(net, channel));
    }
}

TEST_F(SteamP2P, SizesAndChannelsOutsideTheLimitsAreRefused) {
    ASSERT_TRUE(SteamAPI_Init());
    ISteamNetworking* net = SteamNetworking();
    // One byte larger than the largest reliable packet. Each case sends the first bytes of this
    // one buffer.
    const std::vector<uint8_t> big(k_cbMaxP2PReliablePacket + 1, 7);
    const CSteamID self(kHostId);
    struct Case {
        uint32_t size;
        EP2PSend type;
        int channel;
        bool accepted;
    };
    // Pairs around each limit: 1200 and 1201 bytes for unreliable sends, k_cbMaxP2PReliablePacket
    // and one more for reliable ones. The others are an empty packet, a channel on either side of
    // the range and an unknown send type. The accepted rows leave packets of 1200 and 1201 bytes
    // on channel 0 and the largest on channel 1, which the reads below rely on.
    const Case cases[] = {
        {1200, k_EP2PSendUnreliable, 0, true},
        {1201, k_EP2PSendUnreliable, 0, false},
        {1201, k_EP2PSendUnreliableNoDelay, 0, false},
        {1201, k_EP2PSendReliable, 0, true},
        {k_cbMaxP2PReliablePacket, k_EP2PSendReliable, 1, true},
        {k_cbMaxP2PReliablePacket + 1, k_EP2PSendReliable, 1, false},
        {0, k_EP2PSendReliable, 0, false},
        {10, k_EP2PSendReliable, -1, false},
        {10, k_EP2PSendReliable, k_nP2PChannels, false},
        {10, EP2PSend(9), 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(net->SendP2PPacket(self, big.data(), c.size, c.type, c.channel), c.accepted)
            << c.size << " bytes, type " << int(c.type) << ", channel " << c.channel;
    }
    EXPECT_FALSE(net->SendP2PPacket(CSteamID(), big.data(), 10, k_EP2PSendReliable, 0)) << "no user";

    // A short read buffer gets the packet's head; the count says how much.
    ASSERT_TRUE(readPacket(net, 0)); // 1200
    uint8_t head[16];
    uint32_t read = 0;
    CSteamID from;
    // The call succeeds although the packet is 1201 bytes long and only 16 fit.
    ASSERT_TRUE(net->ReadP2PPacket(head, sizeof head, &read, &from, 0)); // the 1201-byte one
    EXPECT_EQ(read, sizeof head);
    EXPECT_EQ(from, self);
    std::optional<Packet> largest = readPacket(net, 1);
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->bytes.size(), k_cbMaxP2PReliablePacket);
}

// The error code tells the two endings apart: a session closed by a user who stays gives the
// timeout error, a user who goes away gives "not logged in". In both cases the side that ended it
// gets no notice.
TEST_F(SteamP2P, ClosingOrLeavingIsReportedToTheOtherSideOnly) {
    ASSERT_TRUE(SteamAPI_Init());
    ISteamNetworking* host = SteamNetworking();
    auto guestUser = SteamStandIn::createLocalUser(localUser(kGuestId, "Guest"));
    auto thirdUser = SteamStandIn::createLocalUser(localUser(kThirdId, "Third"));
    SessionListener hostNotices(0);
    SessionListener guestNotices(guestUser->pipe());
    SessionListener thirdNotices(thirdUser->pipe());

    ASSERT_TRUE(sendText(guestUser->networking(), kHostId, "hello", k_EP2PSendReliable, 2));
    ASSERT_TRUE(sendText(thirdUser->networking(), kHostId, "hello", k_EP2PSendReliable, 2));
    // The host never accepts the guest by call. Its answer is enough for a session that can be
    // closed below, whereas the third user is accepted explicitly.
    ASSERT_TRUE(sendText(host, kGuestId, "bye", k_EP2PSendReliable, 3));
    ASSERT_TRUE(host->AcceptP2PSessionWithUser(CSteamID(kThirdId)));

    // The host closes the guest's session: the guest hears of it, the third user does not,
    // and what the host sent before closing can still be read.
    EXPECT_TRUE(host->CloseP2PSessionWithUser(CSteamID(kGuestId)));
    EXPECT_FALSE(host->CloseP2PSessionWithUser(CSteamID(kGuestId))) << "no session any more";
    SteamAPI_RunCallbacks();
    EXPECT_EQ(guestNotices.fails, (std::vector<uint64_t>{kHostId}));
    EXPECT_EQ(guestNotices.errors, (std::vector<uint8_t>{k_EP2PSessionErrorTimeout}));
    EXPECT_TRUE(thirdNotices.fails.empty());
    EXPECT_TRUE(hostNotices.fails.empty());
    // Closing does not take back packets the guest has already been given.
    std::optional<Packet> bye = readPacket(guestUser->networking(), 3);
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->bytes, bytesOf("bye"));
    EXPECT_FALSE(host->GetP2PSessionState(CSteamID(kGuestId), nullptr));

    // The third user goes away altogether.
    thirdUser.reset();
    SteamAPI_RunCallbacks();
    EXPECT_EQ(hostNotices.fails, (std::vector<uint64_t>{kThirdId}));
    EXPECT_EQ(hostNotices.errors, (std::vector<uint8_t>{k_EP2PSessionErrorDestinationNotLoggedIn}));

    // The session with oneself cannot be closed.
    EXPECT_TRUE(host->CloseP2PSessionWithUser(CSteamID(kHostId)));
    // After the "close" of its own session the user can still send to itself and read the packet.
    ASSERT_TRUE(sendText(host, kHostId, "self", k_EP2PSendReliable, 0));
    EXPECT_TRUE(readPacket(host, 0));
}

// Sending to a user who is not there succeeds. The failure comes later as a notice, so the test
// has to wait for it and must not trust the return value alone.
TEST_F(SteamP2P, UnknownUserIsReportedAsNotRunning) {
    ASSERT_TRUE(SteamAPI_Init());
    SessionListener notices(0);
    EXPECT_TRUE(sendText(SteamNetworking(), 76561198000009999ull, "anyone?", k_EP2PSendReliable, 2));
    ASSERT_TRUE(waitFor([&] { return !notices.fails.empty(); }));
    EXPECT_EQ(notices.fails[0], 76561198000009999ull);
    EXPECT_EQ(notices.errors[0], k_EP2PSessionErrorNotRunningApp);
}

TEST_F(SteamP2P, QueuesAreBounded) {
    ASSERT_TRUE(SteamAPI_Init());
    ISteamNetworking* host = SteamNetworking();
    auto guestUser = SteamStandIn::createLocalUser(localUser(kGuestId, "Guest"));
    ISteamNetworking* guest = guestUser->networking();
    const std::vector<uint8_t> packet(1000, 1);

    // Held for acceptance: at most kMaxHeldPackets; reliable sends beyond it fail.
    std::size_t accepted = 0;
    // Tries ten more than may be held and counts the successes; the ten extra sends must return
    // false.
    for (std::size_t i = 0; i < SteamP2PNetworking::kMaxHeldPackets + 10; ++i) {
        accepted +=
            guest->SendP2PPacket(CSteamID(kHostId), packet.data(), 1000, k_EP2PSendReliable, 0) ? 1 : 0;
    }
    EXPECT_EQ(accepted, SteamP2PNetworking::kMaxHeldPackets);

    // More users asking than the request list holds: the rest is dropped and counted.
    std::vector<std::unique_ptr<SteamStandIn>> crowd;
    // The count of dropped packets is not part of ISteamNetworking, so the test goes to the class
    // behind it.
    auto* hostNet = static_cast<SteamP2PNetworking*>(host);
    const uint64_t droppedBefore = hostNet->droppedPackets();
    // The guest's open request already takes one of the kMaxRequests places, so kMaxRequests - 1
    // newcomers fit. Of the kMaxRequests + 5 who ask, 6 are left over. The crowd vector keeps them
    // all alive while this is counted.
    for (std::size_t i = 0; i < SteamP2PNetworking::kMaxRequests + 5; ++i) {
        crowd.push_back(SteamStandIn::createLocalUser(localUser(76561198000001000ull + i, "Crowd")));
        crowd.back()->networking()->SendP2PPacket(CSteamID(kHostId), packet.data(), 1000,
                                                  k_EP2PSendUnreliable, 0);
    }
    EXPECT_EQ(hostNet->droppedPackets() - droppedBefore, 6u) << "one request slot was taken by the guest";

    // Accepted traffic: the queue stops at its byte bound.
    ASSERT_TRUE(host->AcceptP2PSessionWithUser(CSteamID(kGuestId)));
    const std::vector<uint8_t> large(k_cbMaxP2PReliablePacket, 2);
    std::size_t sent = 0;
    while (guest->SendP2PPacket(CSteamID(kHostId), large.data(), uint32_t(large.size()), k_EP2PSendReliable,
                                1)) {
        ++sent;
        // Ends the test with a failure if no bound stops the loop.
        ASSERT_LT(sent, 1000u);
    }
    // The quotient is how many of the largest packets an empty queue would take. The 1000-byte
    // packets from before the acceptance still lie unread on channel 0 and use up room, so one
    // fewer fits.
    EXPECT_EQ(sent, SteamP2PNetworking::kMaxQueuedBytes / k_cbMaxP2PReliablePacket - 1)
        << "the held packets count against the bound too";
    // Reading makes room again.
    ASSERT_TRUE(readPacket(host, 1));
    EXPECT_TRUE(
        guest->SendP2PPacket(CSteamID(kHostId), large.data(), uint32_t(large.size()), k_EP2PSendReliable, 1));
}

// Null and empty values both remove a key, and a missing key reads as empty text and not as null.
// The second half tries the limits from both sides.
TEST_F(SteamP2P, RichPresenceIsKeptAndLimited) {
    ASSERT_TRUE(SteamAPI_Init());
    ISteamFriends* friends = SteamFriends();
    SteamStandIn* standIn = SteamStandIn::instance();
    EXPECT_TRUE(friends->SetRichPresence("status", "Hosting game"));
    EXPECT_TRUE(friends->SetRichPresence("connect", "-connect_steam_id 76561198000000101"));
    EXPECT_EQ(standIn->richPresence("status"), "Hosting game");
    EXPECT_STREQ(friends->GetFriendRichPresence(CSteamID(kHostId), "connect"),
                 "-connect_steam_id 76561198000000101");
    EXPECT_STREQ(friends->GetFriendRichPresence(CSteamID(kGuestId), "connect"), "")
        << "only the own keys are known";
    EXPECT_TRUE(friends->SetRichPresence("status", nullptr));
    EXPECT_EQ(standIn->richPresence("status"), "");
    EXPECT_TRUE(friends->SetRichPresence("connect", ""));
    EXPECT_EQ(standIn->richPresence("connect"), "");

    EXPECT_FALSE(friends->SetRichPresence(nullptr, "x"));
    EXPECT_FALSE(friends->SetRichPresence("", "x"));
    // 64 characters are too many for a key. For values 256 characters are refused and 255
    // accepted.
    EXPECT_FALSE(friends->SetRichPresence(std::string(64, 'k').c_str(), "x"));
    EXPECT_FALSE(friends->SetRichPresence("status", std::string(256, 'v').c_str()));
    EXPECT_TRUE(friends->SetRichPresence("status", std::string(255, 'v').c_str()));
    // Both keys were removed above and "status" was set again, so one key is in use. These 29 make
    // it 30, and the next new key is refused.
    for (int i = 0; i < 29; ++i) {
        EXPECT_TRUE(friends->SetRichPresence(("key" + std::to_string(i)).c_str(), "v"));
    }
    EXPECT_FALSE(friends->SetRichPresence("one-too-many", "v"));
    EXPECT_TRUE(friends->SetRichPresence("status", "changed")) << "an existing key may change";
    friends->ClearRichPresence();
    EXPECT_EQ(standIn->richPresence("status"), "");
}

// First shows each bad argument alone being refused, then one good start, and finally that a
// second start fails until the first is shut down.
TEST_F(SteamP2P, GameServerStartsOnceWithSaneArguments) {
    EXPECT_FALSE(SteamGameServer_Init(0, 8766, 25590, 25591, eServerModeNoAuthentication, "0.1"))
        << "needs the running stand-in";
    ASSERT_TRUE(SteamAPI_Init());
    EXPECT_FALSE(SteamGameServer_Init(0, 8766, 25590, 25591, eServerModeInvalid, "0.1"));
    // A game port of 0 is refused, and in the next line so are equal game and query ports.
    EXPECT_FALSE(SteamGameServer_Init(0, 8766, 0, 1, eServerModeNoAuthentication, "0.1"));
    EXPECT_FALSE(SteamGameServer_Init(0, 8766, 25590, 25590, eServerModeNoAuthentication, "0.1"));
    EXPECT_FALSE(SteamGameServer_Init(0, 8766, 25590, 25591, eServerModeNoAuthentication, nullptr));
    EXPECT_FALSE(SteamGameServer_Init(0, 8766, 25590, 25591, eServerModeNoAuthentication, ""));
    // None of the refused calls may leave a half-started server behind.
    EXPECT_FALSE(SteamGameServerInfo::running());

    ASSERT_TRUE(SteamGameServer_Init(0, 8766, 25590, 25591, eServerModeNoAuthentication, "0.1.31"));
    std::optional<SteamGameServerInfo> info = SteamGameServerInfo::running();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->steamPort, 8766);
    EXPECT_EQ(info->gamePort, 25590);
    EXPECT_EQ(info->queryPort, 25591);
    EXPECT_EQ(info->version, "0.1.31");
    EXPECT_FALSE(SteamGameServer_Init(0, 8766, 25600, 25601, eServerModeNoAuthentication, "0.1.31"))
        << "one game server at a time";
    SteamGameServer_Shutdown();
    EXPECT_FALSE(SteamGameServerInfo::running());
    // Stopping a server that no longer runs must do no harm.
    SteamGameServer_Shutdown();
}

// An entry file holds a port and the process id of its owner. Lookup must return the port only
// when the text is well formed and that process still runs.
TEST_F(SteamP2P, RendezvousEntriesOfEndedProcessesAreRemoved) {
    SteamP2PRendezvous rendezvous(steamFolders.folder.path / "rv");
    ASSERT_TRUE(rendezvous.open());
    EXPECT_FALSE(rendezvous.lookup(kHostId));
    ASSERT_TRUE(rendezvous.publish(kHostId, 40001));
    EXPECT_EQ(rendezvous.lookup(kHostId), 40001);

    // A process that has ended: a child that exits at once.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    const fs::path stale = rendezvous.folder() / (std::to_string(kGuestId) + ".peer");
    // The child has already been waited for, so its process id is free and names no running
    // process. The line is well formed otherwise, for example "40002 4711", which leaves the dead
    // owner as the reason for the refusal.
    std::ofstream(stale) << "40002 " << child << "\n";
    EXPECT_FALSE(rendezvous.lookup(kGuestId));
    EXPECT_FALSE(fs::exists(stale)) << "the stale entry is removed";

    const fs::path damaged = rendezvous.folder() / (std::to_string(kThirdId) + ".peer");
    // Besides empty and unreadable text: port 0, a port above 65535, a missing process id, process
    // id 0, something after the two numbers, and a negative port. Process 1 always exists, so the
    // entries naming it are refused for their form and not for a dead owner.
    for (const char* text : {"", "garbage", "0 1", "70000 1", "40003", "40003 0", "40003 1 extra", "-1 5"}) {
        // Opening the file for writing empties it or makes it anew, so each text stands alone even
        // if the lookup before removed the file.
        std::ofstream(damaged) << text;
        EXPECT_FALSE(rendezvous.lookup(kThirdId)) << "'" << text << "'";
    }

    // Withdrawing removes only this process's entry for that port.
    rendezvous.withdraw(kHostId, 40009);
    // The entry stays because it names port 40001, not 40009. A late withdrawal for an old port
    // cannot remove a newer entry.
    EXPECT_EQ(rendezvous.lookup(kHostId), 40001);
    rendezvous.withdraw(kHostId, 40001);
    EXPECT_FALSE(rendezvous.lookup(kHostId));

    // A folder that others may write, or a link in its place, is not used.
    const fs::path open = steamFolders.folder.path / "open";
    // The mode is set in a separate step because the process's umask would take away write rights
    // when the folder is made.
    fs::create_directories(open);
    ::chmod(open.c_str(), 0777);
    SteamP2PRendezvous shared(open);
    EXPECT_FALSE(shared.open());
    // The link leads to "rv", which opened without trouble above, so it is refused for being a
    // link and not for the folder behind it.
    fs::create_directory_symlink(steamFolders.folder.path / "rv", steamFolders.folder.path / "link");
    SteamP2PRendezvous linked(steamFolders.folder.path / "link");
    EXPECT_FALSE(linked.open());
    // A folder that was not opened takes no entries either.
    EXPECT_FALSE(linked.publish(kHostId, 40001));
}

namespace {

// The child side of the two-process test: a second Steam user in its own process. It answers
// every packet on channel 2 with the same bytes on channel 3, and ends as the parent asks:
// "close" closes the session and exits in order, "vanish" exits without a word.
[[noreturn]] void runEchoUser(uint64_t parentId) {
    ::setenv("BRASSWICK_STEAM_ID", std::to_string(kGuestId).c_str(), 1);
    if (!SteamAPI_Init()) {
        ::_exit(2);
    }
    ISteamNetworking* net = SteamNetworking();
    SessionListener notices(0);
    // The child ends by itself after 30 seconds, so a parent that fails early does not leave it
    // running for good.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        SteamAPI_RunCallbacks();
        for (uint64_t request : notices.requests) {
            // Without accepting, the parent's packets would stay held and readPacket would never
            // return them. The list is then cleared so that each request is answered once.
            net->AcceptP2PSessionWithUser(CSteamID(request));
        }
        notices.requests.clear();
        while (std::optional<Packet> packet = readPacket(net, 2)) {
            const std::string text(packet->bytes.begin(), packet->bytes.end());
            if (text == "close") {
                // Closing comes before the shutdown, so the session is ended explicitly. The
                // shutdown then takes the entry file away, which the parent checks.
                net->CloseP2PSessionWithUser(CSteamID(parentId));
                SteamAPI_Shutdown();
                ::_exit(0);
            }
            // Skips the shutdown, so the session stays open on the parent's side and the entry
            // file stays behind. Both are what the vanishing test looks for.
            if (text == "vanish") {
                ::_exit(0);
            }
            // Echoes up to 1200 bytes go back unreliably and larger ones reliably, as an
            // unreliable send would be refused for them.
            net->SendP2PPacket(CSteamID(parentId), packet->bytes.data(), uint32_t(packet->bytes.size()),
                               packet->bytes.size() > 1200 ? k_EP2PSendReliable : k_EP2PSendUnreliable, 3);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::_exit(3);
}

// Returns only in the parent, with the child's process id, or -1 when the fork failed; runEchoUser
// never comes back.
pid_t startEchoUser() {
    const pid_t child = ::fork();
    if (child == 0) {
        runEchoUser(kHostId);
    }
    return child;
}

bool waitForEntry(const fs::path& file) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Waits for the child and returns its exit code, 0 to 255. A child ended by a signal gives -1,
// which cannot be mistaken for a code.
int waitExit(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST_F(SteamP2P, TwoProcessesTalkOverLoopback) {
    // Fork before this process starts its own network thread.
    const pid_t child = startEchoUser();
    // Also stops the test when the fork failed, before it waits for a child that does not exist.
    ASSERT_GT(child, 0);
    ASSERT_TRUE(waitForEntry(rendezvousFolder() / (std::to_string(kGuestId) + ".peer")));
    ASSERT_TRUE(SteamAPI_Init());
    ISteamNetworking* net = SteamNetworking();
    SessionListener notices(0);

    // In order on the channel, reliable and unreliable, small, at the unreliable limit and a
    // reliable one far above it.
    std::vector<std::vector<uint8_t>> sent;
    for (int i = 0; i < 20; ++i) {
        sent.push_back(bytesOf("message " + std::to_string(i)));
    }
    // Exactly 1200 bytes, the largest packet the child sends back unreliably.
    sent.push_back(std::vector<uint8_t>(1200, 0xAB));
    std::vector<uint8_t> large(300000);
    for (std::size_t i = 0; i < large.size(); ++i) {
        // Gives 7, 38, 69 and so on, repeating only after 256 bytes, so pieces of the large packet
        // put together in the wrong order are likely to show in the comparison.
        large[i] = uint8_t(i * 31 + 7);
    }
    sent.push_back(large);
    for (const std::vector<uint8_t>& bytes : sent) {
        ASSERT_TRUE(net->SendP2PPacket(CSteamID(kGuestId), bytes.data(), uint32_t(bytes.size()),
                                       k_EP2PSendReliable, 2));
    }
    P2PSessionState_t state;
    ASSERT_TRUE(net->GetP2PSessionState(CSteamID(kGuestId), &state));
    EXPECT_EQ(state.m_nRemoteIP, 0x7F000001u);

    // The echo comes back unreliable up to the unreliable limit, reliable above it: the small
    // ones may be dropped on the way (the library throttles unreliable packets on a loaded
    // machine), but what arrives keeps its order and the large one, sent last, always arrives.
    std::vector<std::vector<uint8_t>> echoed;
    ASSERT_TRUE(waitFor([&] {
        // Takes everything that is there on each try. The wait ends when the last echo is the
        // large packet; the number of echoes is left open.
        while (std::optional<Packet> packet = readPacket(net, 3)) {
            EXPECT_EQ(packet->from, kGuestId);
            echoed.push_back(packet->bytes);
        }
        return !echoed.empty() && echoed.back() == large;
    })) << echoed.size()
        << " of " << sent.size();
    auto next = sent.begin();
    for (const std::vector<uint8_t>& bytes : echoed) {
        // Searches on from the place behind the last match, so gaps are fine but steps back are
        // not. "message 3" then "message 7" passes; "message 7" then "message 3" reaches the end
        // and fails.
        next = std::find(next, sent.end(), bytes);
        ASSERT_NE(next, sent.end()) << "an echo out of order or never sent";
        ++next;
    }
    EXPECT_TRUE(notices.requests.empty()) << "the answer comes on the session this side opened";
    EXPECT_TRUE(notices.fails.empty());

    // The other side closes the session: reported here as a failure of that user.
    ASSERT_TRUE(sendText(net, kGuestId, "close", k_EP2PSendReliable, 2));
    ASSERT_TRUE(waitFor([&] { return !notices.fails.empty(); }));
    EXPECT_EQ(notices.fails[0], kGuestId);
    // Exit code 0 shows that the child left by the "close" branch and not by its time limit.
    EXPECT_EQ(waitExit(child), 0);
    EXPECT_FALSE(fs::exists(rendezvousFolder() / (std::to_string(kGuestId) + ".peer")))
        << "an orderly shutdown withdraws the entry";
}

// The other process ends without closing anything, so this side can learn of it only from the
// silence on the link. Afterwards a send to the same user must give a different error, because by
// then nobody is registered under that id.
TEST_F(SteamP2P, AProcessThatVanishesIsReported) {
    const pid_t child = startEchoUser();
    ASSERT_GT(child, 0);
    ASSERT_TRUE(waitForEntry(rendezvousFolder() / (std::to_string(kGuestId) + ".peer")));
    ASSERT_TRUE(SteamAPI_Init());
    ISteamNetworking* net = SteamNetworking();
    SessionListener notices(0);
    ASSERT_TRUE(sendText(net, kGuestId, "ping", k_EP2PSendReliable, 2));
    // The echo shows that the session works in both directions before the child is told to vanish.
    ASSERT_TRUE(waitFor([&] { return readPacket(net, 3).has_value(); }));
    ASSERT_TRUE(sendText(net, kGuestId, "vanish", k_EP2PSendReliable, 2));
    // Waits for the real end of the child, so its process id is gone when the entry is looked up
    // later.
    EXPECT_EQ(waitExit(child), 0);
    // No goodbye: the link times out (seconds on loopback).
    ASSERT_TRUE(waitFor([&] { return !notices.fails.empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(notices.fails[0], kGuestId);
    EXPECT_EQ(notices.errors[0], k_EP2PSessionErrorTimeout);

    // Its entry is stale now: a new send finds nobody.
    notices.fails.clear();
    // Emptied along with fails, so errors[0] below belongs to the new send and not to the timeout.
    notices.errors.clear();
    ASSERT_TRUE(sendText(net, kGuestId, "anyone?", k_EP2PSendReliable, 2));
    ASSERT_TRUE(waitFor([&] { return !notices.fails.empty(); }));
    EXPECT_EQ(notices.errors[0], k_EP2PSessionErrorNotRunningApp);
}

namespace {

// Builds the 22-byte message that opens a link: four letters, a fixed 1, the kind, then the
// sender's and the receiver's id. The tests send kind 1 as the greeting and expect kind 2 as the
// welcome.
std::vector<uint8_t> greetingBytes(uint8_t kind, uint64_t from, uint64_t to) {
    std::vector<uint8_t> bytes = {'B', 'W', 'P', '2', 1, kind};
    for (int i = 0; i < 8; ++i) {
        // Writes the id from its lowest byte up, whatever the byte order of the machine. For
        // kGuestId the first of the eight bytes is 102.
        bytes.push_back(uint8_t(from >> (8 * i)));
    }
    for (int i = 0; i < 8; ++i) {
        bytes.push_back(uint8_t(to >> (8 * i)));
    }
    return bytes;
}

} // namespace

// Plays a badly behaved program on the hub's loopback port. The hub must refuse and count what it
// is sent, release all memory used for it and leave the session between the two real users alone.
TEST_F(SteamP2P, HostileLoopbackTrafficIsRefusedAndSessionsGoOn) {
    ASSERT_TRUE(SteamAPI_Init());
    ISteamNetworking* host = SteamNetworking();
    auto guestUser = SteamStandIn::createLocalUser(localUser(kGuestId, "Guest"));
    const uint16_t port = static_cast<SteamP2PNetworking*>(host)->loopbackPort();
    ASSERT_NE(port, 0);
    std::shared_ptr<SteamP2PHub> hub = SteamP2PHub::acquire();
    // Counts are compared as differences from here, as the hub may have counted other things
    // before.
    const SteamP2PHub::Stats before = hub->stats();
    // What ENet holds in this process while the hub is idle: the hostile links' packets and
    // peer queues must all be freed again once the links are gone.
    EnetLibrary library;
    // Taken before the raw host exists. That host lives in this process and uses the same ENet, so
    // its own memory would otherwise be part of the idle figure.
    const int64_t idleAllocations = EnetLibrary::liveAllocations();

    // Without an address this host only makes links and takes none. It asks for one channel more
    // than the game uses; the last one, k_nP2PChannels, carries the greetings.
    ENetHost* raw = enet_host_create(nullptr, 4, k_nP2PChannels + 1, 0, 0);
    ASSERT_NE(raw, nullptr);
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = port;
    // Opens one link and returns its peer once the hub has answered, or null after five seconds.
    auto connectRaw = [&]() -> ENetPeer* {
        ENetPeer* peer = enet_host_connect(raw, &address, k_nP2PChannels + 1, 0);
        ENetEvent event;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            if (enet_host_service(raw, &event, 5) <= 0) {
                continue;
            }
            if (event.type == ENET_EVENT_TYPE_CONNECT && event.peer == peer) {
                return peer;
            }
            // The hub's answers to the links made before (a refusal) are read and dropped.
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                // ENet hands a received packet over to the caller, so it is freed here. If it were
                // kept, the memory comparison at the end would fail.
                enet_packet_destroy(event.packet);
            }
        }
        return nullptr;
    };
    auto sendRaw = [&](ENetPeer* peer, int channel, const std::vector<uint8_t>& bytes, bool reliable) {
        ENetPacket* packet =
            enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        // A peer that the hub has already dropped takes no packet: it stays ours to free.
        if (enet_peer_send(peer, enet_uint8(channel), packet) != 0) {
            enet_packet_destroy(packet);
        }
        // Sends at once. ENet otherwise holds queued packets until the next service call, and the
        // tests do not always make one.
        enet_host_flush(raw);
    };
    // Keeps the raw links going for the given time, so that packets and acknowledgements move in
    // both directions, and frees whatever arrives.
    auto serviceRaw = [&](int ms) {
        ENetEvent event;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            while (enet_host_service(raw, &event, 2) > 0) {
                if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    enet_packet_destroy(event.packet);
                }
            }
        }
    };

    // A burst of data before any greeting, and bad greetings.
    ENetPeer* first = connectRaw();
    ASSERT_NE(first, nullptr);
    constexpr int kBurst = 200;
    for (int i = 0; i < kBurst; ++i) {
        sendRaw(first, i % k_nP2PChannels, bytesOf("no greeting " + std::to_string(i)), i % 2 == 0);
    }
    // Every second packet of the burst is unreliable and may be lost on the way. Only the 100
    // reliable ones are sure to arrive, so the test waits for half of the burst.
    ASSERT_TRUE(waitFor([&] { return hub->stats().refusedPackets - before.refusedPackets >= kBurst / 2; }));
    // On the greeting channel, but only the four letters: too short to name any user.
    sendRaw(first, k_nP2PChannels, bytesOf("BWP2"), true);
    ENetPeer* second = connectRaw();
    ASSERT_NE(second, nullptr);
    sendRaw(second, k_nP2PChannels, greetingBytes(1, kThirdId, 76561198000005555ull), true); // nobody here
    // A proper greeting, then packets too large, on unknown channels, and random bytes.
    ENetPeer* third = connectRaw();
    ASSERT_NE(third, nullptr);
    sendRaw(third, k_nP2PChannels, greetingBytes(1, kThirdId, kHostId), true);
    // Gives the greeting time to be dealt with, so the packets after it meet a link that has
    // already been greeted.
    serviceRaw(100);
    sendRaw(third, 0, std::vector<uint8_t>(1201, 1), false);
    // The same greeting again on a link that has already sent one.
    sendRaw(third, k_nP2PChannels, greetingBytes(1, kThirdId, kHostId), true);
    serviceRaw(300);
    const SteamP2PHub::Stats after = hub->stats();
    // The burst gives at least 100, and at least one more packet must have been refused on top of
    // it. Lower bounds are used because more of the unreliable packets may have come through.
    EXPECT_GE(after.refusedPackets - before.refusedPackets, uint64_t(kBurst / 2) + 1);
    EXPECT_GE(after.refusedGreetings - before.refusedGreetings, 3u);
    // Must come before the memory comparison, since the raw host's own peers and queues are
    // counted as well.
    enet_host_destroy(raw);
    // The hub drops every hostile link (at the latest when the peer times out) and keeps
    // nothing of what came over them.
    EXPECT_TRUE(waitFor([&] { return EnetLibrary::liveAllocations() == idleAllocations; }))
        << EnetLibrary::liveAllocations() - idleAllocations << " blocks more than while idle";

    // The guest's session with the host is untouched.
    ASSERT_TRUE(sendText(guestUser->networking(), kHostId, "still here", k_EP2PSendReliable, 0));
    ASSERT_TRUE(host->AcceptP2PSessionWithUser(CSteamID(kGuestId)));
    std::optional<Packet> packet;
    ASSERT_TRUE(waitFor([&] {
        // Each try reads one packet and goes on if it is not the guest's, so anything else on
        // channel 0 does not end the wait.
        packet = readPacket(host, 0);
        return packet && packet->from == kGuestId;
    }));
    EXPECT_EQ(packet->bytes, bytesOf("still here"));
}

namespace {

// A link of another process's hub, greeting as `from` for `to`: true once the hub welcomed it.
bool linkAs(RawEnetClient& link, uint16_t port, uint64_t from, uint64_t to) {
    // Takes the same number of channels as the hub's own links; the last one is needed for the
    // greeting.
    if (!link.connect(port, k_nP2PChannels + 1, 0)) {
        return false;
    }
    link.send(k_nP2PChannels, greetingBytes(1, from, to));
    // The welcome names the ids the other way round, as now the hub's user is the sender.
    const std::vector<uint8_t> welcome = greetingBytes(2, to, from);
    return link.serviceUntil([&] {
        // Looks through everything received so far, because the welcome need not be the last
        // packet by the time of the check.
        return std::any_of(link.received.begin(), link.received.end(),
                           [&](const RawEnetClient::Received& each) {
                               return each.channel == k_nP2PChannels && each.bytes == welcome;
                           });
    });
}

} // namespace

// A process that closes a session and sends to the user again at once opens a new link, and
// that link may be welcomed here before the end of the old one arrives. The close still ends
// the session, and the new link then carries a new one.
TEST_F(SteamP2P, ACloseIsReportedWhenTheOtherSideHasAlreadyLinkedAgain) {
    ASSERT_TRUE(SteamAPI_Init());
    ISteamNetworking* net = SteamNetworking();
    SessionListener notices(0);
    const uint16_t port = static_cast<SteamP2PNetworking*>(net)->loopbackPort();
    ASSERT_NE(port, 0);
    RawEnetClient first;
    // To the hub this raw client is a second process whose user is the guest. That lets the test
    // decide exactly when each link opens and closes, which two real processes would leave to
    // chance.
    ASSERT_TRUE(linkAs(first, port, kGuestId, kHostId));
    // This side opens the session by sending, so no request notice is expected until the close.
    // Waiting for the packet on the first link shows that the session runs over that link.
    ASSERT_TRUE(sendText(net, kGuestId, "session", k_EP2PSendReliable, 1));
    ASSERT_TRUE(first.serviceUntil(
        [&] { return !first.received.empty() && first.received.back().bytes == bytesOf("session"); }));

    RawEnetClient second;
    ASSERT_TRUE(linkAs(second, port, kGuestId, kHostId));
    // The reason given here travels with the disconnect and comes out as the error of the notice
    // below.
    first.disconnect(k_EP2PSessionErrorTimeout);
    // Both links stay serviced: the second one must not time out meanwhile.
    ASSERT_TRUE(waitFor([&] {
        // Zero means not to wait, so both links get their turn on every try.
        first.service(0);
        second.service(0);
        return !notices.fails.empty();
    })) << "the close was lost";
    // Exactly one notice, although two links of the same user were open when the close came.
    EXPECT_EQ(notices.fails, std::vector<uint64_t>{kGuestId});
    EXPECT_EQ(notices.errors, std::vector<uint8_t>{k_EP2PSessionErrorTimeout});

    // The old session has ended, so this packet may not slip into it: it is held and a request is
    // raised, as for a user never seen before.
    second.send(0, bytesOf("again"));
    ASSERT_TRUE(waitFor([&] {
        first.service(0);
        second.service(0);
        return !notices.requests.empty();
    }));
    EXPECT_EQ(notices.requests, std::vector<uint64_t>{kGuestId}) << "a new session, over the new link";
    ASSERT_TRUE(net->AcceptP2PSessionWithUser(CSteamID(kGuestId)));
    // Read without waiting, because the packet was already held here when the request was raised.
    std::optional<Packet> packet = readPacket(net, 0);
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(packet->bytes, bytesOf("again"));
}
