// The handbook's first cart, built by the host's own player through the requests its tools send
// to the real server dispatch, in a world with physics: a lift first, a floor on its platform, a
// rear axle under the floor and a front axle under a steering bearing, four bearings with wheels
// raised clear of the ground, a steering seat and a gas engine, the links the connect tool makes,
// then the lift taken away. The driver's keys go out as a seated player's do.

#include "PhysicsHostTest.h"

#include "character/Character.h"
#include "net/NetworkTestDoubles.h"
#include "net/ReplicationTestSupport.h"
#include "objects/database/ItemUuid.h"
#include "objects/geometry/AxisBasis.h"
#include "objects/lift/Lift.h"
#include "objects/model/ChildShape.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "parts/ControllerBase.h"
#include "parts/driving/SteeringController.h"
#include "tools/BuildRequest.h"
#include "tools/ConnectRequest.h"
#include "tools/LiftRequest.h"
#include "tools/RemoveRequest.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <string>

using namespace repltest;

namespace {

const ItemUuid wheelUuid = makeItemUuid("4a1b886b-913e-4aad-b5b6-6e41b0db23a6");
const ItemUuid steeringSeatUuid = makeItemUuid("cf3fdcfc-a7e5-4497-b000-ffda67dd8db7");
const ItemUuid gasEngineUuid = makeItemUuid("d5e36413-b3c1-4636-8447-3410c352ec7b");

std::string text(const btVector3& v) {
    std::ostringstream out;
    out << "(" << v.x() << ", " << v.y() << ", " << v.z() << ")";
    return out.str();
}

// The cart's cells in the floor's grid, the floor's corner at (0, 0, 0). The floor is five
// cells across (x) and twelve long (y); the seat faces -y, the front. Each axle is nine cells
// long under the floor, one cell high (the rear one part of the floor's body; the front one on
// a steering bearing under the floor's middle, in the bearing's own cell, where the construction
// tool builds a part on a bearing), with a bearing on each end and a small wheel on each
// bearing, standing out beside the floor, so that a front wheel turned to full lock stays clear
// of it.
struct CartPlan {
    static constexpr int32_t Width = 5;
    static constexpr int32_t Length = 12;
    // (Just behind the lift's platform, which stands under the floor's first rows.)
    static constexpr int32_t FrontRow = 3;
    static constexpr int32_t RearRow = 11;
    static constexpr int32_t AxleLeft = -2;
    static constexpr int32_t AxleLength = 9;
    static constexpr int32_t AxleZ = -1; // the axles' row, just under the floor
};

class CartHarnessTest : public PhysicsHostTest {
protected:
    // The host frames until the predicate holds; a failure names what was awaited.
    bool await(const std::function<bool()>& done, const std::string& what) {
        const bool met = host->runUntil(done, std::chrono::seconds(60));
        if (!met) {
            ADD_FAILURE() << "never: " << what << "\n" << host->world();
        }
        return met;
    }
    // The live part the host made since the last call, or none.
    std::shared_ptr<ChildShape> newPart() {
        for (const auto& [id, part] : host->registry().getChildShapes()) {
            if (part->getRevision() >= 0 && part->getBody() && knownParts.insert(id).second) {
                return part;
            }
        }
        return nullptr;
    }
    std::shared_ptr<Joint> newJoint() {
        for (const auto& [id, object] : host->registry().getJoints()) {
            const auto joint = std::dynamic_pointer_cast<Joint>(object);
            if (joint && joint->getRevision() >= 0 && knownJoints.insert(id).second) {
                return joint;
            }
        }
        return nullptr;
    }
    // The build request made and sent; the part the host made for it.
    std::shared_ptr<ChildShape> buildPart(const BuildRequest& request, const std::string& what) {
        host->game().queues.build.push(request);
        std::shared_ptr<ChildShape> part;
        await([&] { return (part = newPart()) != nullptr; }, what);
        return part;
    }
    // A block of the floor's grid on the floor's body, from `corner` on.
    std::shared_ptr<ChildShape> block(const std::shared_ptr<ChildShape>& on, const Vec3i& corner,
                                      const Vec3i& size, const std::string& what) {
        BuildRequest request = buildRequest(on->getBody()->getId(), on->getId(), woodUuid, corner, size);
        return buildPart(request, what);
    }
    // A bearing in `cell` on the face of `on` whose normal is `normal`.
    std::shared_ptr<Joint> bearing(const std::shared_ptr<ChildShape>& on, const Vec3i& cell,
                                   const Vec3i& normal, const std::string& what) {
        BuildRequest request = buildRequest(on->getBody()->getId(), on->getId(), bearingUuid, cell);
        request.zAxis = normal;
        request.xAxis = normal.z != 0 ? Vec3i(1, 0, 0) : Vec3i(0, 1, 0);
        host->game().queues.build.push(request);
        std::shared_ptr<Joint> joint;
        await([&] { return (joint = newJoint()) != nullptr; }, what);
        return joint;
    }
    // An item on a joint's free side or a body's face, turned by the axes, its box's lowest cell
    // at `lowest`.
    std::shared_ptr<ChildShape> item(int32_t target, int32_t targetSub, const ItemUuid& uuid,
                                     const Vec3i& lowest, const Vec3i& zAxis, const Vec3i& xAxis,
                                     const std::string& what) {
        const Vec3i size = ShapeManager::getInstance()->getItemSize(uuid);
        const btMatrix3x3 basis = makeBasisFromIntAxes(zAxis, xAxis);
        const btVector3 turned = basis * btVector3(float(size.x), float(size.y), float(size.z));
        Vec3i corner = lowest;
        for (int i = 0; i < 3; ++i) {
            corner[i] -= std::min(0, int32_t(std::lround(turned[i])));
        }
        BuildRequest request = buildRequest(target, targetSub, uuid, corner);
        request.zAxis = zAxis;
        request.xAxis = xAxis;
        return buildPart(request, what);
    }
    void connect(uint8_t op, const std::shared_ptr<ChildShape>& from, int32_t to) {
        host->game().queues.connect.push(ConnectRequest(op, from->getId(), to));
    }
    // The seat's settings sent as the driver's machine sends them.
    void sendSeat() { host->game().queues.controllerRequests.push(uint32_t(seat->getId())); }

