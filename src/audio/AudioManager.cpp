/*
 * Connects game code on several threads with the sound system, which is driven from run. Requests
 * are queued under the lock; synchronize moves them to the audio thread's own queue and copies
 * volumes, listener and player into applied values, and run works from those alone. Each run
 * carries out the queued commands, lets the asset positions start or retire events, applies the
 * event requests and updates the system. Networked sounds take a separate queue to a bit stream,
 * and received ones rejoin the ordinary requests. When the system cannot be initialised,
 * studioSystem stays null and run drops its commands.
 */
#include "audio/AudioManager.h"

#include "app/settings/GameSettings.h"
#include "app/console/GlobalHooks.h"
#include "app/settings/JsonFile.h"
#include "app/settings/TextFile.h"
#include "audio/AudioEventManager.h"
#include "audio/AudioResult.h"
#include "audio/CollisionAudio.h"
#include "audio/NetworkSoundRecord.h"
#include "audio/backend/AudioBank.h"
#include "audio/backend/AudioBus.h"
#include "audio/backend/AudioEventDescription.h"
#include "audio/backend/AudioEventInstance.h"
#include "audio/backend/AudioSystem.h"
#include "platform/peer/BitStream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

// Not an owner: the constructor sets it and the destructor clears it if it still points to the
// object being destroyed.
AudioManager* instance = nullptr;

// The game state during which one-shot sounds are dropped (the loading screen).
constexpr int32_t LoadingState = 1;

void logLine(const std::string& text) {
    consolePrint((text + "\n").c_str());
}

// Calls fn(index, entry) for every entry of a database list: the elements of an array, the
// member values of an object (in member order); anything else is an empty list.
void forEachEntry(const Json::Value& list, const std::function<void(unsigned, const Json::Value&)>& fn) {
    if (!list.isArray() && !list.isObject()) {
        return;
    }
    // Counts the entries of an object as well, so that a log line can name the position of a bad
    // entry in either form of list.
    unsigned index = 0;
    for (const Json::Value& entry : list) {
        fn(index++, entry);
    }
}

// The string member, or the empty string when absent. False for a member of another type.
bool readString(const Json::Value& entry, const char* key, std::string& out) {
    // The entry has to be an object or null, since jsoncpp allows a lookup by key on nothing else;
    // callers test isObject first. An explicit null in the file counts as absent.
    const Json::Value& value = entry[key];
    if (value.isNull()) {
        out.clear();
        return true;
    }
    if (!value.isString()) {
        return false;
    }
    out = value.asString();
    return true;
}

// A number member that must be there.
bool readNumber(const Json::Value& entry, const char* key, float& out) {
    const Json::Value& value = entry[key];
    // True and false are refused explicitly, so a flag cannot pass for a distance or a scale.
    if (!value.isNumeric() || value.isBool()) {
        return false;
    }
    out = value.asFloat();
    // The output is already written when an infinite or NaN value is refused, so callers may use
    // it only after a true result.
    return std::isfinite(out);
}

Vec3f toVec3f(const AudioEventInterface::Vector& v) {
    return {v[0], v[1], v[2]};
}

AudioEventInterface::Vector toVector(const Vec3f& v) {
    return {v.x, v.y, v.z};
}

float clampVolume(float volume) {
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // at 0. An input of -0.2 gives 0 and 1.4 gives 1.
    if (!(volume >= 0.0f)) {
        return 0.0f;
    }
    return volume > 1.0f ? 1.0f : volume;
}

} // namespace

AudioManager::AudioManager() : Lockable("AudioManager") {
    instance = this;
}

