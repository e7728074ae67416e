/*
 * Turns an edited sequence into motor targets for the linked bearings and carries it over the
 * network. Edited changes arrive through the request methods, and applySequence sums them into the
 * absolute angles and speeds held in the tracks. On each physics tick, advancePlayhead turns the
 * input stored by step into one Playhead shared by the whole controller, from which trackTarget
 * reads the angle and speed for a track. The tracks map must gain and lose entries together with
 * the base class's joint list, which the connect and disconnect methods see to. Each write method
 * shares its field order with the matching read method.
 */
#include "parts/logic/SequenceController.h"

#include "app/console/GlobalHooks.h"
#include "audio/AudioEventInterface.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "objects/model/RotationalJoint.h"
#include "parts/ControllerHooks.h"
#include "parts/sound/ControllerSoundPlacement.h"
#include "platform/peer/BitStream.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr const char* BearingsFull = "This Controller is already connected to the max number of Bearings";
constexpr const char* SoundName = "SequenceController";

constexpr double Pi = std::numbers::pi;
constexpr double TwoPi = 2.0 * std::numbers::pi;
constexpr double DegreesToRadians = Pi / 180.0;

// Relies on the play modes being contiguous. A mode added after PlayBounceToo would be refused
// here until the upper bound moves with it.
bool isPlayMode(int32_t mode) {
    return mode >= SequenceController::PlayOnce && mode <= SequenceController::PlayBounceToo;
}

// The time per frame is a divisor for both the key frame speeds and the playhead, so zero,
// negative and non-finite values must not reach the field.
bool isTimePerFrame(float seconds) {
    return std::isfinite(seconds) && seconds > 0.0f;
}

// Whether an angle lies within what eleven edited values can add up to.
bool isTrackAngle(int32_t degrees) {
    constexpr int32_t limit = SequenceController::FrameCount * SequenceController::MaxValueDegrees;
    return degrees >= -limit && degrees <= limit;
}

// Nothing more of this stream is trusted: every later read fails.
void refuseRest(BitStream& stream) {
    stream.setReadOffset(stream.getNumberOfBitsUsed());
}

// The key frame the playhead heads for at `local` frames: the next one up when the key frames
// are passed in ascending order, else the next one down.
int32_t headedFrame(double local, bool ascending) {
    // At 1.5 frames this gives 2 going up and 1 going down; exactly on a key frame, such as 2.0,
    // both directions give 2.
    return static_cast<int32_t>(ascending ? std::ceil(local) : std::floor(local));
}

} // namespace

SequenceController::SequenceController() {
    type = ControllerTypeSequence;
}

SequenceController::~SequenceController() {
    for (auto& [joint, track] : tracks) {
        releaseSound(track);
    }
}

// ---- replication -------------------------------------------------------------------------------

bool SequenceController::hasStateUpdates() {
    const std::shared_ptr<RigidBody> body = getBody();
    return body && body->hasStateUpdates();
}

void SequenceController::serializeUpdate(uint64_t recipient, BitStream& stream, bool full) {
    ControllerBase::serializeUpdate(recipient, stream, full || isChanged());
    // These five values go into every update, full or not, and deserializeUpdate reads them in the
    // same order and with the same types.
    stream.write(playMode);
    stream.write(timePerFrame);
    stream.write(inputValue.load(std::memory_order_relaxed));
    stream.write(frameCount);
    stream.write(position.load(std::memory_order_relaxed));
}

void SequenceController::deserializeUpdate(BitStream& stream) {
    ControllerBase::deserializeUpdate(stream);
    // Everything is read into locals first, so a stream that ends early changes none of the fields
    // below.
    int32_t receivedMode = 0;
    float receivedTime = 0.0f;
    float receivedInput = 0.0f;
    int32_t receivedCount = 0;
    double receivedPosition = 0.0;
    if (!stream.read(receivedMode) || !stream.read(receivedTime) || !stream.read(receivedInput) ||
        !stream.read(receivedCount) || !stream.read(receivedPosition)) {
        return;
    }
    if (isPlayMode(receivedMode)) {
        playMode = receivedMode;
    }
    if (isTimePerFrame(receivedTime)) {
        timePerFrame = receivedTime;
    }
    if (std::isfinite(receivedInput)) {
        inputValue.store(receivedInput, std::memory_order_relaxed);
    }
    // At least 1 keeps frameCount - 1 from going negative, which the clamp in advancePlayhead
    // needs; at most FrameCount keeps the playhead's target inside the frames array.
    if (receivedCount >= 1 && receivedCount <= FrameCount) {
        frameCount = receivedCount;
    }
    // A NaN would survive every later addition of dt, so the playhead could not recover from it by
    // running on.
    if (std::isfinite(receivedPosition)) {
        position.store(receivedPosition, std::memory_order_relaxed);
    }
}

