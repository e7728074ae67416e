// The heads-up display's hint for what the player aims at, chosen in the GUI manager's frame from
// the player's own aim ray (cast in the player's frame against a client's world) and the item in
// hand. The tools' flags (lift in hand, lift carrying a creation, direction hint) are written
// between the player's frame and the GUI's, where the tools' synchronise step writes them.
#include "GuiManagerGlFixture.h"

#include "BrasswickPaths.h"
#include "app/settings/InputActions.h"
#include "app/settings/KeyBindings.h"
#include "app/tasks/MutexManager.h"
#include "character/Character.h"
#include "character/CharacterGraphics.h"
#include "character/Inventory.h"
#include "character/Player2.h"
#include "gui/HudGui.h"
#include "gui/ScaleWidgetFonts.h"
#include "gui/state/HudState.h"
#include "gui/widgets/HyperTextBox.h"
#include "gui/widgets/StackPanel.h"
#include "gui/widgets/WrapPanel.h"
#include "objects/client/GameObjectManager.h"
#include "objects/database/ShapeManager.h"
#include "objects/database/ToolItemUuids.h"
#include "objects/model/ChildShape.h"
#include "objects/model/DynamicBody.h"
#include "objects/model/StaticBody.h"
#include "objects/physics/Physics.h"
#include "parts/driving/SeatController.h"
#include "parts/driving/SteeringController.h"
#include "parts/logic/LogicController.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr float Dt = 0.016f;
constexpr uint64_t OwnId = 77;
const ItemUuid woodUuid = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");
const ItemUuid nothingHeld{};

enum class Target { Seat, Steering, Logic, Plain, Loose };

struct HintCase {
    const char* name;
    Target target;
    // How far ahead of the eye the aimed face is (the reach is 7.5; a hit within 2.5 may strike).
    float distance;
    ItemUuid held;
    std::function<void(HudState&)> toolFlags;
    bool windowOpen;
    const char* icon;
    std::string text;
};

class HudHintsGl : public GuiManagerGlFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(GuiManagerGlFixture::SetUp());
        keys.setDefaults();
        database.emplace(ShapeManager::Paths::inFolder(std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data" /
                                                       "Objects" / "Database"));
        database->loadShapeSets();
        physics = makeAligned<Physics>();
        physics->initWithWorkers(1);
        objects = std::make_unique<GameObjectManager>(physics);
        objects->initialize();
        objects->setOwnId(OwnId);
        player = makeAligned<Player2>();
        player->init(player);
        character = makeAligned<Character>(6, OwnId);
        character->init(character);
        character->setAuthoritative(false);
        objects->addCharacter(character);
        graphics = std::make_shared<CharacterGraphics>();
        graphics->init(graphics);
        graphics->setCharacter(character);
        player->setCharacterGraphics(graphics);
        manager->setPlayer(player);
    }
    void TearDown() override {
        manager->setPlayer(nullptr);
        if (player) {
            player->releaseCharacter();
            player.reset();
        }
        if (objects) {
            objects->shutdown();
            objects.reset();
        }
        if (physics) {
            physics->shutdown();
        }
        GuiManagerGlFixture::TearDown();
        HudState::shared().reset();
    }

    // A body with one 1 x 1 unit wall part facing the player, its near face `distance` ahead of
    // an eye at (x, -0.25, 10.575); a part panel's controller on it when asked.
    void build(int32_t id, float x, float distance, Target target) {
        const btTransform at(btQuaternion::getIdentity(), btVector3(x, distance - 0.25f, 10.5f));
        std::shared_ptr<RigidBody> body;
        if (target == Target::Loose) {
            body = makeAligned<DynamicBody>(at, id);
        } else {
            body = makeAligned<StaticBody>(at, id);
        }
        body->init(body);
        objects->addBody(body);
        auto part = makeAligned<ChildShape>(Vec3i{-2, 0, -2}, Vec3i{0, 0, 1}, Vec3i{1, 0, 0},
                                            database->createBoxShape(woodUuid, 0, {4, 1, 4}), id * 10);
        part->setSelf(part);
        objects->addChildShape(part);
        body->addChildShape(part);
        std::shared_ptr<ControllerBase> controller;
        if (target == Target::Seat) {
            controller = makeAligned<SeatController>();
        } else if (target == Target::Steering) {
            controller = makeAligned<SteeringController>();
        } else if (target == Target::Logic) {
            controller = makeAligned<LogicController>();
        }
        if (controller) {
            controller->setAuthoritative(false);
            controller->init(controller);
            controller->setChildShapeId(part->getId());
            part->setController(controller);
            ASSERT_TRUE(objects->addController(controller));
        }
    }

    // The player's frame (its aim ray), the tools' flags, then the GUI's frame.
    void frame(const std::function<void(HudState&)>& toolFlags) {
        objects->synchronizedUpdate(Dt);
        player->update(Dt);
        player->updateTools(Dt);
        player->updateAnimation(Dt);
        player->processEvents(Dt);
        if (toolFlags) {
            toolFlags(HudState::shared());
        }
        manager->update(Dt);
        manager->relayout();
        manager->lateUpdate(Dt);
    }

    MutexManager locks;
    KeyBindings keys;
    std::optional<ShapeManager> database;
    std::shared_ptr<Physics> physics;
    std::unique_ptr<GameObjectManager> objects;
    std::shared_ptr<Player2> player;
    std::shared_ptr<Character> character;
    std::shared_ptr<CharacterGraphics> graphics;
};

} // namespace

