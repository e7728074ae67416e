// The sequence controller: the tracks an edit gives, the playhead in its three play modes, the
// bearings' motor targets, the rows of the panel, its sounds, its layouts, the refusal of
// requests and updates that do not fit its eleven key frames, and a bearing turned by it in a
// physics world.

#include "DriveTestSupport.h"
#include "objects/JointTestSupport.h"

#include "objects/model/DynamicBody.h"
#include "objects/model/StaticBody.h"
#include "parts/logic/SequenceController.h"
#include "platform/peer/BitStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace drivetest;
using jointtest::AudioHook;
using jointtest::bytesOf;
using jointtest::streamOf;

namespace {

// Both the controller's step and its physics tick are given this length, so with one second per
// key frame 40 ticks move the playhead by one key frame.
constexpr float Tick = 0.025f;
// Kept in double so that the conversion adds next to no rounding of its own to checks with
// tolerances down to 1e-9.
constexpr double DegreesToRadians = std::numbers::pi / 180.0;

using Data = SequenceController::SequenceData;

// A host controller with bearings linked, unlinked again when it goes.
struct Rig {
    // The bearings get the ids 100, 101 and so on, and these ids are the keys by which the edits
    // in the tests below address the tracks. A failed link is only an EXPECT here, because a fatal
    // assertion cannot be used in a constructor.
    explicit Rig(int32_t bearingCount, bool authoritative = true)
        : controller(makeController<SequenceController>(1, authoritative)) {
        for (int32_t i = 0; i < bearingCount; ++i) {
            bearings.push_back(makeBearing(100 + i));
            EXPECT_TRUE(controller->connectJoint(bearings.back()));
        }
    }
    // The links are undone before the members go. Copying is forbidden since a second rig would
    // unlink the same controller again.
    ~Rig() { unlink(controller); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // The tracks are keyed by the joint's base pointer, hence the cast. Looking up with at()
    // throws for a bearing that has no track instead of quietly adding an empty one.
    const SequenceController::JointTrack& track(size_t i) const {
        return controller->getTracks().at(std::static_pointer_cast<Joint>(bearings[i]));
    }
    // One fixed step and one physics substep, as a frame of 0.025 s runs them.
    void tick() {
        // The order matters: the step takes up the value of the linked input, and the physics tick
        // after it works with that value. Swapped, a changed input would show one tick late.
        controller->step(Tick);
        controller->physicsTick(Tick);
    }
    void ticks(int count) {
        for (int i = 0; i < count; ++i) {
            tick();
        }
    }
    // Motor targets are in radians and carry the opposite sign of the track's angle. A key frame
    // at 30 degrees gives a target of about -0.5236, which this turns back into 30.
    double motorDegrees(size_t i = 0) const { return -bearings[i]->getMotorTarget() / DegreesToRadians; }

    std::shared_ptr<SequenceController> controller;
    std::vector<std::shared_ptr<RotationalJoint>> bearings;
};

// In each list the first value is the start angle and each further one is the change from the key
// frame before, in degrees. Lists may be shorter than eleven values.
Data editOf(int32_t playMode, float timePerFrame, std::map<int32_t, std::vector<int32_t>> joints) {
    Data data;
    data.playMode = playMode;
    data.timePerFrame = timePerFrame;
    data.joints = std::move(joints);
    return data;
}

// The request a panel would send for `data`, handed to the host as a player's request.
void request(SequenceController& host, const Data& data) {
    // The panel is a client's copy with the host's id. Its bytes are put into a fresh stream, so
    // the host reads them from the start just as it would read received data.
    auto panel = makeController<SequenceController>(host.getId(), false);
    panel->setSequence(data);
    EXPECT_TRUE(panel->hasPendingRequest());
    BitStream out;
    panel->serializeRequest(out);
    BitStream in = streamOf(bytesOf(out));
    host.deserializeRequestFrom(-1, in);
}

// The speed in radians a second that covers a change within one key frame's time: 30 degrees in
// 0.5 s give about 1.047. It has no sign, so a change of -30 gives the same speed.
float speedOf(int32_t degrees, float timePerFrame) {
    return static_cast<float>(std::fabs(degrees * DegreesToRadians / timePerFrame));
}

} // namespace

// ---- edited data into tracks -------------------------------------------------------------------

TEST(SequenceTracks, TheExampleEditGivesStartEndFramesAndSpeeds) {
    Rig rig(1);
    // The values add up along the track: 30 is the start, 30 + 15 = 45 is the second key frame,
    // and the zeros after it hold 45 up to the end.
    rig.controller->applySequence(editOf(0, 0.5f, {{100, {30, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0}}}));
    const auto& track = rig.track(0);
    EXPECT_EQ(track.startAngle, 30);
    EXPECT_EQ(track.endAngle, 45);
    EXPECT_EQ(track.frames[0].targetAngle, 30);
    EXPECT_EQ(track.frames[1].targetAngle, 45);
    EXPECT_FLOAT_EQ(track.frames[0].angleSpeed, speedOf(30, 0.5f));
    EXPECT_FLOAT_EQ(track.frames[1].angleSpeed, speedOf(15, 0.5f));
    for (size_t i = 2; i < 11; ++i) {
        EXPECT_EQ(track.frames[i].targetAngle, 45) << i;
        // A key frame without a change does not get speed 0 but one full turn a second, so a
        // bearing that is off its angle can still be driven to it.
        EXPECT_FLOAT_EQ(track.frames[i].angleSpeed, static_cast<float>(2.0 * std::numbers::pi)) << i;
    }
    EXPECT_EQ(rig.controller->getFrameCount(), 2);
    EXPECT_EQ(rig.controller->getTimePerFrame(), 0.5f);
    // Reading a track back yields the changes that were entered, not the summed angles stored in
    // the frames.
    EXPECT_EQ(rig.controller->getJointFrames(rig.bearings[0]),
              (std::vector<int32_t>{30, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The count is the index of the last change that is not zero, plus one, taken over all tracks.
// With -7 at index 3 on the second joint it is 4, although the first joint's last change is at
// index 1. It never falls below 1, since the start angle is itself a key frame.
TEST(SequenceTracks, FrameCountIsTheLastChangeOnAnyJoint) {
    struct Case {
        const char* name;
        std::map<int32_t, std::vector<int32_t>> joints;
        int32_t frameCount;
    };
    const Case cases[] = {
        {"all zero", {{100, std::vector<int32_t>(11, 0)}, {101, std::vector<int32_t>(11, 0)}}, 1},
        {"start angle only", {{100, {40}}}, 1},
        {"last change on the second joint", {{100, {0, 5, 0, 0}}, {101, {0, 0, 0, -7, 0, 0}}}, 4},
        {"a change on the eleventh frame", {{100, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}}}, 11},
        {"values past the eleventh are ignored", {{100, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9}}}, 2},
        {"joint without track", {{999, {0, 1, 2, 3}}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(2);
        rig.controller->applySequence(editOf(2, 1.0f, c.joints));
        EXPECT_EQ(rig.controller->getFrameCount(), c.frameCount);
        // The play mode is taken over even when the edit names only a joint that has no track.
        EXPECT_EQ(rig.controller->getPlayMode(), 2);
    }
    // Without tracks there is one key frame whatever the data says.
    auto alone = makeController<SequenceController>(1);
    alone->applySequence(editOf(0, 1.0f, {{100, {0, 10, 10}}}));
    EXPECT_EQ(alone->getFrameCount(), 1);
}

TEST(SequenceTracks, TracksWithoutDataKeepTheirFrames) {
    Rig rig(2);
    rig.controller->applySequence(
        editOf(0, 1.0f, {{100, {10, 20}}, {101, {-5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0}}}));
    // This edit leaves out joint 101, which must not clear it: its track still runs from -5 to -5
    // + 5 + 5 = 5. Joint 100 is replaced, not added to, so it ends at 0 + 90 and not at 30 + 90.
    rig.controller->applySequence(editOf(0, 1.0f, {{100, {0, 90}}}));
    EXPECT_EQ(rig.track(0).endAngle, 90);
    EXPECT_EQ(rig.controller->getJointFrames(rig.bearings[1]),
              (std::vector<int32_t>{-5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(rig.track(1).startAngle, -5);
    EXPECT_EQ(rig.track(1).endAngle, 5);
}

// ---- playhead ----------------------------------------------------------------------------------

TEST(SequencePlayhead, ASwitchPlaysForwardToTheLastKeyFrameAndBackToTheFirst) {
    Rig rig(1);
    // Two key frames, at 30 and 45 degrees, so the playhead can run from 0 to 1.
    rig.controller->applySequence(editOf(0, 1.0f, {{100, {30, 15}}}));
    auto lever = makeInput(5, ControllerTypeLever, 0.0f, false);
    ASSERT_TRUE(lever->connectOutput(rig.controller));

    // Off from the start: backward at the first key frame, the start angle held.
    rig.tick();
    EXPECT_EQ(rig.controller->getPosition(), 0.0);
    EXPECT_NEAR(rig.motorDegrees(), 30.0, 1e-4);
    EXPECT_TRUE(rig.bearings[0]->isPositionMode());
    EXPECT_EQ(rig.bearings[0]->getMaxMotorImpulse(), SequenceController::MaxImpulse);

    lever->value = 1.0f;
    lever->active = true;
    rig.tick();
    // One tick of 0.025 s at one second per key frame moves the playhead by 0.025. The motor is
    // aimed at the coming key frame at once, not at an angle in between; the speed limit is what
    // spreads the turn over the key frame's time.
    EXPECT_NEAR(rig.controller->getPosition(), 0.025, 1e-9);
    EXPECT_NEAR(rig.motorDegrees(), 45.0, 1e-4);
    EXPECT_FLOAT_EQ(rig.bearings[0]->getAngleSpeed(), speedOf(15, 1.0f));
    // With the tick before, these make 61 x 0.025 = 1.525 s, more than the one second needed. The
    // playhead must stop at exactly 1.0.
    rig.ticks(60);
    EXPECT_EQ(rig.controller->getPosition(), 1.0);
    EXPECT_NEAR(rig.motorDegrees(), 45.0, 1e-4);

    // Off: an off switch plays backward; the speed is the one of the step being undone.
    lever->value = 1.0f;
    lever->active = false;
    rig.tick();
    // The lever's value is still 1 here, so it is the inactive flag alone that makes a switch
    // count as -1.
    EXPECT_EQ(rig.controller->getInputValue(), -1.0f);
    EXPECT_NEAR(rig.controller->getPosition(), 0.975, 1e-9);
    EXPECT_NEAR(rig.motorDegrees(), 30.0, 1e-4);
    EXPECT_FLOAT_EQ(rig.bearings[0]->getAngleSpeed(), speedOf(15, 1.0f));
    rig.ticks(60);
    EXPECT_EQ(rig.controller->getPosition(), 0.0);
    EXPECT_NEAR(rig.motorDegrees(), 30.0, 1e-4);

    // A reversed bearing is aimed the other way.
    ASSERT_TRUE(rig.controller->toggleJointReversed(rig.bearings[0]));
    rig.tick();
    EXPECT_NEAR(rig.motorDegrees(), -30.0, 1e-4);
    lever->disconnectOutput(rig.controller);
}

// A pass is one shorter than the number of key frames, here 2 - 1 = 1. Position 1.5 is thus one
// whole pass plus a half: the target is key frame 1 and the angle 90 + 1 x 90 = 180. Below zero
// the passes count negative: -0.5 played backward aims at key frame 0 of pass -1, so 0 - 90 = -90.
TEST(SequencePlayhead, LoopModeAddsTheNetChangeOfEveryPass) {
    Rig rig(1);
    rig.controller->applySequence(editOf(2, 1.0f, {{100, {0, 90}}}));
    struct Case {
        double position;
        float input;
        int32_t target;
        int32_t loops;
        double degrees;
    };
    const Case cases[] = {
        {0.5, 1.0f, 1, 0, 90.0},  {1.5, 1.0f, 1, 1, 180.0},    {2.5, 1.0f, 1, 2, 270.0},
        {2.0, 1.0f, 0, 2, 180.0}, {-0.5, -1.0f, 0, -1, -90.0}, {0.5, -1.0f, 0, 0, 0.0},
    };
    auto input = makeInput(5, ControllerTypeSteering, 0.0f, true);
    ASSERT_TRUE(input->connectOutput(rig.controller));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "position " << c.position << " input " << c.input);
        input->value = c.input;
        // The step is needed for the controller to take up the new input. The position is set
        // after it, and the playhead is then advanced by no time at all, so the case is judged at
        // exactly that position.
        rig.controller->step(Tick);
        rig.controller->setPosition(c.position);
        const SequenceController::Playhead at = rig.controller->advancePlayhead(0.0);
        EXPECT_EQ(at.target, c.target);
        EXPECT_EQ(at.loops, c.loops);
        double angle = 0.0;
        float speed = 0.0f;
        rig.controller->trackTarget(rig.track(0), at, angle, speed);
        EXPECT_NEAR(angle, c.degrees, 1e-9);
    }

    // The playhead is not wrapped, and it pauses while the input is not active.
    input->value = 1.0f;
    rig.controller->setPosition(3.0);
    rig.tick();
    // The position goes on counting past the last key frame at 1. Wrapping it would lose the
    // number of passes and with it the angle added so far.
    EXPECT_NEAR(rig.controller->getPosition(), 3.025, 1e-9);
    // An inactive steering input pauses the playhead, unlike the inactive lever above, which plays
    // backward.
    input->active = false;
    rig.ticks(4);
    EXPECT_NEAR(rig.controller->getPosition(), 3.025, 1e-9);
    input->disconnectOutput(rig.controller);
}

// Three key frames at 0, 10 and 20 degrees make a path of 2 x (3 - 1) = 4: positions 0 to 2 lead
// up, 2 to 4 lead back down. So 2.5 played forward goes from key frame 2 to 1, and 5.0 is held at
// 4.0. A negative input retraces the path: at 3.5 it undoes the last way down and climbs from key
// frame 0 to 1.
TEST(SequencePlayhead, BounceRunsToTheLastKeyFrameAndBackThenHolds) {
    Rig rig(1);
    rig.controller->applySequence(editOf(1, 1.0f, {{100, {0, 10, 10}}}));
    ASSERT_EQ(rig.controller->getFrameCount(), 3);
    struct Case {
        double position;
        float input;
        double clamped;
        int32_t target;
        int32_t from;
        bool ascending;
    };
    const Case cases[] = {
        {0.5, 1.0f, 0.5, 1, 0, true},   {1.5, 1.0f, 1.5, 2, 1, true},    {2.5, 1.0f, 2.5, 1, 2, false},
        {3.5, 1.0f, 3.5, 0, 1, false},  {5.0, 1.0f, 4.0, 0, 1, false},   {3.5, -1.0f, 3.5, 1, 0, true},
        {1.5, -1.0f, 1.5, 1, 2, false}, {-1.0, -1.0f, 0.0, 0, 1, false},
    };
    auto input = makeInput(5, ControllerTypeSteering, 0.0f, true);
    ASSERT_TRUE(input->connectOutput(rig.controller));
    // Modes 1 and 3 must give the same playhead for all of these cases.
    for (const int32_t mode : {1, 3}) {
        rig.controller->applySequence(editOf(mode, 1.0f, {{100, {0, 10, 10}}}));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "mode " << mode << " position " << c.position << " input " << c.input);
            input->value = c.input;
            rig.controller->step(Tick);
            rig.controller->setPosition(c.position);
            const SequenceController::Playhead at = rig.controller->advancePlayhead(0.0);
            EXPECT_EQ(rig.controller->getPosition(), c.clamped);
            EXPECT_EQ(at.target, c.target);
            EXPECT_EQ(at.from, c.from);
            EXPECT_EQ(at.ascending, c.ascending);
            EXPECT_EQ(at.loops, 0);
            // The speed is the one of the step between the two key frames.
            double angle = 0.0;
            float speed = 0.0f;
            rig.controller->trackTarget(rig.track(0), at, angle, speed);
            EXPECT_EQ(angle, 10.0 * c.target);
            // A key frame stores the speed of the step that leads up to it from the one below.
            // Going up, that is the target's speed; going down from 2 to 1, it is the speed stored
            // at 2, the frame being left.
            const int32_t step = c.ascending ? c.target : c.from;
            EXPECT_FLOAT_EQ(speed,
                            step == 0 ? static_cast<float>(2.0 * std::numbers::pi) : speedOf(10, 1.0f));
        }
    }
    input->disconnectOutput(rig.controller);
}

TEST(SequencePlayhead, StandingOnALiftReturnsToTheStart) {
    std::shared_ptr<RigidBody> body = objtest::makeBody<StaticBody>(1);
    auto part = objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 1);
    body->addChildShape(part);
    auto controller = makeController<SequenceController>(1);
    part->setController(controller);
    auto bearing = makeBearing(100);
    ASSERT_TRUE(controller->connectJoint(bearing));
    // The key frames lie at 20, 60 and 100 degrees. After 60 ticks, 1.5 s, the playhead is between
    // the second and the third, so the motor aims at 100.
    controller->applySequence(editOf(0, 1.0f, {{100, {20, 40, 40}}}));
    auto input = makeInput(5, ControllerTypeLever, 1.0f, true);
    ASSERT_TRUE(input->connectOutput(controller));

    for (int i = 0; i < 60; ++i) {
        controller->step(Tick);
        controller->physicsTick(Tick);
    }
    EXPECT_NEAR(-bearing->getMotorTarget() / DegreesToRadians, 100.0, 1e-4);
    // The input stays on, so only the lift can be what resets the playhead. A single step and tick
    // must bring it to 0 and aim the bearing at its start angle again.
    std::static_pointer_cast<StaticBody>(body)->setLiftId(2);
    controller->step(Tick);
    controller->physicsTick(Tick);
    EXPECT_EQ(controller->getPosition(), 0.0);
    EXPECT_NEAR(-bearing->getMotorTarget() / DegreesToRadians, 20.0, 1e-4);
    input->disconnectOutput(controller);
    part->removeController();
}

// ---- rows, links and sounds --------------------------------------------------------------------

TEST(SequenceLinks, RemovingABearingRenumbersTheRowsAfterIt) {
    // Rows start out in the order of linking. With the third bearing gone, the ones at rows 3 and
    // 4 move up to 2 and 3, which leaves no gap; the removed one answers -1 and an empty list.
    Rig rig(5);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rig.controller->getJointIndex(rig.bearings[i]), static_cast<int32_t>(i));
    }
    ASSERT_TRUE(rig.controller->disconnectJoint(rig.bearings[2]));
    EXPECT_EQ(rig.controller->getJointIndex(rig.bearings[2]), -1);
    EXPECT_TRUE(rig.controller->getJointFrames(rig.bearings[2]).empty());
    const std::vector<int32_t> rows = {
        rig.controller->getJointIndex(rig.bearings[0]), rig.controller->getJointIndex(rig.bearings[1]),
        rig.controller->getJointIndex(rig.bearings[3]), rig.controller->getJointIndex(rig.bearings[4])};
    EXPECT_EQ(rows, (std::vector<int32_t>{0, 1, 2, 3}));

    // A replica leaves the rows as the host sent them.
    Rig replica(3, false);
    ASSERT_TRUE(replica.controller->disconnectJoint(replica.bearings[0]));
    EXPECT_EQ(replica.controller->getTracks().size(), 2u);
    // Reversing a bearing is refused on a replica; the flag reaches it with the host's joint data
    // instead.
    EXPECT_FALSE(replica.controller->toggleJointReversed(replica.bearings[1]));
}

TEST(SequenceLinks, TenBearingsAtMostAndNothingElse) {
    MessageHook hud;
    // Nine bearings leave room for exactly one more, so the limit of ten can be seen from both
    // sides.
    Rig rig(9);
    EXPECT_EQ(rig.controller->jointCapacity(Joint::KindBearing), 1);
    EXPECT_EQ(rig.controller->jointCapacity(Joint::KindSpring), 0);
    auto tenth = makeBearing(200);
    ASSERT_TRUE(rig.controller->connectJoint(tenth));
    EXPECT_EQ(rig.controller->jointCapacity(Joint::KindBearing), 0);
    ASSERT_EQ(hud.shown.size(), 1u);
    EXPECT_EQ(hud.shown[0].first, "This Controller is already connected to the max number of Bearings");
    EXPECT_EQ(hud.shown[0].second, 4.0f);
    EXPECT_TRUE(rig.controller->interact(nullptr));
    ASSERT_EQ(hud.opened.size(), 1u);
    EXPECT_EQ(hud.opened[0], rig.controller);
}

TEST(SequenceSound, EachBearingSoundsWhileItTurns) {
    // The hook has to stand before the rig, because the sound is created while the bearing is
    // linked. Declared first, it also outlives the rig, whose destructor unlinks the bearing.
    AudioHook audio;
    Rig rig(1);
    ASSERT_EQ(audio.names, (std::vector<std::string>{"SequenceController"}));
    const auto& sound = audio.events[0];
    EXPECT_EQ(sound->declared, (std::map<std::string, int>{{"velocity", 5}, {"load", 5}}));

    auto& bearing = *rig.bearings[0];
    bearing.measureAngle(0.0, 0.0f, Tick);
    // The second measurement is 0.1 rad further after 0.025 s, which makes 4 rad/s. The value is
    // reported after postPhysics, and the controller's step then reads it for the sound.
    bearing.measureAngle(0.1, 400.0f, Tick);
    bearing.postPhysics(Tick);
    ASSERT_NEAR(bearing.getReportedAngularVelocity(), 4.0f, 1e-3f);
    rig.controller->step(Tick);
    EXPECT_TRUE(sound->isPlaying());
    // The sound gets turns a second, 4 / (2 pi), or about 0.637. The load falls from 0.5 as the
    // measured 400 rises: 0.5 - 0.5 x 0.00025 x 400 = 0.45.
    EXPECT_NEAR(sound->parameters.at("velocity"), 4.0f / (2.0f * std::numbers::pi_v<float>), 1e-4f);
    EXPECT_NEAR(sound->parameters.at("load"), 0.5f - 0.5f * 0.00025f * 400.0f, 1e-6f);

    // The same angle again means no speed, and the next step fades the sound out.
    bearing.measureAngle(0.1, 0.0f, Tick);
    bearing.postPhysics(Tick);
    rig.controller->step(Tick);
    EXPECT_FALSE(sound->isPlaying());
    EXPECT_EQ(sound->calls.back(), "stop(fade)");

    // Unlinking the bearing releases its sound.
    ASSERT_TRUE(rig.controller->disconnectJoint(rig.bearings[0]));
    EXPECT_EQ(sound->calls.back(), "release");
}

// ---- layouts -----------------------------------------------------------------------------------

TEST(SequenceLayout, UpdateStateAndRequestGoldenBytes) {
    // Without bearings the link part of the update is empty and the frame count is 1, which keeps
    // the expected bytes short.
    Rig rig(0);
    auto input = makeInput(5, ControllerTypeSteering, -1.0f, true);
    ASSERT_TRUE(input->connectOutput(rig.controller));
    // The step comes first so that the input of -1 is held by the controller when the update is
    // written; it appears there as 0xBF800000.
    rig.controller->step(Tick);
    rig.controller->applySequence(editOf(2, 0.5f, {}));
    rig.controller->setPosition(1.25);
    rig.controller->markSynced();
    BitStream update;
    rig.controller->serializeUpdate(0, update, false);
    EXPECT_EQ(bytesOf(update),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // no links
                                    0x00, 0x00, 0x00, 0x02, 0x3F, 0x00, 0x00, 0x00, // mode, time
                                    0xBF, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, // input, count
                                    0x3F, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));