// Tears down from the users to what they use: event handles, then the instances of the event
// manager, the one-shots, the banks, and the system last. Clearing the asset records only records
// requests on their events; releaseAll is what stops and releases the instances. Without a
// studioSystem there are no one-shots or banks to free.
AudioManager::~AudioManager() {
    if (instance == this) {
        instance = nullptr;
        // The hook reaches this object; nothing may call it past its life.
        createAudioEventHook = [](const char*) { return std::shared_ptr<AudioEventInterface>(); };
    }
    attachedEvents.clear();
    for (AssetEvent& record : assetEvents) {
        record.clear();
    }
    if (eventManager) {
        eventManager->releaseAll();
    }
    if (studioSystem) {
        while (!oneShots.empty()) {
            oneShots.popFront()->release();
        }
        for (const std::shared_ptr<AudioBank>& bank : banks) {
            bank->unload();
        }
        studioSystem->release();
    }
}

AudioManager* AudioManager::getInstance() {
    return instance;
}

void AudioManager::bindHooks() {
    // The hook captures this object, which is why the destructor has to replace it. A null name is
    // turned into an empty string before it reaches createEvent.
    createAudioEventHook = [this](const char* name) { return createEvent(name ? name : ""); };
}

// The database is read first because its scales and voice count are handed to the system before
// and during its initialisation. The event manager is made whether or not that succeeds, so a
// non-null studioSystem implies a non-null eventManager, and run relies on this without a test.
void AudioManager::initialise(const std::filesystem::path& folder) {
    initialised = true;
    bindHooks();
    eventManager = std::make_shared<AudioEventManager>();

    loadDatabase(folder / "Database" / "audio_database.json");
    applySystemSettings(database.isObject() ? database["systemsettings"] : Json::Value());

    auto system = std::make_unique<AudioSystem>();
    checkAudioResult(system->set3DSettings(dopplerScale, distanceFactor, rolloffScale), "3D settings");
    AudioAdvancedSettings advanced;
    checkAudioResult(system->getAdvancedSettings(advanced), "reading the advanced settings");
    // Runs started in different seconds hand the system different seeds.
    advanced.randomSeed = static_cast<uint32_t>(std::time(nullptr));
    advanced.vol0VirtualVolume = 0.001f;
    checkAudioResult(system->setAdvancedSettings(advanced), "advanced settings");
    // The system becomes a member only after it has initialised. A null studioSystem is therefore
    // the one sign of silent mode, tested by run, by the group loader and by the destructor.
    if (system->initialise(virtualVoices, AudioSystem::InitVol0BecomesVirtual)) {
        studioSystem = std::move(system);
    } else {
        // No output device (or no usable one): the game runs without sound. The sound system
        // has said so in its one log line; nothing calls into it from here on. Names, groups
        // and volumes still load, so that the options and the network ids work as anywhere else.
        system->release();
    }

    // Stands in for a database that is not an object. Through a const reference a missing key
    // reads as null, and the loaders treat null as an empty list; a non-const lookup would insert
    // the key instead.
    const Json::Value empty;
    const Json::Value& root = database.isObject() ? database : empty;
    if (studioSystem) {
        loadBanks(root["banks"], folder / "Banks");
    }
    loadEvents(root["events"]);
    loadAudioGroups(root["audiogroups"]);

    if (GameSettings* settings = GameSettings::getInstance()) {
        float stored = 0.0f;
        // The default volume is replaced only when the settings hold a value.
        if (settings->getFloat("MasterVolume", stored)) {
            masterVolume = stored;
        }
    }
    loadAudioObjects(folder / "Database" / "audio_objects.json");
}

void AudioManager::loadDatabase(const std::filesystem::path& path) {
    const std::string text = readTextFile(path);
    // Empty text leaves the database as it was, without a log line; text that does not parse is
    // logged and leaves it unchanged too.
    if (text.empty()) {
        return;
    }
    JsonFileResult parsed = parseJsonText(text);
    if (!parsed.ok()) {
        logLine("Audio: the audio database " + path.string() + " does not parse");
        return;
    }
    database = std::move(parsed.root);
}

