// The part panels on the real toolkit with their real layouts: which controllers each panel
// takes, the request a key or a click leaves in the controller, the focused panel seeing keys
// first, Escape, and a relayout keeping a panel open.

#include "app/Aligned16Base.h"
#include "app/settings/InputActions.h"
#include "app/console/InputLogger.h"
#include "app/settings/KeyBindings.h"
#include "character/Player2.h"
#include "gui/GuiManager.h"
#include "gui/panels/GenericScrollbarBase.h"
#include "gui/panels/HornControllerGui.h"
#include "gui/panels/LogicControllerGui.h"
#include "gui/panels/MotorGui.h"
#include "gui/panels/SensorControllerGui.h"
#include "gui/panels/SteeringGui.h"
#include "gui/panels/TimedJointControllerGui.h"
#include "gui/panels/TimerControllerGui.h"
#include "gui/panels/ToneControllerGui.h"
#include "parts/DriveTestSupport.h"
#include "parts/engines/ElectricMotor.h"
#include "parts/sound/HornController.h"
#include "parts/logic/LogicController.h"
#include "parts/engines/PetrolMotor.h"
#include "parts/SeatTestSupport.h"
#include "parts/logic/SensorController.h"
#include "parts/logic/SequenceController.h"
#include "parts/driving/SteeringController.h"
#include "parts/engines/ThrusterController.h"
#include "parts/logic/TimerController.h"
#include "parts/sound/ToneController.h"
#include "platform/peer/BitStream.h"
#include "support/GuiTestRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int KeyE = 0x45;
constexpr int KeyW = 0x57;
constexpr int KeyS = 0x53;

template <class Kind>
std::shared_ptr<Kind> controllerOf(int32_t id) {
    auto controller = makeAligned<Kind>();
    controller->setChildShapeId(id);
    controller->setAuthoritative(false);
    controller->init(controller);
    return controller;
}

std::shared_ptr<ToneController> toneOf(int32_t id, const char* layout) {
    auto tone = controllerOf<ToneController>(id);
    tone->setPanelLayout(layout);
    return tone;
}

KeyEvent key(int code, int32_t state = InputEventState::Pressed) {
    KeyEvent event;
    event.keyCode = code;
    event.state = state;
    return event;
}

std::vector<uint8_t> requestBytes(ControllerBase& controller) {
    if (!controller.hasPendingRequest()) {
        return {};
    }
    BitStream stream;
    controller.serializeRequest(stream);
    return {stream.getData(), stream.getData() + stream.getNumberOfBytesUsed()};
}

void click(MyGUI::Widget* widget) {
    const MyGUI::IntCoord coord = widget->getAbsoluteCoord();
    const int x = coord.left + coord.width / 2;
    const int y = coord.top + coord.height / 2;
    MyGUI::InputManager& input = MyGUI::InputManager::getInstance();
    input.injectMouseMove(x, y, 0);
    input.injectMousePress(x, y, MyGUI::MouseButton::Left);
    input.injectMouseRelease(x, y, MyGUI::MouseButton::Left);
}

class PartPanelsGl : public ::testing::Test {
protected:
    void SetUp() override {
        outputDir = std::filesystem::current_path() / "gui_gl_output";
        ASSERT_NO_FATAL_FAILURE(gui.start(outputDir, 1280, 720));
        bindings.setDefaults();
        manager.emplace();
        manager->init();
    }
    void TearDown() override {
        if (manager) {
            manager->shutdown();
            manager.reset();
        }
    }
    void frame() {
        manager->update(0.016f);
        manager->lateUpdate(0.016f);
        manager->relayout();
    }
    void tapEscape() {
        manager->keyEvent(key(GuiManager::EscapeKey));
        manager->keyEvent(key(GuiManager::EscapeKey, InputEventState::Released));
        manager->relayout();
        frame();
    }

    // The pixels that differ from the picture before.
    size_t changedPixels(const OgreTestFrame& before, const OgreTestFrame& after) const {
        size_t changed = 0;
        for (size_t i = 0; i + 3 < before.rgba.size() && i + 3 < after.rgba.size(); i += 4) {
            if (std::memcmp(&before.rgba[i], &after.rgba[i], 3) != 0) {
                ++changed;
            }
        }
        return changed;
    }

    std::filesystem::path outputDir;
    GuiTestRoot gui;
    KeyBindings bindings;
    std::optional<GuiManager> manager;
};

