/*
 * Turns bodies into the JSON text that the blueprint reader builds from. SavedCreation first
 * settles which controllers and joints belong to the saved set; one pass over the bodies then
 * writes the parts and numbers them, and the joints follow last, because their childA and childB
 * need those numbers. Controllers and joints are written under their live ids, which serve as
 * references within the document. The text is made whole in memory before it is handed over to be
 * written to a file.
 */
#include "persistence/blueprint/BlueprintWriter.h"

#include "app/settings/ColourParser.h"
#include "app/settings/TextFile.h"
#include "objects/database/ItemUuid.h"
#include "objects/database/ShapeManager.h"
#include "objects/lift/Lift.h"
#include "objects/model/ChildShape.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "objects/shapes/BoxShape.h"
#include "parts/ControllerBase.h"
#include "parts/sound/HornController.h"
#include "parts/logic/LogicController.h"
#include "parts/engines/MotorController.h"
#include "parts/logic/SensorController.h"
#include "parts/logic/SequenceController.h"
#include "parts/engines/ThrusterController.h"
#include "parts/logic/TimerController.h"
#include "parts/sound/ToneController.h"

#include <json/value.h>
#include <json/writer.h>

#include <map>
#include <set>

namespace {

// What the saved creation holds: its interactive parts, and the joints whose part A stands on
// it (a joint without its part A could not be built back). Links to anything else (a switch
// wired to another creation, a bearing off the lift driven from it) are left out of the file,
// so that what is written can always be built again.
struct SavedCreation {
    // Plain pointers, for comparison only: nothing is reached through them, and they keep nothing
    // alive.
    std::set<const ControllerBase*> controllers;
    // Keyed by live id, so a joint met at both of its parts is held once, and the joints are
    // written in id order.
    std::map<int32_t, std::shared_ptr<Joint>> joints;

