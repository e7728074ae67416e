// The local player against the client's own object manager: input to actions, the character's
// local input, the camera, the aim and the use of a seat, through the calls the frame makes.
#include "../character/SoundRecorder.h"
#include "../objects/ObjectModelTestSupport.h"
#include "LocalPlayerFixture.h"

#include "BrasswickPaths.h"
#include "app/settings/GameSettings.h"
#include "app/settings/KeyBindings.h"
#include "app/tasks/MutexManager.h"
#include "app/tasks/Task.h"
#include "app/tasks/TaskManager.h"
#include "character/Character.h"
#include "character/CharacterGraphics.h"
#include "character/CharacterSaveData.h"
#include "character/Hands2.h"
#include "character/Inventory.h"
#include "character/Player2.h"
#include "objects/client/GameObjectManager.h"
#include "objects/database/ShapeManager.h"
#include "objects/database/ToolItemUuids.h"
#include "objects/model/GhostBody.h"
#include "objects/physics/Physics.h"
#include "objects/physics/WorldSeam.h"
#include "parts/driving/SeatController.h"
#include "tools/Construction.h"
#include "tools/Destruction.h"
#include "tools/LiftTool.h"
#include "tools/Tool.h"
#include "tools/ToolBox.h"
#include "tools/Visualization.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace objtest;
using namespace clienttest;

namespace {

constexpr float Dt = 1.0f / 60.0f;
const ItemUuid partItem = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");

// A hand tool that notes what the player asks of it.
class NotingTool : public Tool {
public:
    bool use(const int32_t* attack, const int32_t* create, const AimHit*, float) override {
        seen.push_back({*attack, *create});
        return consumes;
    }
    bool reload() override {
        ++reloads;
        return true;
    }
    struct Seen {
        int32_t attack;
        int32_t create;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    int reloads = 0;
    bool consumes = true;
};

class Player2Test : public LocalPlayerFixture {
protected:
    Player2Test() {
        startPlayer();
        addCharacter({0.0f, 0.0f, 10.0f});
        // The slot of the hand tool: the handbook's item, held by a noting tool.
        player->getToolBox()->addTool(handbookUuid, tool);
        takeSounds(audio);
    }
    ~Player2Test() override {
        for (btRigidBody* wall : walls) {
            physics->removeStaticObject(wall);
            delete wall;
        }
    }

    // One frame of the player as the game runs it.
    void frame() { playerFrame(Dt); }
    bool key(int32_t code, bool pressed = true, int32_t modifiers = 0) {
        const KeyEvent event{pressed ? InputEventState::Pressed : InputEventState::Released, code, modifiers};
        return pressed ? player->keyPressed(event) : player->keyReleased(event);
    }
    // A static wall whose face toward +y lies at y = face.
    void wallBehindAt(float face) {
        static btBoxShape box(btVector3(5.0f, 0.5f, 5.0f));
        btTransform at = btTransform::getIdentity();
        at.setOrigin(btVector3(0.0f, face - 0.5f, 10.0f));
        auto* wall = new btRigidBody(0.0f, nullptr, &box);
        wall->setWorldTransform(at);
        physics->addStaticObject(wall);
        walls.push_back(wall);
    }
    void sit(const std::shared_ptr<SeatController>& seat) {
        ASSERT_TRUE(manager->addController(seat));
        ASSERT_TRUE(character->setSeat(seat));
        ASSERT_TRUE(player->isSeated());
    }
    std::shared_ptr<SeatController> makeSeat(int32_t id) {
        auto seat = makeAligned<SeatController>();
        seat->setAuthoritative(false);
        seat->init(seat);
        seat->setChildShapeId(id);
        return seat;
    }

