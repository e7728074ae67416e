/*
 * Keeps pairs of sound loops running for ongoing contacts. Pushed contacts wait in the queue;
 * update drains it through addContact, which refreshes a matching record or makes a new one with
 * its events, then walks the records to retire, move and sound them. The refreshed flag links the
 * two halves: addContact sets it and applyRecord clears it for the next update. setup has to come
 * first, since no record is made without a manager.
 */
#include "audio/CollisionAudioSustained.h"

#include "audio/AudioManager.h"

#include <utility>

namespace {

constexpr AudioEventInterface::Vector Forward{0.0f, 1.0f, 0.0f};
constexpr AudioEventInterface::Vector Up{0.0f, 0.0f, 1.0f};
constexpr AudioEventInterface::Vector Still{0.0f, 0.0f, 0.0f};

AudioEventInterface::Vector toVector(const Vec3f& v) {
    return {v.x, v.y, v.z};
}

Vec3f average(const Vec3f& a, const Vec3f& b) {
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
}

// The newest contact weighs half, so with more than two contacts in one update the later ones
// count more: speeds 2, 4 and 8 give 3, then 5.5. Body id, material and size stay as the record
// has them.
void averageInto(SustainedContactSide& side, const SustainedContactSide& data) {
    side.position = average(side.position, data.position);
    side.velocity = average(side.velocity, data.velocity);
    side.speed = (side.speed + data.speed) * 0.5f;
}

void extrapolate(SustainedContactSide& side, float seconds) {
    side.position.x += side.velocity.x * seconds;
    side.position.y += side.velocity.y * seconds;
    side.position.z += side.velocity.z * seconds;
}

// The event gets a zero velocity; the side's speed reaches it through the "Velocity" parameter
// instead. Starting comes last, so a loop that had stopped resumes with its place and parameters
// already set.
void place(AudioEventInterface& event, const SustainedContactSide& side, float material) {
    event.set3DAttributes(toVector(side.position), Still, Forward, Up);
    event.setParameter("Material", material);
    event.setParameter("Size", side.size);
    event.setParameter("Velocity", side.speed);
    if (!event.isPlaying()) {
        event.start();
    }
}

} // namespace

CollisionAudioSustained::~CollisionAudioSustained() = default;

void CollisionAudioSustained::setup(AudioManager* audioManager, std::string name, size_t queueCapacity,
                                    size_t queueGrowth) {
    manager = audioManager;
    eventName = std::move(name);
    queue.clear();
    queue.setCapacity(queueCapacity, queueGrowth);
}

void CollisionAudioSustained::update(float seconds) {
    // Drained before the age test, so a contact that arrives now still saves a record whose age
    // has reached RetireAge.
    while (!queue.empty()) {
        addContact(queue.popFront());
    }
    for (size_t i = 0; i < records.size();) {
        SustainedCollision& record = records[i];
        // Tested before ageing: with steps of 0.25 s and no contact the age goes to 0.25, then
        // 0.5, and the third update releases the loops.
        if (record.age >= RetireAge) {
            for (const std::shared_ptr<AudioEventInterface>& event : {record.eventA, record.eventB}) {
                if (event) {
                    event->release();
                }
            }
            // The next record moves into index i, so i must not advance here.
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (!record.refreshed) {
            extrapolate(record.sideA, seconds);
            extrapolate(record.sideB, seconds);
            record.age += seconds;
        }
        applyRecord(record);
        ++i;
    }
}

void CollisionAudioSustained::addContact(const SustainedContactData& data) {
    for (SustainedCollision& record : records) {
        if (!record.matches(data)) {
            continue;
        }
        // The record keeps its own order of sides; a contact that arrives with primary and
        // secondary swapped is turned round to fit it.
        const bool same = SustainedCollision::sideMatches(record.sideA, data.primary);
        const SustainedContactSide& forA = same ? data.primary : data.secondary;
        const SustainedContactSide& forB = same ? data.secondary : data.primary;
        // The first contact of an update replaces the extrapolated values, and further ones are
        // averaged in.
        if (!record.refreshed) {
            record.refreshed = true;
            record.age = 0.0f;
            record.sideA = forA;
            record.sideB = forB;
        } else {
            averageInto(record.sideA, forA);
            averageInto(record.sideB, forB);
        }
        return;
    }
    // At the limit a contact without a matching record is dropped, while existing records can
    // still be refreshed above.
    if (records.size() >= MaxRecords || manager == nullptr) {
        return;
    }
    SustainedCollision record;
    record.eventA = manager->createEventUnlocked(eventName);
    record.sideA = data.primary;
    if (record.eventA) {
        record.eventA->start();
    }
    record.eventB = manager->createEventUnlocked(eventName);
    record.sideB = data.secondary;
    if (record.eventB) {
        record.eventB->start();
    }
    records.push_back(std::move(record));
}

void CollisionAudioSustained::applyRecord(SustainedCollision& record) {
    if (record.eventA) {
        // A side on something without material of its own sounds like that on both loops.
        place(*record.eventA, record.sideA, record.sideB.material == 1.0f ? 1.0f : record.sideA.material);
    }
    if (record.eventB) {
        place(*record.eventB, record.sideB, record.sideB.material);
    }
    record.refreshed = false;
}

void CollisionAudioSustained::synchronizeEvents() {
    if (manager == nullptr) {
        return;
    }
    for (const SustainedCollision& record : records) {
        if (record.eventA) {
            manager->synchronizeEvent(record.eventA);
        }
        if (record.eventB) {
            manager->synchronizeEvent(record.eventB);
        }
    }
}
