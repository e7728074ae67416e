/*
 * Builds small rigid bodies by hand and checks the cell arithmetic behind building: merging
 * blocks, testing where a part may go, finding overlaps and walking from body to body over joints.
 * Parts and joints come from the helpers below, and attach links a joint with its parts in both
 * directions, which merging, placement and walking rely on. In a merge the new block is not yet in
 * the body: mergeBlocks takes the absorbed neighbours out and grows the new block, and the caller
 * adds it afterwards. Most tests run without a registry; one installs its own to see that
 * detaching goes through it.
 */
#include "ObjectModelTestSupport.h"

#include "objects/database/JointData.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RotationalJoint.h"
#include "objects/model/SpringJoint.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

using namespace objtest;

namespace {

const ItemUuid otherBlockUuid = makeItemUuid("0a0b0c0d-1111-2222-3333-444455557777");
const ItemUuid partUuid = makeItemUuid("3d4e5f60-7182-4a3b-a4b5-c6d7e8f90a1b");
const ItemUuid bearingUuid = makeItemUuid("4e5f6071-8293-4b4c-b5c6-d7e8f90a1b2c");
const ItemUuid springUuid = makeItemUuid("5f607182-93a4-4c5d-86d7-e8f90a1b2c3d");

// The final true makes the shape a block, which is what allows merging; makeBoxPart passes false.
// Note that the z axis comes before the x axis. setSelf hands the part its own shared pointer,
// which its constructor cannot know.
std::shared_ptr<ChildShape> makeBlock(const Vec3i& cell, const Vec3i& size = {1, 1, 1}, uint32_t colour = 0,
                                      const ItemUuid& uuid = blockUuid, const Vec3i& zAxis = {0, 0, 1},
                                      const Vec3i& xAxis = {1, 0, 0}) {
    auto shape = makeAligned<BoxShape>(uuid, colour, size, 1000.0f, true);
    auto part = makeAligned<ChildShape>(cell, zAxis, xAxis, shape, 0);
    part->setSelf(part);
    return part;
}

// A box part that is not a block.
std::shared_ptr<ChildShape> makeBoxPart(const Vec3i& cell, const Vec3i& size = {1, 1, 1}) {
    auto shape = makeAligned<BoxShape>(partUuid, 0u, size, 1000.0f, false);
    auto part = makeAligned<ChildShape>(cell, Vec3i(0, 0, 1), Vec3i(1, 0, 0), shape, 0);
    part->setSelf(part);
    return part;
}

std::shared_ptr<RotationalJoint> makeBearing(int32_t id) {
    auto joint = makeAligned<RotationalJoint>(id, bearingUuid, 0u);
    joint->init(joint);
    return joint;
}

// The spring takes its length from the joint data, so a length of 3 puts its far end three cells
// beyond the cell where side A sits.
std::shared_ptr<SpringJoint> makeSpring(int32_t id, int32_t length) {
    JointData data;
    data.uuid = springUuid;
    data.length = length;
    auto joint = makeAligned<SpringJoint>(id, data);
    joint->init(joint);
    return joint;
}

// Sets side A of the joint on `a` at cell `cellA` (z axis +Z) and, when given, side B on `b`
// at `cellB`, entering the joint in both parts' maps.
void attach(const std::shared_ptr<Joint>& joint, const std::shared_ptr<ChildShape>& a, const Vec3i& cellA,
            const std::shared_ptr<ChildShape>& b = nullptr, const Vec3i& cellB = {}) {
    // The cell given to the joint and the key in the part's map must be the same, since getJointAt
    // finds a joint by its cell.
    joint->setAttachmentA(cellA, {0, 0, 1}, {1, 0, 0}, a);
    a->addJoint(cellA, joint);
    if (b) {
        // Side B points along -Z, against side A's +Z. Without `b` the joint stays open at this
        // end.
        joint->setAttachmentB(cellB, {0, 0, -1}, {1, 0, 0}, b);
        b->addJoint(cellB, joint);
    }
}

// Reads the shape's own box, before the part's axes turn it. For a turned part this differs from
// getBlockBox, whose extents can be swapped and negative.
Vec3i sizeOf(const ChildShape& part) {
    return part.getShape()->getBox().extents();
}

} // namespace