void AudioManager::applySystemSettings(const Json::Value& settings) {
    if (!settings.isObject()) {
        return;
    }
    // The settings are taken one by one: a missing or unusable one keeps its default and does not
    // affect the others.
    const Json::Value& voices = settings["virtual_voices"];
    if (voices.isInt()) {
        virtualVoices = voices.asInt();
    }
    const auto readScale = [&](const char* key, float& out) {
        // Read into a local first, because readNumber may write its output even when it refuses
        // the value.
        float value = 0.0f;
        if (readNumber(settings, key, value)) {
            out = value;
        }
    };
    readScale("doppler_scale", dopplerScale);
    readScale("distance_factor", distanceFactor);
    readScale("rolloff_scale", rolloffScale);
}

void AudioManager::loadBanks(const Json::Value& list, const std::filesystem::path& folder) {
    // Needs a studioSystem, so initialise calls this only when the system came up. A bad entry or
    // a bank that fails to load is skipped and the rest still load.
    forEachEntry(list, [&](unsigned index, const Json::Value& entry) {
        std::string file;
        if (!entry.isObject() || !readString(entry, "file", file) || file.empty()) {
            logLine("Audio: bank entry " + std::to_string(index) + " has no usable \"file\"; skipped");
            return;
        }
        std::shared_ptr<AudioBank> bank = studioSystem->loadBankFile(folder / file);
        if (!bank) {
            return; // the sound system has said why
        }
        banks.push_back(std::move(bank));
    });
}

void AudioManager::loadEvents(const Json::Value& list) {
    forEachEntry(list, [&](unsigned index, const Json::Value& entry) {
        std::string audioEvent;
        std::string gameEvent;
        if (!entry.isObject() || !readString(entry, "audio event", audioEvent) ||
            !readString(entry, "game event", gameEvent)) {
            logLine("Audio: event entry " + std::to_string(index) + " is not usable; skipped");
            return;
        }
        // A game event name that occurs twice keeps the audio event of its last entry.
        gameEvents[gameEvent] = audioEvent;
        const Json::Value& id = entry["network id"];
        if (id.isNull()) {
            return;
        }
        // The name mapping above is already stored, so an entry with a bad id still plays locally
        // and merely gets no id.
        if (!id.isInt()) {
            logLine("Audio: event \"" + audioEvent + "\" has a \"network id\" that is not a number");
            return;
        }
        // Keyed by the audio event name, not the game event name; this is why getNetworkId
        // resolves the name before it looks here.
        networkIds[audioEvent] = id.asInt();
    });
}

void AudioManager::loadAudioGroups(const Json::Value& list) {
    GameSettings* settings = GameSettings::getInstance();
    forEachEntry(list, [&](unsigned index, const Json::Value& entry) {
        std::string name;
        std::string busPath;
        if (!entry.isObject() || !readString(entry, "name", name) || !readString(entry, "bus", busPath)) {
            logLine("Audio: audio group entry " + std::to_string(index) + " is not usable; skipped");
            return;
        }
        AudioGroup group;
        group.name = name;
        group.appliedName = name;
        // In silent mode the group has no bus but still carries its name and volume for the
        // options.
        group.bus = studioSystem ? studioSystem->getBus(busPath) : nullptr;
        float stored = 0.0f;
        // The settings key is the group name with a suffix: the group \"Music\" reads and writes
        // \"MusicVolume\".
        if (settings != nullptr && settings->getFloat(name + "Volume", stored)) {
            group.volume = stored;
        }
        audioGroups.push_back(std::move(group));
    });
}

void AudioManager::loadAudioObjects(const std::filesystem::path& path) {
    const std::string text = readTextFile(path);
    if (text.empty()) {
        return;
    }
    JsonFileResult parsed = parseJsonText(text, Json::objectValue);
    if (!parsed.ok()) {
        return;
    }
    loadAssetEvents(parsed.root["asset events"]);
    loadAttachedEvents(parsed.root["attached events"]);
}

