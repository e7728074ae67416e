#pragma once

#include "app/RingBuffer.h"
#include "audio/SustainedCollision.h"
#include "audio/SustainedContactData.h"

#include <cstddef>
#include <string>
#include <vector>

class AudioManager;

// The looping sounds of one kind of lasting contact (rolling or sliding): a pair of loops per
// ongoing contact, refreshed by every matching contact, moved along its last velocities while
// no contact arrives and released after half a second without one.
//
// Audio thread only (inside the audio manager's task); events are made through the manager's
// entry points for that thread.
class CollisionAudioSustained {
public:
    static constexpr size_t MaxRecords = 128;
    static constexpr float RetireAge = 0.5f;

    CollisionAudioSustained() = default;
    ~CollisionAudioSustained();
    CollisionAudioSustained(const CollisionAudioSustained&) = delete;
    CollisionAudioSustained& operator=(const CollisionAudioSustained&) = delete;

    void setup(AudioManager* audioManager, std::string name, size_t queueCapacity, size_t queueGrowth);

    // Queues a contact of the current update; update takes it.
    void push(const SustainedContactData& data) { queue.push(data); }
    void update(float seconds);
    void addContact(const SustainedContactData& data);
    void applyRecord(SustainedCollision& record);
    void synchronizeEvents();

    const std::string& getEventName() const { return eventName; }
    const RingBuffer<SustainedContactData>& getQueue() const { return queue; }
    const std::vector<SustainedCollision>& getRecords() const { return records; }

private:
    AudioManager* manager = nullptr;
    std::string eventName;
    RingBuffer<SustainedContactData> queue{0, 1};
    std::vector<SustainedCollision> records;
};
