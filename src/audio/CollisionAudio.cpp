/*
 * Turns the contact records that physics steps leave in a ring of buffers into collision sounds.
 * Each update reads the buffers after the last one read up to the end index and sorts their
 * records by kind. Rolling and sliding contacts feed two looped-sound objects, while the impacts
 * of all these buffers gather in one list that is sorted by distance from the player and played. A
 * copy of the last buffer's records links one step to the next, so buffers must be read in order.
 */
#include "audio/CollisionAudio.h"

#include "app/tasks/ScopedTimer.h"
#include "audio/AudioManager.h"
#include "audio/CollisionAudioClassifier.h"
#include "audio/CollisionAudioSustained.h"
#include "audio/CollisionContactGrouping.h"

#include <algorithm>
#include <map>
#include <string>

namespace {

constexpr const char* UpdateTimingLabel = "CollisionAudio::update ms";
constexpr const char* SingleSoundName = "Collision - Single";
constexpr const char* VehicleSoundName = "Collision - Vehicle";
constexpr const char* RollingSoundName = "Collision - Rolling";
constexpr const char* SlidingSoundName = "Collision - Sliding";
constexpr size_t SustainedQueueCapacity = 16;
constexpr size_t SustainedQueueGrowth = 8;

constexpr AudioEventInterface::Vector Forward{0.0f, 1.0f, 0.0f};
constexpr AudioEventInterface::Vector Up{0.0f, 0.0f, 1.0f};

AudioEventInterface::Vector toVector(const Vec3f& v) {
    return {v.x, v.y, v.z};
}

// Leaves out the square root, since squares sort in the same order as distances: an offset of (3,
// 4, 0) gives 25.
float squaredDistance(const Vec3f& a, const std::array<float, 3>& b) {
    const float dx = a.x - b[0];
    const float dy = a.y - b[1];
    const float dz = a.z - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// The comparison is ordered: a pair recorded with first and second swapped does not match.
bool sameShapes(const CollisionContactRecord& a, const CollisionContactRecord& b) {
    return a.firstId == b.firstId && a.firstChild == b.firstChild && a.secondId == b.secondId &&
           a.secondChild == b.secondChild && a.surface == b.surface &&
           a.staticDescriptor == b.staticDescriptor;
}

} // namespace

CollisionAudio::CollisionAudio(AudioManager* audioManager) : manager(audioManager) {}

// Needed even without an earlier shutdown call, because the installed pointer leads to a ring
// inside this object and would outlive it.
CollisionAudio::~CollisionAudio() {
    shutdown();
    // The loops and one-shots go with this object, without further requests.
}

void CollisionAudio::setup() {
    rollingList = std::make_unique<ContactList>();
    slidingList = std::make_unique<ContactList>();
    impactList = std::make_unique<ContactList>();
    previousContacts = std::make_unique<ContactList>();

    // The ring starts over at buffer 0 with every buffer empty.
    CollisionSoundRing::install(nullptr);
    for (int i = 0; i < CollisionSoundRing::BufferCount; ++i) {
        ring.advance();
    }
    while (ring.getCurrentIndex() != 0) {
        ring.advance();
    }
    // All three indices match the ring's buffer 0, so an update before the first published step
    // finds nothing to read, and reading starts at buffer 1.
    publishedIndex.store(0, std::memory_order_release);
    endIndex = 0;
    readIndex = 0;
    CollisionSoundRing::install(&ring);

    classifier = std::make_shared<CollisionAudioClassifier>();
    extracter = std::make_shared<CollisionAudioExtracter>();

    rolling = std::make_shared<CollisionAudioSustained>();
    rolling->setup(manager, RollingSoundName, SustainedQueueCapacity, SustainedQueueGrowth);
    sliding = std::make_shared<CollisionAudioSustained>();
    sliding->setup(manager, SlidingSoundName, SustainedQueueCapacity, SustainedQueueGrowth);

    oneShots.clear();
    oneShots.setCapacity(OneShotStep, OneShotStep);
}

// Clearing the classifier is what makes isSetUp false. The rolling and sliding objects and the
// one-shots stay until the next setup or destruction.
void CollisionAudio::shutdown() {
    extracter.reset();
    classifier.reset();
    // Another object may have installed its own ring since, and that one must stay.
    if (CollisionSoundRing::getInstance() == &ring) {
        CollisionSoundRing::install(nullptr);
    }
    rollingList.reset();
    slidingList.reset();
    impactList.reset();
    previousContacts.reset();
}

// Returns the first match when the pair touched at several points. The pointer leads into
// previousContacts and holds good only until processBuffer refills it.
const CollisionContactRecord*
CollisionAudio::findPreviousContact(const CollisionContactRecord& record) const {
    if (!previousContacts) {
        return nullptr;
    }
    for (int32_t i = 0; i < previousContacts->count; ++i) {
        const CollisionContactRecord& candidate = previousContacts->records[static_cast<size_t>(i)];
        if (sameShapes(candidate, record)) {
            return &candidate;
        }
    }
    return nullptr;
}

void CollisionAudio::processBuffer(int index, std::vector<CollisionAudioData>& candidates,
                                   VehicleImpactMap& vehicles) {
    rollingList->count = 0;
    slidingList->count = 0;
    impactList->count = 0;

    // The cap also protects the lists: each has room for RecordsPerBuffer records and a record
    // goes to one list at most, so none can overflow.
    const int count = std::min(ring.getCount(index), CollisionSoundRing::RecordsPerBuffer);
    for (int i = 0; i < count; ++i) {
        const CollisionContactRecord& record = ring.getRecord(index, i);
        ContactList* list = nullptr;
        switch (classifier->classify(record, findPreviousContact(record))) {
        case CollisionAudioClassifier::Impact:
            list = impactList.get();
            break;
        case CollisionAudioClassifier::Rolling:
            list = rollingList.get();
            break;
        case CollisionAudioClassifier::Sliding:
            list = slidingList.get();
            break;
        default:
            break;
        }
        if (list != nullptr) {
            list->records[static_cast<size_t>(list->count++)] = record;
        }
    }
    // This buffer holds the previous step's contacts for the next one.
    for (int i = 0; i < count; ++i) {
        // Runs after the loop above, which still needs the older step's copy to classify this
        // buffer.
        previousContacts->records[static_cast<size_t>(i)] = ring.getRecord(index, i);
    }
    previousContacts->count = count;

    groupContacts(rollingList->records.data(), rollingList->count);
    groupContacts(slidingList->records.data(), slidingList->count);
    groupContacts(impactList->records.data(), impactList->count);

    SustainedContactData data;
    for (int32_t i = 0; i < rollingList->count; ++i) {
        data = SustainedContactData{};
        if (extracter->extractRolling(rollingList->records[static_cast<size_t>(i)], data)) {
            rolling->push(data);
        }
    }
    for (int32_t i = 0; i < slidingList->count; ++i) {
        data = SustainedContactData{};
        if (extracter->extractSliding(slidingList->records[static_cast<size_t>(i)], data)) {
            sliding->push(data);
        }
    }
    const CollisionAudioExtracter::ImpactCollector collect =
        [&candidates](const CollisionAudioData& candidate) {
            // The candidates span every buffer read in one update, so a hit repeated in the next
            // step can merge with its first entry.
            CollisionAudioExtracter::collectImpact(candidates, candidate);
        };
    for (int32_t i = 0; i < impactList->count; ++i) {
        extracter->extractImpact(impactList->records[static_cast<size_t>(i)], collect, vehicles);
    }
}

void CollisionAudio::update(float seconds) {
    if (!isSetUp() || !rollingList) {
        return;
    }
    ScopedTimer timer(UpdateTimingLabel);
    std::vector<CollisionAudioData> candidates;
    VehicleImpactMap vehicles;

    const int end = endIndex;
    while (readIndex != end) {
        // The index moves before the read, so the end buffer is included: from 2 with an end of 4,
        // buffers 3 and 4 are read.
        readIndex = (readIndex + 1) % CollisionSoundRing::BufferCount;
        processBuffer(readIndex, candidates, vehicles);
    }

    std::array<float, 3> player{0.0f, 0.0f, 0.0f};
    if (manager != nullptr) {
        player = manager->getAppliedPlayerAttributes().position;
    }
    // Sorting waits until all merging is done, since a merge shifts positions, and playImpacts
    // takes only from the front of the list.
    std::sort(candidates.begin(), candidates.end(),
              [&player](const CollisionAudioData& a, const CollisionAudioData& b) {
                  return squaredDistance(a.position, player) < squaredDistance(b.position, player);
              });

    // Every jointed creation that was hit sounds once per update, however many buffers were
    // read (an entry, once made, keeps the values of its first impact).
    if (manager != nullptr) {
        for (const auto& [group, impact] : vehicles) {
            (void)group;
            manager->playSoundWithParametersUnlocked(
                VehicleSoundName,
                {{"parts", impact.bodyCount}, {"size", impact.size}, {"velocity", impact.speed}},
                impact.position, impact.velocity);
        }
    }

    playImpacts(candidates);
    rolling->update(seconds);
    sliding->update(seconds);
    synchronizeEvents();
}

void CollisionAudio::playImpacts(std::vector<CollisionAudioData>& candidates) {
    // One-shots are dropped from the oldest on, up to the first that still plays. A finished one
    // behind it stays and counts toward MaxOneShots until it reaches the front.
    while (!oneShots.empty()) {
        const std::shared_ptr<AudioEventInterface>& oldest = oneShots.front().event;
        if (oldest && oldest->isPlaying()) {
            break;
        }
        if (oldest) {
            oldest->release();
        }
        oneShots.popFront();
    }
    if (manager == nullptr) {
        return;
    }
    const size_t count = std::min(MaxNewImpacts, candidates.size());
    for (size_t i = 0; i < count; ++i) {
        // With 120 alive and 16 candidates, 8 start and the rest are dropped, not kept for a later
        // update.
        if (oneShots.size() >= MaxOneShots) {
            continue;
        }
        const CollisionAudioData& candidate = candidates[i];
        std::shared_ptr<AudioEventInterface> event = manager->createEventUnlocked(SingleSoundName);
        if (!event) {
            continue;
        }
        event->set3DAttributes(toVector(candidate.position), toVector(candidate.velocity), Forward, Up);
        event->setParameter("Size", candidate.size);
        event->setParameter("Velocity", candidate.speed);
        event->setParameter("Material", candidate.material);
        event->start();
        oneShots.push(OneShotCollision{std::move(event), candidate});
    }
}

// Comes last in update so that one-shots started there are included. With a manager set, setup
// must have run, because rolling and sliding are dereferenced.
void CollisionAudio::synchronizeEvents() {
    if (manager == nullptr) {
        return;
    }
    for (size_t i = 0; i < oneShots.size(); ++i) {
        manager->synchronizeEvent(oneShots[static_cast<std::ptrdiff_t>(i)].event);
    }
    rolling->synchronizeEvents();
    sliding->synchronizeEvents();
}
