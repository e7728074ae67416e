/*
 * Builds live joints, bodies, parts and controllers out of a parsed document, in two passes that
 * share one BlueprintTables. readBlueprintJoints runs first and leaves its joints in the tables
 * with no part at either end; readBlueprintBodies then attaches them while it makes the parts,
 * since a part names its joints by id. Links between controllers are gathered as id pairs and made
 * after the last body, because a target may come later in the document than its source. Refusals
 * return false with a status, while conversion errors leave as exceptions.
 */
#include "persistence/blueprint/BlueprintReader.h"

#include "app/settings/ColourParser.h"
#include "objects/database/ItemDefinition.h"
#include "objects/database/ItemUuid.h"
#include "objects/database/JointData.h"
#include "objects/database/ShapeManager.h"
#include "objects/geometry/BlockBox.h"
#include "objects/lift/Lift.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/GhostBody.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "objects/shapes/BoxShape.h"
#include "parts/ControllerBase.h"
#include "parts/sound/HornController.h"
#include "parts/logic/LeverController.h"
#include "parts/logic/LogicController.h"
#include "parts/engines/MotorController.h"
#include "parts/sound/RadioController.h"
#include "parts/logic/SensorController.h"
#include "parts/logic/SequenceController.h"
#include "parts/engines/ThrusterController.h"
#include "parts/logic/TimerController.h"
#include "parts/sound/ToneController.h"
#include "persistence/BlueprintBuildResult.h"
#include "persistence/blueprint/BlueprintObjects.h"
#include "platform/peer/BitStream.h"

#include <json/value.h>

#include <LinearMath/btTransform.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

constexpr int32_t Inconsistent = BlueprintBuildResult::Inconsistent;
constexpr int32_t UnknownShape = BlueprintBuildResult::UnknownShape;

bool fail(int32_t& status, int32_t value) {
    status = value;
    return false;
}

// A member that must be an array when present; null reads as the empty list.
const Json::Value& listMember(const Json::Value& object, const char* name) {
    const Json::Value& value = object[name];
    if (!value.isNull() && !value.isArray()) {
        throw std::runtime_error(std::string("\"") + name + "\" is not a list");
    }
    return value;
}

// A missing coordinate is null and converts to 0, so an absent "pos" reads as cell (0, 0, 0);
// text, or a number outside 32 bits, throws.
Vec3i readCell(const Json::Value& value) {
    return Vec3i(value["x"].asInt(), value["y"].asInt(), value["z"].asInt());
}

// Widened to 64 bits before std::abs, because the absolute value of -2147483648 does not fit 32
// bits. The limit itself still counts as inside.
bool withinCells(const Vec3i& cell) {
    return std::abs(int64_t(cell.x)) <= Lift::CellLimit && std::abs(int64_t(cell.y)) <= Lift::CellLimit &&
           std::abs(int64_t(cell.z)) <= Lift::CellLimit;
}

ItemUuid readUuid(const Json::Value& value) {
    const std::optional<ItemUuid> uuid = parseItemUuid(value.asString());
    if (!uuid) {
        throw std::runtime_error("malformed uuid");
    }
    return *uuid;
}

// Also catches codes blueprintAxis could not decode: they arrive as the zero vector, whose axis
// code is 0.
bool isUnitAxis(const Vec3i& axis) {
    return axis.toAxisCode() != 0;
}

// A z and an x axis that give a turn of the grid: both unit axes, at right angles.
bool isOrientation(const Vec3i& zAxis, const Vec3i& xAxis) {
    return isUnitAxis(zAxis) && isUnitAxis(xAxis) && dot(zAxis, xAxis) == 0;
}

// An absent axis means (0, 0, 1) for z and x alike. A part can therefore leave out one of the two
// at most: with both absent the axes are parallel and isOrientation refuses them.
Vec3i readPartAxis(const Json::Value& value) {
    return value.isNull() ? Vec3i(0, 0, 1) : blueprintAxis(value.asInt64());
}

