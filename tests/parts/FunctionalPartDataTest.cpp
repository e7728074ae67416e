/*
 * Checks how an item's kind flags and JSON kind data become a working controller. Most tests build
 * a small item with itemOf, pass it through createController or configureController, and read the
 * result back through the controller's getters, where degrees have become radians and cells have
 * become quarter units. Replicas take another path, from a network class number alone with no item
 * data. The last test goes through a ShapeManager loaded from the game's data folder, which hands
 * out controllers only once install has been called on it. The tests share no state, so they can
 * run in any order.
 */
#include "parts/FunctionalPartData.h"

#include "BrasswickPaths.h"
#include "app/settings/JsonFile.h"
#include "objects/database/ItemDefinition.h"
#include "objects/database/ShapeManager.h"
#include "parts/ControllerBase.h"
#include "parts/engines/ElectricMotor.h"
#include "parts/engines/PetrolMotor.h"
#include "parts/driving/SeatController.h"
#include "parts/driving/SteeringController.h"
#include "parts/engines/ThrusterController.h"
#include "parts/sound/ToneController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Single precision, like the values under test. Results that went through a degree conversion are
// compared with EXPECT_FLOAT_EQ, because rounding may leave them a few units in the last place
// away.
constexpr float Pi = 3.14159265358979323846f;

// An item of one kind with the kind data given as JSON text.
ItemDefinition itemOf(uint32_t kindFlags, const std::string& kindJson) {
    // ItemBox is set on each item built here, so a row with kind flags 0 still describes a part
    // with a shape, just one without a function.
    ItemDefinition item;
    item.flags = ItemBox | kindFlags;
    const JsonFileResult parsed = parseJsonText(kindJson);
    // This has to be EXPECT and not ASSERT, since a fatal assertion returns without a value and
    // the function returns an item. Text that doesn't parse marks the test as failed and prints
    // the text, but the caller still gets an item and carries on.
    EXPECT_TRUE(parsed.ok()) << kindJson;
    item.kindData = parsed.root;
    return item;
}

// Keeps the order of the gears and adds one entry per gear, so index 1 here is the second object
// in the JSON list and the size is the gear count.
std::vector<float> velocitiesOf(const MotorController& engine) {
    std::vector<float> velocities;
    for (const auto& gear : engine.getGears()) {
        velocities.push_back(gear.velocity);
    }
    return velocities;
}

std::vector<float> powersOf(const MotorController& engine) {
    std::vector<float> powers;
    for (const auto& gear : engine.getGears()) {
        powers.push_back(gear.power);
    }
    return powers;
}

} // namespace