void AudioManager::loadAssetEvents(const Json::Value& list) {
    forEachEntry(list, [&](unsigned index, const Json::Value& entry) {
        const auto skip = [&](const std::string& why) {
            logLine("Audio: asset event entry " + std::to_string(index) + " " + why + "; skipped");
        };
        if (!entry.isObject()) {
            skip("is not an object");
            return;
        }
        // Filled locally and added only at the end, so an entry refused at any step leaves no
        // half-made record behind.
        AssetEvent record;
        if (!readString(entry, "id", record.id) || !readString(entry, "event", record.eventName)) {
            skip("has an \"id\" or \"event\" that is not a string");
            return;
        }
        if (!readNumber(entry, "max distance", record.maxDistance) ||
            !readNumber(entry, "min distance", record.minDistance) ||
            !readNumber(entry, "stop distance", record.stopDistance)) {
            skip("lacks a distance or gives one that is not a number");
            return;
        }
        const Json::Value& maxEvents = entry["max events"];
        // Negative and fractional counts are refused: 3 passes, while -1 and 2.5 do not.
        if (!maxEvents.isUInt()) {
            skip("lacks \"max events\" or gives one that is not a whole number");
            return;
        }
        record.maxEvents = maxEvents.asUInt();
        // A return inside the inner callback ends only that one asset, so the failure is carried
        // out in this flag and the whole record is refused afterwards.
        bool assetsOk = true;
        forEachEntry(entry["valid assets"], [&](unsigned, const Json::Value& asset) {
            std::string name;
            if (!asset.isObject() || !readString(asset, "asset", name)) {
                assetsOk = false;
                return;
            }
            record.validAssets.push_back(std::move(name));
        });
        if (!assetsOk) {
            skip("has a \"valid assets\" entry without a string \"asset\"");
            return;
        }
        assetEvents.push_back(std::move(record));
    });
}

void AudioManager::loadAttachedEvents(const Json::Value& list) {
    forEachEntry(list, [&](unsigned index, const Json::Value& entry) {
        std::string name;
        if (!entry.isObject() || !readString(entry, "event", name)) {
            logLine("Audio: attached event entry " + std::to_string(index) + " is not usable; skipped");
            return;
        }
        std::shared_ptr<AudioEvent> event = createAudioEvent(name);
        attachedEvents.push_back(event);
        // The start waits in the event, which has no instance yet. One synchronize moves the
        // creation command to the audio queue and the following run makes the instance and adds
        // the event to the manager; the next synchronize hands the start over, and the run after
        // that plays it.
        event->start();
    });
}

// --- Volumes, names ---------------------------------------------------------------------------

void AudioManager::setMasterVolume(float volume) {
    // The setting is written at once, but the buses follow only after synchronize has copied the
    // value and run has applied it.
    masterVolume = clampVolume(volume);
    if (GameSettings* settings = GameSettings::getInstance()) {
        settings->floatSetting("MasterVolume") = masterVolume;
    }
}

void AudioManager::setGroupVolume(const std::string& groupName, float volume) {
    for (AudioGroup& group : audioGroups) {
        // The first group of that name is changed, and an unknown name changes nothing.
        if (group.name == groupName) {
            group.volume = clampVolume(volume);
            if (GameSettings* settings = GameSettings::getInstance()) {
                settings->floatSetting(groupName + "Volume") = group.volume;
            }
            return;
        }
    }
}

std::vector<std::pair<std::string, float>> AudioManager::getAudioGroups() const {
    std::vector<std::pair<std::string, float>> list;
    for (const AudioGroup& group : audioGroups) {
        // Gives the requested volumes, not the applied copies, so a caller sees its own change
        // before the next synchronize.
        list.emplace_back(group.name, group.volume);
    }
    return list;
}

void AudioManager::resolveEventName(std::string& name) const {
    // One lookup only: the result is not resolved again, and a name that is no game event stays as
    // it is. Callers may therefore pass an audio event name directly.
    auto found = gameEvents.find(name);
    if (found != gameEvents.end()) {
        name = found->second;
    }
}