// The axis with the largest component of the joint's direction.
int dominantAxis(const Vec3i& axis) {
    // For a unit axis one of the three is 1 and the others 0: (0, -1, 0) gives 0, 1, 0, fails the
    // first test and passes the second, result 1. Ties go to the lower axis.
    const int32_t a = std::abs(axis.x);
    const int32_t b = std::abs(axis.y);
    const int32_t c = std::abs(axis.z);
    if ((a < b && b < c) || (a >= b && a < c)) {
        return 2;
    }
    if (a < b && b >= c) {
        return 1;
    }
    return 0;
}

// Whether the source may take the joint: a kind it drives, room left, and no other interactive
// part driving the joint already.
bool takesJoint(const ControllerBase& source, const Joint& joint) {
    const std::shared_ptr<ControllerBase> driver = joint.getController();
    return !driver && source.jointRoom(joint.getJointKind()) > 0;
}

// A change request made by a setter goes the way a player's request goes on the host: the
// interactive part writes it and reads it back, with every check a request from a peer gets.
void applyRequest(ControllerBase& controller) {
    if (!controller.hasPendingRequest()) {
        return;
    }
    BitStream stream;
    controller.serializeRequest(stream);
    controller.clearPendingRequest();
    BitStream reading(stream.getData(), stream.getNumberOfBytesUsed(), false);
    controller.deserializeRequest(reading);
}

// Values outside 0..255 wrap rather than fail: 300 gives 44 and -1 gives 255. A missing member
// gives 0.
uint8_t lowByte(const Json::Value& value) {
    return static_cast<uint8_t>(value.asInt64() & 0xFF);
}

// The sequence controller's tracks: each names a joint the controller drives, an index 0..9
// that no other track has, and at most eleven frames.
bool readTracks(const Json::Value& settings, SequenceController& sequence, const BlueprintTables& tables,
                int32_t& status) {
    std::set<int32_t> indices;
    for (const Json::Value& element : listMember(settings, "joints")) {
        const auto found = tables.joints.find(element["id"].asInt());
        // hasJoint can hold here because readController connects the joints of this same list
        // before it applies the settings; the two steps must stay in that order.
        if (found == tables.joints.end() || !sequence.hasJoint(found->second.joint)) {
            return fail(status, Inconsistent);
        }
        SequenceController::JointTrack track;
        track.startAngle = element["startAngle"].asInt();
        track.endAngle = element["endAngle"].asInt();
        track.index = element["index"].asInt();
        track.reverse = element["reverse"].asBool() ? 1 : 0;
        if (track.index < 0 || track.index >= SequenceController::MaxBearings ||
            !indices.insert(track.index).second) {
            return fail(status, Inconsistent);
        }
        const Json::Value& frames = listMember(element, "frames");
        // A shorter list is accepted: frames it does not name keep the values a new JointTrack
        // starts with.
        if (frames.size() > static_cast<Json::ArrayIndex>(SequenceController::FrameCount)) {
            return fail(status, Inconsistent);
        }
        for (Json::ArrayIndex i = 0; i < frames.size(); ++i) {
            track.frames[i].targetAngle = frames[i]["targetAngle"].asInt();
            track.frames[i].angleSpeed = frames[i]["angleSpeed"].asFloat();
        }
        sequence.storeTrack(found->second.joint, track);
    }
    SequenceController::SequenceData data;
    data.playMode = settings["playMode"].asInt();
    data.timePerFrame = settings["timePerFrame"].asFloat();
    sequence.storeTiming(data.playMode, data.timePerFrame);
    // Built from the stored tracks, not from the document, and keyed by the live joint id, which
    // need not equal the id in the file.
    for (const auto& [joint, track] : sequence.getTracks()) {
        std::vector<int32_t>& values = data.joints[joint->getId()];
        for (const SequenceController::SequenceFrame& frame : track.frames) {
            values.push_back(frame.targetAngle);
        }
    }
    sequence.setSequence(data);
    return true;
}