// For engines the flag alone isn't enough: the "type" string picks the class and must match in
// case, so "petrol" gives no controller while "Petrol" does. The other kinds that get a controller
// need only their flag, and empty kind data is enough for them.
TEST(FunctionalPartData, EachKindGetsItsControllerOrNone) {
    struct Case {
        const char* name;
        uint32_t flags;
        const char* kindData;
        int32_t expectedType; // ControllerTypeNone: no controller
    };
    const Case cases[] = {
        {"petrol engine", ItemEngine, R"({"type": "Petrol"})", ControllerTypePetrolMotor},
        {"electric engine", ItemEngine, R"({"type": "Electric"})", ControllerTypeElectricMotor},
        {"engine type in lower case", ItemEngine, R"({"type": "petrol"})", ControllerTypeNone},
        {"engine without type", ItemEngine, R"({"gears": [{"velocity": 90}]})", ControllerTypeNone},
        {"seat", ItemSeat, "{}", ControllerTypeSeat},
        {"steering seat", ItemSteering, "{}", ControllerTypeSteering},
        {"thruster", ItemThruster, "{}", ControllerTypeThruster},
        {"button", ItemButton, "{}", ControllerTypeButton},
        {"switch", ItemLever, "{}", ControllerTypeLever},
        {"sensor", ItemSensor, "{}", ControllerTypeSensor},
        {"radio", ItemRadio, "{}", ControllerTypeRadio},
        {"horn", ItemHorn, "{}", ControllerTypeHorn},
        {"tone", ItemTone, "{}", ControllerTypeTone},
        {"logic gate", ItemLogic, "{}", ControllerTypeLogic},
        {"timer", ItemTimer, "{}", ControllerTypeTimer},
        {"sequence controller", ItemTimedJoint, "{}", ControllerTypeSequence},
        {"bearing", ItemJoint | ItemBearing, "{}", ControllerTypeNone},
        {"spring", ItemJoint | ItemSpring, R"({"length": 3})", ControllerTypeNone},
        {"plain part", 0, "null", ControllerTypeNone},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<ControllerBase> controller =
            FunctionalPartData::createController(itemOf(c.flags, c.kindData));
        // Rows that expect nothing leave the loop body here, because the fatal null check below
        // would otherwise end the test and skip the rows after them.
        if (c.expectedType == ControllerTypeNone) {
            EXPECT_EQ(controller, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(controller, nullptr) << c.name;
        EXPECT_EQ(controller->getType(), c.expectedType) << c.name;
        // It holds its own pointer, so that it can link itself to others at once.
        EXPECT_EQ(controller->getSelf(), controller) << c.name;
    }
}

// Velocity is given in degrees per second and stored in radians, so 180 becomes Pi, while power is
// taken over unchanged. An empty gear object still counts as a gear with both values zero, which
// keeps the later gears at their own index.
TEST(FunctionalPartData, EngineGearsInRadiansPerSecond) {
    const auto engine = std::dynamic_pointer_cast<MotorController>(FunctionalPartData::createController(
        itemOf(ItemEngine,
               R"({"type": "Electric", "gears": [{"velocity": 180, "power": 10}, {}, {"power": 4}]})")));
    // The cast gives null both when no controller was made and when one of another class was, so
    // this one check covers both before the pointer is used.
    ASSERT_NE(engine, nullptr);
    const std::vector<float> velocities = velocitiesOf(*engine);
    ASSERT_EQ(velocities.size(), 3u);
    EXPECT_FLOAT_EQ(velocities[0], Pi);
    EXPECT_EQ(velocities[1], 0.0f);
    EXPECT_EQ(velocities[2], 0.0f);
    EXPECT_EQ(powersOf(*engine), (std::vector<float>{10.0f, 0.0f, 4.0f}));

    const auto bare = std::dynamic_pointer_cast<MotorController>(
        FunctionalPartData::createController(itemOf(ItemEngine, R"({"type": "Petrol"})")));
    ASSERT_NE(bare, nullptr);
    // A missing "gears" list leaves the engine with no gears at all, not with one default gear.
    EXPECT_TRUE(bare->getGears().empty());
}

// The defaults of 7500 and 200 belong to a level that is listed but leaves its values out. Without
// a "levels" list there are no levels, so the defaults don't appear.
TEST(FunctionalPartData, ThrusterLevelsWithTheirDefaults) {
    const auto thruster = std::dynamic_pointer_cast<ThrusterController>(FunctionalPartData::createController(
        itemOf(ItemThruster, R"({"levels": [{}, {"averageForce": 100, "forceVariation": 5}]})")));
    ASSERT_NE(thruster, nullptr);
    ASSERT_EQ(thruster->getLevels().size(), 2u);
    EXPECT_EQ(thruster->getLevels()[0].averageForce, 7500.0f);
    EXPECT_EQ(thruster->getLevels()[0].forceVariation, 200.0f);
    EXPECT_EQ(thruster->getLevels()[1].averageForce, 100.0f);
    EXPECT_EQ(thruster->getLevels()[1].forceVariation, 5.0f);

    const auto bare = std::dynamic_pointer_cast<ThrusterController>(
        FunctionalPartData::createController(itemOf(ItemThruster, "{}")));
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->getLevels().empty());
}

// Offsets are divided by four: the hand's 1, 2, 3 become 0.25, 0.5, 0.75. Of the four entries two
// bones remain, since one has no name and the two called "Pelvis" share a key.
TEST(FunctionalPartData, SeatTakesBonesPoseAndSounds) {
    const ItemDefinition item = itemOf(ItemSeat, R"({
        "bones": [{"name": "", "offset": {"x": 8}},
                  {"name": "Pelvis", "offset": {"x": 4}},
                  {"name": "Hand_L", "offset": {"x": 1, "y": 2, "z": 3}, "steers": true, "freeRotation": true},
                  {"name": "Pelvis", "offset": {"y": 4}}],
        "ragdollPose": "Sitting", "enterAudio": "Seat - Enter", "exitAudio": "Seat - Exit"})");
    SeatController seat;
    FunctionalPartData::configureController(item, seat);

    ASSERT_EQ(seat.getBones().size(), 2u) << "the bone without a name is skipped";
    Vec3f offset;
    // Starts as true so that the false expected below can only come from the call having written
    // it.
    bool freeRotation = true;
    // A later entry of the same name replaces the earlier one.
    ASSERT_TRUE(seat.getBoneData("Pelvis", offset, freeRotation));
    // The first "Pelvis" had x 4 and the second has only y 4. An x of 0 shows that the whole entry
    // is replaced and the two are not merged.
    EXPECT_EQ(offset.x, 0.0f);
    EXPECT_EQ(offset.y, 1.0f);
    EXPECT_EQ(offset.z, 0.0f);
    EXPECT_FALSE(freeRotation);
    const SeatBone& hand = seat.getBones().at("Hand_L");
    EXPECT_EQ(hand.offset.x, 0.25f);
    EXPECT_EQ(hand.offset.y, 0.5f);
    EXPECT_EQ(hand.offset.z, 0.75f);
    EXPECT_EQ(hand.steers, 1);
    EXPECT_EQ(hand.freeRotation, 1);
    EXPECT_EQ(seat.getRagdollPose(), "Sitting");
    EXPECT_EQ(seat.getAudioNames().at(ControllerAudioEnter), "Seat - Enter");
    EXPECT_EQ(seat.getAudioNames().at(ControllerAudioExit), "Seat - Exit");

    // One bone with only "x" 4 in its offset: one cell is a quarter unit.
    SeatController single;
    FunctionalPartData::configureController(
        itemOf(ItemSeat, R"({"bones": [{"name": "Pelvis", "offset": {"x": 4}}]})"), single);
    ASSERT_TRUE(single.getBoneData("Pelvis", offset, freeRotation));
    EXPECT_EQ(offset.x, 1.0f);
    // The variable still holds y 1 from the first seat, so a 0 here also shows that getBoneData
    // writes the components the JSON left out.
    EXPECT_EQ(offset.y, 0.0f);
    EXPECT_EQ(offset.z, 0.0f);
    EXPECT_EQ(single.getBones().at("Pelvis").steers, 0);
    EXPECT_TRUE(single.getAudioNames().empty());
}

