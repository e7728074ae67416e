// A slab carrying a gas engine, a bearing and a steering seat, the engine driving the bearing and
// the seat feeding the engine, as a player links them. The host's own player paints a box of the
// slab's cells and mostly erases it again: the host cuts the slab's block into pieces around the
// box and joins them once the box is back in the wood's own colour, the bearing's side going from
// piece to piece. The links stay with the parts on the host through every frame's check of the
// bodies' groups, and in the world file the host saves as it runs and when it ends.
#include "HostSession.h"
#include "net/NetworkClient.h"
#include "net/ReplicationTestSupport.h"
#include "objects/model/ChildShape.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "parts/ControllerBase.h"
#include "persistence/DatabaseManager.h"
#include "support/TempFolder.h"
#include "tools/ConnectRequest.h"
#include "tools/PaintRequest.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

using namespace repltest;

namespace {

const ItemUuid gasEngineUuid = makeItemUuid("d5e36413-b3c1-4636-8447-3410c352ec7b");
const ItemUuid steeringSeatUuid = makeItemUuid("cf3fdcfc-a7e5-4497-b000-ffda67dd8db7");
constexpr uint32_t Paint = 0xFF0000FFu;

// The box painted, in the slab's cells (the end cell past its maximum), and whether it is erased
// before the host saves and ends.
struct PaintBox {
    const char* what;
    Vec3i from;
    Vec3i end;
    bool erased;
};

void PrintTo(const PaintBox& box, std::ostream* out) {
    *out << box.what;
}

class SlabPaintLinksHarnessTest : public ::testing::TestWithParam<PaintBox> {};

// Whether any block of the body shows that colour.
bool anyBlockIn(const RigidBody& body, uint32_t colour) {
    for (const auto& part : body.getChildShapes()) {
        if (part && part->hasShape() && part->getShape()->isBlock() &&
            part->getShape()->getColour() == colour) {
            return true;
        }
    }
    return false;
}

TEST_P(SlabPaintLinksHarnessTest, PaintingABoxOfTheSlabKeepsTheLinksOnTheHostAndInTheWorldFile) {
    const PaintBox& box = GetParam();
    TempFolder folder;
    HostOptions options;
    options.physics = true;
    options.worldFile = folder.path / "Slab.db";
    auto host = std::make_unique<HostSession>(options);
    ASSERT_TRUE(host->start());
    ASSERT_TRUE(host->runUntil([&] { return host->client().getState() == NetworkClient::Joined; }));

    // The slab, 28 by 16 cells and one thick, on the ground; the parts on its top, the bearing's
    // free side up from cell (7, 9, 1).
    GOMBase& registry = host->registry();
    const auto slab = registry.createStaticBody(at(0.0f, 0.0f, 0.0f));
    const auto slabPart = addBlock(registry, slab, {0, 0, 0}, {28, 16, 1});
    const auto engine = addGamePart(registry, slab, gasEngineUuid, {2, 8, 1});
    const auto seat = addGamePart(registry, slab, steeringSeatUuid, {10, 8, 1});
    const auto bearing = registry.createRotationalJoint(JointData{bearingUuid, 0xff7f7f7fu});
    bearing->setAttachmentA({7, 9, 1}, PosZ, PosX, slabPart);
    slabPart->addJoint({7, 9, 1}, bearing);
    bearing->markChanged();
    host->frame();

    ClientRequestQueues& queues = host->game().queues;
    queues.connect.push(ConnectRequest(ConnectRequest::Connect | ConnectRequest::TargetJoint, engine->getId(),
                                       bearing->getId()));
    queues.connect.push(
        ConnectRequest(ConnectRequest::Connect | ConnectRequest::TargetPart, seat->getId(), engine->getId()));
    ASSERT_TRUE(host->runUntil([&] { return engine->hasJoint(bearing) && seat->hasOutput(engine); }))
        << host->world();

    PaintRequest paint;
    paint.target = slab->getId();
    paint.minCell = box.from;
    paint.endCell = box.end;
    paint.colour = Paint;
    const size_t partsBefore = slab->getChildShapeCount();
    queues.paint.push(paint);
    ASSERT_TRUE(host->runUntil([&] { return anyBlockIn(*slab, Paint); })) << host->world();
    EXPECT_GT(slab->getChildShapeCount(), partsBefore) << "the block was not cut";
    if (box.erased) {
        paint.colour = 0;
        queues.paint.push(paint);
        ASSERT_TRUE(host->runUntil([&] { return !anyBlockIn(*slab, Paint); })) << host->world();
    }
    // A few frames more: each checks the groups of the bodies the paint changed.
    for (int frame = 0; frame < 5; ++frame) {
        host->frame();
    }
    if (box.erased) {
        EXPECT_EQ(slab->getChildShapeCount(), partsBefore) << "the pieces were not joined again";
    }
    EXPECT_TRUE(engine->hasJoint(bearing)) << host->world();
    EXPECT_EQ(bearing->getController(), engine);
    EXPECT_TRUE(seat->hasOutput(engine));
    ASSERT_TRUE(bearing->getChildShapeA());
    EXPECT_EQ(bearing->getChildShapeA()->getBody(), slab);
    const int32_t engineId = engine->getId();
    const int32_t seatId = seat->getId();
    const int32_t bearingId = bearing->getId();
    const std::string hostWorld = withoutCharacters(host->world());
    host.reset();

    PartDatabase parts;
    Host loaded;
    DatabaseManager save;
    save.createDatabase();
    save.open(folder.path / "Slab.db");
    loaded.registry().synchronizedUpdate(0.0f);
    const auto savedEngine =
        std::dynamic_pointer_cast<ControllerBase>(loaded.registry().getController(engineId));
    const auto savedSeat = std::dynamic_pointer_cast<ControllerBase>(loaded.registry().getController(seatId));
    const auto savedBearing = loaded.registry().findJoint(bearingId);
    ASSERT_TRUE(savedEngine && savedSeat && savedBearing) << describe(loaded.registry());
    EXPECT_TRUE(savedEngine->hasJoint(savedBearing)) << describe(loaded.registry());
    EXPECT_TRUE(savedSeat->hasOutput(savedEngine)) << describe(loaded.registry());
    EXPECT_EQ(firstDifference(hostWorld, withoutCharacters(describe(loaded.registry()))), "");
    save.closeDatabase();
}

// Beside the parts, where the menu's test world paints: the bearing's side goes to the piece left
// of the box and back, or stays there when the world is saved painted. Under the bearing: its
// side stays on the painted part, which the pieces join again. Across the whole slab between the
// engine and the bearing: the bearing's side on the far half.
INSTANTIATE_TEST_SUITE_P(Boxes, SlabPaintLinksHarnessTest,
                         ::testing::Values(PaintBox{"BesideTheParts", {13, 1, 0}, {21, 5, 1}, true},
                                           PaintBox{
                                               "BesideThePartsLeftPainted", {13, 1, 0}, {21, 5, 1}, false},
                                           PaintBox{"UnderTheBearing", {5, 7, 0}, {9, 12, 1}, true},
                                           PaintBox{"AcrossTheSlab", {6, 0, 0}, {7, 16, 1}, true}),
                         [](const ::testing::TestParamInfo<PaintBox>& info) { return info.param.what; });

} // namespace
