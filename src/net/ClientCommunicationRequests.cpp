// The host's handlers of the players' building, removal, paint, connection, settings and weld
// requests (ClientCommunication). Every request comes from a peer: the message reader has
// refused records whose ids, cells, sizes, axes, operations or transforms do not fit, and the
// handlers still check that what a record names exists, is alive and belongs where the record
// says. A request that names nothing (any more) ends silently and changes nothing.

#include "net/ClientCommunication.h"
#include "net/ClientInstance.h"

#include "app/console/GlobalHooks.h"
#include "net/GameMessages.h"
#include "net/RequestBodyOperations.h"
#include "objects/database/ItemDefinition.h"
#include "objects/database/JointData.h"
#include "objects/database/PhysicsMaterialManager.h"
#include "objects/database/ShapeManager.h"
#include "objects/lift/Lift.h"
#include "objects/model/ChildShape.h"
#include "objects/model/ControllerSeam.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "objects/model/StaticBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"
#include "parts/ControllerBase.h"
#include "platform/peer/BitStream.h"
#include "tools/BuildRequest.h"
#include "tools/ConnectLinkText.h"
#include "tools/ConnectRequest.h"
#include "tools/HammerHitRequest.h"
#include "tools/PaintRequest.h"
#include "tools/RemoveRequest.h"
#include "tools/WeldJointRequest.h"
#include "tools/WeldRequest.h"
#include "tools/WeldStaticRequest.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Ops = RequestBodyOperations;

// Indices of the world limits (the order of WorldSettings).
enum LimitIndex : size_t {
    LimitThrusters = 1,
    LimitEngines = 2,
    LimitSensors = 3,
    LimitControllers = 4,
    LimitSeats = 5,
    LimitSuspensions = 6,
    LimitBearings = 7,
    LimitBearingsPerObject = 8,
};

// Mass per sound size unit of the collision sounds.
constexpr float SoundSizeScale = 1.0f / 76800.0f;

Vec3f toVec3f(const btVector3& v) {
    return Vec3f(v.x(), v.y(), v.z());
}

btVector3 cellToWorld(const Vec3i& cell, float scale) {
    return btVector3(float(cell.x) * scale, float(cell.y) * scale, float(cell.z) * scale);
}

// The live registered body of that id, or empty.
std::shared_ptr<RigidBody> liveBody(GOMBase& registry, int32_t id) {
    std::shared_ptr<RigidBody> body = id > 0 ? registry.getBody(id) : nullptr;
    return body && body->getRevision() >= 0 ? body : nullptr;
}

std::shared_ptr<ChildShape> livePart(GOMBase& registry, int32_t id) {
    std::shared_ptr<ChildShape> part = id > 0 ? registry.getChildShape(id) : nullptr;
    return part && part->getRevision() >= 0 ? part : nullptr;
}

// A player builds on its empty lift from its own copy of the lift, which follows the host's a
// latency behind: while the platform travels, the player sees it a level or more short of where
// the host has it (going up, below it; going down, above it), and the cell it asks for stands on
// the top it saw. Built there, the lift would carry the part inside the platform for good, or a
// level above it. So a part whose bottom face lies on the top of a level the platform passed on
// its current travel, within the 4 x 4 cells of the top, goes onto the top at the host's level:
// the levels to move it by (0 for any other part). A part that does not reach above the
// platform's underside at the host's level stays, as it may be aimed at the underside; so does
// every part on a lift that stands still, which the player sees where the host has it.
int32_t levelsToPlatformTop(const Lift& lift, const ChildShape& part) {
    const BlockBox box = part.getBlockBox();
    const Vec3i& cell = part.getPosition();
    const int32_t bottom = cell.z + std::min(box.z, 0);
    const int32_t top = cell.z + std::max(box.z, 0);
    const int32_t seen = bottom - lift.getTopCell(0);
    const int32_t level = lift.getLevel();
    if (seen == level || !lift.passedOnTravel(seen) || top <= lift.getTopCell(level) - 1) {
        return 0;
    }
    const Vec3i layerCorner(lift.getCell().x - 2, lift.getCell().y - 2, bottom);
    if (testBlockBoxContact(box, cell, BlockBox(4, 4, 1), layerCorner) != 2) {
        return 0;
    }
    return level - seen;
}

std::shared_ptr<Joint> liveJoint(GOMBase& registry, int32_t id) {
    std::shared_ptr<Joint> joint = id > 0 ? registry.findJoint(id) : nullptr;
    return joint && joint->getRevision() >= 0 ? joint : nullptr;
}

std::shared_ptr<ControllerBase> liveController(GOMBase& registry, int32_t id) {
    auto controller =
        std::dynamic_pointer_cast<ControllerBase>(id > 0 ? registry.getController(id) : nullptr);
    return controller && controller->getRevision() >= 0 ? controller : nullptr;
}

// "gas engine 15".
std::string partName(const ControllerBase& controller) {
    return ConnectLinkText::part(controller.getType(), controller.getId());
}