void SequenceController::serializeState(uint64_t, BitStream& stream) {
    stream.write(position.load(std::memory_order_relaxed));
}

void SequenceController::deserializeState(uint32_t, BitStream& stream) {
    double received = 0.0;
    if (stream.read(received) && std::isfinite(received)) {
        position.store(received, std::memory_order_relaxed);
    }
}

void SequenceController::writeJointData(const std::shared_ptr<Joint>& joint, BitStream& stream) {
    const auto it = tracks.find(joint);
    // A joint without a track still writes a default one, so the reader finds the same number of
    // fields for every joint.
    const JointTrack track = it != tracks.end() ? it->second : makeTrack();
    stream.write(static_cast<uint32_t>(FrameCount));
    for (const SequenceFrame& frame : track.frames) {
        stream.write(frame.targetAngle);
        stream.write(frame.angleSpeed);
    }
    stream.write(track.startAngle);
    stream.write(track.endAngle);
    stream.write(track.index);
    stream.write(track.reverse != 0);
}

void SequenceController::readJointData(const std::shared_ptr<Joint>& joint, BitStream& stream) {
    uint32_t count = 0;
    if (!stream.read(count)) {
        return;
    }
    if (count > static_cast<uint32_t>(FrameCount)) {
        // A track holds eleven frames; a writer that says otherwise is not followed further.
        refuseRest(stream);
        return;
    }
    // The track is built aside and copied only once it has been read completely. With a count
    // below eleven the remaining frames keep their zero defaults, and those zeros then replace the
    // stored frames too.
    JointTrack received;
    for (uint32_t i = 0; i < count; ++i) {
        SequenceFrame& frame = received.frames[i];
        if (!stream.read(frame.targetAngle) || !stream.read(frame.angleSpeed)) {
            return;
        }
        // The speed is a magnitude, since the direction of travel follows from the target angle. A
        // non-finite speed becomes 0.
        frame.angleSpeed = std::isfinite(frame.angleSpeed) ? std::fabs(frame.angleSpeed) : 0.0f;
    }
    bool reverse = false;
    if (!stream.read(received.startAngle) || !stream.read(received.endAngle) ||
        !stream.read(received.index) || !stream.read(reverse)) {
        return;
    }
    // Angles no sequence can make are not taken (the track's bits are read all the same).
    const bool anglesFit =
        std::all_of(received.frames.begin(), received.frames.end(),
                    [](const SequenceFrame& frame) { return isTrackAngle(frame.targetAngle); }) &&
        received.startAngle >= -MaxValueDegrees && received.startAngle <= MaxValueDegrees &&
        isTrackAngle(received.endAngle);
    if (!joint || !anglesFit) {
        return;
    }
    const auto it = tracks.find(joint);
    if (it == tracks.end()) {
        return;
    }
    JointTrack& track = it->second;
    // The fields are copied one by one because the received track has no sound; assigning the
    // whole struct would drop the one that belongs to this joint.
    track.frames = received.frames;
    track.startAngle = received.startAngle;
    track.endAngle = received.endAngle;
    track.index = received.index;
    track.reverse = reverse ? 1 : 0;
}

// ---- requests ----------------------------------------------------------------------------------

void SequenceController::setSequence(const SequenceData& data) {
    // A second call before the request is sent replaces the first one whole; the two are not
    // merged.
    request = data;
    requestPending = 1;
}

