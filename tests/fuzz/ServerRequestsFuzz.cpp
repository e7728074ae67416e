// Fuzzes the host's handling of the players' requests: each input is a run of requests from a
// joined player, through the server's dispatch, against a small host world on real physics (a
// static creation with a bearing, a wheel on it, two interactive parts, a lift). Each step
// is either a raw packet or a request made from the input with its ids picked among the world's
// objects and its cells near them, so that most requests reach deep into the handlers. Whatever
// the requests say, the host's registry must stay whole: every part on the body that holds it,
// every joint held by the parts it names.

#include "FuzzInput.h"

#include "app/Aligned16Base.h"
#include "app/console/GlobalHooks.h"
#include "net/ClientCommunication.h"
#include "net/GameMessages.h"
#include "net/LoopbackNetwork.h"
#include "net/NetObjManager.h"
#include "net/ReplicationTestSupport.h"
#include "objects/database/JointData.h"
#include "objects/geometry/BlockBox.h"
#include "objects/model/ChildShape.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/PhysicsBase.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace repltest;

namespace {

// The fixture's lift is created for this same id that every packet is sent as, so lift requests
// can meet a lift belonging to the sender.
constexpr uint64_t Player = 100;
constexpr int MaxSteps = 24;

template <class Message>
std::vector<uint8_t> encoded(const Message& message) {
    BitStream stream;
    message.write(stream);
    // The bytes are copied out because the stream's buffer dies with the stream. The byte count is
    // rounded up, so a message that ends in the middle of a byte keeps its last bits.
    return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
}

// One of the ids of the map (its key at an input-chosen place), or an input-chosen small id.
template <class Map>
int32_t pickId(FuzzInput& input, const Map& map) {
    // One byte decides both the kind of id and its value. With the top bit set, or an empty map,
    // the low four bits give -4 to 11, so negative and unknown ids occur: 0x85 gives 5 - 4 = 1.
    // Otherwise the byte is an index: 0x05 in a map of three gives 5 % 3 = 2, the third key. The
    // emptiness test must come first, as it also keeps the modulo from dividing by zero.
    const uint8_t choice = input.byte();
    if (map.empty() || (choice & 0x80) != 0) {
        return int32_t(choice & 0x0F) - 4;
    }
    auto it = map.begin();
    std::advance(it, choice % map.size());
    return it->first;
}

// Each coordinate lies in -11 to 11, because the remainder keeps the sign of the signed byte: 0xF0
// is -16 and gives -4. That keeps cells around the small creation on both sides of its origin.
Vec3i pickCell(FuzzInput& input) {
    return Vec3i(int32_t(int8_t(input.byte())) % 12, int32_t(int8_t(input.byte())) % 12,
                 int32_t(int8_t(input.byte())) % 12);
}

Vec3i pickAxis(FuzzInput& input) {
    static const Vec3i axes[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    return axes[input.byte() % 6];
}

float pickFloat(FuzzInput& input) {
    // The signed 16-bit value in 64ths spans -512 to just under 512 and is always finite, so NaN
    // and infinity can reach the handlers only through raw packets.
    return float(int16_t(input.u16())) / 64.0f;
}

// A cell in front of a face of the part, where a joint built on it may stand: a cell of its box
// (input-chosen), stepped along the axis until it leaves the box.
Vec3i inFrontOf(const ChildShape& part, const Vec3i& axis, FuzzInput& input) {
    const BlockBox box = part.getBlockBox();
    Vec3i cell = part.getPosition();
    for (int i = 0; i < 3; ++i) {
        const int32_t extent = box.extent(i);
        if (extent != 0) {
            // Extents are signed. An extent of 4 picks an offset of 0 to 3, while -4 picks -1 to
            // -4, since a negative extent covers the cells below the position. A zero extent is
            // skipped above, as it would divide by zero here.
            const int32_t step = int32_t(input.byte()) % std::abs(extent);
            cell[i] += extent > 0 ? step : -1 - step;
        }
    }
    // A contact result of 2 is taken to mean that the one-cell box still overlaps the part. For a
    // part of size 4 x 4 x 1 at the origin and axis +z, the cell starts at z = 0 and one move
    // takes it to z = 1. The step limit allows at most 65 moves, so the loop ends even for a very
    // long box.
    for (int step = 0;
         step <= 64 && testBlockBoxContact(BlockBox(1, 1, 1), cell, box, part.getPosition()) == 2; ++step) {
        cell = cell + axis;
    }
    return cell;
}

ItemUuid pickItem(FuzzInput& input) {
    static const ItemUuid items[] = {woodUuid, bearingUuid, springUuid, logicUuid,
                                     makeItemUuid("ac592bc5-78ad-4f33-b8fe-37485a195f25")};
    return items[input.byte() % 5];
}

// A request of the input's choosing about the world's objects, as its message bytes.
std::vector<uint8_t> makeRequest(FuzzInput& input, const GOMBase& registry) {
    // Values 0 to 11 have their own case and 12 falls to the default. A new kind of request needs
    // a larger modulus as well as a case, or it is never chosen.
    switch (input.byte() % 13) {
    case 0: {
        BuildRequest r;
        // The target is drawn first because it decides which map the sub id comes from: 2 takes a
        // lift, 3 a joint, and both 0 (a body) and 1 (the value 0) take a part. The part is picked
        // from the whole registry, not from the chosen body, so mismatched pairs are sent too.
        const uint8_t target = input.byte() % 4;
        r.target =
            target == 0
                ? pickId(input, registry.getBodies())
                : (target == 1 ? 0 : (target == 2 ? BuildRequest::TargetLift : BuildRequest::TargetJoint));
        r.targetSub = target == 2 ? pickId(input, registry.getLifts())
                                  : (target == 3 ? pickId(input, registry.getJoints())
                                                 : pickId(input, registry.getChildShapes()));
        r.item = pickItem(input);
        r.colour = input.byte() & 1 ? 0 : 0xFF0000FFu;
        r.position = pickCell(input);
        r.xAxis = pickAxis(input);
        r.zAxis = pickAxis(input);
        r.attachCell = pickCell(input);
        // This applies whenever the sub id happens to be a part's id, even if it was drawn as a
        // lift or joint id. The extra byte is read only when a part is found, so the meaning of
        // the bytes that follow depends on the state of the world.
        if (const auto part = registry.getChildShape(r.targetSub); part && (input.byte() & 1) != 0) {
            r.attachCell = inFrontOf(*part, r.zAxis, input);
        }
        // Sizes run from 1 to 6 along x and 1 to 3 along y and z, never zero: a byte of 11 gives 1
        // + 11 % 6 = 6 for x.
        r.blockSize = Vec3i(1 + input.byte() % 6, 1 + input.byte() % 3, 1 + input.byte() % 3);
        return encoded(BuildMessage{r});
    }
    case 1: {
        RemoveRequest r;
        r.target = input.byte() & 1 ? RemoveRequest::TargetLift : pickId(input, registry.getBodies());
        r.targetSub = r.target == RemoveRequest::TargetLift
                          ? pickId(input, registry.getLifts())
                          : (input.byte() & 1 ? 0 : pickId(input, registry.getChildShapes()));
        r.minCell = pickCell(input);
        // The end lies 1 to 4 cells beyond the minimum on every axis, so the box is never empty or
        // inverted. Such boxes can still arrive in raw packets.
        r.endCell = r.minCell + Vec3i(1 + input.byte() % 4, 1 + input.byte() % 4, 1 + input.byte() % 4);
        return encoded(RemoveMessage{r});
    }
    case 2: {
        PaintRequest r;
        r.target = pickId(input, registry.getBodies());
        r.targetSub = input.byte() & 1 ? 0 : pickId(input, registry.getChildShapes());
        r.minCell = pickCell(input);
        r.endCell = r.minCell + Vec3i(1 + input.byte() % 4, 1 + input.byte() % 4, 1 + input.byte() % 4);
        r.colour = input.byte() & 1 ? 0 : 0xFF00FF00u;
        return encoded(PaintMessage{r});
    }
    case 3:
        // The cast wraps negative picks to huge ids: -4 becomes 4294967292. The same holds for the
        // other unsigned ids below.
        return encoded(RemoveJointMessage{uint32_t(pickId(input, registry.getJoints()))});
    case 4: {
        HammerHitRequest r;
        r.target = pickId(input, registry.getBodies());
        r.item = pickItem(input);
        r.point = {pickFloat(input), pickFloat(input), pickFloat(input)};
        r.direction = {pickFloat(input), pickFloat(input), pickFloat(input)};
        r.size = pickFloat(input);
        r.strength = pickFloat(input) * 100.0f;
        return encoded(HammerHitMessage{r});
    }
    case 5: {
        // The table holds each pairing of a single high bit (0x10, 0x20, 0x40, 0x80) with a low
        // nibble of 1 or 2. The low nibble names the kind of target, which is why the next lines
        // test it to choose between controllers and joints.
        static const uint8_t ops[] = {0x11, 0x21, 0x12, 0x22, 0x42, 0x81, 0x82, 0x41};
        const uint8_t op = ops[input.byte() % 8];
        const int32_t target = (op & 0x0F) == ConnectRequest::TargetPart
                                   ? pickId(input, registry.getControllers())
                                   : pickId(input, registry.getJoints());
        return encoded(ConnectMessage{ConnectRequest(op, pickId(input, registry.getControllers()), target)});
    }
    case 6:
        // Both ids come from the same map, so a request to merge a body with itself occurs as
        // well.
        return encoded(MergeBodiesMessage{
            {uint32_t(pickId(input, registry.getBodies())), uint32_t(pickId(input, registry.getBodies()))}});
    case 7: {
        WeldRequest r;
        r.target = uint32_t(pickId(input, registry.getBodies()));
        r.moved = uint32_t(pickId(input, registry.getBodies()));
        btMatrix3x3 basis;
        // The moved body is turned by 0, 90, 180 or 270 degrees about z, which keeps its axes
        // aligned with the grid, while the offset below is free.
        basis.setEulerZYX(0.0f, 0.0f, float(input.byte() % 4) * SIMD_HALF_PI);
        r.transform = TransformRecord::fromTransform(
            btTransform(basis, btVector3(pickFloat(input), pickFloat(input), pickFloat(input))));
        return encoded(WeldMessage{r});
    }
    case 8: {
        WeldJointRequest r;
        r.aimedPart = uint32_t(pickId(input, registry.getChildShapes()));
        r.grabbedPart = uint32_t(pickId(input, registry.getChildShapes()));
        r.joint = uint32_t(pickId(input, registry.getJoints()));
        r.transform = TransformRecord::fromTransform(
            btTransform(btMatrix3x3::getIdentity(), btVector3(pickFloat(input), pickFloat(input), 0.0f)));
        return encoded(JointWeldMessage{r});
    }
    case 9: {
        LiftRequest r;
        r.cell = pickCell(input);
        // Height runs from -2 to 21 and rotation from -1 to 4, so negative values are sent along
        // with ordinary ones.
        r.height = int32_t(input.byte() % 24) - 2;
        r.rotation = int32_t(input.byte() % 6) - 1;
        r.body = input.byte() & 1 ? -1 : pickId(input, registry.getBodies());
        r.offset = pickCell(input);
        return encoded(PlaceLiftMessage{r});
    }
    case 10:
        return encoded(ClearLiftMessage{uint32_t(pickId(input, registry.getLifts()))});
    case 11: {
        LiftLevelMessage r;
        r.hasLift = true;
        r.liftId = uint32_t(pickId(input, registry.getLifts()));
        // The level is left as a full 32-bit value, with no narrowing to a likely range.
        r.level = input.u32();
        return encoded(r);
    }
    default: {
        ControllerRequestMessage r;
        r.hasController = true;
        r.controllerId = uint32_t(pickId(input, registry.getControllers()));
        r.settings = {input.byte(), input.byte()};
        return encoded(r);
    }
    }
}

// Every registered object links only to registered objects, and the links agree both ways.
void checkRegistry(const GOMBase& registry) {
    for (const auto& [id, body] : registry.getBodies()) {
        FUZZ_CHECK(body != nullptr && body->getId() == id);
        for (const auto& part : body->getChildShapes()) {
            FUZZ_CHECK(part != nullptr && part->getBody() == body);
            // Finding the same object under its id shows that a body holds no part the registry
            // has dropped or replaced.
            FUZZ_CHECK(registry.getChildShape(part->getId()) == part);
        }
    }
    for (const auto& [id, part] : registry.getChildShapes()) {
        FUZZ_CHECK(part != nullptr && part->getId() == id && part->getShape() != nullptr);
        for (const auto& [cell, joint] : part->getJoints()) {
            FUZZ_CHECK(joint != nullptr);
            // A joint may have only one end attached, as the fixture's spring does, so it is
            // enough that either end is this part.
            FUZZ_CHECK(joint->getChildShapeA() == part || joint->getChildShapeB() == part);
        }
    }
    for (const auto& [id, object] : registry.getJoints()) {
        // The map holds a more general type, so the cast also checks that each entry really is a
        // joint; a null result fails the next line.
        const auto* joint = dynamic_cast<const Joint*>(object.get());
        FUZZ_CHECK(joint != nullptr && joint->getId() == id);
        // This follows the link from the joint back to its part: the cell the joint records for
        // end A must lead to the same joint. Joints with no part at A or a negative revision are
        // passed over.
        if (const auto a = joint->getChildShapeA(); a && joint->getRevision() >= 0) {
            FUZZ_CHECK(a->getJointAt(joint->getPositionA()).get() == joint);
        }
    }
}

// The physics world every input uses, with a ground slab whose top is at z = 0.02; each input
// leaves it as it found it (made once: building a physics world takes long next to one input).
struct Ground {
    // Members are built in the order they are declared, so slabShape must stay declared before
    // slab, which is constructed with a pointer to it.
    Ground() : slabShape(btVector3(40.0f, 40.0f, 0.5f)), slab(slabInfo()) {
        physics = makeAligned<PhysicsBase>();
        physics->initWithWorkers(1);
        // The half height is 0.5, so a centre at -0.48 puts the top at -0.48 + 0.5 = 0.02.
        slab.setWorldTransform(btTransform(btMatrix3x3::getIdentity(), btVector3(0.0f, 0.0f, -0.48f)));
        physics->addStaticObject(&slab);
    }
    btRigidBody::btRigidBodyConstructionInfo slabInfo() {
        // A mass of zero makes the body static in Bullet, so it needs neither a motion state nor
        // an inertia.
        return btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &slabShape);
    }
    std::shared_ptr<PhysicsBase> physics;
    btBoxShape slabShape;
    btRigidBody slab;
};

// The host's world of one input.
struct HostWorld {
    explicit HostWorld(const std::shared_ptr<PhysicsBase>& physics_) : physics(physics_) {
        manager = std::make_unique<NetObjManager>();
        manager->init();
        registry = std::make_unique<GOMBase>(physics);
        registry->initialize();

        auto creation = registry->createStaticBody(at(0.0f, 0.0f, 0.0f));
        auto base = addBlock(*registry, creation, {0, 0, 0}, {4, 4, 1});
        auto post = addBlock(*registry, creation, {0, 0, 1}, {1, 1, 4});
        std::shared_ptr<TestLogic> first;
        std::shared_ptr<TestLogic> second;
        addLogic(*registry, creation, {2, 0, 1}, first);
        addLogic(*registry, creation, {2, 2, 1}, second);
        auto wheelBody = registry->createDynamicBody(at(0.0f, 1.25f, 0.0f));
        auto wheel = addBlock(*registry, wheelBody, {0, 0, 0}, {2, 2, 2});
        auto bearing = registry->createRotationalJoint(JointData{bearingUuid, 0u});
        // The base covers y = 0 to 3, so the bearing stands at y = 4, the first cell beyond its
        // side.
        link(bearing, base, {0, 4, 0}, wheel, {0, 4, 0});
        // This spring is attached at end A only, which gives the requests a joint with a free end.
        // The post covers z = 1 to 4, so the spring sits at z = 5. The joint and the post are each
        // told of the other by hand; with one call left out, checkRegistry would find the link
        // broken.
        auto hanging = registry->createSpringJoint(JointData{springUuid, 0u, 2, 30000.0f});
        hanging->setAttachmentA({0, 0, 5}, PosZ, PosX, post);
        post->addJoint({0, 0, 5}, hanging);
        registry->createLift(Player, btVector3(20.0f, 0.0f, 0.0f), 1);
        registry->synchronizedUpdate(PhysicsBase::FixedStep);
    }
    // The registry goes, then whatever it left in the physics world.
    ~HostWorld() {
        registry.reset();
        manager.reset();
        // The loops run over copies of the maps, since removing an entry while walking the live
        // map would invalidate the iterator. Joints go before bodies because a Bullet constraint
        // refers to the bodies it connects.
        for (const auto& [id, joint] : PhysicsBase::JointMap(physics->getJoints())) {
            physics->removeJoint(joint);
        }
        for (const auto& [id, body] : PhysicsBase::BodyMap(physics->getBodies())) {
            physics->removeBody(body);
        }
        // Anything left behind would carry over into the next input and make its result depend on
        // the one before.
        FUZZ_CHECK(physics->getDynamicsWorld()->getNumCollisionObjects() == 1); // the slab
    }

