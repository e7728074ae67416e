#pragma once

#include "platform/ISteamApps.h"
#include "platform/ISteamClient.h"
#include "platform/ISteamFriends.h"
#include "platform/ISteamNetworking.h"
#include "platform/ISteamUser.h"
#include "platform/SteamCallback.h"
#include "platform/SteamCallbacks.h"
#include "platform/SteamLocalUser.h"
#include "platform/SteamUserContext.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class SteamP2PNetworking;

// The running Steamworks stand-in (one per process, between SteamAPI_Init and
// SteamAPI_Shutdown): the local user, the warning hook, rich presence, the peer-to-peer
// networking and the queue of callbacks that SteamAPI_RunCallbacks delivers. It implements
// the client, user, friends and apps interfaces itself; the networking interface is made on
// first use (networking()). Later parts of the stand-in (the Workshop folder store) add their
// state here and queue their callbacks with post().
//
// Tests that need several Steam users in one process make more of them with
// createLocalUser: each has its own id, queues, rich presence and callback pipe, and its
// peer-to-peer packets reach the other users of the process directly.
class SteamStandIn final : public ISteamClient, public ISteamUser, public ISteamFriends, public ISteamApps {
public:
    // pipe: 1 for the process's own user; createLocalUser hands out the others.
    explicit SteamStandIn(SteamLocalUser user, HSteamPipe pipe = 1);
    ~SteamStandIn() override;

    // The running stand-in; null before SteamAPI_Init and after SteamAPI_Shutdown.
    static SteamStandIn* instance();
    // One more local user in this process (tests). SteamAPI_RunCallbacks delivers its
    // callbacks to the objects registered with its pipe (CCallbackBase::SetSteamPipe).
    static std::unique_ptr<SteamStandIn> createLocalUser(SteamLocalUser user);

    HSteamPipe pipe() const { return steamPipe; }
    // The peer-to-peer interface of this user, made on first use; null when networking is
    // off (BRASSWICK_STEAM_NETWORKING=0 when the stand-in was made).
    ISteamNetworking* networking();
    // This user's interfaces and pipe.
    SteamUserContext userContext();
    // A rich presence value of this user; empty when the key is not set.
    std::string richPresence(const std::string& key) const;
    // The overlay pages asked for so far, oldest first (a null name is kept as "").
    std::vector<std::string> overlayRequests() const;
    // The web pages asked for so far, oldest first (a null address is kept as "", a longer one
    // than MaxWebPageAddress is cut).
    std::vector<std::string> overlayWebPages() const;
    static constexpr std::size_t MaxWebPageAddress = 2048;

    // Queues a callback record for the next SteamAPI_RunCallbacks. Any thread may post;
    // threads that post must stop before SteamAPI_Shutdown.
    void postCallback(int callbackId, const void* data, std::size_t size);
    template <class Record>
    void post(const Record& record) {
        static_assert(std::is_trivially_copyable_v<Record>, "callback records are copied as bytes");
        postCallback(Record::k_iCallback, &record, sizeof(Record));
    }
    // Queues GameRichPresenceJoinRequested_t from the friend with the connect text (cut to
    // 255 bytes and zero-terminated).
    void postJoinRequest(CSteamID friendId, std::string_view connect);
    std::size_t pendingCallbacks() const;

    // Gives a warning to the hook set with SetWarningMessageHook (severity 1), and always to
    // standard error.
    void warn(const std::string& text) const;

    const SteamLocalUser& localUser() const { return user; }

    // Delivery of the queued callbacks (SteamAPI_RunCallbacks).
    void runCallbacks();

    // ISteamClient
    void SetWarningMessageHook(SteamAPIWarningMessageHook_t function) override;
    // ISteamUser
    bool BLoggedOn() override;
    CSteamID GetSteamID() override;
    // ISteamFriends
    const char* GetPersonaName() override;
    bool SetRichPresence(const char* pchKey, const char* pchValue) override;
    void ClearRichPresence() override;
    const char* GetFriendRichPresence(CSteamID steamIDFriend, const char* pchKey) override;
    void ActivateGameOverlay(const char* pchDialog) override;
    void ActivateGameOverlayToWebPage(const char* pchURL) override;
    // ISteamApps
    int GetAppBuildId() override;

private:
    // Whether a registered callback object receives this user's callbacks.
    bool deliversTo(const CCallbackBase* callback) const;

    struct PendingCallback {
        int id = 0;
        std::vector<std::uint8_t> data;
    };

    SteamLocalUser user;
    const HSteamPipe steamPipe;
    const bool networkingEnabled;
    std::unique_ptr<SteamP2PNetworking> p2p;
    std::map<std::string, std::string> presence;
    mutable std::mutex presenceMutex;
    std::atomic<SteamAPIWarningMessageHook_t> warningHook{nullptr};
    mutable std::mutex queueMutex;
    std::deque<PendingCallback> queue;
    mutable std::mutex overlayMutex;
    std::vector<std::string> overlayPages;
    std::vector<std::string> webPages;
};
