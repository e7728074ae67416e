/*
 * Builds interactive controllers and fills them from an item's kind data. The part database
 * reaches createController and configureController through the pointers that install sets, and
 * they choose by the item's flag bits; createReplica chooses by a network class id and sees no
 * item. Gears and levels go in at creation, while seat bones, the steering angle and sound names
 * go in at configuration. Each new controller receives a shared pointer to itself through setSelf
 * before it is returned.
 */
#include "parts/FunctionalPartData.h"

#include "app/Aligned16Base.h"
#include "objects/database/ItemDefinition.h"
#include "objects/database/JsonFieldReader.h"
#include "objects/database/ShapeManager.h"
#include "parts/logic/ButtonController.h"
#include "parts/ControllerBase.h"
#include "parts/engines/ElectricMotor.h"
#include "parts/sound/HornController.h"
#include "parts/logic/LeverController.h"
#include "parts/logic/LogicController.h"
#include "parts/engines/MotorController.h"
#include "parts/engines/PetrolMotor.h"
#include "parts/sound/RadioController.h"
#include "parts/driving/SeatController.h"
#include "parts/logic/SensorController.h"
#include "parts/logic/SequenceController.h"
#include "parts/driving/SteeringController.h"
#include "parts/engines/ThrusterController.h"
#include "parts/logic/TimerController.h"
#include "parts/sound/ToneController.h"

#include <json/value.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr float Pi = 3.14159265358979323846f;
// Seat bone offsets are given in cells.
constexpr float CellSize = 0.25f;
constexpr float DefaultSteerAngleDegrees = 45.0f;
constexpr float DefaultAverageForce = 7500.0f;
constexpr float DefaultForceVariation = 200.0f;

// The elements of an array member of the kind data; none when it is missing.
std::vector<const Json::Value*> elementsOf(const Json::Value& data, const char* key) {
    // The pointers lead into data itself, so they hold only while data lives and is not changed.
    // They keep the order of the array.
    std::vector<const Json::Value*> elements;
    JsonFieldReader reader(data);
    if (const Json::Value* list = reader.array(key)) {
        for (Json::ArrayIndex i = 0; i < list->size(); ++i) {
            elements.push_back(&(*list)[i]);
        }
    }
    return elements;
}

std::shared_ptr<ControllerBase> makeEngine(const Json::Value& data) {
    JsonFieldReader reader(data);
    const std::string type = reader.text("type", "");
    // Held as the common base so that both motor kinds share the gear code below. An unknown or
    // missing type leaves before anything is built.
    std::shared_ptr<MotorController> engine;
    if (type == "Petrol") {
        engine = makeAligned<PetrolMotor>();
    } else if (type == "Electric") {
        engine = makeAligned<ElectricMotor>();
    } else {
        return nullptr;
    }
    // Done after construction, because the owning shared pointer does not exist until makeAligned
    // has returned.
    engine->setSelf(engine);
    // Parallel tables: entry i of both belongs to gear i, so each gear must push to both, even
    // when a key is missing. A velocity of 360 is stored as 360 / 180 x Pi, about 6.283.
    std::vector<float> velocities;
    std::vector<float> powers;
    for (const Json::Value* gear : elementsOf(data, "gears")) {
        JsonFieldReader fields(*gear);
        // Degrees per second to radians per second, in the order the table was made with.
        velocities.push_back(fields.number("velocity", 0.0f) * (1.0f / 180.0f) * Pi);
        powers.push_back(fields.number("power", 0.0f));
    }
    engine->setGears(velocities, powers);
    return engine;
}

std::shared_ptr<ControllerBase> makeThruster(const Json::Value& data) {
    std::shared_ptr<ThrusterController> thruster = makeAligned<ThrusterController>();
    thruster->setSelf(thruster);
    // Parallel like the gear tables. A level with neither key gets 7500 and 200, whereas a gear
    // with neither key gets zeros.
    std::vector<float> averageForces;
    std::vector<float> forceVariations;
    for (const Json::Value* level : elementsOf(data, "levels")) {
        JsonFieldReader fields(*level);
        averageForces.push_back(fields.number("averageForce", DefaultAverageForce));
        forceVariations.push_back(fields.number("forceVariation", DefaultForceVariation));
    }
    thruster->setLevels(averageForces, forceVariations);
    return thruster;
}

// Makes a controller without reading any kind data. createReplica uses it for the motors and the
// thruster too, which createController builds with their tables.
template <typename T>
std::shared_ptr<ControllerBase> makePlain() {
    std::shared_ptr<T> controller = makeAligned<T>();
    controller->setSelf(controller);
    return controller;
}

void configureSeat(const Json::Value& data, SeatController& seat) {
    for (const Json::Value* element : elementsOf(data, "bones")) {
        JsonFieldReader fields(*element);
        const std::string name = fields.text("name", "");
        // Bones are handed to the seat by name, so an element without one is skipped and the rest
        // still apply.
        if (name.empty()) {
            continue;
        }
        SeatBone bone;
        // Without an offset object the bone keeps the offset it was constructed with. A single
        // missing axis counts as 0, and an x of 2 becomes 2 x 0.25 = 0.5.
        if (const Json::Value* offset = fields.object("offset")) {
            JsonFieldReader vector(*offset);
            bone.offset = Vec3f(vector.number("x", 0.0f) * CellSize, vector.number("y", 0.0f) * CellSize,
                                vector.number("z", 0.0f) * CellSize);
        }
        bone.freeRotation = fields.boolean("freeRotation", false) ? 1 : 0;
        bone.steers = fields.boolean("steers", false) ? 1 : 0;
        seat.setBone(name, bone);
    }
    JsonFieldReader reader(data);
    // Set on every call, with or without the key, unlike the enter and exit sounds in
    // configureController.
    seat.setRagdollPose(reader.text("ragdollPose", ""));
}

} // namespace