int32_t AudioManager::getNetworkId(const std::string& name) const {
    std::string resolved = name;
    resolveEventName(resolved);
    auto found = networkIds.find(resolved);
    return found == networkIds.end() ? -1 : found->second;
}

std::string AudioManager::getEventName(int32_t networkId) const {
    // The reverse search walks the whole map and returns the audio event name. If two events share
    // an id, the first one met is returned.
    for (const auto& [name, id] : networkIds) {
        if (id == networkId) {
            return name;
        }
    }
    return {};
}

// --- Requests ---------------------------------------------------------------------------------

void AudioManager::playSound(const std::string& eventName) {
    Lockable::ScopedLock held = lock();
    pendingCommands.push(AudioCommand(eventName));
}

void AudioManager::playSoundAt(const std::string& eventName, const Vec3f& position, const Vec3f& velocity,
                               bool networked) {
    playSoundWithParameters(eventName, {}, position, velocity, networked);
}

void AudioManager::playSoundWithParameters(const std::string& eventName,
                                           const std::map<std::string, float>& parameters,
                                           const Vec3f& position, const Vec3f& velocity, bool networked) {
    Lockable::ScopedLock held = lock();
    // A networked sound goes only to the network queue and is not played here by this call. The
    // loading state is checked for local sounds alone.
    if (networked) {
        pendingNetworkSounds.push(AudioCommand(eventName, parameters, position, velocity));
    } else if (getCurrentState() != LoadingState) {
        pendingCommands.push(AudioCommand(eventName, parameters, position, velocity));
    }
}

void AudioManager::queueAssetEvent(AudioCommandKind kind, const std::string& assetName,
                                   const Vec3f& position) {
    // The command constructor accepts any kind, so other kinds are stopped here, before one could
    // be queued without the data it needs.
    if (kind != AddAssetPosition && kind != RemoveAssetPosition) {
        return;
    }
    Lockable::ScopedLock held = lock();
    pendingCommands.push(AudioCommand(kind, assetName, position));
}

// The caller picks the queue and is responsible for its protection: pendingCommands needs the lock
// held, commands belongs to the audio thread. The queued command shares ownership, so the event
// lives until it is processed even if the caller drops its handle. Requests made before the
// instance exists collect in the event.
std::shared_ptr<AudioEvent> AudioManager::makeEvent(const std::string& eventName,
                                                    RingBuffer<AudioCommand>& queue) {
    auto event = std::make_shared<AudioEvent>(eventName);
    queue.push(AudioCommand(eventName, std::static_pointer_cast<AudioEventInterface>(event)));
    return event;
}

std::shared_ptr<AudioEventInterface> AudioManager::createEvent(const std::string& eventName) {
    return createAudioEvent(eventName);
}

std::shared_ptr<AudioEvent> AudioManager::createAudioEvent(const std::string& eventName) {
    Lockable::ScopedLock held = lock();
    return makeEvent(eventName, pendingCommands);
}

std::shared_ptr<AudioEventInterface> AudioManager::createEventUnlocked(const std::string& eventName) {
    // Bypasses the lock and the hand-over by writing straight into the queue that processCommands
    // drains. This is only for code running inside run, or while no task runs. An event queued
    // before processCommands gets its instance in the same run.
    return makeEvent(eventName, commands);
}

void AudioManager::playSoundWithParametersUnlocked(const std::string& eventName,
                                                   const std::map<std::string, float>& parameters,
                                                   const Vec3f& position, const Vec3f& velocity) {
    commands.push(AudioCommand(eventName, parameters, position, velocity));
}

void AudioManager::synchronizeEvent(const std::shared_ptr<AudioEventInterface>& event) {
    // Null handles and the silent base event fail the cast and are ignored. An event that is
    // already in the manager gets its hand-over from there.
    if (auto* concrete = dynamic_cast<AudioEvent*>(event.get())) {
        concrete->synchronize();
    }
}

// --- Networked sounds -------------------------------------------------------------------------