    Character& driver() {
        for (const auto& [id, object] : host->registry().getCharacters()) {
            auto* character = dynamic_cast<Character*>(object.get());
            if (character != nullptr && character->getOwner() == host->client().getOwnId()) {
                return *character;
            }
        }
        ADD_FAILURE() << "no character of the host's own";
        static Character none;
        return none;
    }

    // Builds the cart on the host's lift and takes the lift away.
    void buildTheCart();

    // Where the cart's floor stands and which way its front (the seat's -y) points.
    btTransform floorPose() const {
        const std::shared_ptr<BodyPhysicsProxy> proxy =
            host->registry().getBodyPhysics(floor->getBody()->getId());
        return proxy ? proxy->getWorldTransform(false) : floor->getBody()->getTransform();
    }
    // The height of the floor's underside at its first cell (three quarters of a unit on the
    // wheels; a cart on its floor has it at the ground).
    float floorBottom() const {
        const Vec3i o = floor->getPosition();
        return (floorPose() * btVector3(0.25f * float(o.x), 0.25f * float(o.y), 0.25f * float(o.z))).z();
    }
    btVector3 front() const { return floorPose().getBasis() * btVector3(0.0f, -1.0f, 0.0f); }
    float heading() const {
        const btVector3 f = front();
        return std::atan2(f.y(), f.x());
    }
    bool atRest() const {
        const std::shared_ptr<BodyPhysicsProxy> proxy =
            host->registry().getBodyPhysics(floor->getBody()->getId());
        return proxy && proxy->getRigidBody() &&
               proxy->getRigidBody()->getLinearVelocity().length() < 0.05f &&
               proxy->getRigidBody()->getAngularVelocity().length() < 0.05f;
    }

