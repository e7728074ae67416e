#include "platform/steam/SteamStandIn.h"

#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamP2PNetworking.h"
#include "platform/steam/SteamUgc.h"
#include "platform/steam/WorkshopStore.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifndef BRASSWICK_BUILD_ID
// Applies when the build defines no id; GetAppBuildId then returns 0.
#define BRASSWICK_BUILD_ID 0
#endif

namespace {

// Registered callback objects. They outlive SteamAPI_Init and SteamAPI_Shutdown.
struct CallbackRegistry {
    std::mutex mutex;
    std::vector<CCallbackBase*> callbacks;

    // The caller must hold the mutex, unlike with LiveStandIns::contains, which locks by itself.
    bool contains(CCallbackBase* callback) {
        return std::find(callbacks.begin(), callbacks.end(), callback) != callbacks.end();
    }
};

// Made on first use, so static callback objects in other source files can register before main,
// whatever the order of initialization.
CallbackRegistry& registry() {
    static CallbackRegistry instance;
    return instance;
}

// Objects waiting for the answer of a call, by call.
struct CallResultRegistry {
    std::mutex mutex;
    std::map<SteamAPICall_t, CCallResultBase*> waiting;
};

CallResultRegistry& callResults() {
    static CallResultRegistry instance;
    return instance;
}

std::unique_ptr<SteamStandIn>& running() {
    static std::unique_ptr<SteamStandIn> instance;
    return instance;
}

// Every stand-in of the process: the running one and the extra local users.
struct LiveStandIns {
    std::mutex mutex;
    std::vector<SteamStandIn*> all;
    HSteamPipe nextPipe = 2;

    bool contains(SteamStandIn* standIn) {
        std::lock_guard lock(mutex);
        return std::find(all.begin(), all.end(), standIn) != all.end();
    }
};

// Never destroyed: the running stand-in is a static too, and it may go away at exit after any
// other static, still taking itself out of this list.
LiveStandIns& live() {
    static LiveStandIns* const instance = new LiveStandIns();
    return *instance;
}

constexpr std::size_t kMaxRichPresenceKeys = 30;
constexpr std::size_t kMaxRichPresenceKeyLength = 64;

bool networkingSwitchedOff() {
    const char* value = std::getenv("BRASSWICK_STEAM_NETWORKING");
    return value != nullptr && std::strcmp(value, "0") == 0;
}

} // namespace

SteamStandIn::SteamStandIn(SteamLocalUser localUser, HSteamPipe pipe)
    : user(std::move(localUser)), steamPipe(pipe), networkingEnabled(!networkingSwitchedOff()) {
    std::lock_guard lock(live().mutex);
    live().all.push_back(this);
}

// Leaves the live list first, so that SteamAPI_RunCallbacks no longer finds it. The explicit
// resets are needed because the queue and its mutex are declared after p2p and workshop: implicit
// destruction would end them first, while those two objects still hold functions that post into
// the queue.
SteamStandIn::~SteamStandIn() {
    {
        std::lock_guard lock(live().mutex);
        std::erase(live().all, this);
    }
    // Remote users learn now that this user went away; nothing is posted here any more.
    p2p.reset();
    workshop.reset();
}

SteamStandIn* SteamStandIn::instance() {
    return running().get();
}

std::unique_ptr<SteamStandIn> SteamStandIn::createLocalUser(SteamLocalUser localUser) {
    HSteamPipe pipe = 0;
    {
        // The lock must end with this block, because the constructor called below takes the same
        // mutex.
        std::lock_guard lock(live().mutex);
        pipe = live().nextPipe++;
    }
    return std::make_unique<SteamStandIn>(std::move(localUser), pipe);
}

ISteamNetworking* SteamStandIn::networking() {
    if (!networkingEnabled) {
        return nullptr;
    }
    if (!p2p) {
        p2p = std::make_unique<SteamP2PNetworking>(
            user.id, [this](int id, const void* data, std::size_t size) { postCallback(id, data, size); });
    }
    return p2p.get();
}

ISteamUGC* SteamStandIn::ugc() {
    if (!workshop) {
        workshop = std::make_unique<SteamUgc>(
            user.id, AppId, WorkshopStore::defaultFolder(),
            [this](int id, const void* data, std::size_t size, SteamAPICall_t call) {
                // A nonzero call marks the answer to an asynchronous call, meant for one waiting
                // object; zero marks a callback for every matching object.
                if (call != 0) {
                    postCallResult(call, id, data, size);
                } else {
                    postCallback(id, data, size);
                }
            });
        // Counts the interval from creation, so runCallbacks polls the store a second later at the
        // earliest.
        lastWorkshopPoll = std::chrono::steady_clock::now();
    }
    return workshop.get();
}

void SteamStandIn::pollWorkshop() {
    if (workshop) {
        workshop->pollStore();
        lastWorkshopPoll = std::chrono::steady_clock::now();
    }
}