bool AudioManager::takeNetworkSound(NetworkSoundRecord& record) {
    if (networkSounds.empty()) {
        return false;
    }
    const AudioCommand command = networkSounds.popFront();
    // Reset first, so nothing from a record the caller used before remains. The name travels as
    // its network id, looked up now and not when the sound was requested.
    record = NetworkSoundRecord();
    record.kind = command.kind;
    record.networkId = getNetworkId(command.eventName);
    record.position = command.position;
    record.velocity = command.velocity;
    record.parameters = command.parameters;
    return true;
}

bool AudioManager::sendNetworkSound(BitStream& stream) {
    NetworkSoundRecord record;
    // False means that nothing was waiting and the stream was not written, so a caller can repeat
    // the call until it returns false.
    if (!takeNetworkSound(record)) {
        return false;
    }
    record.serialize(stream);
    return true;
}

bool AudioManager::receiveNetworkSound(BitStream& stream) {
    NetworkSoundRecord record;
    // A record that cannot be read plays nothing. True means only that a record was read, since
    // playNetworkSound may still ignore its kind.
    if (!record.deserialize(stream)) {
        return false;
    }
    playNetworkSound(record);
    return true;
}

void AudioManager::playNetworkSound(const NetworkSoundRecord& record) {
    // Only positioned one-shots are accepted from another machine; the other kinds act on local
    // events or asset positions.
    if (record.kind != PlayOneShotAt) {
        return;
    }
    // Joins the ordinary local requests and not the network queue, so a received sound is not sent
    // on again. It is carried out in the run after the next synchronize.
    Lockable::ScopedLock held = lock();
    pendingCommands.push(
        AudioCommand(getEventName(record.networkId), record.parameters, record.position, record.velocity));
}

// --- Frame steps ------------------------------------------------------------------------------

void AudioManager::synchronize(float dt) {
    (void)dt;
    // The requests of the frame move to the audio thread's queue; the unsent network sounds
    // keep only the newest MaxNetworkSounds (nothing drains them where no server runs).
    {
        Lockable::ScopedLock held = lock();
        while (!pendingCommands.empty()) {
            commands.push(pendingCommands.popFront());
        }
        while (!pendingNetworkSounds.empty()) {
            if (networkSounds.size() >= MaxNetworkSounds) {
                networkSounds.popFront();
                ++droppedNetworkSounds;
            }
            networkSounds.push(pendingNetworkSounds.popFront());
        }
    }
    // From here run reads only the applied copies, so game code may change the originals during
    // the frame without the audio thread seeing a half-written value.
    appliedMasterVolume = masterVolume;
    appliedListenerAttributes = listenerAttributes;
    appliedPlayerAttributes = playerAttributes;
    for (AudioGroup& group : audioGroups) {
        group.appliedName = group.name;
        group.appliedVolume = group.volume;
    }
    if (eventManager) {
        eventManager->synchronize();
    }
    // No task runs now: the physics steps of the frame are over and the audio thread reads the
    // ring only in run.
    if (collisionAudio) {
        collisionAudio->synchronize();
    }
    // Zero means that no new clock is waiting. A positive value replaces the clock once, and run
    // goes on counting from it.
    if (pendingAudioClock > 0.0f) {
        audioClock = pendingAudioClock;
        pendingAudioClock = 0.0f;
    }
    if (assetEventResetRequested) {
        // Done here because run also changes these records. Asset positions moved to the command
        // queue above survive the reset, since the next run adds them afterwards.
        for (AssetEvent& record : assetEvents) {
            record.clear();
        }
        assetEventResetRequested = false;
    }
}