void SequenceController::serializeRequest(BitStream& stream) {
    stream.write(request.playMode);
    stream.write(request.timePerFrame);
    stream.write(static_cast<uint32_t>(request.joints.size()));
    for (const auto& [jointId, values] : request.joints) {
        stream.write(jointId);
        // The receiver refuses a whole request over one value count above eleven, so longer lists
        // are cut here.
        const auto count = static_cast<uint32_t>(std::min<size_t>(values.size(), FrameCount));
        stream.write(count);
        for (uint32_t i = 0; i < count; ++i) {
            stream.write(values[i]);
        }
    }
}

void SequenceController::deserializeRequest(BitStream& stream) {
    if (!isAuthoritative()) {
        return;
    }
    // The request is collected in a local and applied only after its last value has passed, so any
    // early return leaves the running sequence untouched.
    SequenceData data;
    uint32_t trackCount = 0;
    if (!stream.read(data.playMode) || !stream.read(data.timePerFrame) || !stream.read(trackCount)) {
        return;
    }
    // The track count is checked before the loop, which together with the value count check below
    // bounds the work and memory of a request to ten lists of eleven values.
    if (!isPlayMode(data.playMode) || !isTimePerFrame(data.timePerFrame) ||
        trackCount > static_cast<uint32_t>(MaxBearings)) {
        return;
    }
    for (uint32_t t = 0; t < trackCount; ++t) {
        int32_t jointId = 0;
        uint32_t valueCount = 0;
        if (!stream.read(jointId) || !stream.read(valueCount) ||
            valueCount > static_cast<uint32_t>(FrameCount)) {
            return;
        }
        std::vector<int32_t> values(valueCount);
        for (int32_t& value : values) {
            if (!stream.read(value) || value < -MaxValueDegrees || value > MaxValueDegrees) {
                return;
            }
        }
        // If a joint id comes twice, the later list wins. Ids that match no linked joint are
        // harmless, because applySequence looks up ids from its own tracks.
        data.joints[jointId] = std::move(values);
    }
    applySequence(data);
    markChanged();
}

// Sums the edited changes into absolute angles. With 0.5 s per frame, the values 30, 60, 0, -45
// and then zeros give targets 30, 90, 90, 45 and 45 from there on. Their speeds are about 1.05,
// 2.09, 6.28 and 1.57 rad/s. The start angle is 30, the end angle 45 and the frame count 4.
void SequenceController::applySequence(const SequenceData& data) {
    // The time per frame has to be stored before the tracks are processed, because the speeds
    // below are computed from it.
    if (isTimePerFrame(data.timePerFrame)) {
        timePerFrame = data.timePerFrame;
    }
    if (isPlayMode(data.playMode)) {
        playMode = data.playMode;
    }
    // A frame count of 1 makes the sequence's duration 0, so there is nothing for the playhead to
    // run through.
    if (tracks.empty()) {
        frameCount = 1;
        return;
    }
    int32_t used = 1;
    for (auto& [joint, track] : tracks) {
        const auto it = data.joints.find(joint->getId());
        if (it == data.joints.end()) {
            continue;
        }
        const std::vector<int32_t>& values = it->second;
        const auto count = static_cast<int32_t>(std::min<size_t>(values.size(), FrameCount));
        track.startAngle = 0;
        track.endAngle = 0;
        for (int32_t i = 0; i < count; ++i) {
            // Held within range, eleven values add up to at most 3960 degrees either way.
            const int32_t value =
                std::clamp(values[static_cast<size_t>(i)], -MaxValueDegrees, MaxValueDegrees);
            track.endAngle += value;
            // A change of 0 would give a speed of 0; one turn per second is stored instead, so a
            // bearing that is not yet at this angle can still be driven there.
            const float speed = value != 0
                                    ? static_cast<float>(std::fabs(value * DegreesToRadians / timePerFrame))
                                    : static_cast<float>(TwoPi);
            track.frames[static_cast<size_t>(i)] = {track.endAngle, speed};
            // The sequence ends at the last non-zero value found in the tracks given here, so
            // trailing zeros do not lengthen it. A zero between two changes still counts as a
            // frame and acts as a pause.
            if (value != 0) {
                used = std::max(used, i + 1);
            }
        }
        if (count > 0) {
            track.startAngle = track.frames[0].targetAngle;
        }
    }
    frameCount = used;
}

