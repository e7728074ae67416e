#pragma once

#include "app/RingBuffer.h"
#include "audio/CollisionAudioData.h"
#include "audio/CollisionAudioExtracter.h"
#include "audio/OneShotCollision.h"
#include "objects/physics/CollisionContactRecord.h"
#include "objects/physics/CollisionSoundRing.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class AudioManager;
class CollisionAudioClassifier;
class CollisionAudioSustained;

// The collision sounds of a running game. It owns the ring of contact records that the
// physics step's contact callback fills, and installs it for as long as it is set up (without
// it the callback makes no records). The World's step hook moves the ring on before every
// physics substep and publishes the new current buffer here; the audio manager's synchronize
// takes the published buffer as the end of what may be read; update, on the audio thread,
// reads every buffer up to that end and plays impacts ("Collision - Single", at most 16 new
// ones per update, nearest to the player first, at most 128 alive), impacts on jointed
// creations ("Collision - Vehicle") and rolling/sliding loops.
//
// Threads: made, set up, shut down and destroyed on the main thread while neither the physics
// task nor the audio task runs; setPublishedIndex on the physics task's thread; synchronize on
// the main thread while no task runs; update on the audio thread only.
class CollisionAudio {
public:
    static constexpr size_t MaxNewImpacts = 16;
    static constexpr size_t MaxOneShots = 128;
    static constexpr size_t OneShotStep = 24;

    // The sounds are made through `manager` (may be null: nothing plays).
    explicit CollisionAudio(AudioManager* manager = nullptr);
    ~CollisionAudio();
    CollisionAudio(const CollisionAudio&) = delete;
    CollisionAudio& operator=(const CollisionAudio&) = delete;

    // Installs the ring and makes the working storage; indices start at 0.
    void setup();
    // Uninstalls the ring (the callback then records nothing) and frees the working storage;
    // update does nothing afterwards.
    void shutdown();
    // The frame's collision sounds, on the audio thread.
    void update(float seconds);

    // The same pair of shapes among the contacts of the step before the one being read (the
    // buffer read last), or null.
    const CollisionContactRecord* findPreviousContact(const CollisionContactRecord& record) const;
    void playImpacts(std::vector<CollisionAudioData>& candidates);
    void synchronizeEvents();

    CollisionSoundRing& getRing() { return ring; }
    // The physics task's step hook: the ring moved on to this buffer.
    void setCurrentIndex(int index) { publishedIndex.store(index, std::memory_order_release); }
    int getCurrentIndex() const { return publishedIndex.load(std::memory_order_acquire); }
    // The audio manager's synchronize: every buffer before the published one may be read.
    void synchronize() { endIndex = publishedIndex.load(std::memory_order_acquire); }
    int getEndIndex() const { return endIndex; }
    int getReadIndex() const { return readIndex; }

    bool isSetUp() const { return classifier != nullptr; }
    const RingBuffer<OneShotCollision>& getOneShots() const { return oneShots; }
    const CollisionAudioSustained& getRolling() const { return *rolling; }
    const CollisionAudioSustained& getSliding() const { return *sliding; }

private:
    using VehicleImpactMap = CollisionAudioExtracter::VehicleImpactMap;

    // Working storage for the records of one buffer.
    struct ContactList {
        alignas(16) std::array<CollisionContactRecord, CollisionSoundRing::RecordsPerBuffer> records;
        int32_t count = 0;
    };

    void processBuffer(int index, std::vector<CollisionAudioData>& candidates, VehicleImpactMap& vehicles);

    AudioManager* manager;
    std::shared_ptr<CollisionAudioClassifier> classifier;
    std::shared_ptr<CollisionAudioExtracter> extracter;
    std::shared_ptr<CollisionAudioSustained> rolling;
    std::shared_ptr<CollisionAudioSustained> sliding;
    std::unique_ptr<ContactList> rollingList;
    std::unique_ptr<ContactList> slidingList;
    std::unique_ptr<ContactList> impactList;
    // The records of the buffer read last. The physics step may already be refilling that
    // buffer of the ring while the next one is read, so the previous step's contacts are looked
    // up in this copy.
    std::unique_ptr<ContactList> previousContacts;
    RingBuffer<OneShotCollision> oneShots{0, 1};
    CollisionSoundRing ring;
    std::atomic<int> publishedIndex{0};
    int endIndex = 0;
    int readIndex = 0;
};