// Why the source may not take the target as a new output; empty when it may: a type it drives,
// with room left (a seat's quickbar slots among it), a target with room for one more input and
// not driving the source already (no link both ways).
std::string refusedOutput(const ControllerBase& source, const ControllerBase& target) {
    const char* sourceKind = ConnectLinkText::partKind(source.getType());
    const char* targetKind = ConnectLinkText::partKind(target.getType());
    for (const auto& output : target.getOutputs()) {
        if (output.get() == &source) {
            return ConnectLinkText::drivesBack(targetKind, sourceKind);
        }
    }
    for (const auto& input : target.getInputs()) {
        if (input.get() == &source) {
            return ConnectLinkText::AlreadyLinked;
        }
    }
    if (source.outputRoom(target.getType()) <= 0) {
        return source.acceptsOutputType(target.getType())
                   ? ConnectLinkText::noRoom(sourceKind)
                   : ConnectLinkText::cannotDrive(sourceKind, targetKind);
    }
    if (static_cast<int64_t>(target.getInputs().size()) >= target.getMaxInputs()) {
        const std::shared_ptr<ControllerBase> driver = target.getFirstInput();
        return driver ? ConnectLinkText::alreadyDriven(targetKind, partName(*driver))
                      : ConnectLinkText::noRoom(targetKind);
    }
    return {};
}

// Why the source may not take the joint as a new one to drive; empty when it may: a kind it
// drives, with room left, no other controller driving the joint already (a joint has one
// controller: the first would go on driving it while the joint answers to the second).
std::string refusedJoint(const ControllerBase& source, const Joint& joint) {
    const char* sourceKind = ConnectLinkText::partKind(source.getType());
    const char* jointKind = ConnectLinkText::jointKind(joint.getJointKind());
    const std::shared_ptr<ControllerBase> driver = joint.getController();
    if (driver.get() == &source) {
        return ConnectLinkText::AlreadyLinked;
    }
    if (driver) {
        return ConnectLinkText::alreadyDriven(jointKind, partName(*driver));
    }
    if (source.jointRoom(joint.getJointKind()) <= 0) {
        return source.acceptsJointKind(joint.getJointKind())
                   ? ConnectLinkText::noRoom(sourceKind)
                   : ConnectLinkText::cannotDrive(sourceKind, jointKind);
    }
    return {};
}

bool hasPhysics(GOMBase& registry, const std::shared_ptr<RigidBody>& body) {
    const std::shared_ptr<BodyPhysicsProxy> proxy = body ? registry.getBodyPhysics(body->getId()) : nullptr;
    return proxy && proxy->getRigidBody() != nullptr;
}

// The audio id of the item's physics material ("Material" of the collision sounds).
float materialSoundId(const ItemUuid& item) {
    const ShapeManager* database = ShapeManager::getInstance();
    const PhysicsMaterialManager* materials = PhysicsMaterialManager::getInstance();
    if (database == nullptr || materials == nullptr) {
        return 2.0f;
    }
    return materials->getMaterial(database->getPhysicsMaterialName(item)).audioId;
}

// A part made for a request that cannot be placed: it never reaches any client.
void dropPart(const std::shared_ptr<ChildShape>& part) {
    part->setRevision(-1);
}

// Whether the part's box covers the cell (in 64 bits: a stored part's anchor and extents are
// not bounded as a request's are).
bool covers(const ChildShape& part, const Vec3i& cell) {
    const BlockBox box = part.getBlockBox();
    const Vec3i& anchor = part.getPosition();
    for (int axis = 0; axis < 3; ++axis) {
        const int64_t low = int64_t(anchor[axis]) + std::min(box.extent(axis), 0);
        const int64_t high = int64_t(anchor[axis]) + std::max(box.extent(axis), 0);
        if (cell[axis] < low || cell[axis] >= high) {
            return false;
        }
    }
    return true;
}

// The reach of a part for a joint placed on it: the joint's cell lies in front of one of the
// part's faces, outside the part, with the cell behind it (against the joint's z axis, the
// face's normal) inside. The joint's frame sits on that face, and its free side turns about it.
bool standsOnPart(const ChildShape& part, const Vec3i& cell, const Vec3i& zAxis) {
    return !covers(part, cell) && covers(part, cell - zAxis);
}

void raiseControllerRevision(const std::shared_ptr<ChildShape>& part) {
    if (const std::shared_ptr<ControllerBase> controller = part->getController()) {
        ControllerSeam::get().incrementRevision(*controller);
    }
}

// A body re-expressed on another body's grid through `m` and put at `pose` (the other body's
// pose): its parts on the new grid, its physics (when it has one) moved with its velocities
// turned along.
void moveBodyOntoGrid(GOMBase& registry, const std::shared_ptr<RigidBody>& body, const btTransform& m,
                      const btTransform& pose) {
    for (const auto& part : body->getChildShapes()) {
        Ops::transformPart(*part, m);
        part->notifyJoints();
    }
    const btTransform before = Ops::worldTransformOf(body);
    body->setTransform(pose);
    if (const std::shared_ptr<BodyPhysicsProxy> proxy = registry.getBodyPhysics(body->getId())) {
        if (btRigidBody* simulated = proxy->getRigidBody()) {
            const btMatrix3x3 turn = pose.getBasis() * before.getBasis().transpose();
            simulated->setWorldTransform(pose * proxy->getLocalOffset().inverse());
            simulated->setLinearVelocity(turn * simulated->getLinearVelocity());
            simulated->setAngularVelocity(turn * simulated->getAngularVelocity());
        }
    }
    body->incrementRevision();
}

