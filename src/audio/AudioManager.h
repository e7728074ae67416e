#pragma once

#include "app/tasks/Lockable.h"
#include "app/RingBuffer.h"
#include "app/tasks/Task.h"
#include "app/Vec3f.h"
#include "audio/AssetEvent.h"
#include "audio/AudioCommand.h"
#include "audio/AudioEvent.h"
#include "audio/AudioGroup.h"

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class AudioBank;
class AudioEventInstance;
class AudioEventManager;
class AudioSystem;
class BitStream;
class CollisionAudio;
struct NetworkSoundRecord;

// The program-wide audio service: it owns the audio system, loads the banks and the audio
// database, maps the game's event names to audio events, keeps the audio groups with their
// volumes, and does the frame's audio work as a frame task (run on the audio thread, a
// scheduler worker, while the main thread renders; synchronize on the main thread after every
// task of the frame finished).
//
// Game code on any thread asks for sounds through commands queued under the named lock
// "AudioManager" or through the AudioEvent handles it hands out; only the audio thread calls
// the audio system. A request of frame N reaches the system in frame N+1, a start right after
// making an event in frame N+2.
//
// When the audio system cannot start (no output device) the manager says so once and runs
// silent: requests are still taken and dropped, nothing calls into the system.
//
// The newest object is the program-wide one; the destructor clears that. Needs the
// program-wide MutexManager for its whole life.
class AudioManager : public Lockable, public Task {
public:
    // Queue shapes: initial slots and growth step.
    static constexpr size_t CommandRingStep = 15;
    static constexpr size_t NetworkSoundRingStep = 10;
    static constexpr size_t OneShotRingStep = 5;
    // The most networked one-shots kept for the server to send. Where no server takes them
    // (a client, a single-player game without a host pass) the oldest are dropped past this.
    static constexpr size_t MaxNetworkSounds = 256;

    AudioManager();
    ~AudioManager() override;
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    static AudioManager* getInstance();

    // Binds the audio hooks, starts the audio system and loads the database, the banks, the
    // groups and the audio objects from the audio folder (its Database/ and Banks/ folders).
    // Called once on the main thread.
    void initialise(const std::filesystem::path& folder = "../Data/Audio/");

    // The frame's audio work, on the audio thread.
    void run(float dt) override;
    // The hand-over of the frame's requests, on the main thread after every task finished.
    void synchronize(float dt) override;

    // The index of the current game state (1 while the loading state runs, when one-shot
    // sounds are dropped); the application writes it at every change of state.
    void setCurrentState(int32_t state) { currentState.store(state, std::memory_order_relaxed); }
    int32_t getCurrentState() const { return currentState.load(std::memory_order_relaxed); }

    bool isInitialised() const { return initialised; }
    // True when the audio system started; false while the manager runs silent.
    bool isRunning() const { return studioSystem != nullptr; }

    // The collision sounds of a running game (main thread, while the physics task does not run).
    void createCollisionAudio();
    void destroyCollisionAudio();
    CollisionAudio* getCollisionAudio() const { return collisionAudio.get(); }

    // Volumes (main thread). Set values are limited to 0..1 and stored in the settings.
    void setMasterVolume(float volume);
    float getMasterVolume() const { return masterVolume; }
    void setGroupVolume(const std::string& groupName, float volume);
    std::vector<std::pair<std::string, float>> getAudioGroups() const;

    // Names and network ids.
    void resolveEventName(std::string& name) const;
    // -1 for a name without a network id.
    int32_t getNetworkId(const std::string& name) const;
    // The empty string for an id that no entry has.
    std::string getEventName(int32_t networkId) const;

    // The audio clock that a client takes over from the server (message 159); 0 or below is
    // ignored. Applied at the next synchronize.
    void setAudioClock(float seconds) { pendingAudioClock = seconds; }
    float getAudioClock() const { return audioClock; }
    // Every asset sound stops and every asset position is forgotten at the next synchronize.
    void requestAssetEventReset() { assetEventResetRequested = true; }

    // The listener (camera) and the player's head, written by the player's frame update.
    void setListenerAttributes(const Audio3DAttributes& attributes) { listenerAttributes = attributes; }
    void setPlayerAttributes(const Audio3DAttributes& attributes) { playerAttributes = attributes; }
    // The listener and the player's head as handed to the audio thread at the last synchronize.
    const Audio3DAttributes& getAppliedListenerAttributes() const { return appliedListenerAttributes; }
    const Audio3DAttributes& getAppliedPlayerAttributes() const { return appliedPlayerAttributes; }

    // Sound requests (any thread, under the lock).
    void playSound(const std::string& eventName);
    // A one-shot 3D sound at the position. With `networked` set it goes to the network sound
    // queue, which the server sends to every player; otherwise it plays here only. While the
    // loading state is current, local one-shots are dropped.
    void playSoundAt(const std::string& eventName, const Vec3f& position, const Vec3f& velocity,
                     bool networked);
    void playSoundWithParameters(const std::string& eventName, const std::map<std::string, float>& parameters,
                                 const Vec3f& position, const Vec3f& velocity, bool networked);
    // AddAssetPosition or RemoveAssetPosition; any other kind queues nothing.
    void queueAssetEvent(AudioCommandKind kind, const std::string& assetName, const Vec3f& position);
    std::shared_ptr<AudioEventInterface> createEvent(const std::string& eventName);
    std::shared_ptr<AudioEvent> createAudioEvent(const std::string& eventName);
    // Audio thread only (the collision sounds): no lock, executed in the same run.
    std::shared_ptr<AudioEventInterface> createEventUnlocked(const std::string& eventName);
    void playSoundWithParametersUnlocked(const std::string& eventName,
                                         const std::map<std::string, float>& parameters,
                                         const Vec3f& position, const Vec3f& velocity);
    // Hands one event over at once (audio thread, for its own events).
    void synchronizeEvent(const std::shared_ptr<AudioEventInterface>& event);