    // Two passes, because a joint can be met on its part B before the body with its part A has
    // been visited; the set of parts must be full before a joint is judged.
    explicit SavedCreation(const BlueprintBodySet& bodies) {
        std::set<const ChildShape*> parts;
        for (const auto& body : bodies) {
            for (const auto& part : body->getChildShapes()) {
                parts.insert(part.get());
                if (const std::shared_ptr<ControllerBase> controller = part->getController()) {
                    controllers.insert(controller.get());
                }
            }
        }
        for (const auto& body : bodies) {
            for (const auto& part : body->getChildShapes()) {
                for (const auto& [cell, joint] : part->getJoints()) {
                    const std::shared_ptr<ChildShape> a = joint ? joint->getChildShapeA() : nullptr;
                    if (a && parts.count(a.get()) != 0) {
                        joints.emplace(joint->getId(), joint);
                    }
                }
            }
        }
    }
    bool holds(const std::shared_ptr<ControllerBase>& controller) const {
        return controller && controllers.count(controller.get()) != 0;
    }
    // The id alone is not enough: the stored joint must be the same object.
    bool holds(const std::shared_ptr<Joint>& joint) const {
        if (!joint) {
            return false;
        }
        const auto found = joints.find(joint->getId());
        return found != joints.end() && found->second == joint;
    }
};

Json::Value cellValue(const Vec3i& cell) {
    Json::Value value(Json::objectValue);
    value["x"] = cell.x;
    value["y"] = cell.y;
    value["z"] = cell.z;
    return value;
}

// Counterpart of applySettings in the reader. The member names must match there, as a name it does
// not find is read as 0 or false without an error. Types without a case store no settings.
void writeSettings(const ControllerBase& controller, const SavedCreation& saved, Json::Value& out) {
    switch (controller.getType()) {
    case ControllerTypeElectricMotor:
    case ControllerTypePetrolMotor:
        out["gear"] = static_cast<const MotorController&>(controller).getGear();
        break;
    case ControllerTypeSequence: {
        const auto& sequence = static_cast<const SequenceController&>(controller);
        out["playMode"] = sequence.getPlayMode();
        out["timePerFrame"] = static_cast<double>(sequence.getTimePerFrame());
        // Counts written tracks, not visited ones, so a skipped joint leaves no null entry in the
        // list.
        Json::ArrayIndex i = 0;
        for (const auto& [joint, track] : sequence.getTracks()) {
            if (!saved.holds(joint)) {
                continue;
            }
            // The list is the one controllerValue has already begun: id and reverse are written
            // over, and angles, index and frames join the same entry. Reverse becomes true or
            // false in place of 1 or 0, and the reader takes either.
            Json::Value& element = out["joints"][i++];
            element["id"] = joint->getId();
            element["startAngle"] = track.startAngle;
            element["endAngle"] = track.endAngle;
            element["index"] = track.index;
            element["reverse"] = track.reverse != 0;
            const std::vector<int32_t> frames = sequence.getJointFrames(joint);
            for (Json::ArrayIndex k = 0; k < frames.size(); ++k) {
                element["frames"][k]["targetAngle"] = frames[k];
            }
        }
        break;
    }
    case ControllerTypeButton:
    case ControllerTypeLever:
    case ControllerTypeRadio:
        out["active"] = controller.isActive();
        break;
    case ControllerTypeSensor: {
        const auto& sensor = static_cast<const SensorController&>(controller);
        out["range"] = sensor.getRange();
        out["audioEnabled"] = sensor.isAudioEnabled();
        out["buttonMode"] = sensor.isButtonMode();
        break;
    }
    case ControllerTypeThruster:
        out["level"] = static_cast<const ThrusterController&>(controller).getLevel();
        break;
    case ControllerTypeHorn:
        out["pitch"] = static_cast<double>(static_cast<const HornController&>(controller).getPitch());
        break;
    case ControllerTypeTone: {
        const auto& tone = static_cast<const ToneController&>(controller);
        out["audioIndex"] = tone.getSoundIndex();
        out["pitch"] = static_cast<double>(tone.getPitch());
        out["volume"] = tone.getVolume();
        break;
    }
    case ControllerTypeLogic:
        out["mode"] = static_cast<const LogicController&>(controller).getMode();
        out["active"] = controller.isActive();
        break;
    case ControllerTypeTimer: {
        const auto& timer = static_cast<const TimerController&>(controller);
        out["seconds"] = timer.getSeconds();
        out["ticks"] = timer.getTicks();
        out["active"] = controller.isActive();
        break;
    }
    default:
        break;
    }
}

// Outputs and joints outside the saved creation are dropped here. writeSettings must come last,
// since for a sequence controller it extends the joint entries made before it.
Json::Value controllerValue(const ControllerBase& controller, const SavedCreation& saved) {
    Json::Value out(Json::objectValue);
    out["id"] = controller.getId();
    // Naming the member creates it as null, and the first indexed write turns it into a list.
    // Without outputs it is written as null, which listMember in the reader takes as an empty
    // list.
    Json::Value& outputs = out["controllers"];
    Json::ArrayIndex j = 0;
    for (const auto& output : controller.getOutputs()) {
        if (saved.holds(output)) {
            outputs[j++]["id"] = output->getId();
        }
    }
    Json::Value& joints = out["joints"];
    j = 0;
    for (const auto& joint : controller.getJoints()) {
        if (!saved.holds(joint)) {
            continue;
        }
        Json::Value& element = joints[j++];
        element["id"] = joint->getId();
        element["reverse"] = controller.isJointReversed(joint) ? 1 : 0;
    }
    writeSettings(controller, saved, out);
    return out;
}

} // namespace