// Dispatches on the controller's type, and each static_cast relies on that type naming the class.
// Absent members read as 0 or false, so a motor without "gear" is asked for gear 0. Apart from
// exceptions, only the sequence controller can fail here. Types without a case take no settings.
bool applySettings(const Json::Value& settings, ControllerBase& controller, const BlueprintTables& tables,
                   int32_t& status) {
    switch (controller.getType()) {
    case ControllerTypeElectricMotor:
    case ControllerTypePetrolMotor:
        static_cast<MotorController&>(controller).setGear(settings["gear"].asInt());
        break;
    case ControllerTypeSequence:
        if (!readTracks(settings, static_cast<SequenceController&>(controller), tables, status)) {
            return false;
        }
        break;
    case ControllerTypeButton:
    case ControllerTypeLever:
        static_cast<LeverController&>(controller).setState(settings["active"].asBool());
        break;
    case ControllerTypeSensor: {
        auto& sensor = static_cast<SensorController&>(controller);
        sensor.setRequestedRange(lowByte(settings["range"]));
        sensor.setAudioEnabled(settings["audioEnabled"].asBool());
        sensor.setButtonMode(settings["buttonMode"].asBool());
        break;
    }
    case ControllerTypeThruster:
        static_cast<ThrusterController&>(controller).setLevel(lowByte(settings["level"]));
        break;
    case ControllerTypeRadio:
        static_cast<RadioController&>(controller).setOn(settings["active"].asBool());
        break;
    case ControllerTypeHorn:
        static_cast<HornController&>(controller).setPitch(settings["pitch"].asFloat());
        break;
    case ControllerTypeTone: {
        auto& tone = static_cast<ToneController&>(controller);
        tone.setSoundIndex(lowByte(settings["audioIndex"]));
        tone.setPitch(settings["pitch"].asFloat());
        tone.setVolume(lowByte(settings["volume"]));
        break;
    }
    case ControllerTypeLogic: {
        auto& logic = static_cast<LogicController&>(controller);
        logic.setMode(lowByte(settings["mode"]));
        logic.setState(settings["active"].asBool());
        break;
    }
    case ControllerTypeTimer: {
        auto& timer = static_cast<TimerController&>(controller);
        timer.setSeconds(lowByte(settings["seconds"]));
        timer.setTicks(lowByte(settings["ticks"]));
        applyRequest(timer);
        // The new delay clears the line and the state: the stored state comes after it.
        timer.setState(settings["active"].asBool());
        break;
    }
    default:
        break;
    }
    // Carries out what the setters left pending; for a timer this is the second call, and covers
    // what setState asked for.
    applyRequest(controller);
    return true;
}

// Attaches the joint of one of the part's "joints" entries to the part at the end that names
// the part's index.
bool attachJoint(const Json::Value& reference, const std::shared_ptr<ChildShape>& part, int32_t partIndex,
                 const BlockBox& partBox, BlueprintTables& tables, int32_t& status) {
    const auto found = tables.joints.find(reference["id"].asInt());
    if (found == tables.joints.end()) {
        return fail(status, Inconsistent);
    }
    const BlueprintJointEntry& entry = found->second;
    const Joint& joint = *entry.joint;
    // Finds the lowest corner of the joint's box. A joint along a positive axis starts there; one
    // along a negative axis reaches back from its position. With position (0, 0, 5), axis (0, 0,
    // -1) and size (1, 1, 3) the corner is (0, 0, 3), so the box covers z 3 to 5.
    Vec3i anchor = joint.getPositionA();
    if (joint.getZAxisA().toAxisCode() < 0) {
        anchor = anchor + Vec3i(1, 1, 1) - entry.size;
    }
    if (testBlockBoxContact(partBox, part->getPosition(), BlockBox(entry.size), anchor) == 0) {
        return fail(status, Inconsistent);
    }
    // End A is tried first, and only while it is free. A part named at both ends therefore takes A
    // with its first entry for the joint and B with its second; a third falls through to the
    // refusal at the end.
    if (partIndex == entry.childA && !entry.joint->getChildShapeA()) {
        if (part->getJointAt(joint.getPositionA())) {
            return fail(status, Inconsistent);
        }
        // Both directions are linked: the joint knows its part, and the part finds the joint under
        // the cell of this end.
        entry.joint->setChildShapeA(part);
        part->addJoint(joint.getPositionA(), entry.joint);
        return true;
    }
    // A childB of -1 matches no part, since part indices start at 0.
    if (partIndex == entry.childB && !entry.joint->getChildShapeB()) {
        if (part->getJointAt(joint.getPositionB())) {
            return fail(status, Inconsistent);
        }
        entry.joint->setChildShapeB(part);
        part->addJoint(joint.getPositionB(), entry.joint);
        return true;
    }
    return fail(status, Inconsistent);
}