// A static body moved onto another grid, handed over to a new static body at its new pose that
// stands on `lift` (none: on no lift); the old body is removed. A static body's update carries
// its lift alone, so its pose reaches the players only in its creation. The new body's physics
// is made by the registry's next pass, after the old body's physics has left the world.
void renewStaticBody(GOMBase& registry, const std::shared_ptr<RigidBody>& body,
                     const std::shared_ptr<Lift>& lift) {
    const std::shared_ptr<RigidBody> fresh = registry.createStaticBody(body->getTransform());
    if (!fresh) {
        return;
    }
    const std::shared_ptr<Lift> former = Ops::liftOf(body);
    moveAllChildShapes(body, fresh);
    // On before the old body goes off, so that a lift carrying nothing else keeps its anchor.
    if (lift) {
        lift->attachBody(fresh);
    }
    if (former) {
        former->detachBody(body);
    }
    body->setRevision(-1);
}

// A moved body made static on the lift (the target stands on it). The new body's physics is
// made by the registry's next pass, after the old body's physics has left the world: building it
// here would rebuild the parts' physics boxes while the old body's physics still holds them.
void putOnLift(GOMBase& registry, const std::shared_ptr<RigidBody>& body, const std::shared_ptr<Lift>& lift) {
    if (body->isStatic()) {
        renewStaticBody(registry, body, lift);
        return;
    }
    const std::shared_ptr<RigidBody> fixed = convertToStaticBody(body);
    if (!fixed) {
        return;
    }
    lift->attachBody(fixed);
    body->setRevision(-1);
}

// A body moved onto another grid when the target stands on no lift: a static one is renewed
// where it stands (on its own lift, if any); a moving one's update carries its new pose.
void keepMovedBody(GOMBase& registry, const std::shared_ptr<RigidBody>& body) {
    if (body->isStatic()) {
        renewStaticBody(registry, body, Ops::liftOf(body));
    }
}

} // namespace

void ClientCommunication::playSound(const std::string& event, const SoundParameters& parameters,
                                    const Vec3f& position, bool network) {
    if (soundRequest) {
        soundRequest(event, parameters, position, network);
    }
}

// ---- world limits ---------------------------------------------------------------------------

bool ClientCommunication::checkWorldLimits(const ItemUuid& item, uint64_t peerId) {
    GOMBase* registry = GOMBase::getInstance();
    const ShapeManager* database = ShapeManager::getInstance();
    if (registry == nullptr || database == nullptr) {
        return true;
    }
    const uint32_t flags = database->getItemFlags(item);
    struct Rule {
        uint32_t kind;
        size_t limit;
        const char* text;
    };
    static constexpr Rule rules[] = {
        {ItemBearing, LimitBearings, "The settings doesn't allow more bearings in the world"},
        {ItemSpring, LimitSuspensions, "The settings doesn't allow more suspensions in the world"},
        {ItemSteering | ItemSeat, LimitSeats, "The settings doesn't allow more seats in the world"},
        {ItemEngine, LimitEngines, "The settings doesn't allow more engines in the world"},
        {ItemSensor, LimitSensors, "The settings doesn't allow more sensors in the world"},
        {ItemThruster, LimitThrusters, "The settings doesn't allow more thrusters in the world"},
        {ItemTimedJoint, LimitControllers, "The settings doesn't allow more controllers in the world"},
    };
    for (const Rule& rule : rules) {
        const int32_t limit = worldLimits[rule.limit];
        if (limit < 0 || (flags & rule.kind) == 0) {
            continue;
        }
        int32_t count = 0;
        switch (rule.limit) {
        case LimitBearings:
            count = registry->countJoints(Joint::KindBearing);
            break;
        case LimitSuspensions:
            count = registry->countJoints(Joint::KindSpring);
            break;
        case LimitSeats:
            count = registry->countControllers(ControllerTypeSteering) +
                    registry->countControllers(ControllerTypeSeat);
            break;
        case LimitEngines:
            count = registry->countControllers(ControllerTypePetrolMotor) +
                    registry->countControllers(ControllerTypeElectricMotor);
            break;
        case LimitSensors:
            count = registry->countControllers(ControllerTypeSensor);
            break;
        case LimitThrusters:
            count = registry->countControllers(ControllerTypeThruster);
            break;
        default:
            count = registry->countControllers(ControllerTypeSequence);
            break;
        }
        if (count >= limit) {
            alertPlayer(peerId, rule.text);
            return false;
        }
    }
    return true;
}

// ---- building -------------------------------------------------------------------------------