    std::set<int32_t> knownParts;
    std::set<int32_t> knownJoints;
    std::shared_ptr<Lift> lift;
    std::shared_ptr<ChildShape> floor;
    std::shared_ptr<ChildShape> seat;
    std::shared_ptr<ChildShape> engine;
    std::shared_ptr<Joint> steering;
    std::shared_ptr<Joint> rearLeft;
    std::shared_ptr<Joint> rearRight;
    std::vector<std::shared_ptr<ChildShape>> wheels;
};

void CartHarnessTest::buildTheCart() {
    using P = CartPlan;
    // The lift, its platform four levels up: the wheels, hanging four cells under the floor,
    // stand clear of the ground.
    LiftRequest place;
    place.cell = Vec3i(24, 24, 0);
    place.height = 4;
    place.body = -1;
    host->game().queues.placeLift.push(place);
    ASSERT_TRUE(
        await([&] { return (lift = host->registry().getLiftOfOwner(host->client().getOwnId())) != nullptr; },
              "a lift"));
    ASSERT_TRUE(await([&] { return lift->getLevel() == 4; }, "the platform at level 4"));

    // The floor on the platform, its middle on the platform's middle.
    floor = buildPart(buildRequest(BuildRequest::TargetLift, lift->getId(), woodUuid,
                                   lift->getCell() + Vec3i(-2, -6, lift->getLevel() + 2),
                                   {P::Width, P::Length, 1}),
                      "the floor");
    ASSERT_TRUE(floor && floor->getBody() && floor->getBody()->isOnLift());
    const Vec3i o = floor->getPosition();

    // The rear axle under the floor; a bearing on each of its ends, and a wheel on each.
    const auto rear =
        block(floor, o + Vec3i(P::AxleLeft, P::RearRow, P::AxleZ), {P::AxleLength, 1, 1}, "the rear axle");
    ASSERT_TRUE(rear);
    const int32_t leftEnd = P::AxleLeft - 1;
    const int32_t rightEnd = P::AxleLeft + P::AxleLength;
    // (The seat faces -y: its driver's left is +x.)
    rearLeft = bearing(rear, o + Vec3i(rightEnd, P::RearRow, P::AxleZ), {1, 0, 0}, "the rear left bearing");
    rearRight = bearing(rear, o + Vec3i(leftEnd, P::RearRow, P::AxleZ), {-1, 0, 0}, "the rear right bearing");
    ASSERT_TRUE(rearLeft && rearRight);

    // The steering bearing under the floor's middle at the front, facing down; the front axle on
    // its free end, a bearing on each end.
    const int32_t middle = P::Width / 2;
    steering = bearing(floor, o + Vec3i(middle, P::FrontRow, -1), {0, 0, -1}, "the steering bearing");
    ASSERT_TRUE(steering);
    BuildRequest axle = buildRequest(BuildRequest::TargetJoint, steering->getId(), woodUuid,
                                     o + Vec3i(P::AxleLeft, P::FrontRow, P::AxleZ), {P::AxleLength, 1, 1});
    const auto frontAxle = buildPart(axle, "the front axle");
    ASSERT_TRUE(frontAxle && frontAxle->getBody() != floor->getBody());
    const auto frontLeft =
        bearing(frontAxle, o + Vec3i(rightEnd, P::FrontRow, P::AxleZ), {1, 0, 0}, "front left");
    const auto frontRight =
        bearing(frontAxle, o + Vec3i(leftEnd, P::FrontRow, P::AxleZ), {-1, 0, 0}, "front right");
    ASSERT_TRUE(frontLeft && frontRight);

    // A small wheel across each bearing's free end: five cells round its axle.
    for (const std::shared_ptr<Joint>& joint : {rearLeft, rearRight, frontLeft, frontRight}) {
        const Vec3i normal = joint->getZAxisA();
        const Vec3i cell = joint->getPositionA();
        const Vec3i lowest(normal.x > 0 ? cell.x + 1 : cell.x - 2, cell.y - 2, cell.z - 2);
        const auto wheel = item(BuildRequest::TargetJoint, joint->getId(), wheelUuid, lowest, normal,
                                Vec3i(0, 1, 0), "a wheel");
        ASSERT_TRUE(wheel);
        ASSERT_EQ(joint->getChildShapeB(), wheel);
        wheels.push_back(wheel);
    }

    // The gas engine on the floor's front end (with the weight at the back, a short cart rears
    // up on W and tips over backwards), the steering seat behind it, facing the engine.
    seat = item(floor->getBody()->getId(), floor->getId(), steeringSeatUuid, o + Vec3i(0, 4, 1), {0, 0, 1},
                {1, 0, 0}, "the seat");
    engine = item(floor->getBody()->getId(), floor->getId(), gasEngineUuid, o + Vec3i(0, 0, 1), {0, 0, 1},
                  {1, 0, 0}, "the engine");
    ASSERT_TRUE(seat && engine && seat->getController() && engine->getController());

    // The links: seat to engine, engine to the rear bearings, seat to the steering bearing. A
    // right click on the engine's link to the left bearing turns it the other way (the two
    // sides' bearings face apart), and one on the seat's link to the steering bearing, which
    // faces down, makes D turn the cart to the right.
    connect(ConnectRequest::TargetPart | ConnectRequest::Connect, seat, engine->getId());
    connect(ConnectRequest::TargetJoint | ConnectRequest::Connect, engine, rearLeft->getId());
    connect(ConnectRequest::TargetJoint | ConnectRequest::Connect, engine, rearRight->getId());
    connect(ConnectRequest::TargetJoint | ConnectRequest::Connect, seat, steering->getId());
    connect(ConnectRequest::TargetJoint | ConnectRequest::Toggle, engine, rearLeft->getId());
    connect(ConnectRequest::TargetJoint | ConnectRequest::Toggle, seat, steering->getId());
    const auto engineLinks = engine->getController();
    const auto seatLinks = seat->getController();
    ASSERT_TRUE(await(
        [&] {
            return seatLinks->hasOutput(engineLinks) && engineLinks->hasJoint(rearLeft) &&
                   engineLinks->hasJoint(rearRight) && seatLinks->hasJoint(steering) &&
                   engineLinks->isJointReversed(rearLeft) && seatLinks->isJointReversed(steering);
        },
        "the links"));
    EXPECT_FALSE(engineLinks->isJointReversed(rearRight));

    // The lift taken away: the cart drops onto its four wheels and comes to rest on them.
    RemoveRequest takeAway;
    takeAway.target = RemoveRequest::TargetLift;
    takeAway.targetSub = lift->getId();
    host->game().queues.remove.push(takeAway);
    ASSERT_TRUE(await([&] { return host->registry().getLiftOfOwner(host->client().getOwnId()) == nullptr; },
                      "the lift gone"));
    ASSERT_TRUE(await(
        [&] {
            const std::shared_ptr<RigidBody> body = floor->getBody();
            return body && body->isDynamic() && atRest();
        },
        "the cart at rest on the ground"));
}

// Built so, the cart drives: seated on the steering seat, W drives it several units forward;
// D with W turns it to the right; E gets the driver off. Its wheels carry it: the floor stays
// clear of the ground.
TEST_F(CartHarnessTest, TheHandbooksFirstCartDrivesForwardSteersAndLetsTheDriverOff) {
    ASSERT_NO_FATAL_FAILURE(buildTheCart());
    const btTransform rest = floorPose();
    EXPECT_GT(floorBottom(), 0.5f) << "the floor rests on its wheels: " << text(rest.getOrigin());
    EXPECT_GT(front().z(), -0.05f);
    EXPECT_LT(front().z(), 0.05f);

    auto* wheel = dynamic_cast<SteeringController*>(seat->getController().get());
    ASSERT_NE(wheel, nullptr);
    Character& character = driver();
    const std::shared_ptr<Character> sitting =
        std::dynamic_pointer_cast<Character>(host->registry().getCharacter(character.getId()));
    ASSERT_TRUE(sitting);
    wheel->interact(sitting);
    sendSeat();
    ASSERT_TRUE(await([&] { return character.getSeatId() == seat->getId(); }, "the driver seated"));

    // W held: the cart goes forward, the way the seat faces.
    const float startHeading = heading();
    const btVector3 start = floorPose().getOrigin();
    const btVector3 ahead = front();
    wheel->controlPressed(SeatControl::C_Forward);
    sendSeat();
    const bool drove = host->runUntil([&] { return (floorPose().getOrigin() - start).dot(ahead) > 4.0f; },
                                      std::chrono::seconds(60));
    EXPECT_TRUE(drove) << "from " << text(start) << " to " << text(floorPose().getOrigin()) << ", front "
                       << text(ahead);
    EXPECT_LT(std::fabs((floorPose().getOrigin() - start).dot(ahead.cross(btVector3(0, 0, 1)))), 1.0f)
        << "straight on: " << text(floorPose().getOrigin());
    EXPECT_LT(std::fabs(heading() - startHeading), 0.2f);

    // D held as well: the front wheels turn right and the cart with them (its heading falls,
    // seen from above, as a turn to the right turns it).
    const float straight = heading();
    wheel->controlPressed(SeatControl::C_Right);
    sendSeat();
    const auto turned = [&] {
        float d = heading() - straight;
        d = std::remainder(d, 6.2831853f);
        return d;
    };
    const bool steered = host->runUntil([&] { return std::fabs(turned()) > 0.5f; }, std::chrono::seconds(60));
    EXPECT_TRUE(steered) << "turned by " << turned();
    EXPECT_LT(turned(), 0.0f) << "to the right";
    wheel->controlReleased(SeatControl::C_Right);
    wheel->controlReleased(SeatControl::C_Forward);
    sendSeat();
    EXPECT_GT(floorBottom(), 0.5f) << "the floor stays on its wheels";

    // E gets the driver off.
    wheel->controlPressed(SeatControl::C_Use);
    sendSeat();
    EXPECT_TRUE(await([&] { return character.getSeatId() < 0 || character.getSeatId() != seat->getId(); },
                      "the driver off the seat"));
}

} // namespace
