#include "gui/GuiManager.h"

#include "app/console/GlobalHooks.h"
#include "app/settings/InputActions.h"
#include "app/settings/KeyBindings.h"
#include "character/Inventory.h"
#include "character/Player2.h"
#include "gui/CaptionFit.h"
#include "gui/PointerShape.h"
#include "gui/panels/DrumToneControllerGui.h"
#include "gui/panels/HornControllerGui.h"
#include "gui/panels/LogicControllerGui.h"
#include "gui/panels/MotorGui.h"
#include "gui/panels/SensorControllerGui.h"
#include "gui/panels/ThrusterGui.h"
#include "gui/panels/TimedJointControllerGui.h"
#include "gui/panels/TimerControllerGui.h"
#include "gui/panels/ToneControllerGui.h"
#include "gui/state/HudState.h"
#include "objects/lift/Lift.h"
#include "parts/ControllerHooks.h"
#include "parts/driving/SeatController.h"
#include "persistence/SteamWorkshopManager.h"
#include "tools/HandbookTool.h"
#include "tools/LiftTool.h"
#include "tools/PaintTool.h"

#include <MyGUI.h>

#include <iterator>

namespace {

GuiManager* instance = nullptr;

bool isRotationAction(int action) {
    return action == InputAction::NextCreateRotation || action == InputAction::PreviousCreateRotation;
}

} // namespace

GuiManager::GuiManager() {
    instance = this;
    HudState::shared().reset();
    PlayerWindows::install(this);
}

GuiManager::~GuiManager() {
    // A manager let go without a shutdown still takes its windows down itself, in order, before
    // the toolkit's own shutdown could reach them; and the parts' hooks must not call into it
    // afterwards.
    destroyWindows();
    if (hooksBound) {
        resetPanelHooks();
        HandbookTool::setOpener({});
        LiftTool::setSelectionResetHook({});
    }
    if (instance == this) {
        instance = nullptr;
    }
    if (&PlayerWindows::get() == this) {
        PlayerWindows::install(nullptr);
    }
}

GuiManager* GuiManager::getInstance() {
    return instance;
}

void GuiManager::init() {
    // The windows join in this order: inventory, steering panel, part panels, paint, import,
    // export and tooltip windows, then the in-game menu, the heads-up display, the handbook, the
    // chat, the welcome and the message window.
    if (MyGUI::Gui::getInstancePtr() != nullptr) {
        const MyGUI::IntSize view = MyGUI::RenderManager::getInstance().getViewSize();
        guiArea = fitGuiArea(view.width, view.height);
        inventoryGui.initialise(guiArea, guiArea.scaleX(), guiArea.scaleY());
        steeringGui = std::make_shared<SteeringGui>();
        steeringGui->create(steeringArea(), guiArea.scaleX(), guiArea.scaleY());
        partPanels = {std::make_shared<MotorGui>(),
                      std::make_shared<TimedJointControllerGui>(),
                      std::make_shared<HornControllerGui>(),
                      std::make_shared<ThrusterGui>(),
                      std::make_shared<ToneControllerGui>(),
                      std::make_shared<DrumToneControllerGui>(),
                      std::make_shared<SensorControllerGui>(),
                      std::make_shared<LogicControllerGui>(),
                      std::make_shared<TimerControllerGui>()};
        for (const auto& panel : partPanels) {
            panel->create(guiArea, guiArea.scaleX(), guiArea.scaleY());
        }
        toolTipGui.initialise(guiArea, guiArea.scaleX(), guiArea.scaleY());
        toolTipGui.setVisible(false);
        paintToolGui.initialise(guiArea, guiArea.scaleX(), guiArea.scaleY());
        importGui.initialise(guiArea, guiArea.scaleX(), guiArea.scaleY());
        exportGui.initialise(guiArea, guiArea.scaleX(), guiArea.scaleY());
        inGameMainMenu.build(guiArea.width, guiArea.height, guiArea.scaleY());
        hudGui.initialise(guiArea, guiArea.scaleY());
        handbookGui.initialise(guiArea, guiArea.scaleY());
        chatGui.keepLeftOf(chatRightEdge());
        chatGui.initialise(guiArea, guiArea.scaleY());
        welcomeMessageGui.initialise(guiArea, guiArea.scaleY());
        messageGui.initialise();
        windowsBuilt = true;
    }
    showMessage = [this](const std::string& text, float seconds) { showAlert(text, seconds); };
    openControllerPanel = [this](const std::shared_ptr<ControllerBase>& controller) {
        return openPartPanel(controller);
    };
    HandbookTool::setOpener([this] {
        if (windowsBuilt) {
            handbookGui.open();
        }
    });
    bindPaintTool();
    // The lift tool let go of what it carried, or took a creation of the world: the blueprint
    // sent last is no longer on its way to the player's lift.
    LiftTool::setSelectionResetHook([] {
        if (SteamWorkshopManager* workshop = SteamWorkshopManager::getInstance()) {
            workshop->pendingBuildItem.reset();
        }
    });
    const auto playerLift = [this]() -> std::shared_ptr<Lift> {
        return player ? player->getLift() : nullptr;
    };
    importGui.setLiftSource(playerLift);
    exportGui.setLiftSource(playerLift);
    exportGui.setLibrary(&importGui);
    hooksBound = true;
    initialised = true;
}