// Works in a fixed order: create and register, connect joints, apply settings. The file's id
// serves only as the key in tables.controllers, through which readBlueprintBodies resolves the
// links between controllers at its end.
bool readController(const Json::Value& settings, const std::shared_ptr<ChildShape>& part,
                    const ItemUuid& uuid, BlueprintTables& tables, int32_t& status,
                    BlueprintObjects& record) {
    GOMBase& registry = *GOMBase::getInstance();
    const int32_t id = settings["id"].asInt();
    // A missing id reads as 0, so two controllers without one clash as well.
    if (tables.controllers.count(id) != 0) {
        return fail(status, Inconsistent);
    }
    const std::shared_ptr<ControllerBase> controller = ShapeManager::getInstance()->createController(uuid);
    if (!controller) {
        return fail(status, Inconsistent);
    }
    controller->init(controller);
    controller->setChildShapeId(part->getId());
    part->setController(controller);
    registry.addController(controller);
    // Recorded before the joints and settings are checked, so a refusal below leaves it where the
    // builder can find it.
    record.controllers.insert(controller);
    tables.controllers[id] = controller;

    for (const Json::Value& output : listMember(settings, "controllers")) {
        // Only noted here, as the target may belong to a part not read yet. The set folds a pair
        // listed twice into one link.
        tables.outputs.insert({id, output["id"].asInt()});
    }
    for (const Json::Value& element : listMember(settings, "joints")) {
        const auto found = tables.joints.find(element["id"].asInt());
        if (found == tables.joints.end()) {
            return fail(status, Inconsistent);
        }
        const std::shared_ptr<Joint>& joint = found->second.joint;
        if (!takesJoint(*controller, *joint) || !controller->connectJoint(joint)) {
            return fail(status, Inconsistent);
        }
        // The writer stores 1 or 0 here, and asBool takes numbers as well as true and false.
        // Without the member the direction stays as connectJoint left it.
        const Json::Value& reverse = element["reverse"];
        if (!reverse.isNull() && reverse.asBool()) {
            controller->toggleJointReversed(joint);
        }
    }
    if (!applySettings(settings, *controller, tables, status)) {
        return false;
    }
    controller->markChanged();
    return true;
}

// With an owner the body is a ghost and "type" is not looked at. Without one, 0 gives a dynamic
// body, 1 or no type a static one, and another number a null pointer, which readBlueprintBodies
// turns into a refusal.
std::shared_ptr<RigidBody> createBody(const Json::Value& body, uint64_t owner) {
    GOMBase& registry = *GOMBase::getInstance();
    const btTransform identity = btTransform::getIdentity();
    if (owner != BlueprintNoOwner) {
        std::shared_ptr<RigidBody> ghost = registry.createGhostBody(identity);
        if (auto* typed = dynamic_cast<GhostBody*>(ghost.get())) {
            typed->setOwner(owner);
        }
        return ghost;
    }
    const Json::Value& type = body["type"];
    const int32_t kind = type.isNull() ? 1 : type.asInt();
    if (kind == 0) {
        return registry.createDynamicBody(identity);
    }
    if (kind == 1) {
        return registry.createStaticBody(identity);
    }
    return nullptr;
}

} // namespace

// The step through uint8_t and int8_t restores the sign: 255 and -1 both become -1, while 259
// becomes 3 because the bits above the low eight are dropped.
Vec3i blueprintAxis(int64_t code) {
    Vec3i axis;
    axisFromCode(static_cast<int8_t>(static_cast<uint8_t>(code & 0xFF)), axis);
    return axis;
}