    // Shared with Ground, so the physics world outlives this object.
    std::shared_ptr<PhysicsBase> physics;
    std::unique_ptr<NetObjManager> manager;
    std::unique_ptr<GOMBase> registry;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Both statics are built on the first call and never deleted, so no teardown runs at exit. The
    // part database comes first, before any world is built.
    static PartDatabase* const parts = [] {
        consolePrintHook = [](const char*) {};
        return new PartDatabase();
    }();
    (void)parts;
    static Ground* const ground = new Ground();

    FuzzInput input(data, size);
    // Declaration order matters here: locals are destroyed in reverse, so the server goes before
    // the network it refers to and before the world.
    HostWorld world(ground->physics);
    LoopbackNetwork network;
    LoopbackServer server(network);
    server.init();
    server.listen(-1, "0");
    const std::vector<uint8_t> ready = encoded(ClientReadyMessage{});
    // The ready message and the player info are sent as ordinary packets ahead of the script, so
    // that the player has joined by the time the input's requests arrive.
    server.handlePacket(Player, ready.data(), ready.size());
    const std::vector<uint8_t> info =
        encoded(PlayerInfoMessage{"Fuzz", PlayerInfoMessage::fallbackCustomization()});
    server.handlePacket(Player, info.data(), info.size());
    server.getClientCommunication()->setSoundRequest(nullptr);

    for (int step = 0; step < MaxSteps && !input.empty(); ++step) {
        std::vector<uint8_t> packet;
        // One control byte in eight, those with the low three bits clear such as 0x08, sends raw
        // bytes. The length is read again after take, which can lower it to what is left of the
        // input.
        if ((input.byte() & 0x07) == 0) {
            size_t length = input.byte();
            const uint8_t* bytes = input.take(length);
            packet.assign(bytes, bytes + length);
        } else {
            packet = makeRequest(input, *world.registry);
        }
        // Each request is followed by a full tick in this order: registry update, physics step,
        // finish. Checking after every tick, not once at the end, stops the run close to the
        // request that broke a link, and also catches damage that shows only once the change has
        // been applied.
        server.handlePacket(Player, packet.data(), packet.size());
        world.registry->synchronizedUpdate(PhysicsBase::FixedStep);
        world.physics->step(PhysicsBase::FixedStep);
        world.registry->finishUpdate(PhysicsBase::FixedStep);
        checkRegistry(*world.registry);
    }
    // The server is shut down while the world still exists; the world's destructor then clears the
    // shared physics world for the next input.
    server.shutdown();
    return 0;
}