void GuiManager::destroyWindows() {
    // Each window lets the toolkit drop its tooltip, hover and held button while it is whole, then
    // forgets its widgets and destroys them; the shared tooltip goes last, after the blueprint
    // windows whose hover texts it shows.
    if (windowsBuilt) {
        for (const auto& panel : partPanels) {
            panel->close();
            panel->destroyGui();
        }
        partPanels.clear();
        focusedPanel.reset();
        steeringGui->close();
        steeringGui->destroyGui();
        steeringGui.reset();
        inGameMainMenu.destroyWidgets();
        inventoryGui.destroyWidgets();
        chatGui.destroyWidgets();
        hudGui.destroyWidgets();
        handbookGui.destroyWidgets();
        paintToolGui.destroyWidgets();
        exportGui.shutdown();
        importGui.shutdown();
        messageGui.destroyWidgets();
        welcomeMessageGui.destroyWidgets();
        toolTipGui.destroyWidgets();
        windowsBuilt = false;
    }
}

void GuiManager::shutdown() {
    destroyWindows();
    worldWidgets.clear();
    resetPanelHooks();
    HandbookTool::setOpener({});
    LiftTool::setSelectionResetHook({});
    if (PaintTool* paint = PaintTool::getInstance()) {
        paint->isColourWindowShown = {};
        paint->showColourWindow = {};
    }
    hooksBound = false;
    player.reset();
    anyGuiOpenNow = false;
    loggedOpenWindows = 0;
}

namespace {

// The windows that keep the keys and the pointer from the game, by their bit in the mask.
constexpr const char* OpenWindowNames[] = {
    "inventory",        "pause menu", "handbook", "paint colours", "blueprint import",
    "blueprint export", "chat",       "message",  "welcome",       "part panel"};

} // namespace

int GuiManager::chatRightEdge() const {
    // A gap of 20 reference pixels between the chat's lines and the quickbar's first slot.
    const MyGUI::ItemBox* strip = inventoryGui.getStripGrid();
    return strip != nullptr ? strip->getAbsoluteLeft() - static_cast<int>(20.0f * guiArea.scaleY()) : 0;
}

uint32_t GuiManager::openWindows() {
    const bool open[] = {
        inventoryGui.wasOpen(),
        inGameMainMenu.isVisible(),
        handbookGui.isVisible(),
        paintToolGui.isVisible(),
        importGui.isVisible() || importGui.isQuestionVisible(),
        exportGui.isVisible() || exportGui.isPromptVisible(),
        chatGui.wasOpen(),
        messageGui.isShowing(),
        welcomeMessageGui.isVisible(),
        focusedPanel != nullptr,
    };
    static_assert(std::size(open) == std::size(OpenWindowNames));
    uint32_t mask = 0;
    for (size_t i = 0; i < std::size(open); ++i) {
        mask |= open[i] ? 1u << i : 0u;
    }
    return mask;
}