    auto replica = makeController<SequenceController>(1, false);
    BitStream in = streamOf(bytesOf(update));
    replica->deserializeUpdate(in);
    EXPECT_EQ(replica->getPlayMode(), 2);
    EXPECT_EQ(replica->getTimePerFrame(), 0.5f);
    EXPECT_EQ(replica->getInputValue(), -1.0f);
    EXPECT_EQ(replica->getPosition(), 1.25);

    BitStream state;
    rig.controller->serializeState(0, state);
    // The state holds nothing but the playhead, as a double with its highest byte first: 1.25 is
    // 0x3FF4000000000000.
    EXPECT_EQ(bytesOf(state), (std::vector<uint8_t>{0x3F, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));

    auto panel = makeController<SequenceController>(1, false);
    panel->setSequence(editOf(2, 0.5f, {{7, {30, 15, -5}}}));
    BitStream out;
    panel->serializeRequest(out);
    // The order is mode, time, number of tracks, then for each track the joint id, the number of
    // values and the values. Only the three values given are sent, not padded to eleven, and -5
    // travels as 0xFFFFFFFB.
    EXPECT_EQ(bytesOf(out),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x02, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00,
                                    0x00, 0x1E, 0x00, 0x00, 0x00, 0x0F, 0xFF, 0xFF, 0xFF, 0xFB}));
    panel->clearPendingRequest();
    EXPECT_FALSE(panel->hasPendingRequest());
    input->disconnectOutput(rig.controller);
}