bool SequenceController::storeTrack(const std::shared_ptr<Joint>& joint, const JointTrack& track) {
    const auto it = tracks.find(joint);
    if (it == tracks.end()) {
        return false;
    }
    it->second.frames = track.frames;
    it->second.startAngle = track.startAngle;
    it->second.endAngle = track.endAngle;
    it->second.index = track.index;
    it->second.reverse = track.reverse != 0 ? 1 : 0;
    return true;
}

void SequenceController::storeTiming(int32_t mode, float seconds) {
    if (isPlayMode(mode)) {
        playMode = mode;
    }
    if (isTimePerFrame(seconds)) {
        timePerFrame = seconds;
    }
}

std::vector<int32_t> SequenceController::getJointFrames(const std::shared_ptr<Joint>& joint) const {
    const auto it = tracks.find(joint);
    if (it == tracks.end()) {
        return {};
    }
    // Undoes the summing of applySequence by taking differences: targets 30, 90, 90, 45 come back
    // as 30, 60, 0, -45. The first value is measured from 0 and is therefore the start angle.
    std::vector<int32_t> values(FrameCount);
    int32_t previous = 0;
    for (int32_t i = 0; i < FrameCount; ++i) {
        const int32_t angle = it->second.frames[static_cast<size_t>(i)].targetAngle;
        values[static_cast<size_t>(i)] = angle - previous;
        previous = angle;
    }
    return values;
}

int32_t SequenceController::getJointIndex(const std::shared_ptr<Joint>& joint) const {
    const auto it = tracks.find(joint);
    return it == tracks.end() ? -1 : it->second.index;
}

// ---- evaluation --------------------------------------------------------------------------------