void GuiManager::update(float dt) {
    if (!initialised) {
        return;
    }
    if (windowsBuilt) {
        for (const auto& panel : partPanels) {
            panel->update();
        }
        if (focusedPanel && !focusedPanel->isVisible()) {
            forgetFocusedPanel();
        }
        const uint32_t open = openWindows();
        anyGuiOpenNow = open != 0;
        // The game log tells which windows keep the keys and the pointer from the game.
        if (open != loggedOpenWindows) {
            loggedOpenWindows = open;
            std::string names;
            for (size_t i = 0; i < std::size(OpenWindowNames); ++i) {
                if (open & (1u << i)) {
                    names += (names.empty() ? "" : ", ") + std::string(OpenWindowNames[i]);
                }
            }
            consolePrint(("Windows open: " + (names.empty() ? std::string("none") : names)).c_str());
            requestCaptionCheck();
        }
        MyGUI::PointerManager::getInstance().setVisible(anyGuiOpenNow);
    }
    if (player) {
        player->setGuiOpen(anyGuiOpenNow);
    }
    bool seatShown = false;
    if (windowsBuilt) {
        seatShown = steeringGui->isVisible();
        steeringGui->update();
    }
    if (windowsBuilt) {
        inGameMainMenu.getOptions().update(dt);
    }
    inventoryGui.setQuickbarAllowed(!seatShown);
    inventoryGui.update();
    if (player) {
        hudGui.setGuiOpen(anyGuiOpenNow);
        hudGui.update();
    }
    HudState::shared().countDown(dt);
    handbookGui.update(dt);
    chatGui.update(dt);
    if (windowsBuilt) {
        importGui.update();
        exportGui.update();
        if (importGui.isVisible()) {
            importGui.turnPreview(dt);
            if (SteamWorkshopManager* workshop = SteamWorkshopManager::getInstance()) {
                workshop->updateOutdatedItems();
            }
        }
        exportGui.turnPreview(dt);
    }
}

void GuiManager::setPlayer(std::shared_ptr<Player2> newPlayer) {
    inventoryGui.setInventory(newPlayer ? newPlayer->getInventory() : nullptr);
    inventoryGui.setToolBox(newPlayer ? newPlayer->getToolBox() : nullptr);
    hudGui.setPlayer(newPlayer);
    chatGui.setPlayer(newPlayer);
    player = std::move(newPlayer);
    // The player's paint tool may be newer than the manager's start.
    if (initialised) {
        bindPaintTool();
    }
}

void GuiManager::lateUpdate(float dt) {
    if (!running()) {
        return;
    }
    inventoryGui.lateUpdate(player && player->isGuiHidden());
    if (windowsBuilt) {
        importGui.updatePreview(dt);
        exportGui.updatePreview(dt);
    }
    if (player) {
        // With only the chat open the hint stays (it shows no hint then: none is made while a
        // window is open).
        const bool show =
            !(anyGuiOpenPrev && !chatGui.wasOpen()) && !player->isGuiHidden() && !player->isSeated();
        hudGui.lateUpdate(show);
    } else {
        hudGui.lateUpdate(false);
    }
    for (const auto& panel : partPanels) {
        panel->lateUpdate(0.0f);
    }
    steeringGui->setGuiShown(!(player && player->isGuiHidden()));
    if (MyGUI::PointerManager::getInstance().isVisible()) {
        updatePointerShape(true);
    }
}

void GuiManager::relayout() {
    if (!running()) {
        return;
    }
    if (relayoutPending) {
        relayoutPending = false;
        inGameMainMenu.rebuild(guiArea.width, guiArea.height, guiArea.scaleY());
        inventoryGui.recreate(guiArea, guiArea.scaleX(), guiArea.scaleY());
        chatGui.keepLeftOf(chatRightEdge());
        chatGui.recreate(guiArea, guiArea.scaleY());
        steeringGui->relayout(steeringArea(), guiArea.scaleX(), guiArea.scaleY());
        hudGui.recreate(guiArea, guiArea.scaleY());
        handbookGui.rebuild(guiArea, guiArea.scaleY());
        paintToolGui.recreate(guiArea, guiArea.scaleX(), guiArea.scaleY());
        importGui.recreate(guiArea, guiArea.scaleX(), guiArea.scaleY());
        exportGui.recreate(guiArea, guiArea.scaleX(), guiArea.scaleY());
        welcomeMessageGui.initialise(guiArea, guiArea.scaleY());
        // A hover text shown stays, with its text and beside the pointer, while the pointer
        // still rests on a widget that has one: the toolkit, which forgot the widgets it spoke
        // for, shows it again once it finds that widget under the pointer (the game points
        // again after a resize). Over anything else nothing would hide it: it goes.
        const bool toolTipShown = toolTipGui.isVisible() && pointerOnAHoverText();
        toolTipGui.initialise(guiArea, guiArea.scaleX(), guiArea.scaleY());
        toolTipGui.setVisible(toolTipShown);
        for (const auto& panel : partPanels) {
            panel->relayout(guiArea, guiArea.scaleX(), guiArea.scaleY());
        }
        // Tells a player (and the tests) that the windows stand at the new size from the next
        // frame on.
        const MyGUI::IntSize view = MyGUI::RenderManager::getInstance().getViewSize();
        consolePrint(("Windows laid out at " + std::to_string(view.width) + "x" + std::to_string(view.height))
                         .c_str());
    }
    for (const auto& panel : partPanels) {
        panel->afterRelayout();
    }
    anyGuiOpenPrev = anyGuiOpenNow;
    if ((escapeDown && !escapeDownPrev) || escapeTapped) {
        handleEscape();
        // A window closed by Escape may have opened on a use press whose release it took.
        if (player) {
            player->releaseUseAction();
        }
    }
    escapeTapped = false;
    escapeDownPrev = escapeDown;
    messageGui.pump();
    HudState::shared().endFrame();
    hudGui.endFrame();
    chatGui.endFrame();
    inventoryGui.endFrame();
}