void ClientCommunication::handleBuild(const BuildRequest& request, uint64_t peerId) {
    GOMBase* registry = GOMBase::getInstance();
    const ShapeManager* database = ShapeManager::getInstance();
    if (registry == nullptr || database == nullptr) {
        return;
    }
    // Where the part's grid lies in the world: the target body's, or for a joint's free side
    // the grid of the joint's body, or the world's own for the ground and lifts.
    btTransform reference = btTransform::getIdentity();
    // The body on whose grid the part goes (none for the ground and lifts).
    int32_t gridBody = request.target;
    if (request.target == BuildRequest::TargetJoint) {
        const std::shared_ptr<Joint> joint = liveJoint(*registry, request.targetSub);
        if (!joint || !joint->getBodyA()) {
            return;
        }
        reference = Ops::worldTransformOf(joint->getBodyA());
        gridBody = joint->getBodyA()->getId();
    } else if (request.target > 0) {
        const std::shared_ptr<RigidBody> body = liveBody(*registry, request.target);
        if (!body) {
            return;
        }
        reference = Ops::worldTransformOf(body);
    }

    if (!checkWorldLimits(request.item, peerId)) {
        return;
    }
    if (createJointPart(request, peerId)) {
        printPeerLine(peerId, "Created joint on body: " + std::to_string(request.target) +
                                  ", childshape: " + std::to_string(request.targetSub) + ".");
        playSound("Construction - Block placed", {},
                  toVec3f(reference.getOrigin() + cellToWorld(request.position, 0.25f)), true);
        return;
    }
    const uint32_t flags = database->getItemFlags(request.item);
    if ((flags & (ItemJoint | ItemBearing | ItemSpring)) != 0) {
        return;
    }

    std::shared_ptr<Shape> shape;
    if (database->isBlock(request.item)) {
        shape = database->createBoxShape(request.item, request.colour, request.blockSize);
    } else {
        shape = database->createShape(request.item, request.colour);
    }
    if (!shape) {
        return;
    }
    const SoundParameters impact{{"Material", materialSoundId(request.item)},
                                 {"Size", shape->getMass() * SoundSizeScale},
                                 {"Velocity", 4.0f}};

    const std::shared_ptr<ChildShape> part =
        registry->createChildShape(request.position, request.xAxis, request.zAxis, shape);
    if (!part) {
        return;
    }
    if (request.target == BuildRequest::TargetLift) {
        const std::shared_ptr<Lift> lift = Ops::findLift(request.targetSub);
        if (lift && lift->getSyncState() != SyncStateRemoved && lift->getBodies().empty()) {
            part->setPosition(part->getPosition() + Vec3i(0, 0, levelsToPlatformTop(*lift, *part)));
            // The cell is where the part stands once the platform is at its level; until then it
            // starts where the platform, still under way, carries it from, and is tested there.
            reference.getOrigin().setZ(-lift->travelToLevel());
        }
    }
    // The terrain counts as the player's placement check counts it, so that what its preview
    // shows free is built; a refusal tells the player why nothing came. A part on a joint's free
    // side starts a body of its own that turns, whatever body holds the joint.
    const bool terrainCounts =
        request.target == BuildRequest::TargetJoint || Ops::terrainBlocksPartOf(gridBody);
    if (!Ops::partFits(reference, *part, terrainCounts)) {
        dropPart(part);
        alertPlayer(peerId, BuildBlockedText);
        return;
    }
    const Vec3f where = toVec3f(reference * cellToWorld(part->getPosition(), 0.25f));

    if (attachPartToJoint(request, part)) {
        createPartController(request.item, part);
        const std::shared_ptr<Joint> joint = registry->findJoint(request.targetSub);
        const bool bearing = joint && joint->getJointKind() == Joint::KindBearing;
        playSound(bearing ? "Construction - Block attached to joint" : "Construction - Block placed", {},
                  where, true);
        playSound("Collision - Single", impact, where, true);
    } else if (attachPartToBody(request, part)) {
        createPartController(request.item, part);
        playSound("Construction - Block placed", {}, where, true);
        playSound("Collision - Single", impact, where, false);
    } else {
        dropPart(part);
    }
}

bool ClientCommunication::createJointPart(const BuildRequest& request, uint64_t peerId) {
    GOMBase* registry = GOMBase::getInstance();
    const ShapeManager* database = ShapeManager::getInstance();
    if (registry == nullptr || database == nullptr || request.target <= 0) {
        return false;
    }
    const std::shared_ptr<RigidBody> body = liveBody(*registry, request.target);
    const std::shared_ptr<ChildShape> part = livePart(*registry, request.targetSub);
    if (!body || !part || part->getBody() != body) {
        return false;
    }
    JointData data;
    const int32_t kind = database->getJointData(request.item, data);
    if (kind == 0) {
        return false;
    }
    // A joint stands on a face of its part, in the cell in front of it; one further out would
    // turn its free side about a pivot anywhere in the part's grid.
    if (!standsOnPart(*part, request.attachCell, request.zAxis)) {
        return false;
    }
    // A cell holds one joint: a second one there would belong to the part without being held
    // by it.
    if (part->getJointAt(request.attachCell)) {
        return false;
    }
    if (request.colour != 0) {
        data.colour = request.colour;
    }
    std::shared_ptr<Joint> joint;
    if (kind == Joint::KindBearing) {
        const int32_t limit = worldLimits[LimitBearingsPerObject];
        if (limit >= 0) {
            int32_t bearings = 0;
            for (const auto& each : Ops::connectedBodies(body)) {
                for (const auto& held : each->getChildShapes()) {
                    bearings += held->countBearings();
                }
            }
            if (bearings >= limit) {
                alertPlayer(peerId, "The settings doesn't allow more bearings on the same object");
                return false;
            }
        }
        joint = registry->createRotationalJoint(data);
    } else {
        joint = registry->createSpringJoint(data);
    }
    if (!joint) {
        return false;
    }
    joint->setAttachmentA(request.attachCell, request.zAxis, request.xAxis, part);
    part->addJoint(request.attachCell, joint);
    joint->markChanged();
    return true;
}

