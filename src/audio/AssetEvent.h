#pragma once

#include "app/RingBuffer.h"
#include "app/Vec3f.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AudioEventInterface;

// The sounds of one group of terrain asset types (trees, rocks): the positions where such
// assets stand, and a few instances of one event playing at the free positions nearest the
// listener within the distance bounds. Touched only by the audio thread, and by the main
// thread's hand-over while no task runs.
class AssetEvent {
public:
    // Makes an event by name whose instance the audio thread creates later.
    using EventFactory = std::function<std::shared_ptr<AudioEventInterface>(const std::string& name)>;

    static constexpr size_t PositionRingStep = 10;

    std::string id;
    std::string eventName;
    float maxDistance = 0.0f;
    float minDistance = 0.0f;
    float stopDistance = 0.0f;
    uint32_t maxEvents = 0;
    std::vector<std::string> validAssets;
    std::vector<std::shared_ptr<AudioEventInterface>> playingEvents;
    // Where each playing instance was started (same order as playingEvents). An instance's own
    // position reaches it only with its first hand-over, a frame after it started; until then
    // it would read as the origin, and retiring it would put the origin into the free ring in
    // place of the asset's position.
    std::vector<Vec3f> playingPositions;
    // Positions of matching assets without a playing instance; the front is the next candidate.
    RingBuffer<Vec3f> freePositions{PositionRingStep, PositionRingStep};

    bool matches(const std::string& assetName) const;
    // An asset appeared: its position joins the free ones unless it is already there.
    void addPosition(const Vec3f& position);
    // An asset went away: its free position is forgotten, or its playing instance is cut.
    void removePosition(const Vec3f& position);

    // One backward bubble pass by distance to the listener: the nearest free position ends at
    // the front.
    void sortNearest(const Vec3f& listener);
    // Retires instances out of range (they fade) and starts at most one new instance.
    void update(const Vec3f& listener, const EventFactory& createEvent);
    // Forgets every position and cuts every instance at once.
    void clear();
};