bool GuiManager::pointerOnAHoverText() {
    MyGUI::InputManager* input = MyGUI::InputManager::getInstancePtr();
    MyGUI::LayerManager* layers = MyGUI::LayerManager::getInstancePtr();
    if (input == nullptr || layers == nullptr) {
        return false;
    }
    const MyGUI::IntPoint& at = input->getMousePosition();
    MyGUI::Widget* widget = layers->getWidgetFromPoint(at.left, at.top);
    if (widget == nullptr) {
        return false;
    }
    // A grid's cells take their hover text from the grid, as the toolkit's tooltips do.
    MyGUI::Widget* container = widget->_getContainer();
    return container != nullptr ? container->getNeedToolTip() : widget->getNeedToolTip();
}

// One window per press: the first open one in this order closes (the in-game menu opens when
// nothing is open).
void GuiManager::handleEscape() {
    if (focusedPanel && focusedPanel->isVisible()) {
        focusedPanel->close();
        forgetFocusedPanel();
        return;
    }
    if (handbookGui.close()) {
        return;
    }
    if (exportGui.isVisible() || exportGui.isPromptVisible()) {
        exportGui.setVisible(false);
        return;
    }
    if (importGui.isVisible() || importGui.isQuestionVisible()) {
        importGui.setVisible(false, true);
        return;
    }
    if (!anyGuiOpenNow || inGameMainMenu.isVisible()) {
        inGameMainMenu.toggle();
    } else if (player && player->getInventory() && player->getInventory()->isOpen()) {
        player->toggleInventory();
    } else if (paintToolGui.isVisible()) {
        paintToolGui.close();
    }
}

bool GuiManager::keyEvent(const KeyEvent& event) {
    if (!initialised) {
        return false;
    }
    const bool press = event.state == InputEventState::Pressed;
    // While a box of the controls page waits for its key, every key is the capture's alone:
    // Enter does not open the chat and Escape does not close the menu. (A capture that takes
    // Escape's release still lets go of the key here, so that its next press counts.)
    if (windowsBuilt && inGameMainMenu.isVisible() &&
        inGameMainMenu.getOptions().getControls().onKeyEvent(event)) {
        if (event.keyCode == EscapeKey && !press) {
            escapeDown = false;
        }
        if (player) {
            player->clearActions();
        }
        return true;
    }
    const KeyBindings* bindings = KeyBindings::getInstance();
    const int action = bindings != nullptr ? bindings->getKeyAction(event.keyCode, event.modifiers) : 0;
    if (press && action == InputAction::Chat && windowsBuilt) {
        chatGui.toggleByKey(event.keyCode == EnterKey);
    }
    if (!press && event.keyCode == EnterKey) {
        chatGui.enterReleased();
    }
    // The handbook's key opens the book, or closes it while a window is open.
    if (press && action == InputAction::Handbook && windowsBuilt && !chatGui.wasOpen()) {
        if (anyGuiOpenNow) {
            handbookGui.close();
        } else {
            handbookGui.open();
            anyGuiOpenNow = true;
            return true;
        }
    }
    if (event.keyCode == EscapeKey) {
        // A press and its release may both arrive before the next synchronise step (a quick tap
        // at a low frame rate); the tap is remembered so that it still acts once.
        if (press && !escapeDown) {
            escapeTapped = true;
        }
        escapeDown = press;
    }
    if (press && action == InputAction::Inventory && player && player->getInventory() &&
        player->getInventory()->isOpen()) {
        player->toggleInventory();
    }
    // The rotation keys that open the paint tool's colour window close it again (and go no
    // further: the tool would open it once more).
    if (press && isRotationAction(action) && windowsBuilt && paintToolGui.isVisible()) {
        paintToolGui.close();
        return true;
    }
    // The focused part panel sees each key first (Escape is the manager's).
    if (focusedPanel && event.keyCode != EscapeKey && focusedPanel->keyEvent(event)) {
        if (!focusedPanel->isVisible()) {
            forgetFocusedPanel();
        }
        return true;
    }
    if (!anyGuiOpenNow) {
        return false;
    }
    return true;
}

