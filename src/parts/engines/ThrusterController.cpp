/*
 * Pushes a body along the part's own axis with a force whose direction slowly circles, and plays a
 * sound that follows the part's speed. A step turns the first input into thrust on or off;
 * synchronize copies that for the physics side, loads the forces of the selected level and permits
 * one push. The next physicsTick applies the push and closes the gate until synchronize runs
 * again. The flicker phase is atomic, as is the gate, and the phase is also sent with the state so
 * that replicas can take it over.
 */
#include "parts/engines/ThrusterController.h"

#include "app/console/GlobalHooks.h"
#include "audio/AudioEventInterface.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "parts/ControllerHooks.h"
#include "parts/sound/ControllerSoundPlacement.h"
#include "platform/peer/BitStream.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

constexpr const char* SoundName = "Thruster";
// Bits of one level in the creation data.
constexpr uint64_t LevelBits = 64;
// Levels a table holds at most.
constexpr size_t MaxLevels = 255;
// The flicker's random draws range over 0..RandomTop.
constexpr int RandomTop = 32767;

int drawRandom() {
    // One generator per thread, seeded on that thread's first draw, so that no lock is needed.
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, RandomTop)(generator);
}

float finiteOrZero(float value) {
    return std::isfinite(value) ? value : 0.0f;
}

// A phase brought into 0..2 pi.
float wrapPhase(float phase) {
    if (phase > ThrusterController::TwoPi || phase < 0.0f) {
        // fmod keeps the sign of its argument, hence the extra turn for negatives: 7 becomes about
        // 0.72, while -1 stays -1 and is then raised to about 5.28.
        phase = std::fmod(phase, ThrusterController::TwoPi);
        if (phase < 0.0f) {
            phase += ThrusterController::TwoPi;
        }
    }
    return phase;
}

} // namespace

ThrusterController::ThrusterController() : sound(createAudioEvent(SoundName)) {
    type = ControllerTypeThruster;
    // Gives a rate from 0.2 to 0.5 radians per second. With the random start phase below,
    // thrusters created together do not wobble in step.
    flickerRate = 0.2f + 0.3f * static_cast<float>(drawRandom()) / static_cast<float>(RandomTop);
    flickerPhase.store(2.0f * SIMD_PI * static_cast<float>(drawRandom()) / static_cast<float>(RandomTop),
                       std::memory_order_relaxed);
    if (sound) {
        sound->addParameter("velocity", SoundParameterWindow);
    }
}

ThrusterController::~ThrusterController() = default;

// ---- part database and panel -------------------------------------------------------------------

void ThrusterController::setLevels(const std::vector<float>& averageForces,
                                   const std::vector<float>& forceVariations) {
    // The level and the level count travel in 8 bits: a table never grows past what they can
    // name.
    const size_t room = MaxLevels - std::min(levels.size(), MaxLevels);
    // A table that already holds 250 levels takes 5 more at most, whatever the lists offer.
    const size_t count = std::min({averageForces.size(), forceVariations.size(), room});
    for (size_t i = 0; i < count; ++i) {
        levels.push_back({averageForces[i], forceVariations[i]});
    }
    // Starts in the middle of the table: 5 levels select level 2, and so do 4. Each call selects
    // anew, so an earlier choice is lost when levels are appended.
    level = static_cast<uint8_t>(levels.size() / 2);
    takeLevelForces();
}

void ThrusterController::setLevel(uint8_t value) {
    // Only the wish is stored; level changes when deserializeRequest accepts the value.
    requestedLevel = value;
    requestPending = 1;
}

void ThrusterController::takeLevelForces() {
    // An empty table has no valid level, not even 0, so the forces fall back to zero instead of
    // being read past the end.
    if (level < levels.size()) {
        averageForce = levels[level].averageForce;
        forceVariation = levels[level].forceVariation;
    } else {
        averageForce = 0.0f;
        forceVariation = 0.0f;
    }
}

// ---- replication -------------------------------------------------------------------------------

void ThrusterController::serializeCreate(uint64_t recipient, BitStream& stream) {
    ControllerBase::serializeCreate(recipient, stream);
    stream.write(flickerRate);
    stream.write(getFlickerPhase());
    // The cap comes before the cast, since a size of 256 would otherwise be written as 0.
    const auto count = static_cast<uint8_t>(std::min(levels.size(), MaxLevels));
    stream.write(count);
    for (size_t i = 0; i < count; ++i) {
        stream.write(levels[i].averageForce);
        stream.write(levels[i].forceVariation);
    }
}

void ThrusterController::deserializeCreate(BitStream& stream, bool authoritative_) {
    ControllerBase::deserializeCreate(stream, authoritative_);
    float rate = 0.0f;
    float phase = 0.0f;
    uint8_t count = 0;
    // All three values are read before one is used, so a stream that ends early leaves rate, phase
    // and table as they were.
    if (!stream.read(rate) || !stream.read(phase) || !stream.read(count)) {
        return;
    }
    if (std::isfinite(rate)) {
        flickerRate = rate;
    }
    if (std::isfinite(phase)) {
        flickerPhase.store(wrapPhase(phase), std::memory_order_relaxed);
    }
    // Two levels need 128 bits, so a count of 2 with fewer left adds nothing. The rate and phase
    // read above are kept even then.
    if (uint64_t(count) * LevelBits > stream.getNumberOfUnreadBits()) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        float average = 0.0f;
        float variation = 0.0f;
        if (!stream.read(average) || !stream.read(variation)) {
            return;
        }
        levels.push_back({finiteOrZero(average), finiteOrZero(variation)});
    }
}

