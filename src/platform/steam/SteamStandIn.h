#pragma once

#include "platform/steam/ISteamApps.h"
#include "platform/steam/ISteamClient.h"
#include "platform/steam/ISteamFriends.h"
#include "platform/steam/ISteamNetworking.h"
#include "platform/steam/ISteamUGC.h"
#include "platform/steam/ISteamUser.h"
#include "platform/steam/ISteamUtils.h"
#include "platform/steam/SteamCallback.h"
#include "platform/steam/SteamCallbacks.h"
#include "platform/steam/SteamLocalUser.h"
#include "platform/steam/SteamUserContext.h"

#include <atomic>
#include <chrono>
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
class SteamUgc;

// The running Steamworks stand-in (one per process, between SteamAPI_Init and
// SteamAPI_Shutdown): the local user, the warning hook, rich presence, the peer-to-peer
// networking, the Workshop and the queue of callbacks and call results that
// SteamAPI_RunCallbacks delivers. It implements the client, user, friends, apps and utils
// interfaces itself; the networking and Workshop interfaces are made on first use
// (networking(), ugc()). The Workshop works on the folder store of WorkshopStore::defaultFolder()
// as it is when ugc() is first called; once made, each delivery first submits the waiting item
// updates and, once a second, looks for subscriptions and deletions made elsewhere.
//
// Tests that need several Steam users in one process make more of them with
// createLocalUser: each has its own id, queues, rich presence and callback pipe, and its
// peer-to-peer packets reach the other users of the process directly.
class SteamStandIn final : public ISteamClient,
                           public ISteamUser,
                           public ISteamFriends,
                           public ISteamApps,
                           public ISteamUtils {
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
    // The Workshop interface of this user, made on first use.
    ISteamUGC* ugc();
    // Looks for subscriptions and deletions made elsewhere now, rather than at the next
    // second's look (tests). Nothing before ugc() was made.
    void pollWorkshop();
    // The game's application id.
    static constexpr AppId_t AppId = 9000001;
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
    // Queues the answer of an asynchronous call for the next SteamAPI_RunCallbacks.
    void postCallResult(SteamAPICall_t call, int callbackId, const void* data, std::size_t size);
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
    // ISteamUtils
    AppId_t GetAppID() override;

private:
    // Whether a registered callback object receives this user's callbacks.
    bool deliversTo(const CCallbackBase* callback) const;

    struct PendingCallback {
        int id = 0;
        // The call answered; 0 for a callback.
        SteamAPICall_t call = 0;
        std::vector<std::uint8_t> data;
    };

    SteamLocalUser user;
    const HSteamPipe steamPipe;
    const bool networkingEnabled;
    std::unique_ptr<SteamP2PNetworking> p2p;
    std::unique_ptr<SteamUgc> workshop;
    std::chrono::steady_clock::time_point lastWorkshopPoll;
    std::map<std::string, std::string> presence;
    mutable std::mutex presenceMutex;
    std::atomic<SteamAPIWarningMessageHook_t> warningHook{nullptr};
    mutable std::mutex queueMutex;
    std::deque<PendingCallback> queue;
    mutable std::mutex overlayMutex;
    std::vector<std::string> overlayPages;
    std::vector<std::string> webPages;
};