bool ClientCommunication::attachPartToJoint(const BuildRequest& request,
                                            const std::shared_ptr<ChildShape>& part) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr || request.target != BuildRequest::TargetJoint) {
        return false;
    }
    const std::shared_ptr<Joint> joint = liveJoint(*registry, request.targetSub);
    const std::shared_ptr<RigidBody> holder = joint ? joint->getBodyA() : nullptr;
    // The free side must be free: a part already there keeps it.
    if (!holder || joint->getChildShapeB()) {
        return false;
    }
    const btTransform pose = Ops::worldTransformOf(holder);
    const std::shared_ptr<Lift> lift = Ops::liftOf(holder);
    std::shared_ptr<RigidBody> body =
        lift ? registry->createStaticBody(pose) : registry->createDynamicBody(pose);
    if (!body) {
        return false;
    }
    if (lift) {
        lift->attachBody(body);
    }
    registry->attachChildShape(body, part);
    const Vec3i cellB = joint->getPositionA() + joint->getZAxisA() * joint->getLength();
    joint->setAttachmentB(cellB, joint->getZAxisA(), joint->getXAxisA(), part);
    part->addJoint(cellB, joint);
    joint->markChanged();
    return true;
}

bool ClientCommunication::attachPartToBody(const BuildRequest& request,
                                           const std::shared_ptr<ChildShape>& part) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr) {
        return false;
    }
    if (request.target >= 1) {
        const std::shared_ptr<RigidBody> body = liveBody(*registry, request.target);
        if (!body) {
            return false;
        }
        registry->attachChildShape(body, part);
        Ops::mergeTouchingStaticBodies(body, *part);
        return true;
    }
    if (request.target != BuildRequest::TargetGround && request.target != BuildRequest::TargetLift) {
        return false;
    }
    const std::shared_ptr<Lift> lift =
        request.target == BuildRequest::TargetLift ? Ops::findLift(request.targetSub) : nullptr;
    if (lift && (lift->getSyncState() == SyncStateRemoved || !lift->getBodies().empty())) {
        return false;
    }
    Vec3i cell = part->getPosition();
    const Vec3i base = splitBlockPosition(cell);
    const std::shared_ptr<RigidBody> body =
        registry->createStaticBody(btTransform(btMatrix3x3::getIdentity(), cellToWorld(base, 0.25f)));
    if (!body) {
        return false;
    }
    part->setPosition(cell);
    if (lift) {
        // The cell is on the platform standing at its level (the lift's grid takes its anchor
        // there); a platform still under way carries the body up or down to it.
        lift->attachBody(body);
        std::static_pointer_cast<StaticBody>(body)->startOnPlatform(*lift);
    }
    registry->attachChildShape(body, part);
    Ops::mergeTouchingStaticBodies(body, *part);
    return true;
}

void ClientCommunication::createPartController(const ItemUuid& item,
                                               const std::shared_ptr<ChildShape>& part) {
    GOMBase* registry = GOMBase::getInstance();
    const ShapeManager* database = ShapeManager::getInstance();
    if (registry == nullptr || database == nullptr) {
        return;
    }
    const std::shared_ptr<ControllerBase> controller = database->createController(item);
    if (!controller) {
        return;
    }
    controller->init(controller);
    controller->setChildShapeId(part->getId());
    part->setController(controller);
    registry->addController(controller);
}

// ---- removal --------------------------------------------------------------------------------

void ClientCommunication::handleRemove(const RemoveRequest& request, uint64_t peerId) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr) {
        return;
    }
    const std::shared_ptr<RigidBody> body = liveBody(*registry, request.target);
    if (!body) {
        if (request.target == RemoveRequest::TargetLift) {
            removeLift(request.targetSub, peerId);
        }
        return;
    }
    btVector3 offset(0.0f, 0.0f, 0.0f);
    bool removed = false;
    if (request.targetSub > 0) {
        const std::shared_ptr<ChildShape> part = livePart(*registry, request.targetSub);
        if (part && part->getBody() == body) {
            offset = cellToWorld(part->getPosition(), 0.25f);
            removed = Ops::removePartFromBody(part, body);
        }
    } else if (request.targetSub == 0) {
        offset = cellToWorld(request.minCell + request.endCell, 0.125f);
        removed = Ops::removeBlocksInBox(request.minCell, request.endCell, body);
    }
    if (!removed) {
        return;
    }
    if (hasPhysics(*registry, body)) {
        playSound("Destruction - Block destroyed", {}, toVec3f(Ops::worldTransformOf(body) * offset), true);
    }
    const std::shared_ptr<Lift> lift = Ops::liftOf(body);
    if (body->getChildShapeCount() == 0) {
        if (lift) {
            lift->detachBody(body);
        }
        body->setRevision(-1);
    } else {
        Ops::splitAndSettleBody(body);
    }
    if (lift) {
        lift->dropUnsupportedBodies();
    }
}

bool ClientCommunication::removeLift(int32_t liftId, uint64_t peerId) {
    const std::shared_ptr<Lift> lift = Ops::findLift(liftId);
    if (!lift || lift->getSyncState() == SyncStateRemoved || lift->getOwner() != peerId) {
        return false;
    }
    lift->dropAllBodies();
    onObjectRemoved(lift);
    lift->markRemoved();
    return true;
}