void AudioManager::run(float dt) {
    // Counted before the silent return, so the clock also advances without a sound system.
    audioClock += dt;
    if (!studioSystem) {
        // Silent: the requests are taken and dropped so that nothing piles up; the events made
        // meanwhile never join and stay silent.
        commands.clear();
        return;
    }

    const Audio3DAttributes& listener = appliedListenerAttributes;
    checkAudioResult(studioSystem->setListenerAttributes(0, listener), "listener");

    if (!oneShots.empty()) {
        // One per frame: a one-shot that no longer plays leaves the ring and is released.
        const std::shared_ptr<AudioEventInstance>& front = oneShots.front();
        // Only the front is examined, so a one-shot that ended behind a longer one is released
        // once it reaches the front.
        AudioPlaybackState state = AudioPlaybackState::Stopped;
        if (!front->isValid()) {
            oneShots.popFront();
        } else if (!checkAudioResult(front->getPlaybackState(state), "one-shot state")) {
            oneShots.popFront();
        } else if (state != AudioPlaybackState::Playing && state != AudioPlaybackState::Sustaining) {
            oneShots.popFront()->release();
        }
    }
    Audio3DAttributes atPlayer;
    atPlayer.position = appliedPlayerAttributes.position;
    atPlayer.forward = {0.0f, 0.0f, 0.0f};
    atPlayer.up = {0.0f, 0.0f, 0.0f};
    // These one-shots follow the player. Those positioned by playOneShotAt are not in this ring
    // and stay where they were placed.
    for (size_t i = 0; i < oneShots.size(); ++i) {
        oneShots[static_cast<std::ptrdiff_t>(i)]->set3DAttributes(atPlayer);
    }

    for (const std::shared_ptr<AudioEvent>& event : attachedEvents) {
        // Attached events travel with the listener and are started again whenever they have ended.
        // isPlaying also counts a start that is still pending, so no second start is asked for
        // before the hand-over. What is recorded here reaches the instance only after the next
        // synchronize.
        event->set3DAttributes(listener.position, listener.velocity, listener.forward, listener.up);
        if (!event->isPlaying()) {
            event->start();
        }
    }

    for (AudioGroup& group : audioGroups) {
        if (group.bus) {
            // The master volume scales each group: a group at 0.5 under a master of 0.8 sets its
            // bus to 0.4.
            checkAudioResult(group.bus->setVolume(group.appliedVolume * appliedMasterVolume),
                             "volume of group " + group.appliedName);
        }
    }

    // The collision sounds queue their requests for processCommands below.
    if (collisionAudio) {
        collisionAudio->update(dt);
    }
    // The order matters. Commands come first, so new instances and asset positions are there for
    // the steps after them; the manager then applies the event requests, the system update
    // follows, and the poll reads the states that result from it.
    processCommands();
    updateAssetEvents();
    eventManager->update(audioClock);
    checkAudioResult(studioSystem->update(), "update");
    eventManager->pollStates();
}

std::shared_ptr<AudioEventInstance> AudioManager::createInstance(const std::string& eventName) {
    // A copy, because resolving replaces the name in place. Failures are reported here, so callers
    // only need to test for null.
    std::string name = eventName;
    resolveEventName(name);
    std::shared_ptr<AudioEventDescription> description = studioSystem->getEvent(name);
    if (!description) {
        reportAudioFailure("event \"" + name + "\"", AudioSystem::lastResult());
        return nullptr;
    }
    AudioResult result = AudioResult::Ok;
    std::shared_ptr<AudioEventInstance> created = description->createInstance(&result);
    if (!created) {
        reportAudioFailure("instance of \"" + name + "\"", result);
    }
    return created;
}

