#pragma once

#include "parts/ControllerBase.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class AudioEventInterface;
class BitStream;
class Character;
class Joint;

// The sequence controller: drives up to ten bearings through a track of eleven key frames
// each. A playhead (seconds) runs while the first input says so: forward while its value is
// positive, backward while negative; an on/off input that is off plays backward. Every physics
// substep each bearing's motor aims at the key frame the playhead heads for, at the speed that
// covers the step from the previous key frame in one frame time.
//
// Play modes: 0 once (the playhead stops at both ends), 2 loop (the playhead keeps running and
// every whole pass adds the track's net change to the angle), 1 and 3 bounce: the playhead runs
// over twice the sequence, through the key frames to the last one and back to the first, then
// holds there; backward input retraces the same path. Bounce and loop pause while the input is
// off. Standing on a lift puts the playhead back to 0, which drives every bearing to its start.
//
// The sequence is edited as eleven values per joint (start angle, then the change from each key
// frame to the next, degrees), sent to the host as a request and applied there; the tracks
// travel with the controller's per-joint update data. A track never holds more than eleven
// frames: larger counts from the network are refused, from a blueprint cut.
//
// Threads: step runs in the World task, physicsTick in the physics task; links, updates,
// requests and the panel on the main thread while no task runs. The input values, the lift
// flag and the playhead cross between them and are atomics.
class SequenceController : public ControllerBase {
public:
    static constexpr int32_t FrameCount = 11;
    static constexpr int32_t MaxBearings = 10;
    static constexpr float MaxImpulse = 4000.0f;
    static constexpr int32_t SoundParameterWindow = 5;
    // An edited value (the start angle, or the change from one key frame to the next) lies
    // within this many degrees either way.
    static constexpr int32_t MaxValueDegrees = 360;

    enum PlayMode : int32_t { PlayOnce = 0, PlayBounce = 1, PlayLoop = 2, PlayBounceToo = 3 };

    struct SequenceFrame {
        int32_t targetAngle = 0; // degrees, absolute
        float angleSpeed = 0.0f; // radians per second
    };

    struct JointTrack {
        std::array<SequenceFrame, FrameCount> frames{};
        int32_t startAngle = 0;
        int32_t endAngle = 0;
        // The joint's row in the panel, 0 to 9.
        int32_t index = 0;
        uint8_t reverse = 0;
        std::shared_ptr<AudioEventInterface> sound;
    };

    // The edited form, as the panel, the request and blueprints carry it.
    struct SequenceData {
        int32_t playMode = PlayOnce;
        float timePerFrame = 1.0f;
        // Joint id to its edited values: value 0 the start angle, value i the change from key
        // frame i-1 to key frame i, degrees.
        std::map<int32_t, std::vector<int32_t>> joints;

        bool operator==(const SequenceData&) const = default;
    };

    // Where the playhead stands: the key frame the bearings head for, the one behind the
    // playhead (-1 for none), the whole passes of loop mode, and whether the key frames are
    // being passed in ascending order (which picks the speed of the step).
    struct Playhead {
        int32_t target = 0;
        int32_t from = -1;
        int32_t loops = 0;
        bool ascending = false;
    };

    SequenceController();
    ~SequenceController() override;

    uint8_t getTypeId() const override { return ControllerNetTypeSequence; }
    // As the body of the part: the playhead travels with the body's continuous state.
    bool hasStateUpdates() override;
    // The base data (with the links also when the sequence changed), then play mode, time per
    // frame, input value, frame count and playhead.
    void serializeUpdate(uint64_t recipient, BitStream& stream, bool full) override;
    // Values outside what the controller can hold (play modes outside 0..3, a time per frame
    // that is not a positive finite number, frame counts outside 1..11, non-finite values)
    // are refused one by one and the present ones kept.
    void deserializeUpdate(BitStream& stream) override;
    // The playhead, 64 bits.
    void serializeState(uint64_t recipient, BitStream& stream) override;
    void deserializeState(uint32_t tick, BitStream& stream) override;
    void stopAudio() override;

    // Reads the first input; places and drives the tracks' sounds.
    void step(float dt) override;
    // Advances the playhead and sets the bearings' motor targets.
    void physicsTick(float dt) override;
    // Opens the controller's panel.
    bool interact(const std::shared_ptr<Character>& character) override;