void ClientCommunication::handleRemoveJoint(uint32_t jointId, uint64_t /*peerId*/) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr || jointId > uint32_t(INT32_MAX)) {
        return;
    }
    const std::shared_ptr<Joint> joint = liveJoint(*registry, int32_t(jointId));
    const std::shared_ptr<RigidBody> body = joint ? joint->getBodyA() : nullptr;
    if (!body) {
        return;
    }
    if (joint->getJointKind() == Joint::KindBearing && joint->getChildShapeA() && joint->getChildShapeB()) {
        return; // a bearing that holds something on both sides stays
    }
    const Vec3i cell = joint->getPositionA();
    if (!joint->getChildShapeA()->takeJointAt(cell)) {
        return;
    }
    if (const std::shared_ptr<Lift> lift = Ops::liftOf(body)) {
        lift->dropUnsupportedBodies();
    }
    if (hasPhysics(*registry, body)) {
        playSound("Destruction - Block destroyed", {},
                  toVec3f(Ops::worldTransformOf(body) * cellToWorld(cell, 0.25f)), true);
    }
}

void ClientCommunication::handleHammerHit(const HammerHitRequest& request, uint64_t /*peerId*/) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr || !request.isFinite()) {
        return;
    }
    const std::shared_ptr<RigidBody> body = liveBody(*registry, request.target);
    const std::shared_ptr<BodyPhysicsProxy> proxy = body ? registry->getBodyPhysics(body->getId()) : nullptr;
    btRigidBody* simulated = proxy ? proxy->getRigidBody() : nullptr;
    if (simulated == nullptr) {
        return;
    }
    // What a sledgehammer can send: a direction of at most unit length, a strength within the
    // tool's cap, a hit on the body's own bounds.
    btVector3 direction(request.direction.x, request.direction.y, request.direction.z);
    if (direction.length2() > 1.0f) {
        direction.normalize();
    }
    const float strength = std::clamp(request.strength, 0.0f, HammerStrengthLimit);
    btVector3 low;
    btVector3 high;
    simulated->getAabb(low, high);
    const btVector3 point(std::clamp(request.point.x, low.x(), high.x()),
                          std::clamp(request.point.y, low.y(), high.y()),
                          std::clamp(request.point.z, low.z(), high.z()));
    // Any sideways part of the swing pushes (a swing along one axis too); a swing straight up
    // or down does not, and a hit never pushes down.
    if (body->isDynamic() && (std::abs(direction.x()) > FloatStep || std::abs(direction.y()) > FloatStep)) {
        const btVector3 impulse =
            strength * btVector3(direction.x(), direction.y(), std::max(direction.z(), 0.0f));
        simulated->activate(true);
        simulated->applyImpulse(impulse, point - simulated->getCenterOfMassPosition());
    }
    const Vec3f where(point.x(), point.y(), point.z());
    const float size = std::clamp(request.size, 0.0f, 1.0e9f);
    playSound(
        "Collision - Single",
        {{"Material", materialSoundId(request.item)}, {"Size", size * SoundSizeScale}, {"Velocity", 10.0f}},
        where, true);
    playSound("Collision - Single", {{"Material", 7.0f}, {"Size", 0.005f}, {"Velocity", 10.0f}}, where, true);
    const float accumulated = registry->getPhysics() ? registry->getPhysics()->getAccumulatedTime() : 0.0f;
    for (const auto& each : Ops::connectedBodies(body)) {
        each->resetSendTimer(PhysicsBase::FixedStep - accumulated + FloatStep);
    }
}

// ---- paint, connections, settings -------------------------------------------------------------

void ClientCommunication::handlePaint(const PaintRequest& request, uint64_t /*peerId*/) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr) {
        return;
    }
    const std::shared_ptr<RigidBody> body = liveBody(*registry, request.target);
    if (!body) {
        return;
    }
    btVector3 offset(0.0f, 0.0f, 0.0f);
    bool painted = false;
    if (request.targetSub > 0) {
        const std::shared_ptr<ChildShape> part = livePart(*registry, request.targetSub);
        if (!part || part->getBody() != body || !part->hasShape()) {
            return;
        }
        offset = cellToWorld(part->getPosition(), 0.25f);
        const ShapeManager* database = ShapeManager::getInstance();
        const std::shared_ptr<Shape> shape = part->getShape();
        const uint32_t colour = request.colour != 0 || database == nullptr || shape->getUuid() == nullptr
                                    ? request.colour
                                    : database->getDefaultColor(*shape->getUuid());
        shape->setColour(colour);
        part->incrementRevision();
        raiseControllerRevision(part);
        body->incrementRevision();
        painted = true;
    } else if (request.targetSub == 0) {
        offset = cellToWorld(request.minCell + request.endCell, 0.125f);
        painted = Ops::paintBlocksInBox(request.minCell, request.endCell, request.colour, body);
    }
    if (painted && hasPhysics(*registry, body)) {
        playSound(request.colour == 0 ? "PaintTool - Erase" : "PaintTool - Paint", {},
                  toVec3f(Ops::worldTransformOf(body) * offset), true);
    }
}