// ---- block merging -----------------------------------------------------------------------------

TEST(BlockMerging, BlocksThatFormOneBoxMerge) {
    struct Case {
        const char* name;
        std::vector<std::pair<Vec3i, Vec3i>> existing; // cell, size
        Vec3i cell;
        Vec3i size;
        Vec3i expectedCell;
        Vec3i expectedSize;
        size_t expectedAbsorbed;
    };
    // Two boxes merge when their union is again a box, so they must share a whole face. In the
    // last case the new block touches one neighbour in x and one in y. It takes the x neighbour
    // and covers x 0..2; the other covers only x 1..2, so their faces no longer match and one
    // block is absorbed, not two.
    const std::vector<Case> cases = {
        {"two unit blocks", {{{0, 0, 0}, {1, 1, 1}}}, {1, 0, 0}, {1, 1, 1}, {0, 0, 0}, {2, 1, 1}, 1},
        {"long and short", {{{0, 0, 0}, {2, 1, 1}}}, {2, 0, 0}, {1, 1, 1}, {0, 0, 0}, {3, 1, 1}, 1},
        {"from the high side", {{{1, 0, 0}, {1, 1, 1}}}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {2, 1, 1}, 1},
        {"along z", {{{0, 0, 0}, {2, 3, 1}}}, {0, 0, 1}, {2, 3, 4}, {0, 0, 0}, {2, 3, 5}, 1},
        {"y ranges differ", {{{0, 0, 0}, {2, 2, 1}}}, {2, 0, 0}, {1, 1, 1}, {2, 0, 0}, {1, 1, 1}, 0},
        {"three in a row, new one in the middle",
         {{{0, 0, 0}, {1, 1, 1}}, {{2, 0, 0}, {1, 1, 1}}},
         {1, 0, 0},
         {1, 1, 1},
         {0, 0, 0},
         {3, 1, 1},
         2},
        {"a row and a column",
         {{{0, 0, 0}, {1, 1, 1}}, {{1, 1, 0}, {1, 1, 1}}},
         {1, 0, 0},
         {1, 1, 1},
         {0, 0, 0},
         {2, 1, 1},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto body = makeBody();
        for (const auto& [cell, size] : c.existing) {
            body->addChildShape(makeBlock(cell, size));
        }
        auto block = makeBlock(c.cell, c.size);
        std::vector<std::shared_ptr<ChildShape>> absorbed;
        EXPECT_EQ(body->mergeBlocks(block, absorbed), c.expectedAbsorbed > 0);
        EXPECT_EQ(absorbed.size(), c.expectedAbsorbed);
        EXPECT_EQ(block->getPosition(), c.expectedCell);
        EXPECT_EQ(sizeOf(*block), c.expectedSize);
        // The new block is not counted, as mergeBlocks does not add it: three in a row leaves 2 -
        // 2 = 0 parts here.
        EXPECT_EQ(body->getChildShapeCount(), c.existing.size() - c.expectedAbsorbed);
        // The search for neighbours must leave no links on a block that is still outside the body.
        EXPECT_TRUE(block->getNeighbours().empty());
        for (const auto& gone : absorbed) {
            EXPECT_EQ(gone->getBody(), nullptr);
            EXPECT_EQ(gone->getIndex(), -1);
        }
        body->addChildShape(block); // what the registry does next
        // Also holds where nothing merged: blocks of unequal faces still touch and form one
        // component.
        EXPECT_EQ(body->computeComponents(), 1) << "the parts still hang together";
    }
}

TEST(BlockMerging, OnlySameItemAndColourMerge) {
    struct Case {
        const char* name;
        std::shared_ptr<ChildShape> neighbour;
    };
    // Each neighbour would share a whole face with the new block at x = 1, so position and size
    // cannot be what prevents the merge.
    const std::vector<Case> cases = {
        {"other colour", makeBlock({0, 0, 0}, {1, 1, 1}, 0xff00ff00u)},
        {"other uuid", makeBlock({0, 0, 0}, {1, 1, 1}, 0, otherBlockUuid)},
        {"not a block", makeBoxPart({0, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto body = makeBody();
        body->addChildShape(c.neighbour);
        auto block = makeBlock({1, 0, 0});
        std::vector<std::shared_ptr<ChildShape>> absorbed;
        EXPECT_FALSE(body->mergeBlocks(block, absorbed));
        EXPECT_TRUE(absorbed.empty());
        EXPECT_EQ(sizeOf(*block), Vec3i(1, 1, 1));
        EXPECT_EQ(body->getChildShapeCount(), 1u);
    }

    // A part that is not a block never absorbs anything.
    auto body = makeBody();
    body->addChildShape(makeBlock({0, 0, 0}));
    auto part = makeBoxPart({1, 0, 0});
    std::vector<std::shared_ptr<ChildShape>> absorbed;
    EXPECT_FALSE(body->mergeBlocks(part, absorbed));
    Vec3i corner;
    Vec3i size;
    // The neighbours are looked up first, so that -1 comes from the part not being a block and not
    // from an empty neighbour list.
    body->findNeighbours(*part);
    EXPECT_EQ(body->findMergeableNeighbour(*part, corner, size), -1);
}

TEST(BlockMerging, TurnedBlocksMergeByTheirCellsAndEndUnturned) {
    auto body = makeBody();
    // 1 x 2 x 1 turned so that it covers x 0..2, y 0..1 (z axis +Z, x axis +Y: its own x runs
    // along y, its own y along -x).
    auto turned = makeBlock({2, 0, 0}, {1, 2, 1}, 0, blockUuid, {0, 0, 1}, {0, 1, 0});
    // The y axis is z cross x, here -X, so the own y size of 2 becomes -2 along x, and the own x
    // size of 1 runs along y.
    ASSERT_EQ(turned->getBlockBox().extents(), Vec3i(-2, 1, 1));
    body->addChildShape(turned);
    // Both blocks have position (2, 0, 0) and yet only touch: the turned one reaches down from x =
    // 2 to 0, this one up to 3. Together they cover x 0..3, hence a size of 3 at cell 0.
    auto block = makeBlock({2, 0, 0});
    std::vector<std::shared_ptr<ChildShape>> absorbed;
    ASSERT_TRUE(body->mergeBlocks(block, absorbed));
    EXPECT_EQ(block->getPosition(), Vec3i(0, 0, 0));
    EXPECT_EQ(sizeOf(*block), Vec3i(3, 1, 1));
    EXPECT_EQ(block->getZAxis(), Vec3i(0, 0, 1));
    EXPECT_EQ(block->getXAxis(), Vec3i(1, 0, 0));
    EXPECT_EQ(block->getShape()->getBox().faces, FacesAll);
}

TEST(BlockMerging, JointsOfAnAbsorbedBlockMoveToTheMergedBlock) {
    auto body = makeBody();
    auto first = makeBlock({0, 0, 0});
    body->addChildShape(first);
    auto bearing = makeBearing(1);
    attach(bearing, first, {0, 0, 0});

    auto block = makeBlock({1, 0, 0});
    std::vector<std::shared_ptr<ChildShape>> absorbed;
    ASSERT_TRUE(body->mergeBlocks(block, absorbed));
    ASSERT_EQ(absorbed.size(), 1u);
    EXPECT_TRUE(first->getJoints().empty());
    // Both directions have to follow the merge: the merged block's map must hold the bearing under
    // its old cell, and the bearing must name the merged block as its side A.
    EXPECT_EQ(block->getJointAt({0, 0, 0}), bearing);
    EXPECT_EQ(bearing->getChildShapeA(), block);
}

TEST(BlockMerging, GoesThroughTheRegistryWhenThereIsOne) {
    // Records each detached part and then calls the base version, so the parts really leave the
    // body. mergeBlocks is not handed this registry and has to find it by itself.
    class Registry : public GOMBase {
    public:
        Registry() : GOMBase(nullptr) { initialize(); }
        void detachChildShape(const std::shared_ptr<RigidBody>& body,
                              const std::shared_ptr<ChildShape>& child) override {
            detached.push_back(child);
            GOMBase::detachChildShape(body, child);
        }
        std::vector<std::shared_ptr<ChildShape>> detached;
    } registry;
    auto body = makeBody();
    auto left = makeBlock({0, 0, 0});
    auto right = makeBlock({2, 0, 0});
    body->addChildShape(left);
    body->addChildShape(right);
    auto middle = makeBlock({1, 0, 0});
    std::vector<std::shared_ptr<ChildShape>> absorbed;
    ASSERT_TRUE(body->mergeBlocks(middle, absorbed));
    EXPECT_EQ(registry.detached, absorbed);
    // Needed beside the comparison above, which two empty lists would pass as well.
    EXPECT_EQ(absorbed.size(), 2u);
    EXPECT_EQ(body->getChildShapeCount(), 0u);
}

// ---- placement ---------------------------------------------------------------------------------

class Placement : public ::testing::Test {
protected:
    void SetUp() override {
        body = makeBody();
        // Covers x 0..4, y 0..1 and z 0..1, so cells with z = 1 lie directly on top of it.
        base = makeBlock({0, 0, 0}, {4, 1, 1});
        body->addChildShape(base);
    }

    // Fills in the usual arguments: the base as the target part and axis 2, which is z. A test
    // that needs another target calls testPartPlacement directly.
    bool place(const ChildShape& candidate, const Vec3i& aimed, int32_t flags = 0,
               const std::shared_ptr<Joint>& joint = nullptr, int axis = 2) {
        return body->testPartPlacement(candidate, aimed, flags, axis, base, joint);
    }

    std::shared_ptr<RigidBody> body;
    std::shared_ptr<ChildShape> base;
};

TEST_F(Placement, APartOnTopOfTheBodyFits) {
    auto candidate = makeBoxPart({1, 0, 1});
    EXPECT_TRUE(place(*candidate, {1, 0, 1}));
    EXPECT_FALSE(body->testPartPlacement(*candidate, {1, 0, 1}, 0, 2, nullptr, nullptr)) << "no target part";
    EXPECT_FALSE(place(*candidate, {2, 0, 1})) << "does not cover the aimed cell";
    EXPECT_FALSE(place(*candidate, {1, 0, 1}, 0, nullptr, 0)) << "touches only on z, tested on x";
}

TEST_F(Placement, OverlapsAndFloatingPartsAreRefused) {
    // Covers x 3..5. The aimed cell x = 4 is free, but cell x = 3 belongs to the base, so covering
    // the aimed cell is not enough.
    auto overlapping = makeBoxPart({3, 0, 0}, {2, 1, 1});
    EXPECT_FALSE(place(*overlapping, {4, 0, 0}));
    // Overlaps the base while also touching another part.
    body->addChildShape(makeBlock({0, 0, 1}, {4, 1, 1}));
    auto both = makeBoxPart({0, 0, 0}, {1, 1, 1});
    EXPECT_FALSE(place(*both, {0, 0, 0}));
    auto floating = makeBoxPart({0, 0, 5});
    EXPECT_FALSE(place(*floating, {0, 0, 5}));
}

TEST_F(Placement, APartMayHangOnTheFarEndOfASpring) {
    auto spring = makeSpring(1, 3);
    attach(spring, base, {0, 0, 1}); // reaches cells z 1 .. 4 above base cell (0, 0, 0)
    ASSERT_EQ(spring->getLength(), 3);
    // The part starts at z = 4 while the base ends at z = 1. They do not touch, so the spring
    // alone can make this placement valid.
    auto hanging = makeBoxPart({0, 0, 4});
    EXPECT_TRUE(place(*hanging, {0, 0, 4}, 0, spring));
    EXPECT_FALSE(place(*hanging, {0, 0, 4}, 16, spring)) << "joint parts do not go on joints";
    auto elsewhere = makeBoxPart({0, 0, 3});
    EXPECT_FALSE(place(*elsewhere, {0, 0, 3}, 0, spring)) << "not the far end";
    // Without the joint given, the target's spring at the aimed cell refuses the cell.
    auto onSpringCell = makeBoxPart({0, 0, 1});
    EXPECT_FALSE(place(*onSpringCell, {0, 0, 1}));
}

TEST_F(Placement, AHalfAttachedBearingKeepsItsCellFree) {
    auto bearing = makeBearing(1);
    attach(bearing, base, {2, 0, 1}); // sits in cell (2, 0, 1) on top of the base
    auto candidate = makeBoxPart({2, 0, 1});
    // Aimed at the bearing's own cell: the target's bearing there is taken as the joint the
    // part is built on.
    EXPECT_TRUE(place(*candidate, {2, 0, 1}));
    // Aimed at the neighbouring cell with a 2-wide part covering the bearing's cell.
    auto wide = makeBoxPart({1, 0, 1}, {2, 1, 1});
    EXPECT_FALSE(place(*wide, {1, 0, 1}));
    // Built against the bearing's free end, the bearing is the given joint and does not count.
    EXPECT_TRUE(place(*candidate, {2, 0, 1}, 0, bearing));
    // A bearing attached at both ends no longer blocks its cell.
    auto other = makeBoxPart({9, 9, 9});
    // The other part is not in the body. Closing side B is the one change that lets the same wide
    // part fit below.
    bearing->setAttachmentB({9, 9, 9}, {0, 0, -1}, {1, 0, 0}, other);
    other->addJoint({9, 9, 9}, bearing);
    EXPECT_TRUE(place(*wide, {1, 0, 1}));
}

// ---- overlap and joint collection ---------------------------------------------------------------

TEST(BodyOverlap, OnlyInterpenetrationCounts) {
    auto body = makeBody();
    // Fills 0..2 on each axis. The unit box at (1, 1, 1) lies inside it; at (2, 0, 0) it shares
    // just a face and at (2, 2, 2) just a corner. With extent -1 at x = 2 it covers x 1..2 and
    // overlaps again. A body without parts overlaps nothing.
    body->addChildShape(makeBlock({0, 0, 0}, {2, 2, 2}, 0, blockUuid));
    BlockBox unit(1, 1, 1);
    unit.faces = 0; // faces do not matter for overlap
    EXPECT_TRUE(body->overlapsBlockBox(unit, {1, 1, 1}));
    EXPECT_FALSE(body->overlapsBlockBox(unit, {2, 0, 0}));
    EXPECT_FALSE(body->overlapsBlockBox(BlockBox(1, 1, 1), {2, 2, 2}));
    EXPECT_TRUE(body->overlapsBlockBox(BlockBox(-1, 1, 1), {2, 0, 0}));
    EXPECT_FALSE(makeBody(2)->overlapsBlockBox(unit, {0, 0, 0}));
}

TEST(BodyJoints, EachJointOnce) {
    auto body = makeBody();
    auto a = makeBlock({0, 0, 0});
    auto b = makeBlock({5, 0, 0});
    body->addChildShape(a);
    body->addChildShape(b);
    auto inner = makeBearing(1);
    // This joint stands in the maps of two parts of the same body, so going through the parts
    // meets it twice. The set keeps one entry.
    attach(inner, a, {0, 0, 1}, b, {5, 0, 1});
    auto open = makeBearing(2);
    attach(open, b, {5, 1, 0});
    std::set<std::shared_ptr<Joint>> joints;
    body->collectJoints(joints);
    EXPECT_EQ(joints, (std::set<std::shared_ptr<Joint>>{inner, open}));
}

// ---- walking joined bodies -----------------------------------------------------------------------

namespace {

// One call of the visitor. The joint is the one the walk crossed to reach the body, and null for
// the body it started from.
struct Visit {
    std::shared_ptr<RigidBody> body;
    std::shared_ptr<Joint> joint;
};

std::vector<Visit> walk(const std::shared_ptr<RigidBody>& start) {
    std::vector<Visit> visits;
    // Only the address matters: the walk must hand the same pointer back on every call.
    int context = 7;
    walkConnectedBodies(
        [&visits, &context](const std::shared_ptr<RigidBody>& body, const std::shared_ptr<Joint>& joint,
                            void* x) {
            EXPECT_EQ(x, &context);
            visits.push_back({body, joint});
        },
        &context, start);
    return visits;
}

// A body with one unit block at the origin.
std::pair<std::shared_ptr<RigidBody>, std::shared_ptr<ChildShape>> bodyWithBlock(int32_t id) {
    auto body = makeBody(id);
    auto part = makeBlock({0, 0, 0});
    body->addChildShape(part);
    return {body, part};
}

} // namespace

TEST(WalkConnectedBodies, ABodyWithoutJointsReportsOnlyItself) {
    auto [body, part] = bodyWithBlock(1);
    auto open = makeBearing(1);
    attach(open, part, {0, 0, 1}); // an open joint leads nowhere
    auto visits = walk(body);
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].body, body);
    EXPECT_EQ(visits[0].joint, nullptr);
}

TEST(WalkConnectedBodies, DepthFirstWithTheJointOfFirstArrival) {
    // a -j1- b -j2- c, and a -j3- d; j4 closes a loop from c back to a.
    auto [a, pa] = bodyWithBlock(1);
    auto [b, pb] = bodyWithBlock(2);
    auto [c, pc] = bodyWithBlock(3);
    auto [d, pd] = bodyWithBlock(4);
    auto j1 = makeBearing(1);
    attach(j1, pa, {0, 0, 1}, pb, {0, 0, -1});
    auto j2 = makeBearing(2);
    attach(j2, pb, {0, 0, 1}, pc, {0, 0, -1});
    auto j3 = makeBearing(3);
    attach(j3, pa, {1, 0, 0}, pd, {0, 0, -1});
    auto j4 = makeBearing(4);
    attach(j4, pc, {1, 0, 0}, pa, {0, 1, 0});
    auto inner = makeBearing(5); // both ends on a's own parts
    auto pa2 = makeBlock({0, 0, 1});
    a->addChildShape(pa2);
    attach(inner, pa, {0, 1, 1}, pa2, {0, 1, 2});

    // From a, j1 leads to b and from there j2 to c, where j4 leads back to a, already visited.
    // Back at a, j4 leads to c, also visited, inner stays within a, and j3 finds d.
    auto visits = walk(a);
    ASSERT_EQ(visits.size(), 4u);
    // a's joints in cell order: (0,0,1) j1, (0,1,0) j4, (0,1,1) inner, (1,0,0) j3.
    EXPECT_EQ(visits[0].body, a);
    EXPECT_EQ(visits[1].body, b);
    EXPECT_EQ(visits[1].joint, j1);
    EXPECT_EQ(visits[2].body, c);
    // Tells depth first from breadth first: taking all of a's joints before going deeper would
    // reach c through j4 instead.
    EXPECT_EQ(visits[2].joint, j2);
    EXPECT_EQ(visits[3].body, d);
    EXPECT_EQ(visits[3].joint, j3);

    std::set<std::shared_ptr<RigidBody>> connected;
    // c is on side B of j2, so joints must be crossed from either side. From c, d can be reached
    // only by way of a.
    c->collectConnectedBodies(connected);
    EXPECT_EQ(connected, (std::set<std::shared_ptr<RigidBody>>{a, b, c, d}));

    for (auto& joint : {j1, j2, j3, j4, inner}) {
        // Parts list their joints and joints refer back to their parts, so the links are undone
        // before the bodies and parts go.
        joint->unlink();
    }
}

TEST(WalkConnectedBodies, TwoBearingsBetweenTwoBodiesReportTheSecondBodyOnce) {
    auto [a, pa] = bodyWithBlock(1);
    auto [b, pb] = bodyWithBlock(2);
    auto later = makeBearing(1);
    attach(later, pa, {0, 1, 0}, pb, {0, 1, 0});
    // Made second and with the higher id, but its cell (0, 0, 1) sorts before (0, 1, 0). The cell
    // therefore decides which bearing is reported, not the id or the order of attaching.
    auto earlier = makeBearing(2);
    attach(earlier, pa, {0, 0, 1}, pb, {0, 0, 1});
    auto visits = walk(a);
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[1].body, b);
    EXPECT_EQ(visits[1].joint, earlier);
}
