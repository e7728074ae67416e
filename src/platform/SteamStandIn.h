#pragma once

#include "platform/ISteamApps.h"
#include "platform/ISteamClient.h"
#include "platform/ISteamFriends.h"
#include "platform/ISteamUser.h"
#include "platform/SteamCallbacks.h"
#include "platform/SteamLocalUser.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The running Steamworks stand-in (one per process, between SteamAPI_Init and
// SteamAPI_Shutdown): the local user, the warning hook and the queue of callbacks that
// SteamAPI_RunCallbacks delivers. It implements the client, user, friends and apps
// interfaces itself. Later parts of the stand-in (rich presence, peer-to-peer sessions on
// ENet, the Workshop folder store) add their state here and queue their callbacks with
// post().
class SteamStandIn final : public ISteamClient, public ISteamUser, public ISteamFriends, public ISteamApps {
public:
    explicit SteamStandIn(SteamLocalUser user);
    ~SteamStandIn() override;

    // The running stand-in; null before SteamAPI_Init and after SteamAPI_Shutdown.
    static SteamStandIn* instance();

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
    // ISteamApps
    int GetAppBuildId() override;

private:
    struct PendingCallback {
        int id = 0;
        std::vector<std::uint8_t> data;
    };

    SteamLocalUser user;
    std::atomic<SteamAPIWarningMessageHook_t> warningHook{nullptr};
    mutable std::mutex queueMutex;
    std::deque<PendingCallback> queue;
};
