// The weld tool of the host's own player against the real server dispatch: aims cast into the
// host's physics world, the request through the host's own client, and the parts of the carried
// creation on the cells its ghost showed.

#include "PhysicsHostTest.h"
#include "net/ReplicationTestSupport.h"
#include "objects/geometry/AxisBasis.h"
#include "tools/PaintRequest.h"
#include "tools/WeldTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

using namespace repltest;

namespace {

class WeldToolHarnessTest : public PhysicsHostTest {
protected:
    void SetUp() override {
        PhysicsHostTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        tool = makeAligned<WeldTool>();
        tool->setRequestQueues(&host->game().queues);
        tool->createGraphics();
    }
    void TearDown() override {
        tool.reset();
        PhysicsHostTest::TearDown();
    }
    // The player's frame (World task, synchronise phase, physics-side test, synchronise phase),
    // then one host frame that sends the queued requests and handles them.
    void frame(int32_t create, const AimHit& aim) {
        const int32_t attack = Idle;
        tool->use(&attack, &create, &aim, 0.02f);
        tool->synchronize();
        tool->prePhysics(0.02f);
        tool->synchronize();
        host->frame();
    }

    // Runs host frames until the host's physics holds the two bodies where the test aims: the
    // loose creation under (4.6, -0.2), the slab under (0.3, 0.4).
    bool aimsFind(int32_t looseId, int32_t slabId) {
        return host->runUntil(
            [&] { return aimDown(4.6f, -0.2f).kind == looseId && aimDown(0.3f, 0.4f).kind == slabId; });
    }

    std::shared_ptr<WeldTool> tool;
};

using Cells = std::set<Vec3i>;

void addCells(Cells& cells, const Vec3i& corner, const Vec3i& size) {
    for (int32_t x = 0; x < size.x; ++x) {
        for (int32_t y = 0; y < size.y; ++y) {
            for (int32_t z = 0; z < size.z; ++z) {
                cells.insert(corner + Vec3i(x, y, z));
            }
        }
    }
}

// The cells a part covers through a placement, as the ghost draws it: its cell moved, its box
// turned by the placement's axes.
void addLandingCells(Cells& cells, const btTransform& placement, const ChildShape& part) {
    const btVector3 moved = placement(toVector3(part.getPosition()) * 0.25f) * 4.0f;
    const auto round = [](const btVector3& v) {
        return Vec3i(int32_t(std::lround(v.x())), int32_t(std::lround(v.y())), int32_t(std::lround(v.z())));
    };
    const Vec3i cell = round(moved);
    const BlockBox box = rotateBlockBox(part.getBlockBox(), round(placement.getBasis() * btVector3(0, 0, 1)),
                                        round(placement.getBasis() * btVector3(1, 0, 0)));
    Vec3i corner;
    Vec3i size;
    for (int i = 0; i < 3; ++i) {
        corner[i] = cell[i] + std::min(box.extent(i), 0);
        size[i] = std::abs(box.extent(i));
    }
    addCells(cells, corner, size);
}

} // namespace

// A loose L of two blocks, taken at its top and carried onto a slab, lands after the weld with
// every part on the host cell its ghost showed; the carried body is gone.
TEST_F(WeldToolHarnessTest, AWeldLandsEveryPartWhereTheGhostShowedIt) {
    GOMBase& registry = host->registry();
    const auto slab = registry.createStaticBody(at(0.0f, 0.0f, 1.0f));
    addBlock(registry, slab, {-8, -8, -4}, {16, 16, 4});
    const auto loose = registry.createDynamicBody(at(5.0f, 0.0f, 0.25f));
    addBlock(registry, loose, {-2, -2, -1}, {4, 2, 2});
    addBlock(registry, loose, {-2, 0, -1}, {2, 2, 2});
    const int32_t looseId = loose->getId();
    ASSERT_TRUE(aimsFind(looseId, slab->getId())) << host->world();

    const AimHit taken = aimDown(4.6f, -0.2f);
    ASSERT_EQ(taken.kind, looseId);
    frame(Idle, taken);
    ASSERT_FALSE(tool->getShownState().invalid);
    frame(Pressed, taken);
    ASSERT_EQ(tool->getShownState().mode, WeldToolState::ModeCarrying);

    const AimHit onSlab = aimDown(0.3f, 0.4f);
    ASSERT_EQ(onSlab.kind, slab->getId());
    tool->rotate(0);
    frame(Idle, onSlab);
    frame(Idle, onSlab);
    ASSERT_TRUE(tool->getShownState().fitOk);
    ASSERT_TRUE(tool->isWorldFree());
    const btTransform ghost = tool->getShownState().placement;
    Cells expected;
    for (const auto& part : loose->getChildShapes()) {
        addLandingCells(expected, ghost, *part);
    }
    ASSERT_EQ(expected.size(), 24u);

    frame(Released, onSlab);
    ASSERT_TRUE(host->runUntil([&] { return !registry.getBody(looseId); })) << host->world();
    Cells landed;
    for (const auto& part : slab->getChildShapes()) {
        if (part->getPosition() != Vec3i(-8, -8, -4)) {
            const BlockBox box = part->getBlockBox();
            Vec3i corner = part->getPosition();
            Vec3i size;
            for (int i = 0; i < 3; ++i) {
                corner[i] += std::min(box.extent(i), 0);
                size[i] = std::abs(box.extent(i));
            }
            addCells(landed, corner, size);
        }
    }
    EXPECT_EQ(landed, expected);
}