// Makes each joint with its ends placed but unattached, and enters it in tables.joints as the last
// step, so that attachJoint meets only joints that passed the checks here.
bool readBlueprintJoints(const Json::Value& root, BlueprintTables& tables, int32_t& status,
                         BlueprintObjects& record) {
    GOMBase* registry = GOMBase::getInstance();
    const ShapeManager* database = ShapeManager::getInstance();
    if (registry == nullptr || database == nullptr) {
        return fail(status, Inconsistent);
    }
    for (const Json::Value& element : listMember(root, "joints")) {
        // The members are read before the joint is made, so a conversion that throws leaves no
        // joint behind for this element.
        const int32_t id = element["id"].asInt();
        const ItemUuid uuid = readUuid(element["shapeId"]);
        const uint32_t colour = hexToColour(element["color"].asString());
        const int32_t childA = element["childA"].asInt();
        const int32_t childB = element["childB"].asInt();
        const Vec3i posA = readCell(element["posA"]);
        const Vec3i posB = readCell(element["posB"]);
        const Vec3i zAxisA = blueprintAxis(element["zaxisA"].asInt64());
        const Vec3i xAxisA = blueprintAxis(element["xaxisA"].asInt64());
        const Vec3i zAxisB = blueprintAxis(element["zaxisB"].asInt64());
        const Vec3i xAxisB = blueprintAxis(element["xaxisB"].asInt64());

        JointData data;
        // A kind that is neither bearing nor spring leaves the pointer null and is refused. Uuid
        // and colour go in after the lookup, so that nothing it writes to data can replace them.
        const int32_t kind = database->getJointData(uuid, data);
        data.uuid = uuid;
        data.colour = colour;
        std::shared_ptr<Joint> joint;
        if (kind == Joint::KindBearing) {
            joint = registry->createRotationalJoint(data);
        } else if (kind == Joint::KindSpring) {
            joint = registry->createSpringJoint(data);
        }
        if (!joint) {
            return fail(status, Inconsistent);
        }
        record.joints.insert(joint);

        // A joint is held by its part A, and by a part B when it names one; its ends lie within
        // the grid and point along unit axes; a second joint of the same id is refused.
        const bool hasB = childB != -1;
        // Part B may be -1 for none, part A may not. The axes of end B are checked only when there
        // is a part B, but its position must lie within the grid either way.
        if (tables.joints.count(id) != 0 || childA < 0 || childB < -1 || !withinCells(posA) ||
            !withinCells(posB) || !isOrientation(zAxisA, xAxisA) ||
            (hasB && !isOrientation(zAxisB, xAxisB))) {
            return fail(status, Inconsistent);
        }
        const int32_t length = joint->getLength();
        // End B sits the joint's length away along A's axis: from (0, 0, 2) along (0, 0, 1) with
        // length 3 it must be (0, 0, 5).
        if (hasB && posB != posA + zAxisA * length) {
            return fail(status, Inconsistent);
        }
        // The box is one cell thick and as long as the joint: length 3 along y gives (1, 3, 1). A
        // length of 0 still fills one cell, so that attachJoint has a box to test for contact.
        Vec3i size(1, 1, 1);
        size[dominantAxis(zAxisA)] = std::max(length, 1);

        joint->setAttachmentA(posA, zAxisA, xAxisA, nullptr);
        joint->setAttachmentB(posB, zAxisB, xAxisB, nullptr);
        joint->markChanged();
        tables.joints[id] = BlueprintJointEntry{joint, childA, childB, size};
    }
    return true;
}