void ThrusterController::serializeUpdate(uint64_t recipient, BitStream& stream, bool full) {
    ControllerBase::serializeUpdate(recipient, stream, full);
    stream.write(level);
}

void ThrusterController::deserializeUpdate(BitStream& stream) {
    ControllerBase::deserializeUpdate(stream);
    uint8_t value = 0;
    if (stream.read(value) && value < levels.size()) {
        level = value;
        takeLevelForces();
    }
}

void ThrusterController::serializeState(uint64_t, BitStream& stream) {
    stream.write(getFlickerPhase());
}

void ThrusterController::deserializeState(uint32_t, BitStream& stream) {
    float phase = 0.0f;
    if (stream.read(phase) && std::isfinite(phase)) {
        flickerPhase.store(wrapPhase(phase), std::memory_order_relaxed);
    }
}

void ThrusterController::serializeRequest(BitStream& stream) {
    stream.write(requestedLevel);
}

void ThrusterController::deserializeRequest(BitStream& stream) {
    uint8_t value = 0;
    if (!stream.read(value) || value >= levels.size()) {
        return;
    }
    // The forces still belong to the old level at this point; the next synchronize loads those of
    // the new one.
    level = value;
    markChanged();
}

// ---- evaluation --------------------------------------------------------------------------------

void ThrusterController::stopAudio() {
    if (sound) {
        sound->stop(false);
        sound->release();
    }
}

std::shared_ptr<BodyPhysicsProxy> ThrusterController::bodyPhysics() const {
    const std::shared_ptr<RigidBody> body = getBody();
    GOMBase* registry = GOMBase::getInstance();
    // The result is empty when the part has no body or there is no registry, so callers test it
    // before use.
    if (!body || registry == nullptr) {
        return {};
    }
    return registry->getBodyPhysics(body->getId());
}

void ThrusterController::step(float) {
    if (!bodyPhysics()) {
        return;
    }
    const std::shared_ptr<ControllerBase> input = getFirstInput();
    // The input works as a switch: 0.1 and 1 both give full thrust, while 0, a negative value or
    // no input gives none.
    thrust = (input && input->getValue() > 0.0f) ? 1.0f : 0.0f;
    if (!sound) {
        return;
    }
    if (thrust > 0.0f && !sound->isPlaying()) {
        sound->start();
    } else if (thrust == 0.0f && sound->isPlaying()) {
        sound->triggerCue(0, true);
    }
    const btVector3 velocity = placeControllerSounds(*this, sound.get(), nullptr);
    sound->setParameter("velocity", velocity.length());
}

void ThrusterController::physicsTick(float dt) {
    // Advances before the gate below, so the flicker keeps time in substeps that apply no force
    // and while the thruster is off.
    const float phase = wrapPhase(flickerPhase.load(std::memory_order_relaxed) + flickerRate * dt);
    flickerPhase.store(phase, std::memory_order_relaxed);

    // One push per synchronize. Bullet adds up applied forces until they are cleared, so a push in
    // a further substep could pile onto the first.
    if (appliedThisFrame.load(std::memory_order_relaxed)) {
        return;
    }
    const std::shared_ptr<BodyPhysicsProxy> proxy = bodyPhysics();
    const std::shared_ptr<ChildShape> part = getShape();
    btRigidBody* simulated = proxy ? proxy->getRigidBody() : nullptr;
    if (simulated != nullptr && part && physicsThrust > 0.0f) {
        // Chains body to world, the proxy's offset and the part's place in the body, which gives
        // the part's position and axes in the world.
        const btTransform partWorld =
            simulated->getWorldTransform() * proxy->getLocalOffset() * part->getLocalTransform();
        // With an average of 100 and a variation of 10, phase 0 gives (10, 0, -100) and a quarter
        // turn gives (0, 10, -100): the strength stays the same and only the direction circles.
        const btVector3 local(forceVariation * std::cos(phase), forceVariation * std::sin(phase),
                              -averageForce);
        const btVector3 force = partWorld.getBasis() * local * physicsThrust;
        // applyForce does not wake a body in Bullet, so without this a creation that has come to
        // rest would ignore its thrusters.
        if (simulated->getActivationState() == ISLAND_SLEEPING) {
            simulated->activate();
        }
        // The second argument is the offset from the centre of mass in world axes; a thruster
        // mounted off centre therefore turns the body as well as pushing it.
        simulated->applyForce(force, partWorld.getOrigin() - simulated->getCenterOfMassPosition());
    }
    // Set even when nothing was pushed, so the decision is made once and holds until the next
    // synchronize.
    appliedThisFrame.store(true, std::memory_order_relaxed);
}

void ThrusterController::synchronize() {
    physicsThrust = thrust;
    // Opens the gate for the next push; without this line the thruster would fire in one substep
    // and then stay without force.
    appliedThisFrame.store(false, std::memory_order_relaxed);
    takeLevelForces();
}

bool ThrusterController::interact(const std::shared_ptr<Character>&) {
    return openControllerPanel(getSelf());
}