    std::shared_ptr<NotingTool> tool = makeAligned<NotingTool>();
    std::vector<btRigidBody*> walls;
};

// ---- action values --------------------------------------------------------------------------------

// Steps: 'p' press, 'r' release, 's' the synchronise phase (processEvents); the value after each.
struct ActionCase {
    const char* name;
    int32_t action;
    const char* steps;
    std::vector<int32_t> values;
};

class Player2Actions : public Player2Test, public testing::WithParamInterface<ActionCase> {};

TEST_P(Player2Actions, PressHoldReleaseAndIdle) {
    const ActionCase& c = GetParam();
    const auto value = [&] {
        return c.action == InputAction::Attack   ? player->getAttackAction()
               : c.action == InputAction::Create ? player->getCreateAction()
                                                 : player->getUseAction();
    };
    std::vector<int32_t> seen;
    for (const char* step = c.steps; *step != 0; ++step) {
        if (*step == 'p') {
            EXPECT_TRUE(player->actionPressed(c.action));
        } else if (*step == 'r') {
            EXPECT_TRUE(player->actionReleased(c.action));
        } else {
            player->processEvents(Dt);
        }
        seen.push_back(value());
    }
    EXPECT_EQ(seen, c.values);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Player2Actions,
    testing::Values(
        ActionCase{"AttackOneTwoThreeZero", InputAction::Attack, "psrs", {1, 2, 3, 0}},
        ActionCase{"CreateOneTwoThreeZero", InputAction::Create, "pssrss", {1, 2, 2, 3, 0, 0}},
        // Let go in the frame of the press: the tools see the press for one
        // frame, then the release ends it.
        ActionCase{
            "AttackReleasedInThePressFrameEndsAfterOneFrame", InputAction::Attack, "prss", {1, 1, 3, 0}},
        ActionCase{
            "UseReleasedInThePressFrameCanBePressedAgain", InputAction::Use, "prssps", {1, 1, 3, 0, 1, 2}},
        ActionCase{"PressedAgainAfterAnEarlyReleaseIsHeld", InputAction::Create, "prpss", {1, 1, 1, 2, 2}},
        ActionCase{"UsePressedAgainWhileHeldStays", InputAction::Use, "psp", {1, 2, 2}},
        ActionCase{"AttackPressedAgainRestarts", InputAction::Attack, "psp", {1, 2, 1}}),
    [](const testing::TestParamInfo<ActionCase>& info) { return info.param.name; });

TEST_F(Player2Test, CancelClearsPendingActionsAndIsOnlyHandledWithThem) {
    EXPECT_FALSE(player->actionPressed(InputAction::Cancel));
    player->actionPressed(InputAction::Create);
    EXPECT_TRUE(player->actionPressed(InputAction::Cancel));
    EXPECT_EQ(player->getCreateAction(), 0);
    EXPECT_EQ(player->getAttackAction(), 0);
}

// Which actions the player takes and what they do; movement goes to the view.
TEST_F(Player2Test, ActionsReachTheirTargets) {
    Inventory& inventory = *player->getInventory();
    struct Row {
        int32_t action;
        bool handled;
        std::function<bool()> effect;
    };
    const std::vector<Row> rows = {
        {InputAction::Jump, true, [&] { return character->getLocalInput().jump; }},
        {InputAction::Crawl, true, [&] { return character->getLocalInput().crouch; }},
        {InputAction::Sprint, true, [&] { return character->getLocalInput().sprint; }},
        {InputAction::MenuItem0 + 3, true, [&] { return inventory.getSelectedSlot() == 3; }},
        {InputAction::NextMenuItem, true, [&] { return inventory.getSelectedSlot() == 4; }},
        {InputAction::PreviousMenuItem, true, [&] { return inventory.getSelectedSlot() == 3; }},
        {InputAction::HideGui, true, [&] { return player->isGuiHidden(); }},
        {InputAction::Forward, true, [&] { return player->getMoveDirection() == Vec3f(0, 1, 0); }},
        {InputAction::Stuck, true, [] { return true; }},
        {InputAction::LiftUp, true, [] { return true; }}, // no lift: handled, nothing to move
        {InputAction::Chat, false, [] { return true; }},
        {InputAction::Handbook, false, [] { return true; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        EXPECT_EQ(player->actionPressed(row.action), row.handled);
        EXPECT_TRUE(row.effect());
    }
    EXPECT_FALSE(player->update(Dt)) << "the GUI is hidden";

    player->actionReleased(InputAction::Crawl);
    player->actionReleased(InputAction::Sprint);
    EXPECT_FALSE(character->getLocalInput().crouch);
    EXPECT_FALSE(character->getLocalInput().sprint);
    player->actionPressed(InputAction::Sprint);
    player->clearActions();
    EXPECT_FALSE(character->getLocalInput().sprint);
    EXPECT_EQ(player->getMoveDirection(), Vec3f());
}

TEST_F(Player2Test, NextMenuItemOnTheLastSlotSelectsNothing) {
    player->actionPressed(InputAction::MenuItem9);
    player->actionPressed(InputAction::NextMenuItem);
    EXPECT_EQ(player->getInventory()->getSelectedSlot(), 9);
    player->actionPressed(InputAction::MenuItem0);
    player->actionPressed(InputAction::PreviousMenuItem);
    EXPECT_EQ(player->getInventory()->getSelectedSlot(), 0);
}

// Attack and Create together clear each other before the tools run; a tool that is held sees
// the values of the frame and keeps the build modes from them.
TEST_F(Player2Test, AttackWithCreateClearsBothBeforeTheToolsRun) {
    ASSERT_EQ(player->getHeldItem(), handbookUuid);
    player->actionPressed(InputAction::Attack);
    player->actionPressed(InputAction::Create);
    player->update(Dt);
    EXPECT_EQ(player->getAttackAction(), 0);
    EXPECT_EQ(player->getCreateAction(), 0);
    player->updateTools(Dt);
    player->processEvents(Dt);

    player->actionPressed(InputAction::Attack);
    frame();
    frame();
    EXPECT_EQ(tool->seen, (std::vector<NotingTool::Seen>{{0, 0}, {1, 0}, {2, 0}}));
}

// ---- zoom ----------------------------------------------------------------------------------------

struct ZoomCase {
    const char* name;
    bool seated;
    std::vector<int32_t> actions;
    int32_t walk;
    int32_t seat;
};

class Player2Zoom : public Player2Test, public testing::WithParamInterface<ZoomCase> {};

TEST_P(Player2Zoom, LevelsStayWithinZeroToTenAndApartForWalkingAndSitting) {
    if (GetParam().seated) {
        sit(makeSeat(40));
    }
    for (int32_t action : GetParam().actions) {
        EXPECT_TRUE(player->actionPressed(action));
    }
    EXPECT_EQ(player->getWalkZoom(), GetParam().walk);
    EXPECT_EQ(player->getSeatZoom(), GetParam().seat);
}

const std::vector<int32_t> elevenOut(11, InputAction::ZoomOut);

INSTANTIATE_TEST_SUITE_P(
    Levels, Player2Zoom,
    testing::Values(ZoomCase{"InAtZeroStays", false, {InputAction::ZoomIn}, 0, 5},
                    ZoomCase{"ElevenOutStopsAtTen", false, elevenOut, 10, 5},
                    ZoomCase{"SeatedInFromFive", true, {InputAction::ZoomIn, InputAction::ZoomIn}, 0, 3},
                    ZoomCase{"SeatedOutStopsAtTen", true, elevenOut, 0, 10}),
    [](const testing::TestParamInfo<ZoomCase>& info) { return info.param.name; });

// ---- seated keys ---------------------------------------------------------------------------------

struct SeatKeyCase {
    const char* name;
    int32_t key;
    // Standing, the key acts as its action; seated, the seat takes it.
    std::function<bool(Player2&, Character&)> acted;
};

class Player2SeatedKeys : public Player2Test, public testing::WithParamInterface<SeatKeyCase> {};

TEST_P(Player2SeatedKeys, TheSeatTakesItsControlsBeforeTheActions) {
    EXPECT_TRUE(key(GetParam().key));
    EXPECT_TRUE(GetParam().acted(*player, *character));
    // Back to idle: released, two synchronise phases, no jump pending, slot 0.
    player->processEvents(Dt);
    key(GetParam().key, false);
    player->processEvents(Dt);
    character->getLocalInput().jump = false;
    player->getInventory()->selectSlot(0);

    sit(makeSeat(40));
    EXPECT_TRUE(key(GetParam().key));
    EXPECT_FALSE(GetParam().acted(*player, *character));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Player2SeatedKeys,
    testing::Values(
        SeatKeyCase{"SpaceJumps", 32, [](Player2&, Character& c) { return c.getLocalInput().jump; }},
        SeatKeyCase{"ThreeSelectsSlotTwo", 51,
                    [](Player2& p, Character&) { return p.getInventory()->getSelectedSlot() == 2; }},
        SeatKeyCase{"EUses", 69, [](Player2& p, Character&) { return p.getUseAction() == 1; }}),
    [](const testing::TestParamInfo<SeatKeyCase>& info) { return info.param.name; });

TEST_F(Player2Test, SeatedTheHandsAreEmptyAndShownOnlyAtZoomZero) {
    player->getInventory()->setSlot(0, partItem);
    frame();
    EXPECT_EQ(player->getHands()->getItem(), partItem);
    EXPECT_TRUE(player->getHands()->isVisible());
    sit(makeSeat(40));
    frame();
    EXPECT_EQ(player->getHeldItem(), nilItemUuid);
    EXPECT_EQ(character->getLocalInput().item, nilItemUuid);
    EXPECT_EQ(player->getHands()->getItem(), nilItemUuid);
    EXPECT_FALSE(player->getHands()->isVisible()) << "seated zoom starts at 5";
    for (int i = 0; i < 5; ++i) {
        player->actionPressed(InputAction::ZoomIn);
    }
    frame();
    EXPECT_TRUE(player->getHands()->isVisible());
}

// ---- inventory and the R key ---------------------------------------------------------------------

TEST_F(Player2Test, WithTheInventoryOpenOnlyKeysAreHandled) {
    EXPECT_TRUE(key(73)); // I
    EXPECT_TRUE(player->getInventory()->isOpen());
    EXPECT_EQ(takeSounds(audio), (std::vector<std::string>{"GUI Inventory opened"}));

    EXPECT_FALSE(player->mousePressed({InputEventState::Pressed, 0, 0}));
    EXPECT_FALSE(player->mouseReleased({InputEventState::Released, 0, 0}));
    EXPECT_FALSE(player->mouseWheel({-120, 0}));
    EXPECT_FALSE(player->mouseMoved({300, 40, 0}));
    EXPECT_EQ(player->getCreateAction(), 0);
    EXPECT_EQ(player->getYaw(), 0.0f);
    EXPECT_TRUE(key(87)); // W
    EXPECT_TRUE(player->isForward());

    EXPECT_TRUE(key(66)); // B closes it again
    EXPECT_FALSE(player->getInventory()->isOpen());
    EXPECT_EQ(takeSounds(audio), (std::vector<std::string>{"GUI Inventory closed"}));
    EXPECT_TRUE(player->mousePressed({InputEventState::Pressed, 0, 0}));
    EXPECT_EQ(player->getCreateAction(), 1);
    EXPECT_FALSE(player->mouseWheel({0, 0})) << "a wheel event without a turn";
    EXPECT_TRUE(player->mouseWheel({-120, 0}));
    EXPECT_EQ(player->getInventory()->getSelectedSlot(), 1);
}

TEST_F(Player2Test, AButtonHeldWhenTheInventoryOpensEndsItsHoldWhenLetGo) {
    // Button 0 is "Create": held (a frame saw it), then I opens the inventory.
    EXPECT_TRUE(player->mousePressed({InputEventState::Pressed, 0, 0}));
    player->processEvents(Dt);
    EXPECT_EQ(player->getCreateAction(), 2);
    EXPECT_TRUE(key(73));
    ASSERT_TRUE(player->getInventory()->isOpen());

    EXPECT_FALSE(player->mouseReleased({InputEventState::Released, 0, 0})) << "the inventory's button";
    EXPECT_EQ(player->getCreateAction(), 3);
    player->processEvents(Dt);
    EXPECT_EQ(player->getCreateAction(), 0);
    // A release alone starts nothing.
    EXPECT_FALSE(player->mouseReleased({InputEventState::Released, 1, 0}));
    EXPECT_EQ(player->getAttackAction(), 0);
}

struct ReloadCase {
    const char* name;
    int32_t modifiers;
    int reloads;
    bool handsRebuilt;
};

class Player2Reload : public Player2Test, public testing::WithParamInterface<ReloadCase> {};

TEST_P(Player2Reload, RReloadsTheToolAndCtrlRRebuildsTheHands) {
    frame();
    ASSERT_EQ(player->getHands()->getItem(), handbookUuid);
    key(82, true, GetParam().modifiers);
    EXPECT_EQ(tool->reloads, GetParam().reloads);
    EXPECT_TRUE(player->getHands()->isSetUp());
    EXPECT_EQ(player->getHands()->getItem() == nilItemUuid, GetParam().handsRebuilt);
    frame();
    EXPECT_EQ(player->getHands()->getItem(), handbookUuid);
}

INSTANTIATE_TEST_SUITE_P(Keys, Player2Reload,
                         testing::Values(ReloadCase{"R", 0, 1, false},
                                         ReloadCase{"CtrlR", InputModifier::Ctrl, 0, true}),
                         [](const testing::TestParamInfo<ReloadCase>& info) { return info.param.name; });

// ---- the character each frame --------------------------------------------------------------------

TEST_F(Player2Test, EveryFrameTheCharacterGetsTheOwnViewAndTheLocalInput) {
    player->getInventory()->setSlot(4, partItem);
    player->actionPressed(InputAction::MenuItem0 + 4);
    const MouseMoveEvent moves[] = {{250, 0, 0}, {-40, 100, 0}, {0, -900, 0}};
    for (const MouseMoveEvent& move : moves) {
        EXPECT_TRUE(player->mouseMoved(move));
        key(87);
        key(68); // D: strafe right
        frame();
        EXPECT_FLOAT_EQ(character->getYaw(), player->getYaw());
        EXPECT_FLOAT_EQ(character->getPitch(), player->getPitch());
        const CharacterInput& input = character->getLocalInput();
        EXPECT_EQ(input.moveDirection, player->getMoveDirection());
        EXPECT_FLOAT_EQ(input.moveDirection.x, 0.70710677f);
        EXPECT_EQ(input.item, partItem);
        for (int32_t i = 0; i < Inventory::SlotCount; ++i) {
            EXPECT_EQ(input.quickbar[static_cast<size_t>(i)], player->getInventory()->getSlot(i)->item);
        }
        // The camera looks where the player looks.
        const Vec3f d = graphics->getViewDirection();
        EXPECT_NEAR(d.x, -std::sin(player->getYaw()) * std::cos(player->getPitch()), 1e-5f);
        EXPECT_NEAR(d.z, std::sin(player->getPitch()), 1e-5f);
    }
    key(87, false);
    key(68, false);
    frame();
    EXPECT_EQ(character->getLocalInput().moveDirection, Vec3f());
}

// A saved player comes back as saved: the play state loads the record into the character and
// then hands the character's graphics to the player, who looks the saved way from then on (the
// frame's own view would otherwise turn the character back to where the player looked before)
// and holds the saved quickbar.
TEST_F(Player2Test, ASavedCharacterGivenToThePlayerKeepsItsViewAndQuickbar) {
    player->mouseMoved({100, 50, 0});
    CharacterSaveData record;
    record.owner = OwnId;
    record.position = {3.0f, 4.0f, 10.0f};
    record.yaw = 2.0f;
    record.pitch = -0.3f;
    record.quickbar[7] = partItem;
    character->loadSaveData(record);
    player->setCharacterGraphics(graphics);
    frame();
    EXPECT_FLOAT_EQ(player->getYaw(), 2.0f);
    EXPECT_FLOAT_EQ(player->getPitch(), -0.3f);
    EXPECT_FLOAT_EQ(character->getYaw(), 2.0f);
    EXPECT_FLOAT_EQ(character->getPitch(), -0.3f);
    EXPECT_EQ(player->getInventory()->getSlot(7)->item, partItem);
    EXPECT_EQ(character->getLocalInput().quickbar[7], partItem);
}

// The listener is the camera and the player's own sounds come from its head: 0.7 above the
// capsule centre standing, 0.4 crouching, along the view's up.
TEST_F(Player2Test, TheListenerIsTheCameraAndThePlayersHeadIsAboveTheCapsule) {
    struct Row {
        bool crouching;
        float head;
    };
    for (const Row& row : {Row{false, 0.7f}, Row{true, 0.4f}}) {
        SCOPED_TRACE(row.crouching ? "crouching" : "standing");
        if (row.crouching) {
            // The host's copy of the input comes back with the crouch.
            CharacterInput crouched = character->getLocalInput();
            crouched.crouch = true;
            character->applyInput(crouched);
            character->prePhysics(Dt);
        }
        player->actionPressed(InputAction::ZoomOut);
        frame();
        ASSERT_EQ(character->isCrouching(), row.crouching);
        audio.synchronize(0.0f);
        const Audio3DAttributes& head = audio.getAppliedPlayerAttributes();
        const Vec3f& at = character->getPosition();
        EXPECT_NEAR(head.position[0], at.x, 1e-5f);
        EXPECT_NEAR(head.position[2], at.z + row.head, 1e-5f);
        EXPECT_FLOAT_EQ(head.forward[1], 1.0f);
        // In third person the listener is the camera, behind the head.
        const Vec3f camera = player->getCameraPose().position;
        const Audio3DAttributes& listener = audio.getAppliedListenerAttributes();
        EXPECT_EQ(Vec3f(listener.position[0], listener.position[1], listener.position[2]), camera);
        EXPECT_LT(camera.y, head.position[1]);
        takeSounds(audio);
    }
}

// ---- the camera ----------------------------------------------------------------------------------

struct CameraCase {
    const char* name;
    int32_t zoomOuts;
    bool wall;
};

class Player2Camera : public Player2Test, public testing::WithParamInterface<CameraCase> {};

// Looking along +y (yaw 0) from (0, 0, 10): the eye is 0.575 up and 0.25 behind; in third person
// the camera goes over the right shoulder (0.375 right, 0.75 back) and then back by the zoom
// distance, and a wall 0.9 behind stops the shoulder sweep (sphere 0.2) at 0.6 of the way.
TEST_P(Player2Camera, PlacedFromTheEyeAndKeptOutOfStaticObjects) {
    if (GetParam().wall) {
        wallBehindAt(-0.9f);
    }
    for (int32_t i = 0; i < GetParam().zoomOuts; ++i) {
        player->actionPressed(InputAction::ZoomOut);
    }
    frame();
    const btVector3 eye(0.0f, -0.25f, 10.575f);
    const btVector3 shoulder(0.375f, -0.75f, 0.0f);
    btVector3 camera = eye;
    btVector3 origin = eye;
    if (GetParam().zoomOuts > 0 && GetParam().wall) {
        camera = origin = eye + 0.6f * shoulder;
    } else if (GetParam().zoomOuts > 0) {
        const float zoom = graphics->getZoom();
        const float distance = 0.5f * (0.1f * zoom) * (0.1f * zoom + 1.0f) * Player2::WalkCameraDistance;
        camera = eye + shoulder - btVector3(0.0f, distance, 0.0f);
        origin = eye + btVector3(0.375f, 0.0f, 0.0f);
    }
    const Vec3f shown = player->getCameraPose().position;
    EXPECT_NEAR(shown.x, camera.x(), 1e-3f);
    EXPECT_NEAR(shown.y, camera.y(), 1e-3f);
    EXPECT_NEAR(shown.z, camera.z(), 1e-3f);
    const Vec3f aimFrom = graphics->getViewOrigin();
    EXPECT_NEAR(aimFrom.x, origin.x(), 1e-3f);
    EXPECT_NEAR(aimFrom.y, origin.y(), 1e-3f);
    EXPECT_EQ(player->getAimHit().from, btVector3(aimFrom.x, aimFrom.y, aimFrom.z));
    // The camera looks along the view: its back axis is -y.
    EXPECT_NEAR(player->getCameraPose().back.y, -1.0f, 1e-6f);
    EXPECT_TRUE(player->hasCameraPose());
}

INSTANTIATE_TEST_SUITE_P(Views, Player2Camera,
                         testing::Values(CameraCase{"FirstPerson", 0, false},
                                         CameraCase{"FirstPersonBesideAWall", 0, true},
                                         CameraCase{"ThirdPerson", 3, false},
                                         CameraCase{"ThirdPersonAgainstAWall", 3, true}),
                         [](const testing::TestParamInfo<CameraCase>& info) { return info.param.name; });

// ---- use -----------------------------------------------------------------------------------------

// A block with a seat on it three units ahead: "Use" aimed at it asks the host to seat the
// character, through the object manager's request queue and the network client.
TEST_F(Player2Test, UseOnASeatSendsItsRequest) {
    auto body = makeBody<StaticBody>(1);
    auto part = makePart({0, 0, 0}, {4, 4, 4}, FacesAll, 11);
    body->setAuthoritative(false);
    part->setAuthoritative(false);
    body->addChildShape(part);
    body->setRevision(1);
    manager->addBody(body);
    manager->addChildShape(part);
    auto seat = makeSeat(11);
    ASSERT_TRUE(manager->addController(seat));
    part->setController(seat);
    manager->synchronizedUpdate(Dt);
    // Eyes at the height of the block's middle, 3 units in front of it.
    character->setPosition({0.5f, -3.0f, 0.5f - 0.575f});

    frame();
    ASSERT_TRUE(player->getAimHit().hit);
    ASSERT_EQ(player->getAimHit().kind, 1);
    EXPECT_FALSE(seat->hasPendingRequest());

    EXPECT_TRUE(key(69)); // E
    player->update(Dt);
    EXPECT_EQ(player->getUsedControllerId(), seat->getId());
    EXPECT_TRUE(seat->hasPendingRequest());
    manager->synchronizedUpdate(Dt);
    client.sendQueuedRequests();
    std::vector<uint32_t> requested;
    for (const auto& message : client.decodeSent()) {
        if (const auto* request = std::get_if<ControllerRequestMessage>(&message)) {
            requested.push_back(request->controllerId);
        }
    }
    EXPECT_EQ(requested, (std::vector<uint32_t>{static_cast<uint32_t>(seat->getId())}));

    // Released, the use ends.
    player->processEvents(Dt);
    key(69, false);
    player->update(Dt);
    EXPECT_EQ(player->getUsedControllerId(), -1);

    part->setController(nullptr);
    manager->removeController(seat);
    for (const auto& [id, proxy] : PhysicsBase::BodyMap(physics->getBodies())) {
        physics->removeBody(proxy);
    }
}

// ---- the frame's phases on their threads -----------------------------------------------------------

// A hand tool that raises two events whenever it is used: one that travels with the input and
// one that stays on this machine.
class EventTool : public Tool {
public:
    bool use(const int32_t*, const int32_t*, const AimHit*, float) override {
        if (onAction) {
            onAction(CE_HAMMER_SWING);
            onAction(CE_LANDED);
        }
        return true;
    }
};

// The running game's World as far as the player needs it: the registry's passes and the
// player's task-side phases, each on the thread the frame gives it.
class PlayerWorldTask : public Task, public WorldSeam {
public:
    PlayerWorldTask(GOMBase& registry, Player2& player) : registry(registry), player(player) {}
    void run(float dt) override {
        registry.update(dt);
        player.updateTools(dt);
    }
    void synchronize(float dt) override {
        registry.finishUpdate(dt);
        player.processEvents(dt);
    }
    void prePhysics(float dt) override {
        registry.prePhysics(dt);
        player.notifyCurrentTool(dt);
    }
    void postPhysics(float dt) override { player.notifyConstruction(dt); }

private:
    GOMBase& registry;
    Player2& player;
};

// A few hundred frames of the real task cycle: the World task's tool pushes events into the
// character while the physics task steps and the main thread renders; the main thread sends the
// input between frames. Every travelling event goes out exactly once, every local one reaches
// the graphics' drain.
TEST_F(Player2Test, ThePhasesRunInTheTaskCycleWithEventsFromTheWorldTask) {
    auto eventTool = makeAligned<EventTool>();
    player->getToolBox()->addTool(handbookUuid, eventTool);
    player->setCharacterGraphics(graphics);
    PlayerWorldTask world(*manager, *player);
    physics->setWorld(&world);
    physics->setTickCallback([this](float step) { player->updateRagDoll(step); });

    TaskManager tasks;
    constexpr int Frames = 300;
    size_t swingsSent = 0;
    for (int frame = 0; frame < Frames; ++frame) {
        // The message pump: the player walks and turns.
        key(87, frame % 40 < 20);
        player->mouseMoved({3, frame % 7 - 3, 0});
        manager->synchronizedUpdate(PhysicsBase::FixedStep);
        player->update(PhysicsBase::FixedStep);
        tasks.setDt(PhysicsBase::FixedStep);
        tasks.addTask(physics.get());
        tasks.addTask(&world);
        tasks.dispatchTasks();
        // The render step.
        player->updateAnimation(PhysicsBase::FixedStep);
        tasks.waitForTasks();
        tasks.synchronizeTasks(PhysicsBase::FixedStep);
        client.sendCharacterInput(PhysicsBase::FixedStep);
        for (const auto& message : client.decodeSent()) {
            if (const auto* input = std::get_if<CharacterInputMessage>(&message)) {
                swingsSent += static_cast<size_t>(
                    std::count(input->record.events.begin(), input->record.events.end(), CE_HAMMER_SWING));
            }
        }
        client.recorder->sent.clear();
        EXPECT_TRUE(character->getEvents().empty()) << "the graphics drained the shown events";
    }
    physics->setWorld(nullptr);
    physics->setTickCallback(nullptr);

    EXPECT_EQ(swingsSent, static_cast<size_t>(Frames));
    EXPECT_TRUE(character->getLocalInput().events.empty());
    EXPECT_FLOAT_EQ(character->getYaw(), player->getYaw());
}

// The build and removal modes in the real task cycle: the World task fits the preview and
// queues requests, the physics task checks the shown placement beside the step, the main thread
// hands the shown preview to the highlights' stored state and synchronises. A wooden block is in hand and the
// player looks down at a floor; create and attack are pressed, held and released in turns.
TEST_F(Player2Test, TheBuildModesRunInTheTaskCycleBesideThePlacementCheckAndTheVisuals) {
    ShapeManager database(ShapeManager::Paths::inFolder(std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data" /
                                                        "Objects" / "Database"));
    database.loadShapeSets();
    const ItemUuid wood = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");
    static btBoxShape floorShape(btVector3(20.0f, 20.0f, 0.5f));
    auto* floor = new btRigidBody(0.0f, nullptr, &floorShape);
    btTransform below = btTransform::getIdentity();
    below.setOrigin(btVector3(0.0f, 0.0f, 8.5f));
    floor->setWorldTransform(below);
    physics->addStaticObject(floor);
    walls.push_back(floor);
    Visualization visuals;
    player->setRequestQueues(manager->getRequestQueues());
    player->getInventory()->setSlot(0, wood);
    player->getInventory()->selectSlot(0);
    player->setPitch(-1.3f);

    PlayerWorldTask world(*manager, *player);
    physics->setWorld(&world);
    TaskManager tasks;
    constexpr int Frames = 400;
    bool aimed = false;
    for (int frame = 0; frame < Frames; ++frame) {
        const int phase = frame % 40;
        if (phase == 0) {
            player->actionPressed(InputAction::Create);
        } else if (phase == 20) {
            player->actionReleased(InputAction::Create);
        } else if (phase == 25) {
            player->actionPressed(InputAction::Attack);
        } else if (phase == 35) {
            player->actionReleased(InputAction::Attack);
        }
        player->mouseMoved({phase < 10 ? 4 : -4, 0, 0});
        manager->synchronizedUpdate(PhysicsBase::FixedStep);
        player->update(PhysicsBase::FixedStep);
        aimed = aimed || player->getAimHit().hit;
        tasks.setDt(PhysicsBase::FixedStep);
        tasks.addTask(physics.get());
        tasks.addTask(&world);
        tasks.dispatchTasks();
        player->updateAnimation(PhysicsBase::FixedStep);
        tasks.waitForTasks();
        tasks.synchronizeTasks(PhysicsBase::FixedStep);
    }
    physics->setWorld(nullptr);

    EXPECT_TRUE(aimed);
    EXPECT_GT(manager->getRequestQueues()->build.size(), 0u) << "blocks were built on the floor";
    EXPECT_EQ(player->getConstruction()->getShown().target, PlacementState::TargetGround);
}

} // namespace

// ---- a creation built for the player ----------------------------------------------------------

// The host's "built without room" answer, through the client's message handling: the player
// takes the lift tool in hand whatever the inventory selects, carrying the whole pending creation
// (two unjoined ghost bodies of the player); the attack action lets it go, and the player's hand
// goes back to the inventory's item with the lift tool carrying and aiming at nothing.
TEST_F(Player2Test, ABuiltCreationForcesTheLiftToolUntilItIsLetGo) {
    std::vector<std::shared_ptr<RigidBody>> ghosts;
    for (int32_t i = 0; i < 2; ++i) {
        btTransform place = btTransform::getIdentity();
        place.setOrigin(btVector3(10.0f * float(i + 1), 0.0f, 1.0f));
        auto body = makeBody<GhostBody>(40 + i, place);
        static_cast<GhostBody&>(*body).setOwner(OwnId);
        auto part = makePart({0, 0, 0}, {2, 2, 2}, FacesAll, 400 + i);
        body->setAuthoritative(false);
        part->setAuthoritative(false);
        body->addChildShape(part);
        body->setRevision(1);
        manager->addBody(body);
        manager->addChildShape(part);
        ghosts.push_back(body);
    }
    manager->synchronizedUpdate(Dt);
    player->getInventory()->setSlot(0, partItem);
    player->getInventory()->selectSlot(0);
    frame();
    ASSERT_NE(player->getToolBox()->getCurrentItem(), liftToolUuid);

    BitStream answer;
    BlueprintResultMessage{BlueprintBuildResult{BlueprintBuildResult::NoRoomOnLift, 40, {}}}.write(answer);
    client.handlePacket(answer.getData(), answer.getNumberOfBytesUsed());
    EXPECT_TRUE(player->isForceLiftTool());
    EXPECT_EQ(player->getToolBox()->getCurrentItem(), liftToolUuid);
    auto* lift = dynamic_cast<LiftTool*>(player->getToolBox()->getCurrentTool());
    ASSERT_NE(lift, nullptr);
    EXPECT_EQ(lift->getCarriedBodies(), (std::set<std::shared_ptr<RigidBody>>(ghosts.begin(), ghosts.end())));
    EXPECT_EQ(lift->getShownState().mode, LiftToolState::ModePickable);
    frame();
    EXPECT_EQ(player->getHeldItem(), liftToolUuid) << "the inventory's item waits";
    EXPECT_EQ(lift->getCarriedBodies().size(), 2u);

    ASSERT_TRUE(player->actionPressed(InputAction::Attack));
    frame();
    EXPECT_FALSE(player->isForceLiftTool());
    EXPECT_TRUE(lift->getCarriedBodies().empty());
    player->actionReleased(InputAction::Attack);
    frame();
    EXPECT_NE(player->getToolBox()->getCurrentItem(), liftToolUuid);
    EXPECT_TRUE(lift->getWorkingState().pickedBodies.empty());
    EXPECT_TRUE(lift->getWorkingState().aimedBodies.empty());
}