// Needs the tables as readBlueprintJoints left them. Each part is put into its body, then given
// its joints and its controller, before the next is read. The links between controllers and the
// check that joints are fully held wait until the parts of all bodies exist.
bool readBlueprintBodies(const Json::Value& root, BlueprintTables& tables, int32_t& status,
                         BlueprintObjects& record, uint64_t owner) {
    GOMBase* registry = GOMBase::getInstance();
    const ShapeManager* database = ShapeManager::getInstance();
    if (registry == nullptr || database == nullptr) {
        return fail(status, Inconsistent);
    }
    const Json::Value& bodies = listMember(root, "bodies");
    if (bodies.empty()) {
        return fail(status, Inconsistent);
    }
    // Counts on across bodies, since childA and childB number the parts of the whole document:
    // after a first body of two parts, the next body starts at 2.
    int32_t partIndex = 0;
    for (const Json::Value& element : bodies) {
        const std::shared_ptr<RigidBody> body = createBody(element, owner);
        if (!body) {
            return fail(status, Inconsistent);
        }
        record.bodies.insert(body);

        // A body holds at least one part: an empty one has no place and no bounds.
        const Json::Value& childs = listMember(element, "childs");
        if (childs.empty()) {
            return fail(status, Inconsistent);
        }
        for (const Json::Value& child : childs) {
            const Vec3i position = readCell(child["pos"]);
            const Vec3i zAxis = readPartAxis(child["zaxis"]);
            const Vec3i xAxis = readPartAxis(child["xaxis"]);
            const ItemUuid uuid = readUuid(child["shapeId"]);
            const uint32_t colour = hexToColour(child["color"].asString());
            if (!withinCells(position) || !isOrientation(zAxis, xAxis)) {
                return fail(status, Inconsistent);
            }
            // Keeps an unknown part apart from a broken document, and notes its index so that the
            // caller can tell which part failed.
            if (database->getItem(uuid) == nullptr) {
                tables.failedPart = partIndex;
                return fail(status, UnknownShape);
            }
            Vec3i size;
            std::shared_ptr<Shape> shape;
            // A block brings its size in "bounds", which is checked before a shape is made from
            // it. Other parts take their size from the database, and a "bounds" member on them is
            // not read.
            if (database->getItemFlags(uuid) & ItemBlock) {
                size = readCell(child["bounds"]);
                if (!BoxShape::isValidSize(size) || !withinCells(size)) {
                    return fail(status, Inconsistent);
                }
                shape = database->createBoxShape(uuid, colour, size);
            } else {
                size = database->getItemSize(uuid);
                shape = database->createShape(uuid, colour);
            }
            if (!shape) {
                tables.failedPart = partIndex;
                return fail(status, UnknownShape);
            }
            // The x axis goes before the z axis here, while isOrientation and rotateBlockBox take
            // z first.
            const std::shared_ptr<ChildShape> part =
                registry->createChildShape(position, xAxis, zAxis, shape);
            if (!part) {
                return fail(status, Inconsistent);
            }
            record.childShapes.insert(part);
            registry->attachReadChildShape(body, part);

            // attachJoint compares boxes in grid cells, so the part's own size has to be turned by
            // its axes first.
            const BlockBox partBox = rotateBlockBox(BlockBox(size), zAxis, xAxis);
            for (const Json::Value& reference : listMember(child, "joints")) {
                if (!attachJoint(reference, part, partIndex, partBox, tables, status)) {
                    return false;
                }
            }
            const Json::Value& controller = child["controller"];
            if (!controller.empty() && !readController(controller, part, uuid, tables, status, record)) {
                return false;
            }
            // Raised only once the part is complete, so the failure paths above see the index of
            // the part being read.
            ++partIndex;
        }
    }

    // Walks the pairs by source and target id, not in file order. Both lookups are tested before
    // either iterator is followed, and a link from a controller to itself is refused.
    for (const auto& [sourceId, targetId] : tables.outputs) {
        const auto source = tables.controllers.find(sourceId);
        const auto target = tables.controllers.find(targetId);
        if (source == tables.controllers.end() || target == tables.controllers.end() ||
            sourceId == targetId || source->second->outputRoom(target->second->getType()) <= 0 ||
            !source->second->connectOutput(target->second)) {
            return fail(status, Inconsistent);
        }
    }
    // An end is filled only when the part lists the joint, so a joint whose named part did not
    // list it still has an empty end here. A childB of -1 excuses end B.
    for (const auto& [id, entry] : tables.joints) {
        if (!entry.joint->getChildShapeA() || (entry.childB != -1 && !entry.joint->getChildShapeB())) {
            return fail(status, Inconsistent);
        }
    }
    return true;
}
