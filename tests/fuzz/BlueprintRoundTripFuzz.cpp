// Fuzzes the blueprint writer against the host's readers: the input makes a creation as the game
// lets players make one (blocks and interactive parts in any turn, bearings on blocks, possibly
// between bodies, interactive parts wired to each other and driving bearings as their own rules
// allow), some of whose bodies stand on the lift while the rest stay in the world. What the
// writer writes of the lifted bodies, the readers must build whole: every part, every joint
// held by a lifted part, every interactive part.

#include "FuzzBlueprintWorld.h"
#include "FuzzInput.h"

#include "app/console/GlobalHooks.h"
#include "net/NetObjManager.h"
#include "net/ReplicationTestSupport.h"
#include "objects/database/ItemUuid.h"
#include "objects/database/JointData.h"
#include "objects/geometry/BlockBox.h"
#include "objects/model/Joint.h"
#include "objects/physics/PhysicsBase.h"
#include "parts/ControllerBase.h"
#include "persistence/BlueprintBuildResult.h"
#include "persistence/blueprint/BlueprintObjects.h"
#include "persistence/blueprint/BlueprintReader.h"
#include "persistence/blueprint/BlueprintWriter.h"

#include <json/reader.h>
#include <json/value.h>

#include <array>
#include <cstdio>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace repltest;

namespace {

// Turns the fuzz input into objects in a registry, writes some of them as JSON text, reads that
// text back and compares counts. CreationMaker draws its choices from one shared FuzzInput and
// keeps lists of blocks, joints and controllers that later steps pick from, so parts must exist
// before bearings, and bearings before the wiring. Its saved set goes both to the writer and to
// countSaved, whose totals are the sizes the rebuilt BlueprintObjects record must have. Only
// numbers of objects are compared, not positions, colours or wires.
constexpr ItemUuid Wood = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");
constexpr ItemUuid Bearing = makeItemUuid("69e362c3-32aa-4cd1-adc0-dcfc47b92c0d");
// A switch, a logic gate, a sequence controller and an engine.
constexpr std::array<ItemUuid, 4> Interactive = {makeItemUuid("8eb72c7e-1d38-48ff-a3af-b4fc023e41fc"),
                                                 makeItemUuid("9f0f56e8-2c31-4d83-996c-d00a9b296c3f"),
                                                 makeItemUuid("60b4c51c-f5cc-4362-b1ed-823e2d079d65"),
                                                 makeItemUuid("d5e36413-b3c1-4636-8447-3410c352ec7b")};
// Unit vectors in both directions of each axis, so the dot product of any two is 0, 1 or -1 and a
// zero test is enough to find right angles.
constexpr std::array<Vec3i, 6> Axes = {Vec3i(1, 0, 0),  Vec3i(0, 1, 0),  Vec3i(0, 0, 1),
                                       Vec3i(-1, 0, 0), Vec3i(0, -1, 0), Vec3i(0, 0, -1)};
constexpr uint64_t Owner = 100;

// Maps one byte to a cell from -32 to 31; for example 200 gives 200 % 64 - 32 = -24.
int32_t smallCell(FuzzInput& input) {
    return int32_t(input.byte() % 64) - 32;
}

// A z axis and an x axis at right angles to it.
void turn(FuzzInput& input, Vec3i& zAxis, Vec3i& xAxis) {
    zAxis = Axes[input.byte() % Axes.size()];
    std::vector<Vec3i> across;
    // Four of the six axes always pass, so the modulo below never divides by zero. With z at (0,
    // 0, 1) they are x, y, -x and -y in that order, and a byte of 6 picks index 2, which is -x.
    for (const Vec3i& axis : Axes) {
        if (dot(axis, zAxis) == 0) {
            across.push_back(axis);
        }
    }
    xAxis = across[input.byte() % across.size()];
}

struct Block {
    std::shared_ptr<RigidBody> body;
    std::shared_ptr<ChildShape> part;
    // A cell the block covers.
    Vec3i inside;
};

// Keeps references to the input and the registry, so both must outlive it. The order of the draws
// is part of what an input means: moving one changes the creation that a stored input gives.
class CreationMaker {
public:
    CreationMaker(FuzzInput& input, GOMBase& registry) : input(input), registry(registry) {}