// Has a side effect: it makes the networking and Workshop objects when they don't exist yet. The
// networking pointer is null when networking is switched off.
SteamUserContext SteamStandIn::userContext() {
    SteamUserContext context;
    context.user = this;
    context.friends = this;
    context.networking = networking();
    context.ugc = ugc();
    context.utils = this;
    context.pipe = steamPipe;
    return context;
}

std::string SteamStandIn::richPresence(const std::string& key) const {
    std::lock_guard lock(presenceMutex);
    auto it = presence.find(key);
    return it == presence.end() ? std::string() : it->second;
}

// The bytes are copied before the lock is taken, so the caller's record may be a local variable
// and other posting threads wait only for the push.
void SteamStandIn::postCallback(int callbackId, const void* data, std::size_t size) {
    PendingCallback pending;
    pending.id = callbackId;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    pending.data.assign(bytes, bytes + size);
    std::lock_guard lock(queueMutex);
    queue.push_back(std::move(pending));
}

void SteamStandIn::postCallResult(SteamAPICall_t call, int callbackId, const void* data, std::size_t size) {
    PendingCallback pending;
    pending.id = callbackId;
    pending.call = call;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    pending.data.assign(bytes, bytes + size);
    std::lock_guard lock(queueMutex);
    queue.push_back(std::move(pending));
}

void SteamStandIn::postJoinRequest(CSteamID friendId, std::string_view connect) {
    GameRichPresenceJoinRequested_t request{};
    request.m_steamIDFriend = friendId;
    // Keeps one byte back for the terminator. A connect text of 300 bytes is cut to the buffer
    // size minus one; a shorter one is copied whole and need not be zero-terminated.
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
    // Loaded once, so the function tested for null is the one called even if another thread
    // changes the hook in between.
    if (SteamAPIWarningMessageHook_t hook = warningHook.load()) {
        hook(1, text.c_str());
    }
}

bool SteamStandIn::deliversTo(const CCallbackBase* callback) const {
    const HSteamPipe pipe = callback->GetSteamPipe();
    return pipe == steamPipe || (pipe == 0 && running().get() == this);
}