    // Networked sounds (main thread). The host's server writes them into its message 160
    // through sendNetworkSound; a player hands the received record to receiveNetworkSound (both
    // through net/NetworkSoundHooks).
    bool hasNetworkSound() const { return !networkSounds.empty(); }
    // Writes the oldest networked sound's record; false (nothing written) when none is queued.
    bool sendNetworkSound(BitStream& stream);
    // Reads one record and queues its one-shot; false (nothing queued) for a record that does
    // not read whole.
    bool receiveNetworkSound(BitStream& stream);
    // Networked sounds dropped because nobody took them.
    uint64_t getDroppedNetworkSounds() const { return droppedNetworkSounds; }

    // What the frame's steps work on, for inspection.
    size_t getPendingCommandCount() const { return pendingCommands.size(); }
    size_t getPendingCommandCapacity() const { return pendingCommands.capacity(); }
    size_t getCommandCount() const { return commands.size(); }
    const RingBuffer<AudioCommand>& getCommands() const { return commands; }
    size_t getNetworkSoundCount() const { return networkSounds.size(); }
    const RingBuffer<std::shared_ptr<AudioEventInstance>>& getOneShots() const { return oneShots; }
    float getAppliedMasterVolume() const { return appliedMasterVolume; }
    const std::vector<AudioGroup>& getGroups() const { return audioGroups; }
    const std::vector<AssetEvent>& getAssetEvents() const { return assetEvents; }
    const std::vector<std::shared_ptr<AudioEvent>>& getAttachedEvents() const { return attachedEvents; }
    const std::shared_ptr<AudioEventManager>& getEventManager() const { return eventManager; }
    size_t getBankCount() const { return banks.size(); }
    AudioSystem* getSystem() const { return studioSystem.get(); }

private:
    // Takes the oldest networked sound into the record; false when none is queued.
    bool takeNetworkSound(NetworkSoundRecord& record);
    // Queues a received one-shot for the next hand-over (other kinds are ignored).
    void playNetworkSound(const NetworkSoundRecord& record);

    void bindHooks();
    void loadDatabase(const std::filesystem::path& path);
    void applySystemSettings(const Json::Value& settings);
    void loadBanks(const Json::Value& list, const std::filesystem::path& folder);
    void loadEvents(const Json::Value& list);
    void loadAudioGroups(const Json::Value& list);
    void loadAudioObjects(const std::filesystem::path& path);
    void loadAssetEvents(const Json::Value& list);
    void loadAttachedEvents(const Json::Value& list);
    void processCommands();
    void updateAssetEvents();
    void playOneShot(const AudioCommand& command);
    void playOneShotAt(const AudioCommand& command);
    std::shared_ptr<AudioEventInstance> createInstance(const std::string& eventName);
    std::shared_ptr<AudioEvent> makeEvent(const std::string& eventName, RingBuffer<AudioCommand>& queue);

    std::unique_ptr<CollisionAudio> collisionAudio;
    std::shared_ptr<AudioEventManager> eventManager;
    std::unique_ptr<AudioSystem> studioSystem;
    float masterVolume = 1.0f;
    float appliedMasterVolume = 1.0f;
    float audioClock = 0.0f;
    float pendingAudioClock = 0.0f;
    RingBuffer<AudioCommand> pendingCommands{CommandRingStep, CommandRingStep};
    RingBuffer<AudioCommand> commands{CommandRingStep, CommandRingStep};
    RingBuffer<AudioCommand> pendingNetworkSounds{NetworkSoundRingStep, NetworkSoundRingStep};
    RingBuffer<AudioCommand> networkSounds{NetworkSoundRingStep, NetworkSoundRingStep};
    RingBuffer<std::shared_ptr<AudioEventInstance>> oneShots{OneShotRingStep, OneShotRingStep};
    std::vector<std::shared_ptr<AudioBank>> banks;
    std::vector<AudioGroup> audioGroups;
    std::map<std::string, std::string> gameEvents;
    std::map<std::string, int32_t> networkIds;
    std::vector<AssetEvent> assetEvents;
    std::vector<std::shared_ptr<AudioEvent>> attachedEvents;
    Audio3DAttributes listenerAttributes;
    Audio3DAttributes appliedListenerAttributes;
    Audio3DAttributes playerAttributes;
    Audio3DAttributes appliedPlayerAttributes;
    Json::Value database;
    int32_t virtualVoices = 0;
    float dopplerScale = 0.0f;
    float distanceFactor = 0.0f;
    float rolloffScale = 0.0f;
    bool assetEventResetRequested = false;
    uint64_t droppedNetworkSounds = 0;
    std::atomic<int32_t> currentState{0};
    bool initialised = false;
};
