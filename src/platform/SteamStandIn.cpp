#include "platform/SteamStandIn.h"

#include "platform/SteamApi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifndef BRASSWICK_BUILD_ID
#define BRASSWICK_BUILD_ID 0
#endif

namespace {

// Registered callback objects. They outlive SteamAPI_Init and SteamAPI_Shutdown.
struct CallbackRegistry {
    std::mutex mutex;
    std::vector<CCallbackBase*> callbacks;

    bool contains(CCallbackBase* callback) {
        return std::find(callbacks.begin(), callbacks.end(), callback) != callbacks.end();
    }
};

CallbackRegistry& registry() {
    static CallbackRegistry instance;
    return instance;
}

std::unique_ptr<SteamStandIn>& running() {
    static std::unique_ptr<SteamStandIn> instance;
    return instance;
}

} // namespace

SteamStandIn::SteamStandIn(SteamLocalUser localUser) : user(std::move(localUser)) {}

SteamStandIn::~SteamStandIn() = default;

SteamStandIn* SteamStandIn::instance() {
    return running().get();
}

void SteamStandIn::postCallback(int callbackId, const void* data, std::size_t size) {
    PendingCallback pending;
    pending.id = callbackId;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    pending.data.assign(bytes, bytes + size);
    std::lock_guard lock(queueMutex);
    queue.push_back(std::move(pending));
}

void SteamStandIn::postJoinRequest(CSteamID friendId, std::string_view connect) {
    GameRichPresenceJoinRequested_t request{};
    request.m_steamIDFriend = friendId;
    const std::size_t length = std::min(connect.size(), sizeof(request.m_rgchConnect) - 1);
    std::memcpy(request.m_rgchConnect, connect.data(), length);
    request.m_rgchConnect[length] = '\0';
    post(request);
}

std::size_t SteamStandIn::pendingCallbacks() const {
    std::lock_guard lock(queueMutex);
    return queue.size();
}

void SteamStandIn::warn(const std::string& text) const {
    std::fprintf(stderr, "%s\n", text.c_str());
    if (SteamAPIWarningMessageHook_t hook = warningHook.load()) {
        hook(1, text.c_str());
    }
}

void SteamStandIn::runCallbacks() {
    std::deque<PendingCallback> batch;
    {
        std::lock_guard lock(queueMutex);
        batch.swap(queue);
    }
    CallbackRegistry& callbacks = registry();
    for (PendingCallback& pending : batch) {
        std::vector<CCallbackBase*> targets;
        {
            std::lock_guard lock(callbacks.mutex);
            for (CCallbackBase* callback : callbacks.callbacks) {
                if (callback->GetICallback() == pending.id) {
                    targets.push_back(callback);
                }
            }
        }
        for (CCallbackBase* callback : targets) {
            // A callback may unregister others (or shut the stand-in down) while this runs.
            if (running().get() != this) {
                return;
            }
            bool stillRegistered = false;
            {
                std::lock_guard lock(callbacks.mutex);
                stillRegistered = callbacks.contains(callback) && callback->GetICallback() == pending.id;
            }
            if (stillRegistered) {
                callback->Run(pending.data.data());
            }
        }
    }
}

void SteamStandIn::SetWarningMessageHook(SteamAPIWarningMessageHook_t function) {
    warningHook.store(function);
}

bool SteamStandIn::BLoggedOn() {
    return user.loggedOn;
}

CSteamID SteamStandIn::GetSteamID() {
    return CSteamID(user.id);
}

const char* SteamStandIn::GetPersonaName() {
    return user.personaName.c_str();
}

int SteamStandIn::GetAppBuildId() {
    return BRASSWICK_BUILD_ID;
}

// ---- Steamworks-shaped entry points ----

void SteamAPI_RegisterCallback(CCallbackBase* callback, int callbackId) {
    CallbackRegistry& callbacks = registry();
    std::lock_guard lock(callbacks.mutex);
    callback->m_iCallback = callbackId;
    if (!callback->m_registered) {
        callbacks.callbacks.push_back(callback);
        callback->m_registered = true;
    }
}

void SteamAPI_UnregisterCallback(CCallbackBase* callback) {
    CallbackRegistry& callbacks = registry();
    std::lock_guard lock(callbacks.mutex);
    std::erase(callbacks.callbacks, callback);
    callback->m_registered = false;
}

bool SteamAPI_Init() {
    if (running()) {
        return true;
    }
    if (const char* fail = std::getenv("BRASSWICK_STEAM_FAIL");
        fail != nullptr && std::strcmp(fail, "1") == 0) {
        return false;
    }
    auto toStderr = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
    SteamLocalUser user = SteamLocalUser::resolve(
        std::getenv("BRASSWICK_STEAM_ID"), std::getenv("BRASSWICK_PERSONA"),
        std::getenv("BRASSWICK_STEAM_LOGGED_OFF"), SteamLocalUser::defaultFolder(), toStderr);
    running() = std::make_unique<SteamStandIn>(std::move(user));
    return true;
}

void SteamAPI_Shutdown() {
    running().reset();
}

void SteamAPI_RunCallbacks() {
    if (SteamStandIn* standIn = running().get()) {
        standIn->runCallbacks();
    }
}

HSteamPipe SteamAPI_GetHSteamPipe() {
    return running() ? 1 : 0;
}

ISteamClient* SteamClient() {
    return running().get();
}

ISteamUser* SteamUser() {
    return running().get();
}

ISteamFriends* SteamFriends() {
    return running().get();
}

ISteamApps* SteamApps() {
    return running().get();
}
