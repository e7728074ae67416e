// The built program joined to a harness host with physics, facing a box part a metre ahead. The
// right button held on it fills the removal ring around the cross; the host, held still while
// the test looks, still has the part then. Let run again, the host takes the removal and the
// part goes.
#include "HostedGameGl.h"

#include "net/ReplicationTestSupport.h"
#include "net/host/ListenServer.h"
#include "objects/database/ShapeManager.h"
#include "objects/model/ChildShape.h"
#include "objects/physics/AimHit.h"
#include "objects/physics/PhysicsBase.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr int ViewWidth = 640;
constexpr int ViewHeight = 360;
const ItemUuid boxUuid = makeItemUuid("b8842fae-bb87-4e00-b49b-1c71a2c084f3");

// The ring's amber (255, 200, 60 at full cover) where the picture before had none.
int ringPixels(const Picture& before, const Picture& after) {
    if (before.width != after.width || before.height != after.height || after.width == 0) {
        return 0;
    }
    const auto amber = [](const Picture& picture, size_t at) {
        const int r = static_cast<unsigned char>(picture.rgb[at]);
        const int g = static_cast<unsigned char>(picture.rgb[at + 1]);
        const int b = static_cast<unsigned char>(picture.rgb[at + 2]);
        return r > 200 && g > 140 && g < 235 && b < 130 && r - b > 110;
    };
    int count = 0;
    // Around the view's middle, where the ring stands on the aim point.
    for (int y = ViewHeight / 2 - 50; y < ViewHeight / 2 + 50; ++y) {
        for (int x = ViewWidth / 2 - 50; x < ViewWidth / 2 + 50; ++x) {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(after.width) + x) * 3;
            count += amber(after, at) && !amber(before, at) ? 1 : 0;
        }
    }
    return count;
}

class RemovalRingGl : public HostedGameGl {
protected:
    void SetUp() override {
        HostedGameGl::SetUp();
        realTimeHost = true;
    }

    void join() { ASSERT_NO_FATAL_FAILURE(joinAndSettle(walker)); }

    std::shared_ptr<Character> walker;
};

TEST_F(RemovalRingGl, TheRingFillsAroundTheCrossBeforeTheHeldPartGoes) {
    ASSERT_NO_FATAL_FAILURE(join());
    ASSERT_NEAR(walker->getYaw(), 0.0f, 1e-3f);
    const Vec3f here = walker->getPosition();

    // A box part (one unit on each side) whose near face stands 1.5 ahead of the character,
    // centred on the eye's height: the view starts level, so the cross lies on it.
    GOMBase& registry = host->registry();
    const float eyeZ = here.z + 0.575f;
    const auto body = registry.createStaticBody(repltest::at(here.x - 0.5f, here.y + 1.5f, eyeZ - 0.5f));
    const auto part = registry.createChildShape({0, 0, 0}, repltest::PosX, repltest::PosZ,
                                                ShapeManager::getInstance()->createShape(boxUuid, 0));
    ASSERT_TRUE(part);
    registry.attachChildShape(body, part);
    const int32_t bodyId = body->getId();
    std::string log;
    ASSERT_TRUE(
        watch([&] { return (log = gameLog()).find("World objects: 1 bodies, 1 parts") != std::string::npos; },
              180s))
        << report(log);
    runHostInRealTime(2s);

    // The host's copy of the view meets the box.
    const float pitch = walker->getPitch();
    const btVector3 direction(0.0f, std::cos(pitch), std::sin(pitch));
    const btVector3 eye = btVector3(here.x, here.y, eyeZ) - 0.25f * direction;
    AimHit aim;
    host->physics()->rayTestAim(eye, 7.5f * direction, walker->getGhostObject(), aim);
    ASSERT_TRUE(aim.hit && aim.kind == bodyId) << "the aim meets " << aim.kind << " at pitch " << pitch;

    // The pointer out of the way, the view as it is without a removal, once it holds still over
    // a few of the program's frames.
    xdotool("mousemove --window " + id + " 5 5");
    runHostInRealTime(1s);
    Picture before;
    ASSERT_TRUE(steadyPicture(id, before)) << report(gameLog());
    keep("before", before);
    ASSERT_GT(before.width, 0);

    // The right button held; the host stands still while the test looks, so the removals the
    // program asks for wait, and the program keeps holding on the part.
    xdotool("mousedown 3");
    Picture ring;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    int seen = 0;
    while (std::chrono::steady_clock::now() < deadline && !ended()) {
        ring = Picture::capture(id);
        if ((seen = ringPixels(before, ring)) > 12) {
            break;
        }
    }
    keep("ring", ring);
    EXPECT_GT(seen, 12) << "no ring around the cross\n" << report(gameLog());
    EXPECT_TRUE(registry.getBody(bodyId) && body->getChildShapes().size() == 1u) << "the part is still there";

    // Held on while the host runs (a ring seen early is not yet a whole hold): it takes the
    // removal and the part goes, here and in the program.
    EXPECT_TRUE(watch([&] { return !registry.getBody(bodyId) || body->getChildShapes().empty(); }, 180s))
        << host->world() << report(gameLog());
    xdotool("mouseup 3");
    EXPECT_TRUE(watch([&] { return (log = gameLog()).find(" bodies, 0 parts") != std::string::npos; }, 180s))
        << report(log);
}

} // namespace