TEST_F(HudHintsGl, TheHintFollowsTheAimTheItemInHandAndTheToolsFlags) {
    const auto liftInHand = [](HudState& hud) {
        hud.setLiftInHand(true);
        hud.setLiftCarriesCreation(false);
    };
    const auto liftCarrying = [](HudState& hud) {
        hud.setLiftInHand(true);
        hud.setLiftCarriesCreation(true);
    };
    const auto reverse = [](HudState& hud) { hud.setReverseHint(true); };
    const std::string use = "Press [E] to use";
    // The mouse buttons are written as their key images (the HUD's naming has its own test).
    const std::string create = manager->getHudGui().getBindingName(InputAction::Create);
    const std::string attack = manager->getHudGui().getBindingName(InputAction::Attack);
    ASSERT_NE(create.find("KeyLMB"), std::string::npos);
    const std::vector<HintCase> cases = {
        {"a seat", Target::Seat, 2.0f, nothingHeld, {}, false, "Sit", use},
        {"a steering part", Target::Steering, 2.0f, nothingHeld, {}, false, "Steer", use},
        {"a logic gate", Target::Logic, 2.0f, nothingHeld, {}, false, "Use", use},
        {"a plain part", Target::Plain, 2.0f, nothingHeld, {}, false, "None", ""},
        {"a plain part within the hammer's reach",
         Target::Plain,
         2.0f,
         sledgehammerUuid,
         {},
         false,
         "Hit",
         ""},
        {"a plain part beyond the hammer's reach",
         Target::Plain,
         3.0f,
         sledgehammerUuid,
         {},
         false,
         "None",
         ""},
        {"a seat with the hammer", Target::Seat, 2.0f, sledgehammerUuid, {}, false, "Sit", use},
        {"a seat with a window open", Target::Seat, 2.0f, nothingHeld, {}, true, "None", ""},
        {"a loose creation with the lift tool",
         Target::Loose,
         2.0f,
         liftToolUuid,
         {},
         false,
         "PlaceOnLift",
         "Press [" + create + "] to place this creation on the lift"},
        {"a static part with the lift tool, no lift in hand",
         Target::Plain,
         2.0f,
         liftToolUuid,
         {},
         false,
         "None",
         ""},
        {"a static part with the lift in hand", Target::Plain, 2.0f, liftToolUuid, liftInHand, false,
         "PlaceLift", "Press [" + create + "] to place the lift down"},
        {"a static part with the lift carrying a creation", Target::Plain, 2.0f, liftToolUuid, liftCarrying,
         false, "PlaceLift", "Press [" + create + "] to place the lift back on the ground"},
        {"a seat with the lift tool", Target::Seat, 2.0f, liftToolUuid, {}, false, "None", ""},
        {"the connect tool over a driven bearing", Target::Plain, 2.0f, connectToolUuid, reverse, false,
         "None", "Press [" + attack + "] to change the rotational direction"},
        {"a seat with the connect tool", Target::Seat, 2.0f, connectToolUuid, {}, false, "Sit", use},
    };
    int32_t id = 1;
    for (const HintCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case aims at a body of its own, 20 units aside from the last.
        const float x = 20.0f * static_cast<float>(id);
        ASSERT_NO_FATAL_FAILURE(build(id, x, c.distance, c.target));
        character->setPosition({x, 0.0f, 10.0f});
        player->getInventory()->setSlot(0, c.held);
        player->getInventory()->selectSlot(0);
        if (c.windowOpen) {
            manager->getChatGui().toggle();
        }
        // The aim, the GUI's open state and the hint settle over a few frames.
        for (int i = 0; i < 4; ++i) {
            frame(c.toolFlags);
        }
        ASSERT_EQ(player->getAimHit().kind, id) << "the aim meets the case's body";
        EXPECT_EQ(manager->getHudGui().getIconName(), c.icon);
        EXPECT_EQ(manager->getHudGui().getBindingText(), c.text);
        if (c.windowOpen) {
            manager->getChatGui().toggle();
        }
        HudState::shared().reset();
        ++id;
    }
}

