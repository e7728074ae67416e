// Fuzzes client replication: the object blocks of message 153 and the continuous states of
// message 154 as a client (and the host's world loader) applies them to its object registry,
// through the objects' own readers. The input is a run of messages, each a kind byte, a
// little-endian u16 length and the bytes after the message id. Whatever they hold, every
// object must read inside its own block, and the registry must stay whole: every part on a
// body that holds it, every joint on parts that are registered, every character at a finite
// place with bounded event lists.

#include "FuzzInput.h"
#include "ReplicationWorld.h"

#include "character/Character.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Walks the registry the way the game's frame does and checks that its links agree.
void checkRegistry(const GOMBase& registry) {
    for (const auto& [id, body] : registry.getBodies()) {
        FUZZ_CHECK(body != nullptr && body->getId() == id);
        for (const auto& part : body->getChildShapes()) {
            FUZZ_CHECK(part != nullptr);
            FUZZ_CHECK(part->getBody() == body);
        }
    }
    for (const auto& [id, part] : registry.getChildShapes()) {
        FUZZ_CHECK(part != nullptr && part->getId() == id);
        FUZZ_CHECK(part->getShape() != nullptr);
        for (const auto& [cell, joint] : part->getJoints()) {
            (void)cell;
            FUZZ_CHECK(joint != nullptr);
        }
    }
    for (const auto& [id, joint] : registry.getJoints()) {
        FUZZ_CHECK(joint != nullptr && joint->getId() == id);
    }
    // A character stands where the physics world can hold it, with bounded event lists,
    // whatever its create, update and state data said.
    for (const auto& [id, object] : registry.getCharacters()) {
        const auto* character = dynamic_cast<const Character*>(object.get());
        FUZZ_CHECK(character != nullptr && character->getId() == id);
        FUZZ_CHECK(character->getPosition().isFinite());
        FUZZ_CHECK(character->getVelocity().isFinite());
        FUZZ_CHECK(character->getStepStartPosition().isFinite());
        FUZZ_CHECK(std::isfinite(character->getViewAngles().yaw) &&
                   std::isfinite(character->getViewAngles().pitch));
        FUZZ_CHECK(character->getInput().events.size() <= Character::MaxPendingEvents);
        FUZZ_CHECK(character->getEvents().size() <= Character::MaxPendingEvents);
        for (size_t i = 0; i < character->getStates().size(); ++i) {
            const StateRingBuffer::TimedState& state = character->getStates()[i];
            FUZZ_CHECK(state.position.isFinite() && state.velocity.isFinite());
        }
        if (const btPairCachingGhostObject* ghost = character->getGhostObject()) {
            const btVector3& origin = ghost->getWorldTransform().getOrigin();
            FUZZ_CHECK(std::isfinite(origin.x()) && std::isfinite(origin.y()) && std::isfinite(origin.z()));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ReplicationClasses* const classes = new ReplicationClasses();
    (void)classes;

    FuzzInput input(data, size);
    GOMBase registry(nullptr); // a client's registry; the physics world is not needed to read
    registry.initialize();
    NetObjReceiver receiver;
    receiver.setSecondClock([] { return int64_t(0); });
    receiver.setOwnId(2);

    for (int message = 0; message < 16 && !input.empty(); ++message) {
        const uint8_t kind = input.byte();
        size_t length = input.u16();
        const uint8_t* bytes = input.take(length);
        const NetObjReceiver::Counts before = receiver.getCounts();
        if ((kind & 1) == 0) {
            receiver.readObjectBlocks(bytes, length);
        } else {
            std::vector<uint8_t> states(1, uint8_t(154));
            states.insert(states.end(), bytes, bytes + length);
            receiver.storeObjectStates(states.data(), states.size());
            FUZZ_CHECK(receiver.getPendingStateBytes() == length);
            receiver.update();
            FUZZ_CHECK(receiver.getPendingStateBytes() == 0);
        }
        const NetObjReceiver::Counts& after = receiver.getCounts();
        FUZZ_CHECK(after.blocksApplied >= before.blocksApplied &&
                   after.blocksSkipped >= before.blocksSkipped);
        FUZZ_CHECK(after.statesApplied >= before.statesApplied &&
                   after.statesSkipped >= before.statesSkipped);
        registry.synchronizedUpdate(0.0f);
        checkRegistry(registry);
        // BRASSWICK_FUZZ_VERBOSE=1 tells what became of each message (to check a corpus by hand).
        static const bool verbose = std::getenv("BRASSWICK_FUZZ_VERBOSE") != nullptr;
        if (verbose) {
            std::fprintf(stderr,
                         "%s of %zu bytes: blocks %llu applied, %llu skipped; states %llu applied, %llu "
                         "skipped; %zu bodies, %zu parts, %zu joints\n",
                         (kind & 1) ? "states" : "blocks", length,
                         (unsigned long long)(after.blocksApplied - before.blocksApplied),
                         (unsigned long long)(after.blocksSkipped - before.blocksSkipped),
                         (unsigned long long)(after.statesApplied - before.statesApplied),
                         (unsigned long long)(after.statesSkipped - before.statesSkipped),
                         registry.getBodies().size(), registry.getChildShapes().size(),
                         registry.getJoints().size());
        }
    }
    return 0;
}