// The angle is given in degrees, 45 when absent, and stored in radians: 30 becomes about 0.524.
TEST(FunctionalPartData, SteeringLockAngleInRadians) {
    SteeringController byDefault;
    FunctionalPartData::configureController(itemOf(ItemSteering, "{}"), byDefault);
    EXPECT_FLOAT_EQ(byDefault.getMaxSteerAngle(), Pi / 4.0f);

    SteeringController thirty;
    FunctionalPartData::configureController(
        itemOf(ItemSteering, R"({"steerAngle": 30, "bones": [{"name": "Hand_R", "steers": true}]})"), thirty);
    EXPECT_FLOAT_EQ(thirty.getMaxSteerAngle(), 30.0f * Pi / 180.0f);
    EXPECT_EQ(thirty.getBones().at("Hand_R").steers, 1);

    // A seat item's data leaves a steering seat's lock angle alone.
    SteeringController seatData;
    FunctionalPartData::configureController(itemOf(ItemSeat, R"({"steerAngle": 10})"), seatData);
    // Had the 10 degrees been read, this would be about 0.175. The item's flag, not the class of
    // the controller passed in, decides that "steerAngle" is used.
    EXPECT_FLOAT_EQ(seatData.getMaxSteerAngle(), Pi / 4.0f);
}

TEST(FunctionalPartData, ToneTakesItsSoundsAndPanelOnlyWithASoundList) {
    ToneController tone;
    FunctionalPartData::configureController(
        itemOf(ItemTone, R"({"audio": [{"event": "Tone - Bass"}, {}], "guiLayout": "ToneGui.layout"})"),
        tone);
    // The second entry names no event and still counts as a sound, so the positions in the list
    // are kept.
    EXPECT_EQ(tone.getSoundCount(), 2u);
    EXPECT_EQ(tone.getPanelLayout(), "ToneGui.layout");

    // Without "audio" the layout name stays as the tone has it.
    ToneController bare;
    // Set before configuring, so that an overwrite by "Other.layout" would show.
    bare.setPanelLayout("Kept.layout");
    FunctionalPartData::configureController(itemOf(ItemTone, R"({"guiLayout": "Other.layout"})"), bare);
    EXPECT_EQ(bare.getSoundCount(), 0u);
    EXPECT_EQ(bare.getPanelLayout(), "Kept.layout");
}