// The connect tool's hint over a driven bearing names the right button by its key cap. At every
// window size, from the first frame drawn at it, the cap stands as high as the hint's words,
// which keep the readable floor, and the gap between two words keeps its share of their height;
// the hint's line stands below the view's middle, centred across it.
TEST_F(HudHintsGl, TheHintsKeyCapAndWordGapsFollowItsWordsFromTheFirstFrameAtEachSize) {
    ASSERT_NO_FATAL_FAILURE(build(1, 20.0f, 2.0f, Target::Plain));
    character->setPosition({20.0f, 0.0f, 10.0f});
    player->getInventory()->setSlot(0, connectToolUuid);
    player->getInventory()->selectSlot(0);
    const auto reverse = [](HudState& hud) { hud.setReverseHint(true); };
    for (int i = 0; i < 4; ++i) {
        frame(reverse);
    }
    HudGui& hud = manager->getHudGui();
    ASSERT_NE(hud.getBindingText().find("KeyRMB"), std::string::npos) << hud.getBindingText();

    struct Size {
        int width;
        int height;
    };
    // The gap's share of the words' height as the layout gives it for 1080 lines.
    std::optional<float> share;
    for (const Size size :
         {Size{1920, 1080}, Size{640, 360}, Size{800, 600}, Size{1280, 720}, Size{640, 480}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        MyGUI::RenderManager::getInstance().setViewSize(size.width, size.height);
        manager->setScreenSize(size.width, size.height);
        frame(reverse);
        MyGUI::StackPanel* stack = hud.getBinding()->getStackPanel();
        ASSERT_EQ(stack->getChildCount(), 1u);
        auto* paragraph = stack->getChildAt(0)->castType<MyGUI::WrapPanel>();
        int words = 0;
        int caps = 0;
        int left = size.width;
        int right = 0;
        int top = size.height;
        for (size_t i = 0; i < paragraph->getChildCount(); ++i) {
            MyGUI::Widget* item = paragraph->getChildAt(i);
            const MyGUI::IntCoord at = item->getAbsoluteCoord();
            left = std::min(left, at.left);
            right = std::max(right, at.right());
            top = std::min(top, at.top);
            if (auto* word = item->castType<MyGUI::TextBox>(false)) {
                EXPECT_TRUE(words == 0 || word->getFontHeight() == words) << "one height for every word";
                words = word->getFontHeight();
            } else {
                caps = item->getHeight();
            }
        }
        EXPECT_GE(words, MinimumFontHeight);
        EXPECT_EQ(caps, words) << "the cap of RMB as high as the words";
        EXPECT_GT(top, size.height / 2 + size.height / 40) << "below the aim point";
        EXPECT_NEAR((left + right) / 2, size.width / 2, 2);
        const float gap = static_cast<float>(paragraph->getHorizontalSpacing()) / static_cast<float>(words);
        if (!share) {
            share = gap;
        }
        // Whole pixels: within half a pixel of the share.
        EXPECT_NEAR(gap, *share, 0.5f / static_cast<float>(words));
    }
}