// Each controller goes to the panel of its type (a tone to the one its layout names); a type
// without a panel opens nothing.
TEST_F(PartPanelsGl, EachPanelOpensForItsTypesOnly) {
    struct Case {
        const char* name;
        std::shared_ptr<ControllerBase> controller;
        int panel; // index in the manager's panels, -1 none
    };
    const std::vector<Case> cases = {
        {"gas engine", controllerOf<PetrolMotor>(1), 0},
        {"electric engine", controllerOf<ElectricMotor>(2), 0},
        {"horn", controllerOf<HornController>(9), 2},
        {"thruster", controllerOf<ThrusterController>(3), 3},
        {"tone", toneOf(10, "ToneGui.layout"), 4},
        {"drum", toneOf(11, "ToneGui_Drum.layout"), 5},
        {"tone naming no panel", toneOf(12, ""), -1},
        {"sensor", controllerOf<SensorController>(6), 6},
        {"logic gate", controllerOf<LogicController>(4), 7},
        {"timer", controllerOf<TimerController>(5), 8},
        {"sequence controller", controllerOf<SequenceController>(7), 1},
    };
    ASSERT_EQ(manager->getPartPanels().size(), 9u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager->openPartPanel(c.controller), c.panel >= 0);
        frame();
        if (c.panel < 0) {
            EXPECT_EQ(manager->getFocusedPanel(), nullptr);
            EXPECT_FALSE(manager->anyGuiOpen());
            continue;
        }
        const auto& panel = manager->getPartPanels()[static_cast<size_t>(c.panel)];
        EXPECT_EQ(manager->getFocusedPanel(), panel);
        EXPECT_TRUE(panel->isShowing(c.controller));
        EXPECT_TRUE(panel->isVisible());
        EXPECT_TRUE(manager->anyGuiOpen());
        tapEscape();
        EXPECT_FALSE(panel->isVisible());
        EXPECT_EQ(manager->getFocusedPanel(), nullptr);
        EXPECT_FALSE(manager->getInGameMainMenu().isVisible()) << "Escape closed the panel only";
    }
}