void SequenceController::step(float) {
    if (const std::shared_ptr<ControllerBase> input = getFirstInput()) {
        const bool active = input->isActive();
        float value = input->getValue();
        // These input types are on or off, so being off is turned into -1, which plays the
        // sequence backward. Other types keep their own value even while inactive.
        if (!active) {
            switch (input->getType()) {
            case ControllerTypeButton:
            case ControllerTypeLever:
            case ControllerTypeSensor:
            case ControllerTypeLogic:
            case ControllerTypeTimer:
                value = -1.0f;
                break;
            default:
                break;
            }
        }
        inputActive.store(active, std::memory_order_relaxed);
        // A non-finite value is stored as 0, which holds the playhead still.
        inputValue.store(std::isfinite(value) ? value : 0.0f, std::memory_order_relaxed);
    }
    onLift.store(isOnLift(), std::memory_order_relaxed);

    for (const auto& [joint, track] : tracks) {
        if (!track.sound || joint->getJointKind() != Joint::KindBearing) {
            continue;
        }
        const auto* bearing = dynamic_cast<const RotationalJoint*>(joint.get());
        if (bearing == nullptr) {
            continue;
        }
        // Dividing by a full turn gives the sound its velocity in turns per second; below,
        // anything up to 0.01 counts as standing still and stops the sound.
        const float velocity = static_cast<float>(std::fabs(bearing->getReportedAngularVelocity()) / TwoPi);
        // The factor 0.00025 is 1 / MaxImpulse, so an impulse of 0 gives a load of 0.5, +4000
        // gives 0 and -4000 gives 1.
        const float load = 0.5f - 0.5f * 0.00025f * bearing->getReportedAppliedImpulse();
        const btVector3 where = readLockedJointPosition(*joint);
        track.sound->set3DAttributes({where.x(), where.y(), where.z()}, {0.0f, 0.0f, 0.0f},
                                     {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
        if (velocity > 0.01f) {
            track.sound->setParameter("velocity", velocity);
            track.sound->setParameter("load", load);
            if (!track.sound->isPlaying()) {
                track.sound->start();
            }
        } else {
            track.sound->stop(false);
        }
    }
}

// Moves the playhead and works out which key frame lies ahead and which behind. Call it once per
// tick, not once per track, since it changes the stored position. With dt 0 the position stays,
// but a lift still resets it and the target is still worked out.
SequenceController::Playhead SequenceController::advancePlayhead(double dt) {
    const bool lifted = onLift.load(std::memory_order_relaxed);
    const float value = inputValue.load(std::memory_order_relaxed);
    // A value of 0 counts as not forward: the playhead stands still, and the target is the key
    // frame at or below it.
    const bool forward = value > 0.0f;
    const double frameTime = timePerFrame;
    const double duration = (frameCount - 1) * frameTime;

    double at = position.load(std::memory_order_relaxed);
    if (lifted) {
        at = 0.0;
    } else if (value != 0.0f) {
        at += forward ? dt : -dt;
    }

    Playhead result;
    result.ascending = forward;
    // The frame behind the playhead lies below the target while it plays forward.
    bool fromBelow = forward && !lifted;
    switch (playMode) {
    case PlayLoop:
        // With a single frame the duration is 0 and must not be divided by; the Playhead defaults
        // then leave the target at key frame 0.
        if (duration > 0.0) {
            // The position is not wrapped in loop mode, as the pass count comes from it, and it
            // may be negative. With four frames of 1 s the duration is 3: 7.5 gives pass 2 and 1.5
            // frames, so forward heads for frame 2. Backward at -0.5 gives pass -1 and 2.5 frames,
            // also heading for frame 2.
            const double passes = std::floor(at / duration);
            const double local = (at - passes * duration) / frameTime;
            // The limits keep the pass count within int32_t, where converting a larger double
            // would be undefined.
            result.loops = static_cast<int32_t>(std::clamp(passes, -2.0e9, 2.0e9));
            result.target = headedFrame(local, forward);
        }
        break;
    case PlayBounce:
    case PlayBounceToo:
        at = std::clamp(at, 0.0, 2.0 * duration);
        if (at <= duration) {
            result.target = headedFrame(at / frameTime, forward);
        } else {
            // The way back: a playhead running forward passes the key frames downward.
            result.ascending = !forward;
            fromBelow = !forward;
            result.target = headedFrame((2.0 * duration - at) / frameTime, !forward);
        }
        break;
    default:
        // The clamped value is what gets stored, so time does not pile up at an end and a change
        // of direction takes effect at once.
        at = std::clamp(at, 0.0, duration);
        result.target = headedFrame(at / frameTime, forward);
        break;
    }
    result.target = std::clamp(result.target, 0, frameCount - 1);
    position.store(at, std::memory_order_relaxed);

    result.from = result.target + (fromBelow ? -1 : 1);
    // Above the last frame in use there is no neighbour, so the result is -1, the same value that
    // target 0 gives when it is approached from below.
    if (result.from > frameCount - 1) {
        result.from = -1;
    }
    return result;
}

// In loop mode each pass shifts the whole track by its net change, so passes join without a jump.
// With start 30 and end 45, pass 0 ends at 45 and pass 1 begins at 30 + 15 = 45.
void SequenceController::trackTarget(const JointTrack& track, const Playhead& playhead, double& angle,
                                     float& speed) const {
    // The cast comes before the multiplication because the net change times a large pass count
    // would overflow an int32_t.
    angle = static_cast<double>(track.endAngle - track.startAngle) * playhead.loops;
    if (playhead.target > FrameCount - 1) {
        angle += track.endAngle;
    } else if (playhead.target >= 0) {
        angle += track.frames[static_cast<size_t>(playhead.target)].targetAngle;
    }
    // A frame stores the speed of the step leading up to it from the frame below. Going from 1 to
    // 2 uses frame 2, the target; going from 2 to 1 covers the same step and also uses frame 2,
    // now the one behind. Without such a frame the speed is one full turn per frame time.
    const int32_t k = playhead.ascending ? playhead.target : playhead.from;
    speed = k >= 0 && k < FrameCount ? track.frames[static_cast<size_t>(k)].angleSpeed
                                     : static_cast<float>(TwoPi / timePerFrame);
}

void SequenceController::physicsTick(float dt) {
    // Play once runs even while the input is off, which lets an off button or lever carry the
    // sequence back to its start. The other modes get a dt of 0 then.
    const bool running = inputActive.load(std::memory_order_relaxed) || playMode == PlayOnce;
    const Playhead playhead = advancePlayhead(running ? dt : 0.0);
    for (const auto& [joint, track] : tracks) {
        if (joint->getJointKind() != Joint::KindBearing) {
            continue;
        }
        auto* bearing = dynamic_cast<RotationalJoint*>(joint.get());
        if (bearing == nullptr) {
            continue;
        }
        double angle = 0.0;
        float speed = 0.0f;
        trackTarget(track, playhead, angle, speed);
        // Reversal is applied only here, so the track's angles, the panel values and the network
        // data stay the same for both directions.
        const double sign = track.reverse != 0 ? -1.0 : 1.0;
        bearing->setPositionMode(true);
        bearing->setMotorTarget(-angle * DegreesToRadians * sign);
        bearing->setMaxMotorImpulse(MaxImpulse);
        bearing->setAngleSpeed(speed);
    }
}

bool SequenceController::interact(const std::shared_ptr<Character>&) {
    return openControllerPanel(getSelf());
}

void SequenceController::stopAudio() {
    for (auto& [joint, track] : tracks) {
        if (track.sound) {
            track.sound->stop(false);
        }
    }
}

// ---- links -------------------------------------------------------------------------------------

int32_t SequenceController::jointRoom(int32_t jointKind) const {
    // Room is counted from the base class's joint list, not from the tracks.
    return roomLeft(acceptsJointKind(jointKind), MaxBearings, static_cast<int32_t>(joints.size()));
}

int32_t SequenceController::jointCapacity(int32_t jointKind) {
    return capacityLeft(acceptsJointKind(jointKind), jointRoom(jointKind), BearingsFull);
}

bool SequenceController::acceptsJointKind(int32_t jointKind) const {
    return jointKind == Joint::KindBearing;
}

SequenceController::JointTrack SequenceController::makeTrack() const {
    return JointTrack{};
}

// Resetting the pointer makes a second call do nothing, so this can be used on a track that never
// had a sound.
void SequenceController::releaseSound(JointTrack& track) {
    if (track.sound) {
        track.sound->stop(false);
        track.sound->release();
        track.sound.reset();
    }
}

bool SequenceController::connectJoint(const std::shared_ptr<Joint>& joint) {
    if (!ControllerBase::connectJoint(joint)) {
        return false;
    }
    JointTrack track = makeTrack();
    if (isAuthoritative()) {
        // The base class has already added the joint at this point, so the last place in its list
        // is the new row: the third joint gets row 2. Elsewhere the row stays 0 until
        // readJointData brings the host's.
        track.index = static_cast<int32_t>(joints.size()) - 1;
    }
    track.sound = createAudioEvent(SoundName);
    if (track.sound) {
        track.sound->addParameter("velocity", SoundParameterWindow);
        track.sound->addParameter("load", SoundParameterWindow);
    }
    // The index operator creates an empty track for a new joint. If one was already there, its
    // sound must be stopped and released before the assignment below overwrites the pointer.
    releaseSound(tracks[joint]);
    tracks[joint] = std::move(track);
    return true;
}

bool SequenceController::disconnectJoint(const std::shared_ptr<Joint>& joint) {
    if (!ControllerBase::disconnectJoint(joint)) {
        return false;
    }
    const auto it = tracks.find(joint);
    if (it == tracks.end()) {
        return true;
    }
    // The row is copied out before erase destroys the track, as the loop below still compares
    // against it. Removing row 1 of 0, 1, 2, 3 leaves rows 0, 1, 2.
    const int32_t removed = it->second.index;
    releaseSound(it->second);
    tracks.erase(it);
    if (isAuthoritative()) {
        for (auto& [other, track] : tracks) {
            if (track.index > removed) {
                --track.index;
            }
        }
    }
    return true;
}

int32_t SequenceController::disconnectAllJoints() {
    for (auto& [joint, track] : tracks) {
        releaseSound(track);
    }
    tracks.clear();
    return ControllerBase::disconnectAllJoints();
}

bool SequenceController::toggleJointReversed(const std::shared_ptr<Joint>& joint) {
    if (!isAuthoritative()) {
        return false;
    }
    // The revision goes up before the lookup, so it is raised even when the joint has no track and
    // the call returns false.
    bumpRevision();
    const auto it = tracks.find(joint);
    if (it == tracks.end()) {
        return false;
    }
    it->second.reverse = it->second.reverse != 0 ? 0 : 1;
    return true;
}

bool SequenceController::isJointReversed(const std::shared_ptr<Joint>& joint) const {
    const auto it = tracks.find(joint);
    return it != tracks.end() && it->second.reverse != 0;
}