    void make() {
        const int bodyCount = 1 + input.byte() % 4;
        for (int b = 0; b < bodyCount; ++b) {
            bodies.push_back(registry.createStaticBody(btTransform::getIdentity()));
            const int partCount = 1 + input.byte() % 4;
            for (int p = 0; p < partCount; ++p) {
                addPart(bodies.back());
            }
        }
        const int jointCount = input.byte() % 5;
        // The number drawn is an upper limit: without blocks the loop ends at once, as addBearing
        // takes a remainder by their count, and a bearing whose cell is already taken is not made.
        for (int j = 0; j < jointCount && !blocks.empty(); ++j) {
            addBearing();
        }
        for (const auto& controller : controllers) {
            const int links = input.byte() % 3;
            for (int l = 0; l < links; ++l) {
                const auto& target = controllers[input.byte() % controllers.size()];
                // A controller may draw itself, which is skipped, or a target whose type it has no
                // output room left for. Room is asked again on each turn because an earlier link
                // may have used it.
                if (target != controller && controller->outputRoom(target->getType()) > 0) {
                    controller->connectOutput(target);
                }
            }
            const int driven = input.byte() % 3;
            for (int d = 0; d < driven && !joints.empty(); ++d) {
                const auto& joint = joints[input.byte() % joints.size()];
                // A joint gets at most one controller, so one already driven is passed over. The
                // byte that decides on reversing is drawn only after connectJoint has succeeded.
                if (!joint->getController() && controller->jointRoom(joint->getJointKind()) > 0 &&
                    controller->connectJoint(joint) && (input.byte() & 1) != 0) {
                    controller->toggleJointReversed(joint);
                }
            }
        }
        // The first bodies stand on the lift.
        const size_t lifted = 1 + input.byte() % bodies.size();
        // At least one body is always saved: with three bodies and a byte of 4, 1 + 4 % 3 = 2, so
        // bodies 0 and 1 go into the set and body 2 stays out.
        for (size_t i = 0; i < lifted; ++i) {
            saved.insert(bodies[i]);
        }
    }

    std::vector<std::shared_ptr<RigidBody>> bodies;
    BlueprintBodySet saved;

private:
    void addPart(const std::shared_ptr<RigidBody>& body) {
        const Vec3i position(smallCell(input), smallCell(input), smallCell(input));
        Vec3i zAxis;
        Vec3i xAxis;
        turn(input, zAxis, xAxis);
        const uint32_t colour = input.u32() | 0xFF000000u;
        const ShapeManager& database = *ShapeManager::getInstance();
        const uint8_t kind = input.byte() % 7;
        // Kinds 0 to 3 index the interactive parts; 4 to 6 fall through to a block. Interactive
        // parts never enter the blocks list, so bearings are not placed on them.
        if (kind < Interactive.size()) {
            const ItemUuid& uuid = Interactive[kind];
            const std::shared_ptr<ChildShape> part =
                registry.createChildShape(position, xAxis, zAxis, database.createShape(uuid, colour));
            registry.attachReadChildShape(body, part);
            const std::shared_ptr<ControllerBase> controller = database.createController(uuid);
            controller->init(controller);
            controller->setChildShapeId(part->getId());
            part->setController(controller);
            registry.addController(controller);
            controllers.push_back(controller);
            return;
        }
        addBlock(body, position, zAxis, xAxis,
                 Vec3i(1 + input.byte() % 6, 1 + input.byte() % 6, 1 + input.byte() % 6), colour);
    }

    // The returned reference points into the blocks vector and is valid only until the next block
    // is added.
    const Block& addBlock(const std::shared_ptr<RigidBody>& body, const Vec3i& position, const Vec3i& zAxis,
                          const Vec3i& xAxis, const Vec3i& size, uint32_t colour) {
        const std::shared_ptr<ChildShape> part = registry.createChildShape(
            position, xAxis, zAxis, ShapeManager::getInstance()->createBoxShape(Wood, colour, size));
        registry.attachReadChildShape(body, part);
        const BlockBox box = rotateBlockBox(BlockBox(size), zAxis, xAxis);
        Vec3i inside = position;
        for (int axis = 0; axis < 3; ++axis) {
            // Turning can make an extent negative, and the block then reaches down from its
            // position. At position 5 an extent of -3 gives cell 2, while an extent of 3 leaves 5.
            inside[axis] += std::min(box.extent(axis), 0);
        }
        blocks.push_back({body, part, inside});
        return blocks.back();
    }