// A panel holding a controller refuses another, even of its own type, and keeps the first
// across a relayout.
TEST_F(PartPanelsGl, RefusesASecondControllerAndKeepsItOverARelayout) {
    auto first = controllerOf<PetrolMotor>(1);
    auto second = controllerOf<PetrolMotor>(2);
    first->setGears({1.0f, 2.0f, 3.0f, 4.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
    ASSERT_TRUE(manager->openPartPanel(first));
    EXPECT_FALSE(manager->openPartPanel(second));
    EXPECT_FALSE(manager->openPartPanel(first));
    const auto panel = manager->getFocusedPanel();
    ASSERT_TRUE(panel->isShowing(first));
    manager->setScreenSize(800, 600);
    frame();
    EXPECT_TRUE(panel->isShowing(first));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(manager->getFocusedPanel(), panel);
}

// The engine panel on a layout file that the test names.
class EnginePanelOnLayout : public MotorGui {
public:
    std::string layout = "MotorGui.layout";

protected:
    const char* getLayoutName() const override { return layout.c_str(); }
};

// A rebuild onto a layout without the panel's "Title" fails with the toolkit's error naming the
// widget, and the panel then holds no widget, neither of the old layout nor of the half-built
// one; its own layout builds it again, and it opens with its title.
TEST_F(PartPanelsGl, ARebuildOntoALayoutWithoutATitleFailsAndKeepsNoWidget) {
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(BRASSWICK_TEST_DATA_DIR, "FileSystem",
                                                                   "GUI");
    const GuiArea area = manager->getGuiArea();
    EnginePanelOnLayout panel;
    panel.create(area, manager->getScaleX(), manager->getScaleY());
    auto engine = controllerOf<PetrolMotor>(1);
    engine->setGears({1.0f, 2.0f, 3.0f, 4.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
    ASSERT_TRUE(panel.open(engine));
    ASSERT_NE(panel.getTitle(), nullptr);

    panel.layout = "NoTitleScrollbarGui.layout";
    try {
        panel.relayout(area, manager->getScaleX(), manager->getScaleY());
        ADD_FAILURE() << "the rebuild took a layout without a title";
    } catch (const MyGUI::Exception& error) {
        EXPECT_NE(std::string(error.what()).find("'Title'"), std::string::npos) << error.what();
    }
    EXPECT_EQ(panel.getTitle(), nullptr);
    EXPECT_EQ(panel.getScrollBar(), nullptr);
    EXPECT_EQ(panel.getCloseButton(), nullptr);
    EXPECT_EQ(panel.getRoot(), nullptr);
    EXPECT_FALSE(panel.isVisible());

    panel.layout = "MotorGui.layout";
    panel.relayout(area, manager->getScaleX(), manager->getScaleY());
    ASSERT_NE(panel.getTitle(), nullptr);
    EXPECT_TRUE(panel.close());
    ASSERT_TRUE(panel.open(engine));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.getTitle()->getCaption().asUTF8(), "GAS ENGINE");
    panel.destroyGui();
}

// Four gears in gear 0 open at position 3; "W" (Forward) steps toward position 0 and asks for
// gear 1 at once, going to the panel before the player; closing with "E" (Use) asks for the gear
// shown. An engine without gears asks for nothing.
TEST_F(PartPanelsGl, EngineKeysRequestGears) {
    auto engine = controllerOf<PetrolMotor>(1);
    engine->setGears({1.0f, 2.0f, 3.0f, 4.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
    ASSERT_TRUE(manager->openPartPanel(engine));
    frame();
    auto* panel = dynamic_cast<GenericScrollbarBase*>(manager->getFocusedPanel().get());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getTitle()->getCaption().asUTF8(), "GAS ENGINE");
    EXPECT_EQ(panel->getPosition(), 3);
    EXPECT_FALSE(engine->hasPendingRequest());
    EXPECT_TRUE(manager->keyEvent(key(KeyW)));
    EXPECT_EQ(panel->getPosition(), 2);
    EXPECT_EQ(requestBytes(*engine), (std::vector<uint8_t>{0, 0, 0, 1}));
    manager->keyEvent(key(KeyW, InputEventState::Released));
    EXPECT_EQ(panel->getPosition(), 2) << "a release does not step";
    engine->clearPendingRequest();
    EXPECT_TRUE(manager->keyEvent(key(KeyS)));
    EXPECT_TRUE(manager->keyEvent(key(KeyS)));
    EXPECT_TRUE(manager->keyEvent(key(KeyS)));
    EXPECT_EQ(panel->getPosition(), 3);
    EXPECT_EQ(requestBytes(*engine), (std::vector<uint8_t>{0, 0, 0, 0}));
    engine->clearPendingRequest();
    EXPECT_TRUE(manager->keyEvent(key(KeyE)));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(requestBytes(*engine), (std::vector<uint8_t>{0, 0, 0, 0})) << "closing asks for the gear shown";
    frame();
    EXPECT_EQ(manager->getFocusedPanel(), nullptr);
    EXPECT_FALSE(manager->keyEvent(key(KeyW))) << "closed: the key is the player's again";

    auto bare = controllerOf<ElectricMotor>(2);
    ASSERT_TRUE(manager->openPartPanel(bare));
    EXPECT_EQ(panel->getTitle()->getCaption().asUTF8(), "ELECTRIC ENGINE");
    EXPECT_EQ(panel->getScrollBar()->getScrollRange(), 1u);
    manager->keyEvent(key(KeyW));
    manager->keyEvent(key(KeyS));
    manager->keyEvent(key(KeyE));
    EXPECT_FALSE(bare->hasPendingRequest());
}

// A Nor gate opens with "Nor" selected, its sentence and rows; a click on a mode asks for it at
// once, the mode shown included.
TEST_F(PartPanelsGl, LogicPanelShowsTheModeAndClicksRequestIt) {
    // The gate's mode set through the host's own request path.
    auto host = makeAligned<LogicController>();
    host->setChildShapeId(4);
    host->setAuthoritative(true);
    host->init(host);
    host->setMode(4);
    BitStream request;
    host->serializeRequest(request);
    BitStream in(request.getData(), request.getNumberOfBytesUsed(), false);
    host->deserializeRequestFrom(-1, in);
    ASSERT_EQ(host->getMode(), 4);
    host->clearPendingRequest();
    ASSERT_TRUE(manager->openPartPanel(host));
    frame();
    auto* panel = dynamic_cast<LogicControllerGui*>(manager->getFocusedPanel().get());
    ASSERT_NE(panel, nullptr);
    for (int32_t mode = 0; mode < 6; ++mode) {
        EXPECT_EQ(panel->getModeButton(mode)->getStateSelected(), mode == 4) << mode;
    }
    EXPECT_EQ(panel->getDescription()->getCaption().asUTF8(),
              "Active if all of the linked triggers are inactive");
    EXPECT_EQ(panel->getShownRows(), (std::array<std::string, 3>{"FFT", "TFF", "TTF"}));
    for (int32_t row = 0; row < 3; ++row) {
        EXPECT_NE(panel->getTruthRow(row)->getItemSelect(), MyGUI::ITEM_NONE)
            << "row " << row << " has its picture";
    }
    EXPECT_FALSE(host->hasPendingRequest());
    click(panel->getModeButton(4));
    EXPECT_EQ(requestBytes(*host), (std::vector<uint8_t>{4}));
    host->clearPendingRequest();
    click(panel->getModeButton(1));
    EXPECT_EQ(requestBytes(*host), (std::vector<uint8_t>{1}));
    EXPECT_TRUE(panel->getModeButton(1)->getStateSelected());
    EXPECT_FALSE(panel->getModeButton(4)->getStateSelected());
    EXPECT_EQ(panel->getShownRows(), (std::array<std::string, 3>{"FFF", "TFT", "TTT"}));
}

// 0 s 0 ticks open at the last positions with 00. 000s 0 Ticks; closing without a move still
// asks for the delay shown; moving the bars shows 02. 250s 90 Ticks.
TEST_F(PartPanelsGl, TimerPanelTextsAndCloseRequest) {
    auto timer = controllerOf<TimerController>(5);
    ASSERT_TRUE(manager->openPartPanel(timer));
    auto* panel = dynamic_cast<TimerControllerGui*>(manager->getFocusedPanel().get());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getSecondsBar()->getScrollPosition(), 59u);
    EXPECT_EQ(panel->getTicksBar()->getScrollPosition(), 40u);
    EXPECT_EQ(panel->getSecondsText()->getCaption().asUTF8(), "00.");
    EXPECT_EQ(panel->getMillisecondsText()->getCaption().asUTF8(), "000s");
    EXPECT_EQ(panel->getTicksText()->getCaption().asUTF8(), "0 Ticks");
    EXPECT_TRUE(manager->keyEvent(key(KeyE)));
    EXPECT_EQ(requestBytes(*timer), (std::vector<uint8_t>{0, 0}));
    timer->clearPendingRequest();

    ASSERT_TRUE(manager->openPartPanel(timer));
    panel->getSecondsBar()->setScrollPosition(57);
    panel->getTicksBar()->setScrollPosition(30);
    panel->getSecondsBar()->eventScrollChangePosition(panel->getSecondsBar(), 57);
    EXPECT_EQ(panel->getSecondsText()->getCaption().asUTF8(), "02.");
    EXPECT_EQ(panel->getMillisecondsText()->getCaption().asUTF8(), "250s");
    EXPECT_EQ(panel->getTicksText()->getCaption().asUTF8(), "90 Ticks");
    EXPECT_FALSE(timer->hasPendingRequest()) << "the delay goes on closing";
    click(panel->getRoot()->findWidget("Button"));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(requestBytes(*timer), (std::vector<uint8_t>{2, 10}));
}

// A sensor at range 10 opens at position 9; the right arrow asks for range 11 at once. Each
// mode press negates the sensor's current mode, so two presses ask for "Switch" twice; the
// request keeps the range asked for.
TEST_F(PartPanelsGl, SensorArrowAndModeButtons) {
    auto sensor = controllerOf<SensorController>(6);
    ASSERT_TRUE(manager->openPartPanel(sensor));
    frame();
    auto* panel = dynamic_cast<SensorControllerGui*>(manager->getFocusedPanel().get());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getPosition(), 9);
    EXPECT_EQ(panel->getModeText()->getCaption().asUTF8(), "Button");
    EXPECT_EQ(panel->getSoundText()->getCaption().asUTF8(), "On");
    EXPECT_FALSE(sensor->hasPendingRequest());
    EXPECT_TRUE(manager->keyEvent(key(GenericScrollbarBase::RightArrowKey)));
    EXPECT_EQ(panel->getPosition(), 10);
    EXPECT_EQ(requestBytes(*sensor), (std::vector<uint8_t>{0x0B, 0xC0}));
    click(panel->getModeGroup()->findWidget("Increase"));
    click(panel->getModeGroup()->findWidget("Decrease"));
    EXPECT_EQ(panel->getModeText()->getCaption().asUTF8(), "Switch");
    EXPECT_EQ(requestBytes(*sensor), (std::vector<uint8_t>{0x0B, 0x40}));
    click(panel->getSoundGroup()->findWidget("Increase"));
    EXPECT_EQ(panel->getSoundText()->getCaption().asUTF8(), "Off");
    EXPECT_EQ(requestBytes(*sensor), (std::vector<uint8_t>{0x0B, 0x00}));
    EXPECT_TRUE(manager->keyEvent(key(KeyE)));
    EXPECT_FALSE(panel->isVisible());
}

// A horn drag asks for nothing while the mouse button is held, then once for the pitch shown
// when it is let go; the side keys ask at once.
TEST_F(PartPanelsGl, HornDragSendsOneRequestOnRelease) {
    InputLogger logger;
    InputLogger::setInstance(&logger);
    auto horn = controllerOf<HornController>(9);
    ASSERT_TRUE(manager->openPartPanel(horn));
    auto* panel = dynamic_cast<HornControllerGui*>(manager->getFocusedPanel().get());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getPosition(), 5) << "pitch 0.5 of 11 positions";
    frame();
    EXPECT_FALSE(horn->hasPendingRequest()) << "opening asks for nothing";

    logger.mouseButtonEvent.state = InputEventState::Pressed;
    for (size_t position : {6u, 8u, 7u}) {
        panel->getScrollBar()->setScrollPosition(position);
        frame();
        EXPECT_FALSE(horn->hasPendingRequest()) << "mid-drag at " << position;
    }
    logger.mouseButtonEvent.state = InputEventState::Released;
    frame();
    EXPECT_EQ(requestBytes(*horn), (std::vector<uint8_t>{0x3f, 0x33, 0x33, 0x33})) << "pitch 0.7";
    horn->clearPendingRequest();
    frame();
    EXPECT_FALSE(horn->hasPendingRequest()) << "one request per drag";

    EXPECT_TRUE(manager->keyEvent(key(GenericScrollbarBase::LeftArrowKey)));
    EXPECT_EQ(requestBytes(*horn), (std::vector<uint8_t>{0x3f, 0x19, 0x99, 0x9a})) << "pitch 0.6";
    EXPECT_TRUE(manager->keyEvent(key(KeyE)));
    EXPECT_FALSE(panel->isVisible());
    InputLogger::setInstance(nullptr);
}

// A tone request carries the tone's sound, the pitch and the volume shown together: the arrow
// asks for the next semitone at the tone's volume, a volume moved on its own goes with the pitch
// shown once the mouse button is up.
TEST_F(PartPanelsGl, ToneRequestsCarryPitchAndVolume) {
    auto tone = toneOf(10, "ToneGui.layout");
    ASSERT_TRUE(manager->openPartPanel(tone));
    auto* panel = dynamic_cast<ToneControllerGui*>(manager->getFocusedPanel().get());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getScrollBar()->getScrollRange(), 25u);
    EXPECT_EQ(panel->getPosition(), 12);
    EXPECT_EQ(panel->getVolumeBar()->getScrollPosition(), 50u);
    frame();
    EXPECT_FALSE(tone->hasPendingRequest());

    EXPECT_TRUE(manager->keyEvent(key(GenericScrollbarBase::RightArrowKey)));
    EXPECT_EQ(requestBytes(*tone), (std::vector<uint8_t>{0, 0x3f, 0x0a, 0xaa, 0xab, 50}));
    tone->clearPendingRequest();
    frame();
    EXPECT_FALSE(tone->hasPendingRequest());

    panel->getVolumeBar()->setScrollPosition(100);
    frame();
    EXPECT_EQ(requestBytes(*tone), (std::vector<uint8_t>{0, 0x3f, 0x0a, 0xaa, 0xab, 100}));
    tone->clearPendingRequest();
    frame();
    EXPECT_FALSE(tone->hasPendingRequest()) << "asked once while the host has not answered";
    EXPECT_TRUE(manager->keyEvent(key(KeyE)));
    EXPECT_FALSE(panel->isVisible());

    // The drum panel refuses a tone that names the tone panel, and the tone panel a drum.
    auto drum = toneOf(11, "ToneGui_Drum.layout");
    EXPECT_FALSE(panel->open(drum));
    EXPECT_TRUE(manager->openPartPanel(drum));
    EXPECT_NE(manager->getFocusedPanel().get(), panel);
    EXPECT_TRUE(manager->getFocusedPanel()->isShowing(drum));
}

