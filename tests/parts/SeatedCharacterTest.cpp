// A seated character rides on its seat: each frame it is put onto the seat part where the seat's
// body is, drawn where the body is shown, and moves with the body's velocity at that point.

#include "SeatTestSupport.h"

#include "objects/database/ItemUuid.h"
#include "objects/model/ChildShape.h"
#include "objects/model/NetObjManagerBase.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/CharacterController.h"
#include "objects/physics/PhysicsBase.h"
#include "objects/shapes/BoxShape.h"
#include "parts/driving/SeatController.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace seattest;

namespace {

const ItemUuid boxUuid = makeItemUuid("718293a4-b5c6-4d74-a8f9-0a1b2c3d4e5f");

// While it lives this process is the host.
class Host : public NetObjManagerBase {
public:
    void addNetObj(const std::shared_ptr<NetObj>&) override {}
    void updateNetObj(const std::shared_ptr<NetObj>& object, float dt) override {
        object->advanceSendTimer(dt);
    }
};

void expectNear(const Vec3f& actual, const btVector3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x(), tolerance);
    EXPECT_NEAR(actual.y, expected.y(), tolerance);
    EXPECT_NEAR(actual.z, expected.z(), tolerance);
}

} // namespace

TEST(SeatedCharacter, FollowsTheMovingSeatBodyAndTakesItsVelocityAtTheSeat) {
    struct Case {
        const char* name;
        btVector3 linear;
        btVector3 angular;
    };
    const Case cases[] = {
        {"drifting", btVector3(3.0f, -2.0f, 1.0f), btVector3(0.0f, 0.0f, 0.0f)},
        // The seat sits at the far end of a body whose centre of mass is halfway along it.
        {"spinning", btVector3(0.0f, 0.0f, 0.0f), btVector3(0.0f, 0.0f, 2.0f)},
        {"both", btVector3(1.0f, 1.0f, 0.0f), btVector3(0.5f, 0.0f, 1.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HookLog hooks;
        hooks.install();
        auto physics = makeAligned<PhysicsBase>();
        physics->initWithWorkers(1);
        Host host;
        {
            Registry registry(physics);
            const float dt = PhysicsBase::FixedStep;
            const auto frame = [&] {
                registry.synchronizedUpdate(dt);
                registry.prePhysics(dt);
                physics->step(dt);
                registry.finishUpdate(dt);
            };

            // Two boxes that are not blocks (nothing merges), the seat on the far one.
            auto box = [&](const Vec3i& cell) {
                auto shape = makeAligned<BoxShape>(boxUuid, 0u, Vec3i(1, 1, 1), 1000.0f, false);
                return registry.createChildShape(cell, {1, 0, 0}, {0, 0, 1}, shape);
            };
            auto body =
                registry.createDynamicBody(btTransform(btQuaternion::getIdentity(), btVector3(5, 5, 20)));
            registry.attachChildShape(body, box({0, 0, 0}));
            auto seatPart = box({8, 0, 0});
            registry.attachChildShape(body, seatPart);
            auto seat = makeSeat<SeatController>(registry, seatPart->getId());
            seatPart->setController(seat);
            auto character = makeCharacter(registry, 1, 100, Vec3f(0.0f, 0.0f, 0.7f));
            frame(); // the body's physics is built
            const std::shared_ptr<BodyPhysicsProxy> proxy = registry.getBodyPhysics(body->getId());
            ASSERT_TRUE(proxy && proxy->getRigidBody());
            btRigidBody* simulated = proxy->getRigidBody();

            BitStream sit;
            sit.write(uint32_t{1});
            sendRequest(*seat, 1, sit);
            ASSERT_EQ(character->getSeat(), seat);

            const btTransform local = seatPart->getLocalTransform();
            for (int i = 0; i < 20; ++i) {
                simulated->setLinearVelocity(c.linear);
                simulated->setAngularVelocity(c.angular);
                // Where the seat is when the frame starts, and where it is shown then.
                const btVector3 seatNow = (proxy->getWorldTransform(false) * local).getOrigin();
                const btVector3 seatShown = (proxy->getWorldTransform(true) * local).getOrigin();
                frame();
                expectNear(character->getPosition(), seatNow, 1e-4f);
                expectNear(character->getSeatRenderPosition(), seatShown, 1e-4f);
                EXPECT_FALSE(character->getController()->isEnabled());

                const btVector3 seatAfter = (proxy->getWorldTransform(false) * local).getOrigin();
                const btVector3 velocity =
                    simulated->getLinearVelocity() +
                    simulated->getAngularVelocity().cross(seatAfter - simulated->getCenterOfMassPosition());
                expectNear(character->getVelocity(), velocity, 1e-3f);
            }
            // It has ridden along, not stayed where it sat down.
            const btVector3 travelled = (proxy->getWorldTransform(false) * local).getOrigin();
            EXPECT_NEAR(character->getPosition().x, travelled.x(), 0.5f);

            // Standing up: on its feet beside the seat (nothing is round it up here), the feet a
            // tenth of a unit over the seat's lowest point, walking again in the next frame.
            const Vec3f seated = character->getPosition();
            sendRequest(*seat, 1, sit);
            EXPECT_EQ(character->getSeat(), nullptr);
            const Vec3f stood = character->getPosition();
            EXPECT_GT(std::hypot(stood.x - seated.x, stood.y - seated.y), 0.125f + 0.3f);
            EXPECT_GT(stood.z, seated.z + 0.5f);
            EXPECT_LT(stood.z, seated.z + 0.7f);
            frame();
            EXPECT_TRUE(character->getController()->isEnabled());
            EXPECT_FALSE(character->isSeated());

            seatPart->removeController();
            registry.removeCharacter(character);
            for (const auto& [id, bodyProxy] : PhysicsBase::BodyMap(physics->getBodies())) {
                physics->removeBody(bodyProxy);
            }
        }
        resetControllerHooks();
    }
}