TEST(SequenceLayout, JointDataCarriesTheTrack) {
    Rig host(2);
    host.controller->applySequence(editOf(0, 1.0f, {{101, {30, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0}}}));
    ASSERT_TRUE(host.controller->toggleJointReversed(host.bearings[1]));
    BitStream out;
    host.controller->writeJointData(host.bearings[1], out);
    std::vector<uint8_t> expected = {
        0x00, 0x00, 0x00, 0x0B,                          // eleven frames
        0x00, 0x00, 0x00, 0x1E, 0x3F, 0x06, 0x0A, 0x92,  // 30, 30 degrees a second
        0x00, 0x00, 0x00, 0x2D, 0x3E, 0x86, 0x0A, 0x92}; // 45, 15 degrees a second
    for (int i = 2; i < 11; ++i) {
        expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x2D, 0x40, 0xC9, 0x0F, 0xDB}); // 45, 2 pi
    }
    expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x2D, // start, end
                                     0x00, 0x00, 0x00, 0x01, 0x80});                 // row 1, reversed
    EXPECT_EQ(bytesOf(out), expected);

    Rig replica(2, false);
    BitStream in = streamOf(expected);
    // The data of the host's second bearing is read into the replica's first. Its row becomes 1
    // all the same: the row comes from the data, not from the replica's own order of linking.
    replica.controller->readJointData(replica.bearings[0], in);
    EXPECT_EQ(replica.controller->getJointFrames(replica.bearings[0]),
              (std::vector<int32_t>{30, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(replica.controller->getJointIndex(replica.bearings[0]), 1);
    EXPECT_TRUE(replica.controller->isJointReversed(replica.bearings[0]));
    EXPECT_EQ(replica.track(0).endAngle, 45);

    // A link the replica does not know still reads the whole track.
    BitStream unknown = streamOf(expected);
    replica.controller->readJointData(nullptr, unknown);
    // The last field is a single bit, so 7 bits of the final byte are left. Reading less for an
    // unknown link would shift everything that follows in the stream.
    EXPECT_EQ(unknown.getNumberOfUnreadBits(), 7u);
}

// ---- what does not fit -------------------------------------------------------------------------

TEST(SequenceMends, RequestsThatDoNotFitAreRefusedWhole) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool applied;
    };
    // Builds a request for joint 100 with a change of 90 on the second key frame. An applied one
    // is thus told by a frame count of 2 and an end angle of 90. The time is given as raw float
    // bits so that NaN and infinity can be sent too.
    auto requestBytes = [](int32_t mode, uint32_t timeBits, uint32_t valueCount) {
        std::vector<uint8_t> bytes;
        auto put = [&bytes](uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                bytes.push_back(static_cast<uint8_t>(v >> shift));
            }
        };
        put(static_cast<uint32_t>(mode));
        put(timeBits);
        put(1);   // one track
        put(100); // joint id
        put(valueCount);
        for (uint32_t i = 0; i < valueCount; ++i) {
            put(i == 1 ? 90u : 0u);
        }
        return bytes;
    };
    // The limits seen from both sides: play modes 0 to 3, a finite time above zero and at most
    // eleven values. A twelfth value refuses the whole request, whereas the same list handed
    // straight to applySequence is merely cut.
    const Case cases[] = {
        {"eleven values", requestBytes(2, 0x3F000000, 11), true},
        {"twelve values", requestBytes(2, 0x3F000000, 12), false},
        {"a count of 2^32 - 1", requestBytes(2, 0x3F000000, 0), false},
        {"play mode 3", requestBytes(3, 0x3F000000, 2), true},
        {"play mode 4", requestBytes(4, 0x3F000000, 2), false},
        {"play mode -1", requestBytes(-1, 0x3F000000, 2), false},
        {"time per frame 0", requestBytes(2, 0x00000000, 2), false},
        {"time per frame -0.5", requestBytes(2, 0xBF000000, 2), false},
        {"time per frame NaN", requestBytes(2, 0x7FC00000, 2), false},
        {"time per frame infinite", requestBytes(2, 0x7F800000, 2), false},
        {"cut short", requestBytes(2, 0x3F000000, 4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(1);
        std::vector<uint8_t> bytes = c.bytes;
        if (std::string(c.name) == "a count of 2^32 - 1") {
            // The value count follows four fields of four bytes each, so it sits in bytes 16 to
            // 19.
            bytes[16] = bytes[17] = bytes[18] = bytes[19] = 0xFF;
        }
        if (std::string(c.name) == "cut short") {
            // Half of the last value is missing while mode and time before it are valid. They must
            // not be applied either, so the request has to be read to its end before anything
            // changes.
            bytes.resize(bytes.size() - 2);
        }
        // Clears the mark left by setting up the rig; after this the mark tells only of the
        // request.
        rig.controller->markSynced();
        BitStream in = streamOf(bytes);
        rig.controller->deserializeRequestFrom(3, in);
        EXPECT_EQ(rig.controller->isChanged(), c.applied);
        EXPECT_EQ(rig.controller->getFrameCount(), c.applied ? 2 : 1);
        EXPECT_EQ(rig.controller->getTimePerFrame(), c.applied ? 0.5f : 1.0f);
        EXPECT_EQ(rig.track(0).endAngle, c.applied ? 90 : 0);
    }

    // A blueprint's sequence longer than a track is cut to eleven values on its way out.
    Rig rig(1);
    std::vector<int32_t> long_(14, 0);
    // Index 10 is the eleventh value and is kept, index 13 is cut, so the end angle is 5 and not
    // 12. Sent in full, the fourteen values would be refused by the host.
    long_[10] = 5;
    long_[13] = 7;
    request(*rig.controller, editOf(0, 1.0f, {{100, long_}}));
    EXPECT_EQ(rig.controller->getFrameCount(), 11);
    EXPECT_EQ(rig.track(0).endAngle, 5);
}

TEST(SequenceMends, UpdatesOutsideTheRangesChangeOnlyWhatFits) {
    auto replica = makeController<SequenceController>(1, false);
    // An update without links: eight bytes of 0xFF, four fields of 32 bits and the playhead as the
    // bits of a double.
    auto updateBytes = [](uint32_t mode, uint32_t timeBits, uint32_t inputBits, uint32_t count,
                          uint64_t positionBits) {
        std::vector<uint8_t> bytes(8, 0xFF);
        for (uint32_t v : {mode, timeBits, inputBits, count}) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                bytes.push_back(static_cast<uint8_t>(v >> shift));
            }
        }
        for (int shift = 56; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<uint8_t>(positionBits >> shift));
        }
        return bytes;
    };
    // Mode 1, 0.5 s, input 1, eleven frames, playhead 2.
    BitStream good = streamOf(updateBytes(1, 0x3F000000, 0x3F800000, 11, 0x4000000000000000ull));
    replica->deserializeUpdate(good);
    ASSERT_EQ(replica->getFrameCount(), 11);
    // Mode 7, time 0, input NaN, twelve frames, playhead infinite: all refused.
    BitStream bad = streamOf(updateBytes(7, 0x00000000, 0x7FC00000, 12, 0x7FF0000000000000ull));
    replica->deserializeUpdate(bad);
    EXPECT_EQ(replica->getPlayMode(), 1);
    EXPECT_EQ(replica->getTimePerFrame(), 0.5f);
    EXPECT_EQ(replica->getInputValue(), 1.0f);
    EXPECT_EQ(replica->getFrameCount(), 11);
    EXPECT_EQ(replica->getPosition(), 2.0);
    // Unlike a request, an update is taken field by field. The frame count of 0 is refused and
    // stays 11, while mode 0 from the same update is applied.
    BitStream zero = streamOf(updateBytes(0, 0x3F800000, 0, 0, 0));
    replica->deserializeUpdate(zero);
    EXPECT_EQ(replica->getFrameCount(), 11);
    EXPECT_EQ(replica->getPlayMode(), 0);

    // A track of more than eleven frames: the rest of the update is not followed.
    Rig rig(1, false);
    std::vector<uint8_t> track = {0x00, 0x00, 0x00, 0x0C};
    // The count, twelve frames of 8 bytes, 13 bytes for the start, end, row and reversed flag, and
    // 64 bytes standing for data that follows.
    track.resize(4 + 12 * 8 + 13 + 64, 0x11);
    BitStream in = streamOf(track);
    rig.controller->readJointData(rig.bearings[0], in);
    // The stream is used up and further reads fail, so the data behind the oversized track cannot
    // be taken for other fields. The track itself keeps its zeros.
    EXPECT_EQ(in.getNumberOfUnreadBits(), 0u);
    EXPECT_EQ(rig.controller->getJointFrames(rig.bearings[0]), std::vector<int32_t>(11, 0));
    int32_t more = 0;
    EXPECT_FALSE(in.read(more));
}