// The seat's quickbar through the seat's own path: the host seats the local player (the seat
// calls the panel hook), three linked parts show three icons, a fourth shows in the next frame,
// and the player standing up (the hook again) closes it. The panel takes no keys.
TEST_F(PartPanelsGl, SeatQuickbarFollowsTheSeat) {
    using namespace seattest;
    Registry registry;
    registry.ownId = AdaOwner;
    auto ada = makeCharacter(registry, AdaId, AdaOwner);
    auto seat = makeSeat<SteeringController>(registry, SeatId);
    for (int32_t id = 1; id <= 3; ++id) {
        ASSERT_TRUE(seat->connectOutput(makeSlotPart(100 + id, ControllerTypeButton)));
    }
    const auto& steering = manager->getSteeringGui();
    ASSERT_NE(steering, nullptr);
    ASSERT_EQ(steering->getSlotWidgets().size(), 10u);
    EXPECT_FALSE(steering->isVisible());

    seat->interact(ada);
    forward(*seat, *seat, AdaId);
    ASSERT_EQ(seat->getSeatedCharacter(), ada);
    frame();
    EXPECT_TRUE(steering->isShowing(seat));
    EXPECT_TRUE(steering->isVisible());
    EXPECT_EQ(steering->countShownIcons(), 3);
    EXPECT_EQ(manager->getFocusedPanel(), nullptr) << "the seat's quickbar is no focused panel";
    EXPECT_FALSE(manager->anyGuiOpen());
    EXPECT_FALSE(manager->keyEvent(key(KeyW))) << "the seated player keeps the keys";

    ASSERT_TRUE(seat->connectOutput(makeSlotPart(104, ControllerTypeButton)));
    frame();
    EXPECT_EQ(steering->countShownIcons(), 4);

    seat->interact(ada);
    forward(*seat, *seat, AdaId);
    ASSERT_EQ(seat->getSeatedCharacter(), nullptr);
    frame();
    EXPECT_FALSE(steering->isShowing(seat)) << "standing up toggles the quickbar off";
    EXPECT_FALSE(steering->isVisible());

    // Opened for a seat that is empty by then, it closes itself in the next frame.
    EXPECT_TRUE(manager->openPartPanel(seat));
    EXPECT_TRUE(steering->isShowing(seat));
    frame();
    EXPECT_FALSE(steering->isShowing(seat));
}