// A link is made only when the parts' rules allow it; every outcome is a line of the game log
// naming both ends, and a refusal by the rules is told to the sender on the heads-up display.
void ClientCommunication::handleConnect(const ConnectRequest& request, uint64_t peerId) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr) {
        return;
    }
    const bool toPart = (request.op & ConnectRequest::TargetPart) != 0;
    const std::shared_ptr<ControllerBase> source = liveController(*registry, request.partA);
    const std::shared_ptr<ControllerBase> target =
        toPart ? liveController(*registry, request.partB) : nullptr;
    const std::shared_ptr<Joint> joint = toPart ? nullptr : liveJoint(*registry, request.partB);
    const std::string from = source ? partName(*source) : "part " + std::to_string(request.partA);
    const std::string to = toPart  ? (target ? partName(*target) : "part " + std::to_string(request.partB))
                           : joint ? ConnectLinkText::joint(joint->getJointKind(), joint->getId())
                                   : "joint " + std::to_string(request.partB);
    const auto log = [&](const std::string& line) { logPeerLine(peerId, line); };
    // `tell`: the parts' rules refused it, which the sender learns; a request that names what is
    // gone or asks for what already is comes from a player who saw the world a moment late.
    const auto refuse = [&](const std::string& reason, bool tell) {
        ++refusedLinks;
        log(ConnectLinkText::refused(from, to, reason));
        if (tell) {
            alertPlayer(peerId, ConnectLinkText::alert(reason));
        }
    };
    if (!source || (toPart ? !target : !joint)) {
        refuse(ConnectLinkText::NoSuchPart, false);
        return;
    }
    const char* sourceKind = ConnectLinkText::partKind(source->getType());

    if (toPart) {
        const char* targetKind = ConnectLinkText::partKind(target->getType());
        if (target == source) {
            refuse(ConnectLinkText::Itself, false);
        } else if ((request.op & (ConnectRequest::Toggle | ConnectRequest::Alternate)) != 0) {
            const bool toggle = (request.op & ConnectRequest::Toggle) != 0;
            if (!source->hasOutput(target)) {
                refuse(ConnectLinkText::NotLinked, false);
            } else if (toggle ? source->toggleOutputMode(target) : source->alternateOutputMode(target)) {
                log(ConnectLinkText::modeChanged(from, to));
            } else {
                refuse(ConnectLinkText::NoOtherMode, false);
            }
        } else if ((request.op & ConnectRequest::Disconnect) != 0) {
            if (source->hasOutput(target) && source->disconnectOutput(target)) {
                log(ConnectLinkText::removed(from, to));
            } else {
                refuse(ConnectLinkText::NotLinked, false);
            }
        } else if ((request.op & ConnectRequest::Connect) != 0) {
            const std::string reason = refusedOutput(*source, *target);
            if (!reason.empty()) {
                refuse(reason, reason != ConnectLinkText::AlreadyLinked);
            } else if (source->connectOutput(target)) {
                log(ConnectLinkText::made(from, to));
            } else {
                refuse(ConnectLinkText::cannotDrive(sourceKind, targetKind), true);
            }
        }
        return;
    }

    const char* targetKind = ConnectLinkText::jointKind(joint->getJointKind());
    if ((request.op & (ConnectRequest::Toggle | ConnectRequest::Alternate)) != 0) {
        // Every part that keeps a direction turns it for either; the others keep none.
        const bool toggle = (request.op & ConnectRequest::Toggle) != 0;
        if (!source->hasJoint(joint)) {
            refuse(ConnectLinkText::NotLinked, false);
        } else if (toggle ? source->toggleJointReversed(joint) : source->alternateJointMode(joint)) {
            log(ConnectLinkText::reversed(from, to));
        } else {
            refuse(ConnectLinkText::NoOtherMode, false);
        }
    } else if ((request.op & ConnectRequest::Disconnect) != 0) {
        if (source->hasJoint(joint) && source->disconnectJoint(joint)) {
            log(ConnectLinkText::removed(from, to));
        } else {
            refuse(ConnectLinkText::NotLinked, false);
        }
    } else if ((request.op & ConnectRequest::Connect) != 0) {
        const std::string reason = refusedJoint(*source, *joint);
        if (!reason.empty()) {
            refuse(reason, reason != ConnectLinkText::AlreadyLinked);
        } else if (source->connectJoint(joint)) {
            log(ConnectLinkText::made(from, to));
        } else {
            refuse(ConnectLinkText::cannotDrive(sourceKind, targetKind), true);
        }
    }
}

void ClientCommunication::handleControllerRequest(const ControllerRequestMessage& request, uint64_t peerId) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr || !request.hasController || request.controllerId > uint32_t(INT32_MAX)) {
        return;
    }
    const std::shared_ptr<ControllerBase> controller =
        liveController(*registry, int32_t(request.controllerId));
    if (!controller) {
        return; // the rest of the message stays unread
    }
    // A request acts for the sender's own character only (a seat seats or lets go of no other
    // one): the controller learns whose character sent it.
    const std::shared_ptr<ClientInstance> sender = getClient(peerId);
    const int32_t senderCharacterId = sender ? sender->getCharacterId() : -1;
    // The settings are the controller's own bytes: it reads them within this stream, which ends
    // where the message ends.
    BitStream stream(const_cast<uint8_t*>(request.settings.data()), request.settings.size(), false);
    controller->deserializeRequestFrom(senderCharacterId, stream);
}

// ---- welding --------------------------------------------------------------------------------

void ClientCommunication::handleMergeBodies(const WeldStaticRequest& request, uint64_t /*peerId*/) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr || request.target == request.source || request.target > uint32_t(INT32_MAX) ||
        request.source > uint32_t(INT32_MAX)) {
        return;
    }
    const std::shared_ptr<RigidBody> target = liveBody(*registry, int32_t(request.target));
    const std::shared_ptr<RigidBody> source = liveBody(*registry, int32_t(request.source));
    // Only two different static bodies merge; anything else would move parts into a body of
    // the wrong kind or remove the body that was to keep them.
    if (!target || !source || target == source || !target->isStatic() || !source->isStatic()) {
        return;
    }
    std::static_pointer_cast<StaticBody>(target)->mergeFrom(std::static_pointer_cast<StaticBody>(source));
    if (const std::shared_ptr<Lift> lift = Ops::liftOf(source)) {
        lift->detachBody(source);
    }
    source->setRevision(-1);
}