    // A bearing in a cell of a block; on some, a one-cell block of another body holds its
    // other end in the same cell.
    void addBearing() {
        // Copied, not referenced: addBlock below may grow the vector and move its elements while
        // this block is still in use.
        const Block a = blocks[input.byte() % blocks.size()];
        if (a.part->getJointAt(a.inside)) {
            return;
        }
        Vec3i zAxis;
        Vec3i xAxis;
        turn(input, zAxis, xAxis);
        const std::shared_ptr<Joint> joint = registry.createRotationalJoint(JointData{Bearing, input.u32()});
        joint->setAttachmentA(a.inside, zAxis, xAxis, a.part);
        a.part->addJoint(a.inside, joint);
        const std::shared_ptr<RigidBody>& other = bodies[input.byte() % bodies.size()];
        // Both ends must be on different bodies, so a creation with one body only gets bearings
        // with a free end. The added block joins the list too, but its only cell already holds
        // this joint, so a later draw of it makes no bearing.
        if ((input.byte() & 1) != 0 && other != a.body) {
            const Block& b =
                addBlock(other, a.inside, Vec3i(0, 0, 1), Vec3i(1, 0, 0), Vec3i(1, 1, 1), 0xFFFFFFFFu);
            joint->setAttachmentB(a.inside, zAxis, xAxis, b.part);
            b.part->addJoint(a.inside, joint);
        }
        joint->markChanged();
        joints.push_back(joint);
    }

    FuzzInput& input;
    GOMBase& registry;
    std::vector<Block> blocks;
    std::vector<std::shared_ptr<Joint>> joints;
    std::vector<std::shared_ptr<ControllerBase>> controllers;
};

// What the lifted bodies hold: parts, joints held by one of them as part A, interactive parts.
void countSaved(const BlueprintBodySet& saved, size_t& parts, size_t& joints, size_t& controllers) {
    std::set<const ChildShape*> held;
    std::set<const Joint*> seen;
    parts = joints = controllers = 0;
    // This pass must finish over all bodies first, since a joint may be met on one body while its
    // part A belongs to a body visited later.
    for (const auto& body : saved) {
        for (const auto& part : body->getChildShapes()) {
            held.insert(part.get());
            ++parts;
            controllers += part->getController() ? 1 : 0;
        }
    }
    for (const auto& body : saved) {
        for (const auto& part : body->getChildShapes()) {
            for (const auto& [cell, joint] : part->getJoints()) {
                const std::shared_ptr<ChildShape> a = joint ? joint->getChildShapeA() : nullptr;
                // A bearing between two lifted bodies is listed by both of its parts but counted
                // once, through seen. One whose part A stayed in the world is not counted, even if
                // its part B is lifted.
                if (a && held.count(a.get()) != 0 && seen.insert(joint.get()).second) {
                    ++joints;
                }
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::shared_ptr<PhysicsBase>& physics = fuzzBlueprintPhysics();

    FuzzInput input(data, size);
    auto manager = std::make_unique<NetObjManager>();
    manager->init();
    auto registry = std::make_unique<GOMBase>(physics);
    registry->initialize();
    {
        // The maker and the record hold shared pointers to registry objects, so this block ends
        // before the registry is updated and released.
        CreationMaker maker(input, *registry);
        maker.make();
        const std::string text = blueprintJsonText(maker.saved);
        Json::Value root;
        FUZZ_CHECK(Json::Reader().parse(text, root));

        BlueprintObjects record;
        BlueprintTables tables;
        int32_t status = 0;
        bool built = false;
        try {
            // Joints are read first and the bodies only if that succeeds; both calls share the
            // same tables and record.
            built = readBlueprintJoints(root, tables, status, record) &&
                    readBlueprintBodies(root, tables, status, record, Owner);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "reading threw %s\n", error.what());
        }
        // An exception leaves built false as well, so either way the text is printed before the
        // check below stops the run.
        if (!built) {
            std::fprintf(stderr, "status %d for the written text:\n%s", status, text.c_str());
        }
        FUZZ_CHECK(built);
        size_t partCount = 0;
        size_t jointCount = 0;
        size_t controllerCount = 0;
        countSaved(maker.saved, partCount, jointCount, controllerCount);
        FUZZ_CHECK(record.bodies.size() == maker.saved.size());
        FUZZ_CHECK(record.childShapes.size() == partCount);
        FUZZ_CHECK(record.joints.size() == jointCount);
        FUZZ_CHECK(record.controllers.size() == controllerCount);
        record.destroyAll();
    }
    registry->synchronizedUpdate(PhysicsBase::FixedStep);
    registry.reset();
    manager.reset();
    return 0;
}