namespace {

// Every part of every live body, by id.
std::set<int32_t> partIds(const GOMBase& registry) {
    std::set<int32_t> ids;
    for (const auto& [id, body] : registry.getBodies()) {
        if (body && body->getRevision() >= 0) {
            for (const auto& part : body->getChildShapes()) {
                ids.insert(part->getId());
            }
        }
    }
    return ids;
}

} // namespace

// The tool's own weld record with its ids swapped (the slab "carried" onto the loose creation,
// or the loose creation onto itself) leaves every part in the world: none is lost or doubled.
TEST_F(WeldToolHarnessTest, TheToolsOwnRecordWithSwappedIdsLosesNoPart) {
    GOMBase& registry = host->registry();
    const auto slab = registry.createStaticBody(at(0.0f, 0.0f, 1.0f));
    addBlock(registry, slab, {-8, -8, -4}, {16, 16, 4});
    const auto loose = registry.createDynamicBody(at(5.0f, 0.0f, 0.25f));
    addBlock(registry, loose, {-2, -2, -1}, {4, 2, 2});
    ASSERT_TRUE(aimsFind(loose->getId(), slab->getId())) << host->world();
    const std::set<int32_t> parts = partIds(registry);
    ASSERT_EQ(parts.size(), 2u);

    frame(Idle, aimDown(4.6f, -0.2f));
    frame(Pressed, aimDown(4.6f, -0.2f));
    ASSERT_EQ(tool->getShownState().mode, WeldToolState::ModeCarrying);
    frame(Idle, aimDown(0.3f, 0.4f));
    frame(Idle, aimDown(0.3f, 0.4f));
    ASSERT_TRUE(tool->getShownState().fitOk);

    // The release's record, taken before the host's frame sends it.
    const int32_t attack = Idle;
    const int32_t release = Released;
    const AimHit onSlab = aimDown(0.3f, 0.4f);
    tool->use(&attack, &release, &onSlab, 0.02f);
    RingBuffer<WeldRequest>& queue = host->game().queues.weld;
    ASSERT_EQ(queue.size(), 1u);
    const WeldRequest own = queue.popFront();
    ASSERT_EQ(own.target, uint32_t(slab->getId()));
    ASSERT_EQ(own.moved, uint32_t(loose->getId()));

    WeldRequest swapped = own;
    std::swap(swapped.target, swapped.moved);
    WeldRequest ontoItself = own;
    ontoItself.target = own.moved;
    for (const WeldRequest& hostile : {ontoItself, swapped}) {
        queue.push(hostile);
    }
    host->frame();
    // Then, on the same way to the host, a paint of the loose creation's part (which stays on
    // its body whatever the two did): once it is painted, the host has handled them.
    const std::shared_ptr<ChildShape> loosePart = loose->getChildShapes().front();
    PaintRequest marker;
    marker.target = loose->getId();
    marker.targetSub = loosePart->getId();
    marker.colour = 0xFF0000FFu;
    ASSERT_NE(loosePart->getShape()->getColour(), marker.colour);
    host->game().queues.paint.push(marker);
    host->frame();
    ASSERT_TRUE(host->runUntil([&] { return loosePart->getShape()->getColour() == marker.colour; }))
        << host->world();
    EXPECT_EQ(partIds(registry), parts);
}