// Part numbers come from the order in which parts are written, and the reader counts the same way
// across bodies. Numbering a part without appending it would shift the childA and childB that
// point at later ones.
std::string blueprintJsonText(const BlueprintBodySet& bodies) {
    const ShapeManager* database = ShapeManager::getInstance();
    Json::Value root(Json::objectValue);
    root["version"] = 1;
    root["bodies"] = Json::Value(Json::arrayValue);
    const SavedCreation saved(bodies);
    std::map<int32_t, int32_t> partIndex;
    int32_t next = 0;
    for (const auto& body : bodies) {
        Json::Value& bodyValue = root["bodies"].append(Json::Value(Json::objectValue));
        Json::Value& childs = bodyValue["childs"];
        for (const auto& part : body->getChildShapes()) {
            partIndex[part->getId()] = next++;
            Json::Value child(Json::objectValue);
            child["pos"] = cellValue(part->getPosition());
            child["zaxis"] = part->getZAxis().toAxisCode();
            child["xaxis"] = part->getXAxis().toAxisCode();
            const std::shared_ptr<Shape> shape = part->getShape();
            // A part without a shape or uuid still gets an entry, with a default uuid, which keeps
            // the numbering whole.
            const ItemUuid uuid = shape && shape->getUuid() ? *shape->getUuid() : ItemUuid{};
            child["shapeId"] = itemUuidToString(uuid);
            // The reader asks for "bounds" on blocks alone; the size of other parts comes from the
            // part database.
            if (database != nullptr && database->isBlock(uuid)) {
                if (const auto* box = dynamic_cast<const BoxShape*>(shape.get())) {
                    child["bounds"] = cellValue(box->getSize());
                }
            }
            child["color"] = colourToHex(shape ? shape->getColour() : 0u);
            Json::ArrayIndex k = 0;
            // The reader attaches a joint to a part only through this list, so the joint must
            // appear here as well as in the root's "joints".
            for (const auto& [cell, joint] : part->getJoints()) {
                if (saved.holds(joint)) {
                    child["joints"][k++]["id"] = joint->getId();
                }
            }
            if (const std::shared_ptr<ControllerBase> controller = part->getController()) {
                child["controller"] = controllerValue(*controller, saved);
            }
            childs.append(child);
        }
    }
    Json::ArrayIndex i = 0;
    for (const auto& [id, joint] : saved.joints) {
        Json::Value& element = root["joints"][i++];
        element["id"] = id;
        element["posA"] = cellValue(joint->getPositionA());
        element["posB"] = cellValue(joint->getPositionB());
        element["zaxisA"] = joint->getZAxisA().toAxisCode();
        element["xaxisA"] = joint->getXAxisA().toAxisCode();
        element["zaxisB"] = joint->getZAxisB().toAxisCode();
        element["xaxisB"] = joint->getXAxisB().toAxisCode();
        element["shapeId"] = itemUuidToString(joint->getUuid());
        element["color"] = colourToHex(joint->getColour());
        // Gives -1 for a null part and for one outside the saved bodies. Part A is not affected,
        // as SavedCreation keeps only joints whose part A is among them; a part B left behind
        // becomes -1, and the reader then makes the joint with no part at end B.
        const auto indexOf = [&](const std::shared_ptr<ChildShape>& part) {
            const auto found = part ? partIndex.find(part->getId()) : partIndex.end();
            return found == partIndex.end() ? -1 : found->second;
        };
        element["childA"] = indexOf(joint->getChildShapeA());
        element["childB"] = indexOf(joint->getChildShapeB());
    }
    Json::StreamWriterBuilder builder;
    // An empty indentation puts the document on one line; the closing newline is added by hand.
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, root) + "\n";
}

bool writeBlueprintJson(const BlueprintBodySet& bodies, const std::filesystem::path& path) {
    return writeTextFile(path, blueprintJsonText(bodies));
}

bool writeBlueprintFile(const std::filesystem::path& path, const std::shared_ptr<Lift>& lift) {
    // Without a lift or bodies it returns false before anything is written; readBlueprintBodies
    // would refuse a document without bodies.
    if (!lift || lift->getBodies().empty()) {
        return false;
    }
    const BlueprintBodySet bodies(lift->getBodies().begin(), lift->getBodies().end());
    return writeBlueprintJson(bodies, path);
}