bool GuiManager::mouseButtonEvent(const MouseButtonEvent& event) {
    if (infoPanelIntHook) {
        infoPanelIntHook("Mouse pressed", event.state == InputEventState::Pressed ? 1 : 0);
    }
    return windowsBuilt && inGameMainMenu.getOptions().getControls().onMouseButton(event);
}

bool GuiManager::mouseWheelEvent(const MouseWheelEvent& event) {
    if (!windowsBuilt) {
        return false;
    }
    if (inGameMainMenu.getOptions().getControls().onMouseWheel(event)) {
        return true;
    }
    // The wheel's rotation turns (Shift and the wheel) close the paint colour window as the keys do.
    const KeyBindings* bindings = KeyBindings::getInstance();
    if (paintToolGui.isVisible() && bindings != nullptr && event.delta != 0 &&
        isRotationAction(bindings->getMouseScrollAction(event.delta, event.modifiers))) {
        paintToolGui.close();
        return true;
    }
    return false;
}

void GuiManager::setScreenSize(int width, int height) {
    guiArea = fitGuiArea(width, height);
    relayoutPending = guiArea.scaleX() > 0.0f && guiArea.scaleY() > 0.0f;
}

bool GuiManager::popOutgoingMessage(std::string& stamp, std::string& sender, std::string& text) {
    return chatGui.popOutgoingMessage(stamp, sender, text);
}

void GuiManager::addMessage(const std::string& stamp, const std::string& sender, const std::string& text) {
    chatGui.addReceived(stamp, sender, text);
}

void GuiManager::queueMessage(const std::string& key) {
    messageGui.queue(key);
}

void GuiManager::showAlert(const std::string& text, float seconds) {
    HudState::shared().showMessage(text, seconds);
}

std::string GuiManager::getAlertText() const {
    const HudState& hud = HudState::shared();
    return hud.getAlertSeconds() > 0.0f ? hud.getAlertText() : std::string();
}

bool GuiManager::openPartPanel(const std::shared_ptr<ControllerBase>& controller) {
    if (!controller) {
        return false;
    }
    const int32_t type = controller->getType();
    if (type == ControllerTypeSteering || type == ControllerTypeSeat) {
        if (!steeringGui) {
            return false;
        }
        // Using the seat whose quickbar shows closes it (the seat left).
        if (steeringGui->isShowing(controller)) {
            return steeringGui->close();
        }
        if (player) {
            player->clearActions();
        }
        steeringGui->close();
        return steeringGui->open(controller);
    }
    for (const auto& panel : partPanels) {
        if (panel->open(controller)) {
            focusedPanel = panel;
            return true;
        }
    }
    return false;
}

void GuiManager::forgetFocusedPanel() {
    focusedPanel.reset();
    if (player) {
        player->releaseUseAction();
    }
}

GuiArea GuiManager::steeringArea() const {
    if (MyGUI::ItemBox* grid = inventoryGui.getQuickbarGrid()) {
        const MyGUI::IntCoord at = grid->getAbsoluteCoord();
        return GuiArea{at.left, at.top, at.width, at.height};
    }
    const int width = static_cast<int>(static_cast<float>(SteeringGui::SlotSize * SeatController::SlotCount) *
                                       guiArea.scaleX());
    const int height = static_cast<int>(static_cast<float>(SteeringGui::SlotSize) * guiArea.scaleY());
    return GuiArea{guiArea.left + (guiArea.width - width) / 2, guiArea.top + guiArea.height - height, width,
                   height};
}

void GuiManager::addWorldWidget(MyGUI::Widget* widget) {
    worldWidgets.insert(widget);
}

bool GuiManager::removeWorldWidget(MyGUI::Widget* widget) {
    return worldWidgets.erase(widget) > 0;
}

// ---- the local player's windows ---------------------------------------------------------------

void GuiManager::setHandbookEventCallback(std::function<void(ECharacterEvent)> callback) {
    handbookGui.setEventCallback(std::move(callback));
}

void GuiManager::showBlueprintExport() {
    if (windowsBuilt) {
        exportGui.setVisible(true);
    }
}

void GuiManager::showBlueprintLibrary() {
    if (windowsBuilt) {
        importGui.setVisible(true, true);
    }
}

void GuiManager::bindPaintTool() {
    if (PaintTool* paint = PaintTool::getInstance()) {
        paint->isColourWindowShown = [this] { return windowsBuilt && paintToolGui.isVisible(); };
        paint->showColourWindow = [this](bool shown) {
            if (windowsBuilt) {
                paintToolGui.setVisible(shown);
            }
        };
    }
}