    int32_t jointCapacity(int32_t jointKind) override;
    int32_t jointRoom(int32_t jointKind) const override;
    bool acceptsJointKind(int32_t jointKind) const override;
    // A linked joint gets a track; on the host its row is its place in the joint list.
    bool connectJoint(const std::shared_ptr<Joint>& joint) override;
    // Drops the joint's track; on the host the rows after it move up by one.
    bool disconnectJoint(const std::shared_ptr<Joint>& joint) override;
    int32_t disconnectAllJoints() override;
    // Host only: raises the revision and flips the track's reverse flag (true with a track).
    bool toggleJointReversed(const std::shared_ptr<Joint>& joint) override;
    bool alternateJointMode(const std::shared_ptr<Joint>& joint) override {
        return toggleJointReversed(joint);
    }
    bool isJointReversed(const std::shared_ptr<Joint>& joint) const override;
    // The joint's track: frame count, frames, start and end angle, row, reverse bit.
    void writeJointData(const std::shared_ptr<Joint>& joint, BitStream& stream) override;
    // Reads a track and copies it into the joint's track. A frame count above eleven is
    // refused together with the rest of the update; a track with angles no sequence can make
    // (a start beyond +-MaxValueDegrees, others beyond eleven times that) is read and not taken.
    void readJointData(const std::shared_ptr<Joint>& joint, BitStream& stream) override;

    bool hasPendingRequest() const override { return requestPending != 0; }
    void clearPendingRequest() override { requestPending = 0; }
    // Play mode, time per frame, track count, then per track the joint id, value count, values.
    void serializeRequest(BitStream& stream) override;
    // Host: reads a sequence and applies it. A request that does not fit (more tracks than the
    // controller drives bearings at most, a value count above eleven, a value outside +-MaxValueDegrees, a
    // play mode outside 0..3, a time per frame that is not a positive finite number, too few bytes) is
    // refused whole.
    void deserializeRequest(BitStream& stream) override;

    // ---- panel, connect tool and blueprints ----
    // The eleven edited values of the joint; empty without a track.
    std::vector<int32_t> getJointFrames(const std::shared_ptr<Joint>& joint) const;
    // The joint's row, -1 without a track.
    int32_t getJointIndex(const std::shared_ptr<Joint>& joint) const;
    // Stores the sequence as the change request to send.
    void setSequence(const SequenceData& data);
    // The blueprint reader's way: the track of a joint the controller drives takes the start and
    // end angles, index, reversal and frames as they stand (its sound stays). False (nothing
    // changes) for a joint without a track.
    bool storeTrack(const std::shared_ptr<Joint>& joint, const JointTrack& track);
    // The blueprint reader's way: play mode and time per frame as they stand, each only when
    // valid.
    void storeTiming(int32_t mode, float seconds);
    // Takes edited data into the tracks (values past the eleventh are ignored, the others held
    // within +-MaxValueDegrees).
    void applySequence(const SequenceData& data);
    // Moves the playhead by dt and answers where it stands.
    Playhead advancePlayhead(double dt);

    int32_t getPlayMode() const { return playMode; }
    float getTimePerFrame() const { return timePerFrame; }
    int32_t getFrameCount() const { return frameCount; }
    float getInputValue() const { return inputValue.load(std::memory_order_relaxed); }
    bool isInputActive() const { return inputActive.load(std::memory_order_relaxed); }
    double getPosition() const { return position.load(std::memory_order_relaxed); }
    void setPosition(double value) { position.store(value, std::memory_order_relaxed); }
    const std::map<std::shared_ptr<Joint>, JointTrack>& getTracks() const { return tracks; }
    const SequenceData& getRequest() const { return request; }

    // The motor target of one track at a playhead: the angle in degrees (the passes of loop
    // mode included) and the speed in radians per second.
    void trackTarget(const JointTrack& track, const Playhead& playhead, double& angle, float& speed) const;

private:
    JointTrack makeTrack() const;
    static void releaseSound(JointTrack& track);

    int32_t playMode = PlayOnce;
    float timePerFrame = 1.0f;
    std::atomic<float> inputValue{0.0f};
    std::atomic<bool> inputActive{false};
    std::atomic<bool> onLift{false};
    int32_t frameCount = 1;
    std::atomic<double> position{0.0};
    SequenceData request;
    uint8_t requestPending = 0;
    std::map<std::shared_ptr<Joint>, JointTrack> tracks;
};