// Runs the Workshop's waiting work first, so whatever it posts before returning goes out in this
// same delivery. Callbacks and call results share one queue and are delivered in the order they
// were posted.
void SteamStandIn::runCallbacks() {
    if (workshop) {
        workshop->runPending();
        if (std::chrono::steady_clock::now() - lastWorkshopPoll >= std::chrono::seconds(1)) {
            pollWorkshop();
        }
    }
    std::deque<PendingCallback> batch;
    {
        std::lock_guard lock(queueMutex);
        // Emptying the queue in one step lets handlers post without a deadlock. What they post
        // waits for the next run, so a handler that posts again each time cannot keep this loop
        // going forever.
        batch.swap(queue);
    }
    CallbackRegistry& callbacks = registry();
    for (PendingCallback& pending : batch) {
        if (pending.call != 0) {
            // The object waiting for the call stops waiting before it runs.
            CCallResultBase* waiting = nullptr;
            {
                std::lock_guard lock(callResults().mutex);
                const auto found = callResults().waiting.find(pending.call);
                // Both the call and the callback id must match. Otherwise the answer is dropped,
                // and an object waiting with another id stays registered.
                if (found != callResults().waiting.end() && found->second->m_iCallback == pending.id) {
                    waiting = found->second;
                    // Cleared before Run, so the handler can register the same object for its next
                    // call.
                    waiting->m_hAPICall = 0;
                    callResults().waiting.erase(found);
                }
            }
            if (!live().contains(this)) {
                return;
            }
            if (waiting != nullptr) {
                waiting->Run(pending.data.data(), false, pending.call);
            }
            continue;
        }
        // Run may change the registry, so the matching objects are collected under the lock and
        // called from this copy.
        std::vector<CCallbackBase*> targets;
        {
            std::lock_guard lock(callbacks.mutex);
            for (CCallbackBase* callback : callbacks.callbacks) {
                if (callback->GetICallback() == pending.id && deliversTo(callback)) {
                    targets.push_back(callback);
                }
            }
        }
        for (CCallbackBase* callback : targets) {
            // A callback may unregister others (or shut the stand-in down) while this runs.
            if (!live().contains(this)) {
                return;
            }
            bool stillRegistered = false;
            {
                std::lock_guard lock(callbacks.mutex);
                // Looks the address up before using the object: one unregistered by an earlier
                // handler may be gone already. The id is compared again because registering anew
                // can change it.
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

// A null or empty value erases the key and succeeds even if it was not set. A key may have at most
// 63 bytes.
bool SteamStandIn::SetRichPresence(const char* pchKey, const char* pchValue) {
    if (pchKey == nullptr || pchKey[0] == '\0' || std::strlen(pchKey) >= kMaxRichPresenceKeyLength) {
        return false;
    }
    std::lock_guard lock(presenceMutex);
    if (pchValue == nullptr || pchValue[0] == '\0') {
        presence.erase(pchKey);
        return true;
    }
    if (std::strlen(pchValue) >= std::size_t(k_cchMaxRichPresenceValueLength)) {
        return false;
    }
    // The limit counts only new keys: with 30 set, an existing one can still be changed.
    if (presence.size() >= kMaxRichPresenceKeys && presence.find(pchKey) == presence.end()) {
        return false;
    }
    presence[pchKey] = pchValue;
    return true;
}

void SteamStandIn::ClearRichPresence() {
    std::lock_guard lock(presenceMutex);
    presence.clear();
}

// Knows only this user's own values and gives "" for any other id. The returned text points into
// the stored value, so it lasts only until that key is set again or removed.
const char* SteamStandIn::GetFriendRichPresence(CSteamID steamIDFriend, const char* pchKey) {
    if (pchKey == nullptr || steamIDFriend.ConvertToUint64() != user.id) {
        return "";
    }
    std::lock_guard lock(presenceMutex);
    auto it = presence.find(pchKey);
    return it == presence.end() ? "" : it->second.c_str();
}

// Opens nothing; the request is only recorded for overlayRequests.
void SteamStandIn::ActivateGameOverlay(const char* pchDialog) {
    std::lock_guard lock(overlayMutex);
    overlayPages.emplace_back(pchDialog != nullptr ? pchDialog : "");
}

void SteamStandIn::ActivateGameOverlayToWebPage(const char* pchURL) {
    std::string address =
        pchURL != nullptr ? std::string(pchURL).substr(0, MaxWebPageAddress) : std::string();
    std::fprintf(stderr, "Overlay web page: %s\n", address.c_str());
    std::lock_guard lock(overlayMutex);
    webPages.push_back(std::move(address));
}

std::vector<std::string> SteamStandIn::overlayWebPages() const {
    std::lock_guard lock(overlayMutex);
    return webPages;
}

std::vector<std::string> SteamStandIn::overlayRequests() const {
    std::lock_guard lock(overlayMutex);
    return overlayPages;
}

int SteamStandIn::GetAppBuildId() {
    return BRASSWICK_BUILD_ID;
}

AppId_t SteamStandIn::GetAppID() {
    return AppId;
}

// ---- Steamworks-shaped entry points ----

void SteamAPI_RegisterCallback(CCallbackBase* callback, int callbackId) {
    CallbackRegistry& callbacks = registry();
    std::lock_guard lock(callbacks.mutex);
    callback->m_iCallback = callbackId;
    // Registering an object again changes its id but adds no second entry, which would deliver
    // each record to it twice.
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

// An object waits for one call at a time: its former wait is dropped first. Call 0 therefore only
// cancels.
void SteamAPI_RegisterCallResult(CCallResultBase* result, SteamAPICall_t call) {
    CallResultRegistry& results = callResults();
    std::lock_guard lock(results.mutex);
    if (result->m_hAPICall != 0) {
        results.waiting.erase(result->m_hAPICall);
        result->m_hAPICall = 0;
    }
    if (call != 0) {
        results.waiting[call] = result;
        result->m_hAPICall = call;
    }
}

void SteamAPI_UnregisterCallResult(CCallResultBase* result, SteamAPICall_t call) {
    CallResultRegistry& results = callResults();
    std::lock_guard lock(results.mutex);
    const auto found = results.waiting.find(call);
    // Removes the entry only if this object is the one waiting, so an object that was replaced
    // cannot cancel its successor.
    if (found != results.waiting.end() && found->second == result) {
        results.waiting.erase(found);
        result->m_hAPICall = 0;
    }
}

// A repeated call succeeds and keeps the running user; the environment is not read again. Only the
// exact text "1" in BRASSWICK_STEAM_FAIL makes it fail.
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
    std::vector<SteamStandIn*> all;
    {
        std::lock_guard lock(live().mutex);
        all = live().all;
    }
    for (SteamStandIn* standIn : all) {
        // A callback may have ended another local user meanwhile.
        if (live().contains(standIn)) {
            standIn->runCallbacks();
        }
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

ISteamUtils* SteamUtils() {
    return running().get();
}

ISteamUGC* SteamUGC() {
    SteamStandIn* standIn = running().get();
    // The null check is needed because ugc() is a member call that makes the Workshop object on
    // first use.
    return standIn != nullptr ? standIn->ugc() : nullptr;
}

ISteamNetworking* SteamNetworking() {
    SteamStandIn* standIn = running().get();
    return standIn != nullptr ? standIn->networking() : nullptr;
}

SteamUserContext SteamUserContext::process() {
    SteamStandIn* standIn = running().get();
    if (standIn == nullptr) {
        return SteamUserContext{};
    }
    SteamUserContext context = standIn->userContext();
    context.pipe = 0;
    return context;
}
