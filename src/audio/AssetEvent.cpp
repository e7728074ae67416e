/*
 * Shares a few sound events out among many asset positions by their distance to the listener.
 * Positions wait in a ring; one that gets an event moves to a list kept parallel to the list of
 * events, and returns to the ring when the listener goes too far or comes too near. The caller
 * runs sortNearest before update, because update looks for its next candidate at the front of the
 * ring. Distances are compared squared, which avoids the square roots.
 */
#include "audio/AssetEvent.h"

#include "audio/AudioEventInterface.h"

#include <algorithm>
#include <utility>

namespace {

float squaredDistance(const Vec3f& a, const Vec3f& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

AudioEventInterface::Vector toVector(const Vec3f& v) {
    return {v.x, v.y, v.z};
}

// Places a sound at the position, still, facing along +y with +z up.
void place(AudioEventInterface& event, const Vec3f& position) {
    event.set3DAttributes(toVector(position), {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
}

// Removes entry i by moving the last entry into its place.
template <typename T>
void removeAt(std::vector<T>& list, size_t i) {
    list[i] = std::move(list.back());
    list.pop_back();
}

} // namespace

bool AssetEvent::matches(const std::string& assetName) const {
    return std::find(validAssets.begin(), validAssets.end(), assetName) != validAssets.end();
}

void AssetEvent::addPosition(const Vec3f& position) {
    for (size_t i = 0; i < freePositions.size(); ++i) {
        if (freePositions[static_cast<std::ptrdiff_t>(i)] == position) {
            return;
        }
    }
    freePositions.push(position);
}

void AssetEvent::removePosition(const Vec3f& position) {
    for (size_t i = 0; i < freePositions.size(); ++i) {
        if (freePositions[static_cast<std::ptrdiff_t>(i)] == position) {
            // The front fills the hole, so the ring stays contiguous.
            freePositions[static_cast<std::ptrdiff_t>(i)] = freePositions.front();
            freePositions.popFront();
            return;
        }
    }
    for (size_t i = 0; i < playingEvents.size(); ++i) {
        if (playingPositions[i] == position) {
            playingEvents[i]->stop(true);
            playingEvents[i]->release();
            removeAt(playingEvents, i);
            removeAt(playingPositions, i);
            return;
        }
    }
}

void AssetEvent::sortNearest(const Vec3f& listener) {
    const size_t count = freePositions.size();
    if (count < 2) {
        return;
    }
    // The nearest entry seen so far is carried towards the front. Squared distances 9, 4, 1, 16
    // become 1, 9, 4, 16: only the front is certain to be right, the rest is not fully sorted.
    float carried = squaredDistance(freePositions[static_cast<std::ptrdiff_t>(count - 1)], listener);
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(count) - 2; i >= 0; --i) {
        const float d = squaredDistance(freePositions[i], listener);
        if (carried < d) {
            std::swap(freePositions[i], freePositions[i + 1]);
        } else {
            carried = d;
        }
    }
}

void AssetEvent::update(const Vec3f& listener, const EventFactory& createEvent) {
    const float max2 = maxDistance * maxDistance;
    const float min2 = minDistance * minDistance;
    const float stop2 = stopDistance * stopDistance;

    // Going backwards matters: removeAt fills slot i with the last entry, which this loop has
    // already handled.
    for (size_t i = playingEvents.size(); i-- > 0;) {
        AudioEventInterface& event = *playingEvents[i];
        const Vec3f position = playingPositions[i];
        const float d2 = squaredDistance(position, listener);
        // With a stop distance of 5 and a maximum of 50, an event keeps playing from just over 5
        // up to and including 50.
        if (d2 > max2 || d2 <= stop2) {
            freePositions.push(position);
            event.stop(false);
            event.release();
            removeAt(playingEvents, i);
            removeAt(playingPositions, i);
        } else {
            place(event, position);
        }
    }

    if (playingEvents.size() >= maxEvents || freePositions.empty()) {
        return;
    }
    float d2 = squaredDistance(freePositions.front(), listener);
    if (d2 >= max2) {
        return;
    }
    // A front position that is too near goes to the back and the next one gets a single try. With
    // only one position the same one comes round again and the second test ends the update.
    if (d2 < min2) {
        freePositions.push(freePositions.popFront());
        d2 = squaredDistance(freePositions.front(), listener);
        if (d2 < min2 || d2 >= max2) {
            return;
        }
    }
    // The position is taken from the ring only after an event exists, so a failed creation leaves
    // it there for a later update.
    std::shared_ptr<AudioEventInterface> event = createEvent ? createEvent(eventName) : nullptr;
    if (!event) {
        return;
    }
    const Vec3f position = freePositions.popFront();
    playingEvents.push_back(event);
    playingPositions.push_back(position);
    place(*event, position);
    event->start();
}

void AssetEvent::clear() {
    freePositions.clear();
    for (const std::shared_ptr<AudioEventInterface>& event : playingEvents) {
        event->stop(true);
        event->release();
    }
    playingEvents.clear();
    playingPositions.clear();
}