// The network class and the controller type are separate numberings, so each pair is checked in
// both directions: the number asked for must come back from getTypeId, and getType must give its
// partner. A new network class needs a row here.
TEST(FunctionalPartData, ReplicasByNetworkClass) {
    const std::pair<uint8_t, int32_t> known[] = {
        {ControllerNetTypeElectricMotor, ControllerTypeElectricMotor},
        {ControllerNetTypePetrolMotor, ControllerTypePetrolMotor},
        {ControllerNetTypeSeat, ControllerTypeSeat},
        {ControllerNetTypeSteering, ControllerTypeSteering},
        {ControllerNetTypeSequence, ControllerTypeSequence},
        {ControllerNetTypeThruster, ControllerTypeThruster},
        {ControllerNetTypeButton, ControllerTypeButton},
        {ControllerNetTypeLever, ControllerTypeLever},
        {ControllerNetTypeSensor, ControllerTypeSensor},
        {ControllerNetTypeRadio, ControllerTypeRadio},
        {ControllerNetTypeHorn, ControllerTypeHorn},
        {ControllerNetTypeTone, ControllerTypeTone},
        {ControllerNetTypeLogic, ControllerTypeLogic},
        {ControllerNetTypeTimer, ControllerTypeTimer},
    };
    for (const auto& [netType, type] : known) {
        const std::shared_ptr<ControllerBase> replica = FunctionalPartData::createReplica(netType);
        // The cast to int makes the message print a number, as a uint8_t would be streamed as a
        // character.
        ASSERT_NE(replica, nullptr) << int(netType);
        EXPECT_EQ(replica->getType(), type);
        EXPECT_EQ(replica->getTypeId(), netType);
    }
    // Numbers without a class give null, including 0 and the largest value the byte can hold, so a
    // caller has to check the result.
    for (const uint8_t unknown : {uint8_t(0), uint8_t(4), uint8_t(17), uint8_t(255)}) {
        EXPECT_EQ(FunctionalPartData::createReplica(unknown), nullptr) << int(unknown);
    }
}

// The game's own database with the part data installed, as the program does it at start-up.
TEST(FunctionalPartData, GameDatabaseThroughTheInstalledFactory) {
    // The path starts from the source folder, so the working directory doesn't matter. The numbers
    // expected below come from the data files there and have to change along with them.
    ShapeManager database(ShapeManager::Paths::inFolder(std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data" /
                                                        "Objects" / "Database"));
    database.loadShapeSets();
    const ItemUuid gasEngine = makeItemUuid("d5e36413-b3c1-4636-8447-3410c352ec7b");
    // Must stay ahead of install, since it shows that the database by itself makes no controllers.
    EXPECT_EQ(database.createController(gasEngine), nullptr) << "nothing is plugged in yet";

    FunctionalPartData::install(database);
    const auto engine = std::dynamic_pointer_cast<PetrolMotor>(database.createController(gasEngine));
    ASSERT_NE(engine, nullptr);
    // Fatal, because gears 2 and 4 are indexed next.
    ASSERT_EQ(engine->getGears().size(), 5u);
    // One full turn per second, which is 360 degrees in the data's unit.
    EXPECT_FLOAT_EQ(engine->getGears()[2].velocity, 2.0f * Pi);
    EXPECT_EQ(engine->getGears()[4].power, 1000.0f);

    SteeringController steering;
    database.configureController(makeItemUuid("cf3fdcfc-a7e5-4497-b000-ffda67dd8db7"), steering);
    // Twice the default of Pi / 4, so the angle was really read from the item.
    EXPECT_FLOAT_EQ(steering.getMaxSteerAngle(), Pi / 2.0f);
    EXPECT_EQ(steering.getBones().size(), 5u);
    EXPECT_EQ(steering.getRagdollPose(), "Driving");
    EXPECT_EQ(steering.getAudioNames().at(ControllerAudioEnter), "Seat - Enter");

    // Joints have no controller; their data comes from getJointData.
    const ItemUuid bearing = makeItemUuid("69e362c3-32aa-4cd1-adc0-dcfc47b92c0d");
    const ItemUuid spring = makeItemUuid("b0b0ff2b-9cf5-40d4-9a74-b21a1aa037a8");
    // Null after install has a different cause than the null at the start: the factory is now in
    // place and declines the joint.
    EXPECT_EQ(database.createController(bearing), nullptr);
    EXPECT_EQ(database.createController(spring), nullptr);
}