// ---- in a physics world ------------------------------------------------------------------------

TEST(SequenceWorld, ASwitchTurnsTheLoadToTheLastKeyFrameAndBack) {
    AudioHook audio;
    DriveWorld world;
    auto basePart = objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 11);
    auto controllerPart = objtest::makePart({4, 0, 0}, {1, 1, 1}, FacesAll, 12);
    auto loadPart = objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 13);
    world.addBody<StaticBody>(1, btTransform::getIdentity(), {basePart, controllerPart});
    world.addBody<DynamicBody>(2, btTransform::getIdentity(), {loadPart});

    auto bearing = world.addBearing(7, basePart, loadPart);
    ASSERT_NE(world.registry->getJointPhysics(7), nullptr);

    auto controller = makeController<SequenceController>(12);
    world.attach(controllerPart, controller);
    ASSERT_TRUE(controller->connectJoint(bearing));
    // The key frames lie at 0, 45 and 90 degrees, half a second apart, so the way to the last one
    // takes one second. The key 7 is the id of the bearing made above.
    controller->applySequence(editOf(0, 0.5f, {{7, {0, 45, 45}}}));
    auto lever = makeInput(5, ControllerTypeLever, 1.0f, true);
    ASSERT_TRUE(lever->connectOutput(controller));

    // A quaternion gives the angle without a sign, about an axis that may point either way. The
    // sign of the axis's z tells the two directions apart, so a turn past zero on the way back
    // would show as negative.
    auto turnOfLoad = [&world] {
        const btQuaternion rotation = world.simulated(2)->getWorldTransform().getRotation();
        return rotation.getAngle() * (rotation.getAxis().z() < 0.0f ? -1.0f : 1.0f) / DegreesToRadians;
    };
    for (int i = 0; i < 80; ++i) {
        world.frame();
    }
    // The size alone is checked, as the direction depends on how the bearing is set. The load is
    // moved by a motor in the simulation and not placed, hence the tolerance of 3 degrees.
    EXPECT_NEAR(std::fabs(turnOfLoad()), 90.0, 3.0);
    ASSERT_FALSE(audio.events.empty());

    // Switching off plays the sequence backward, so the load has to come back to the start angle
    // of 0 and not just stop.
    lever->active = false;
    for (int i = 0; i < 80; ++i) {
        world.frame();
    }
    EXPECT_NEAR(turnOfLoad(), 0.0, 3.0);
    lever->disconnectOutput(controller);
}