void FunctionalPartData::install(ShapeManager& database) {
    // Both are static members, so the database stores plain function addresses and no
    // FunctionalPartData object has to exist.
    database.setControllerFactory(&FunctionalPartData::createController);
    database.setControllerConfigurator(&FunctionalPartData::configureController);
}

std::shared_ptr<ControllerBase> FunctionalPartData::createController(const ItemDefinition& item) {
    // The first kind bit set decides, in this order.
    const uint32_t flags = item.flags;
    // An engine item ends here even when makeEngine returns null for its type; the later bits are
    // not tried. Likewise, an item with both the steering and the seat bit gets the steering
    // controller.
    if ((flags & ItemEngine) != 0) {
        return makeEngine(item.kindData);
    }
    if ((flags & ItemSteering) != 0) {
        return makePlain<SteeringController>();
    }
    if ((flags & ItemSeat) != 0) {
        return makePlain<SeatController>();
    }
    if ((flags & ItemTimedJoint) != 0) {
        return makePlain<SequenceController>();
    }
    if ((flags & ItemButton) != 0) {
        return makePlain<ButtonController>();
    }
    if ((flags & ItemLever) != 0) {
        return makePlain<LeverController>();
    }
    if ((flags & ItemSensor) != 0) {
        return makePlain<SensorController>();
    }
    if ((flags & ItemThruster) != 0) {
        return makeThruster(item.kindData);
    }
    if ((flags & ItemRadio) != 0) {
        return makePlain<RadioController>();
    }
    if ((flags & ItemHorn) != 0) {
        return makePlain<HornController>();
    }
    if ((flags & ItemTone) != 0) {
        return makePlain<ToneController>();
    }
    if ((flags & ItemLogic) != 0) {
        return makePlain<LogicController>();
    }
    if ((flags & ItemTimer) != 0) {
        return makePlain<TimerController>();
    }
    return nullptr;
}

void FunctionalPartData::configureController(const ItemDefinition& item, ControllerBase& controller) {
    const Json::Value& data = item.kindData;
    // The flags describe the item, not the object passed in, so each cast checks the real class
    // before kind-specific data is applied; a controller of another class skips that step. A
    // steering item passes through the seat step first and then gets its angle.
    if ((item.flags & (ItemSeat | ItemSteering)) != 0) {
        if (auto* seat = dynamic_cast<SeatController*>(&controller)) {
            configureSeat(data, *seat);
        }
        if ((item.flags & ItemSteering) != 0) {
            if (auto* steering = dynamic_cast<SteeringController*>(&controller)) {
                JsonFieldReader reader(data);
                // The data holds degrees and the setter gets radians: the default of 45 becomes
                // about 0.785.
                steering->setMaxSteerAngle(reader.number("steerAngle", DefaultSteerAngleDegrees) *
                                           (Pi * (1.0f / 180.0f)));
            }
        }
    }
    JsonFieldReader reader(data);
    // Presence is tested first, so a missing key leaves the name the controller already has
    // instead of overwriting it.
    if (reader.present("enterAudio")) {
        controller.setAudioName(ControllerAudioEnter, reader.text("enterAudio", ""));
    }
    if (reader.present("exitAudio")) {
        controller.setAudioName(ControllerAudioExit, reader.text("exitAudio", ""));
    }
    // A tone's sounds and panel come only with its sound list.
    if ((item.flags & ItemTone) != 0 && reader.present("audio")) {
        if (auto* tone = dynamic_cast<ToneController*>(&controller)) {
            for (const Json::Value* sound : elementsOf(data, "audio")) {
                JsonFieldReader fields(*sound);
                tone->addSound(fields.text("event", ""));
            }
            tone->setPanelLayout(reader.text("guiLayout", ""));
        }
    }
}

// Only an id is at hand here, so motors and thrusters leave without the gears or levels that an
// item's kind data would give them.
std::shared_ptr<ControllerBase> FunctionalPartData::createReplica(uint8_t netTypeId) {
    switch (netTypeId) {
    case ControllerNetTypeElectricMotor:
        return makePlain<ElectricMotor>();
    case ControllerNetTypePetrolMotor:
        return makePlain<PetrolMotor>();
    case ControllerNetTypeSeat:
        return makePlain<SeatController>();
    case ControllerNetTypeSteering:
        return makePlain<SteeringController>();
    case ControllerNetTypeSequence:
        return makePlain<SequenceController>();
    case ControllerNetTypeThruster:
        return makePlain<ThrusterController>();
    case ControllerNetTypeButton:
        return makePlain<ButtonController>();
    case ControllerNetTypeLever:
        return makePlain<LeverController>();
    case ControllerNetTypeSensor:
        return makePlain<SensorController>();
    case ControllerNetTypeRadio:
        return makePlain<RadioController>();
    case ControllerNetTypeHorn:
        return makePlain<HornController>();
    case ControllerNetTypeTone:
        return makePlain<ToneController>();
    case ControllerNetTypeLogic:
        return makePlain<LogicController>();
    case ControllerNetTypeTimer:
        return makePlain<TimerController>();
    default:
        return nullptr;
    }
}