void ClientCommunication::handleWeld(const WeldRequest& request, uint64_t /*peerId*/) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr || request.target > uint32_t(INT32_MAX) || request.moved > uint32_t(INT32_MAX)) {
        return;
    }
    const std::shared_ptr<RigidBody> target = liveBody(*registry, int32_t(request.target));
    const std::shared_ptr<RigidBody> picked = liveBody(*registry, int32_t(request.moved));
    if (!target || !picked) {
        return;
    }
    const std::vector<std::shared_ptr<RigidBody>> moving = Ops::connectedBodies(picked);
    // A creation cannot be welded onto itself: its parts would leave the body they go into.
    if (std::find(moving.begin(), moving.end(), target) != moving.end()) {
        return;
    }
    // The rounded rotation, so that cells stay cells (no two folded onto one, none grown), and
    // the creation's cells within the bound of the requests' cells.
    btTransform m;
    if (!Ops::gridTransform(request.transform, m) || !Ops::landsWithinCells(moving, m, RequestCellLimit)) {
        return;
    }
    const std::shared_ptr<Lift> lift = Ops::liftOf(target);
    const btTransform pose = Ops::worldTransformOf(target);

    for (uint32_t count = picked->getChildShapeCount(); count > 0; count = picked->getChildShapeCount()) {
        const std::shared_ptr<ChildShape> part = picked->getChildShape(count - 1);
        registry->detachChildShape(picked, part);
        if (picked->getChildShapeCount() >= count) {
            break; // the part would not leave: stop rather than loop for ever
        }
        Ops::transformPart(*part, m);
        registry->attachChildShape(target, part);
    }
    if (const std::shared_ptr<Lift> pickedLift = Ops::liftOf(picked)) {
        pickedLift->detachBody(picked);
    }
    picked->setRevision(-1);

    for (const auto& body : moving) {
        if (body == picked) {
            continue;
        }
        moveBodyOntoGrid(*registry, body, m, pose);
        if (lift) {
            putOnLift(*registry, body, lift);
        } else {
            keepMovedBody(*registry, body);
        }
    }
}

void ClientCommunication::handleJointWeld(const WeldJointRequest& request, uint64_t /*peerId*/) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr || request.aimedPart > uint32_t(INT32_MAX) ||
        request.grabbedPart > uint32_t(INT32_MAX) || request.joint > uint32_t(INT32_MAX)) {
        return;
    }
    const std::shared_ptr<ChildShape> aimed = livePart(*registry, int32_t(request.aimedPart));
    const std::shared_ptr<ChildShape> grabbed = livePart(*registry, int32_t(request.grabbedPart));
    const std::shared_ptr<Joint> joint = liveJoint(*registry, int32_t(request.joint));
    const std::shared_ptr<RigidBody> aimedBody = aimed ? aimed->getBody() : nullptr;
    const std::shared_ptr<RigidBody> grabbedBody = grabbed ? grabbed->getBody() : nullptr;
    if (!aimedBody || !grabbedBody || !joint) {
        return;
    }
    const std::shared_ptr<ChildShape> owner = joint->getChildShapeA();
    if (owner != aimed && owner != grabbed) {
        return; // the joint belongs to neither part
    }
    const std::vector<std::shared_ptr<RigidBody>> moving = Ops::connectedBodies(grabbedBody);
    if (std::find(moving.begin(), moving.end(), aimedBody) != moving.end()) {
        return; // the creation would be moved onto itself
    }
    btTransform m;
    if (!Ops::gridTransform(request.transform, m) || !Ops::landsWithinCells(moving, m, RequestCellLimit)) {
        return; // see handleWeld
    }
    const std::shared_ptr<ChildShape> holder = owner == aimed ? grabbed : aimed;
    const std::shared_ptr<Lift> lift = Ops::liftOf(aimedBody);
    const btTransform pose = Ops::worldTransformOf(aimedBody);
    for (const auto& body : moving) {
        moveBodyOntoGrid(*registry, body, m, pose);
        if (!lift) {
            keepMovedBody(*registry, body);
        }
    }

    const Vec3i cellB = joint->getPositionA() + joint->getZAxisA() * joint->getLength();
    const std::shared_ptr<ChildShape> currentB = joint->getChildShapeB();
    // The free side takes the part only when it is free (or already that part's) and the part
    // holds no other joint at the cell.
    if ((!currentB || currentB == holder) && !holder->getJointAt(cellB)) {
        if (currentB) {
            currentB->removeJoint(joint);
        }
        joint->setAttachmentB(cellB, joint->getZAxisA(), joint->getXAxisA(), holder);
        holder->addJoint(cellB, joint);
        holder->incrementRevision();
        raiseControllerRevision(holder);
        if (const std::shared_ptr<RigidBody> body = holder->getBody()) {
            body->incrementRevision();
        }
        joint->markChanged();
    }

    if (lift) {
        for (const auto& body : moving) {
            putOnLift(*registry, body, lift);
        }
    }
}