// At half scale each of the ten slots measures 45 x 45 pixels, also after a relayout that finds
// the quickbar open.
TEST_F(PartPanelsGl, SeatQuickbarSlotsFollowTheScale) {
    using namespace seattest;
    Registry registry;
    registry.ownId = AdaOwner;
    auto ada = makeCharacter(registry, AdaId, AdaOwner);
    auto seat = makeSeat<SeatController>(registry, SeatId);
    ASSERT_TRUE(seat->connectOutput(makeSlotPart(101, ControllerTypeButton)));
    seat->interact(ada);
    forward(*seat, *seat, AdaId);
    manager->setScreenSize(960, 540);
    frame();
    const auto& steering = manager->getSteeringGui();
    ASSERT_TRUE(steering->isVisible());
    ASSERT_EQ(steering->getSlotWidgets().size(), 10u);
    for (MyGUI::Widget* slot : steering->getSlotWidgets()) {
        EXPECT_EQ(slot->getWidth(), 45);
        EXPECT_EQ(slot->getHeight(), 45);
    }
    EXPECT_EQ(steering->countShownIcons(), 1);
}

// A panel opened by a use press takes that press's release; when it closes (by its key, its
// button or Escape) the player's use counts as released (state 3), and the GUI-open flag
// follows the panel.
TEST_F(PartPanelsGl, ClosingAPanelReleasesThePlayersUse) {
    auto player = makeAligned<Player2>();
    manager->setPlayer(player);
    auto gate = controllerOf<LogicController>(4);
    struct Case {
        const char* name;
        std::function<void()> close;
    };
    const std::vector<Case> cases = {
        {"Use key", [&] { EXPECT_TRUE(manager->keyEvent(key(KeyE))); }},
        {"close button", [&] { click(manager->getFocusedPanel()->getRoot()->findWidget("Button")); }},
        {"Escape", [&] { tapEscape(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player->actionPressed(InputAction::Use);
        ASSERT_EQ(player->getUseAction(), 1);
        ASSERT_TRUE(manager->openPartPanel(gate));
        frame();
        EXPECT_TRUE(player->isGuiOpen());
        EXPECT_TRUE(manager->keyEvent(key(KeyE, InputEventState::Released))) << "the panel's key";
        c.close();
        frame();
        EXPECT_EQ(manager->getFocusedPanel(), nullptr);
        EXPECT_EQ(player->getUseAction(), 3);
        frame();
        EXPECT_FALSE(player->isGuiOpen());
        player->processEvents(0.0f);
        EXPECT_EQ(player->getUseAction(), 0) << "the next press uses again";
        EXPECT_FALSE(manager->getInGameMainMenu().isVisible());
    }
    manager->setPlayer(nullptr);
}

// A host sequence controller driving `count` bearings (ids 100, 101, ...), unlinked when it goes.
struct SequenceRig {
    explicit SequenceRig(int32_t count) : controller(drivetest::makeController<SequenceController>(7, true)) {
        for (int32_t i = 0; i < count; ++i) {
            bearings.push_back(drivetest::makeBearing(100 + i));
            EXPECT_TRUE(controller->connectJoint(bearings.back()));
        }
    }
    ~SequenceRig() { drivetest::unlink(controller); }
    SequenceRig(const SequenceRig&) = delete;
    SequenceRig& operator=(const SequenceRig&) = delete;

    std::shared_ptr<SequenceController> controller;
    std::vector<std::shared_ptr<RotationalJoint>> bearings;
};

// Six bearings overflow the four visible rows and the list scrolls (the wheel too); four fit,
// and the scroll bar hides. Each shown row is numbered from 01.
TEST_F(PartPanelsGl, SequenceRowsScrollOnlyWhenTheyOverflow) {
    for (const auto& [count, scrolls] : {std::pair<int32_t, bool>{6, true}, {4, false}, {0, false}}) {
        SCOPED_TRACE(count);
        SequenceRig rig(count);
        ASSERT_TRUE(manager->openPartPanel(rig.controller));
        auto* panel = dynamic_cast<TimedJointControllerGui*>(manager->getFocusedPanel().get());
        ASSERT_NE(panel, nullptr);
        frame();
        EXPECT_EQ(panel->getJointScroll()->getVisible(), scrolls);
        EXPECT_EQ(panel->getNoConnections()->getVisible(), count == 0);
        for (int32_t i = 0; i < SequenceEditor::RowCount; ++i) {
            EXPECT_EQ(panel->getRows()[static_cast<size_t>(i)].row->getVisible(), i < count) << i;
        }
        if (count > 0) {
            EXPECT_EQ(panel->getRows()[0].number->getCaption().asUTF8(), "01");
            EXPECT_EQ(panel->getRows()[static_cast<size_t>(count - 1)].number->getCaption().asUTF8(),
                      SequenceEditor::rowNumber(count - 1));
        }
        if (scrolls) {
            EXPECT_GT(panel->getJointScroll()->getScrollRange(), 1u);
            const int top = panel->getContainer()->getTop();
            MyGUI::InputManager& input = MyGUI::InputManager::getInstance();
            const MyGUI::IntCoord cell = panel->getRows()[0].cells[3]->getAbsoluteCoord();
            input.injectMouseMove(cell.left + 5, cell.top + 5, 0);
            input.injectMouseMove(cell.left + 5, cell.top + 5, -120);
            EXPECT_EQ(panel->getJointScroll()->getScrollPosition(), 1u);
            EXPECT_LT(panel->getContainer()->getTop(), top);
        }
        EXPECT_TRUE(manager->keyEvent(key(KeyE)));
        EXPECT_TRUE(rig.controller->hasPendingRequest()) << "closing sends, also without a change";
        frame();
    }
}

// A cell dragged 100 pixels to the right from 0 shows and keeps +45; "Bounce" then "Loop" leaves
// loop mode with only "Loop" orange; a time of 1.7 s opens at slider position 7. Closing sends
// it all, and the host's own request path gives the track +45, loop and 1.5 s.
TEST_F(PartPanelsGl, SequenceDragModesAndTimeReachTheHost) {
    SequenceRig rig(2);
    rig.controller->storeTiming(SequenceController::PlayOnce, 1.7f);
    ASSERT_TRUE(manager->openPartPanel(rig.controller));
    auto* panel = dynamic_cast<TimedJointControllerGui*>(manager->getFocusedPanel().get());
    ASSERT_NE(panel, nullptr);
    frame();
    EXPECT_EQ(panel->getFrameTimeSlider()->getScrollPosition(), 7u);

    MyGUI::Widget* cell = panel->getRows()[0].cells[1];
    const MyGUI::IntCoord at = cell->getAbsoluteCoord();
    const int x = at.left + at.width / 2;
    const int y = at.top + at.height / 2;
    MyGUI::InputManager& input = MyGUI::InputManager::getInstance();
    input.injectMouseMove(x, y, 0);
    input.injectMousePress(x, y, MyGUI::MouseButton::Left);
    input.injectMouseMove(x + 100, y, 0);
    frame();
    EXPECT_EQ(cell->findWidget("DebugText")->castType<MyGUI::TextBox>()->getCaption().asUTF8(), "+45");
    EXPECT_TRUE(cell->findWidget("Selection")->getVisible());
    // Every cell of the row shows its rotation picture, the pressed one among the selected ones.
    for (MyGUI::Widget* shown : panel->getRows()[0].cells) {
        EXPECT_NE(shown->findWidget("Rotation")->castType<MyGUI::ImageBox>()->getItemSelect(),
                  MyGUI::ITEM_NONE);
    }
    input.injectMouseRelease(x + 100, y, MyGUI::MouseButton::Left);
    frame();
    EXPECT_FALSE(cell->findWidget("Selection")->getVisible());
    EXPECT_EQ(panel->getEditor().getRow(0).values[1], 45);

    click(panel->getBounce());
    click(panel->getLoop());
    frame();
    EXPECT_EQ(panel->getEditor().getPlayMode(), SequenceController::PlayLoop);
    EXPECT_EQ(panel->getLoop()->getTextColour(), MyGUI::Colour(1.0f, 0.5f, 0.0f));
    EXPECT_EQ(panel->getBounce()->getTextColour(), MyGUI::Colour::White);

    click(panel->getRoot()->findWidget("Button"));
    EXPECT_FALSE(panel->isVisible());
    ASSERT_TRUE(rig.controller->hasPendingRequest());
    BitStream request;
    rig.controller->serializeRequest(request);
    rig.controller->clearPendingRequest();
    BitStream in(request.getData(), request.getNumberOfBytesUsed(), false);
    rig.controller->deserializeRequestFrom(-1, in);
    EXPECT_EQ(rig.controller->getPlayMode(), SequenceController::PlayLoop);
    EXPECT_FLOAT_EQ(rig.controller->getTimePerFrame(), 1.5f);
    EXPECT_EQ(rig.controller->getJointFrames(rig.bearings[0])[1], 45);
    EXPECT_EQ(rig.controller->getJointFrames(rig.bearings[1])[1], 0);
}

// Each new panel draws: its picture differs from the empty screen in a good share of pixels
// (pictures kept in gui_gl_output for a look).
TEST_F(PartPanelsGl, NewPanelsDrawOnScreen) {
    gui.renderFrames();
    const OgreTestFrame empty = gui.engine.capture(outputDir / "panel_none.png");
    SequenceRig rig(6);
    using namespace seattest;
    Registry registry;
    registry.ownId = AdaOwner;
    auto ada = makeCharacter(registry, AdaId, AdaOwner);
    auto seat = makeSeat<SeatController>(registry, SeatId);
    ASSERT_TRUE(seat->connectOutput(makeSlotPart(101, ControllerTypeButton)));
    struct Case {
        const char* name;
        std::shared_ptr<ControllerBase> controller;
        size_t least;
    };
    const std::vector<Case> cases = {
        {"sequence", rig.controller, 100000},
        {"horn", controllerOf<HornController>(9), 20000},
        {"tone", toneOf(10, "ToneGui.layout"), 20000},
        {"drum", toneOf(11, "ToneGui_Drum.layout"), 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(manager->openPartPanel(c.controller));
        frame();
        gui.renderFrames();
        const OgreTestFrame shown = gui.engine.capture(outputDir / (std::string("panel_") + c.name + ".png"));
        EXPECT_GT(changedPixels(empty, shown), c.least);
        tapEscape();
    }
    // The seat's quickbar: ten slot frames at the bottom.
    seat->interact(ada);
    forward(*seat, *seat, AdaId);
    frame();
    gui.renderFrames();
    const OgreTestFrame seated = gui.engine.capture(outputDir / "panel_seat_quickbar.png");
    EXPECT_TRUE(manager->getSteeringGui()->isVisible());
    EXPECT_GT(changedPixels(empty, seated), 2000u);
}

} // namespace