void AudioManager::processCommands() {
    while (!commands.empty()) {
        const AudioCommand command = commands.popFront();
        switch (command.kind) {
        case CreateInstance: {
            // A handle that is not one of this manager's own events has nowhere to keep an
            // instance and is skipped.
            auto event = std::dynamic_pointer_cast<AudioEvent>(command.event);
            if (!event) {
                break;
            }
            std::string name = command.eventName;
            resolveEventName(name);
            std::shared_ptr<AudioEventDescription> description = studioSystem->getEvent(name);
            if (!description) {
                // The event never joins: it stays silent.
                reportAudioFailure("event \"" + name + "\"", AudioSystem::lastResult());
                break;
            }
            AudioResult result = AudioResult::Ok;
            // The event joins the manager even when no instance could be made. The manager then
            // passes over its requests but still removes it once it is released or its last
            // outside holder lets go.
            event->setInstance(description->createInstance(&result));
            if (!event->getInstance()) {
                reportAudioFailure("instance of \"" + name + "\"", result);
            }
            eventManager->add(event);
            break;
        }
        case PlayOneShot:
            playOneShot(command);
            break;
        case PlayOneShotAt:
            playOneShotAt(command);
            break;
        case AddAssetPosition:
            // One asset name may belong to several records, and each of them takes the position.
            for (AssetEvent& record : assetEvents) {
                if (record.matches(command.eventName)) {
                    record.addPosition(command.position);
                }
            }
            break;
        case RemoveAssetPosition:
            for (AssetEvent& record : assetEvents) {
                if (record.matches(command.eventName)) {
                    record.removePosition(command.position);
                }
            }
            break;
        }
    }
}

void AudioManager::playOneShot(const AudioCommand& command) {
    std::shared_ptr<AudioEventInstance> created = createInstance(command.eventName);
    if (!created) {
        return;
    }
    const Audio3DAttributes& player = appliedPlayerAttributes;
    Audio3DAttributes at;
    // Starts one forward vector ahead of the player: at (10, 0, 2) facing (0, 1, 0) the sound
    // begins at (10, 1, 2). run repositions the ring before it processes commands, so the offset
    // lasts until the next run moves the sound to the player itself.
    at.position = {player.position[0] + player.forward[0], player.position[1] + player.forward[1],
                   player.position[2] + player.forward[2]};
    at.forward = {0.0f, 0.0f, 0.0f};
    at.up = {0.0f, 0.0f, 0.0f};
    created->set3DAttributes(at);
    created->start();
    // Kept unreleased, because later runs still have to move it and find out when it has ended.
    oneShots.push(std::move(created));
}

void AudioManager::playOneShotAt(const AudioCommand& command) {
    std::shared_ptr<AudioEventInstance> created = createInstance(command.eventName);
    if (!created) {
        return;
    }
    Audio3DAttributes at;
    at.position = toVector(command.position);
    at.velocity = toVector(command.velocity);
    created->set3DAttributes(at);
    // Set before the start, so that the sound begins with these values and not with its defaults.
    for (const auto& [name, value] : command.parameters) {
        checkAudioResult(created->setParameterValue(name, value),
                         "parameter \"" + name + "\" of \"" + command.eventName + "\"");
    }
    created->start();
    // No handle is kept: position and velocity are given once, and the sound is not moved
    // afterwards.
    created->release();
}

void AudioManager::updateAssetEvents() {
    const Vec3f listener = toVec3f(appliedListenerAttributes.position);
    // Runs on the audio thread but uses the locked path, because the new event goes into
    // pendingCommands, which other threads fill as well. Its instance is therefore made in the
    // following run, after the next synchronize.
    const AssetEvent::EventFactory factory = [this](const std::string& name) { return createEvent(name); };
    for (AssetEvent& record : assetEvents) {
        // Sorting first puts the nearest free position at the front, where update looks for its
        // candidate.
        record.sortNearest(listener);
        record.update(listener, factory);
    }
}

// --- Collision sounds -------------------------------------------------------------------------

void AudioManager::createCollisionAudio() {
    // synchronize and run test this pointer without a lock, so creating and destroying it must not
    // overlap with either of them.
    collisionAudio = std::make_unique<CollisionAudio>(this);
    collisionAudio->setup();
}

void AudioManager::destroyCollisionAudio() {
    if (collisionAudio) {
        // Shut down while the object still exists and this manager can still be reached. Calling
        // this with nothing created is harmless.
        collisionAudio->shutdown();
    }
    collisionAudio.reset();
}
