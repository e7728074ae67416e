/*
 * Runs the new-world form, from the choice of mode to the request that hosts the world. build
 * loads the layout, fills the limit rows and closes all side panels through setVisible;
 * restoreState then puts back what keepState took before a rebuild. The buttons' selected states
 * and the panels' visibility are themselves the form's state: onCreate reads the terrain and
 * whether limits apply from them. Only the limits live outside the widgets, in a map that
 * onLimitStep changes. onCreate checks the name and either shows an error or calls newGame.
 */
#include "gui/menu/NewGameMenu.h"

#include "app/settings/SaveList.h"
#include "app/settings/WorldName.h"
#include "gui/CaptionFit.h"
#include "gui/menu/LayoutWidget.h"
#include "gui/menu/MenuActions.h"

#include <MyGUI.h>

#include <climits>
#include <vector>

namespace {

const MyGUI::Colour selectedText(1.0f, 0.5f, 0.0f, 1.0f);
const MyGUI::Colour normalText(1.0f, 1.0f, 1.0f, 1.0f);

} // namespace

// Each key is also the name of a row widget in the settings layout: build finds the row by key,
// and onLimitStep gets from the row's name back to the key. Renaming one means changing the layout
// and the lookups in onCreate too.
NewGameMenu::NewGameMenu()
    : limits{{"Players", -1},     {"Thrusters", -1},   {"Engines", -1},
             {"Sensors", -1},     {"Controllers", -1}, {"Seats", -1},
             {"Suspensions", -1}, {"Bearings", -1},    {"BearingsPerObject", -1}} {}

void NewGameMenu::build(MyGUI::Widget* parent) {
    // A new window size builds the screen again into a new parent.
    settingsContainer = nullptr;
    // setVisible at the end of build deselects this button, so a pointer to one from the earlier
    // build must not remain.
    selectedMode = nullptr;
    MyGUI::LayoutManager::getInstance().loadLayout("NewGameMenu.layout", "", parent);
    panel = findLayoutWidget<MyGUI::Widget>(parent, "NewMainPanel");
    placeAtBottom(panel, parent);

    creativeButton = findLayoutWidget<MyGUI::Button>(panel, "Creative");
    creativeButton->eventMouseButtonClick += MyGUI::newDelegate(this, &NewGameMenu::onCreative);
    creativeButton->eventMouseSetFocus += MyGUI::newDelegate(this, &NewGameMenu::onCreativeFocus);
    creativeButton->eventMouseLostFocus += MyGUI::newDelegate(this, &NewGameMenu::onCreativeFocusLost);

    gamePanel = findLayoutWidget<MyGUI::Widget>(panel, "GamePanel");
    nameEdit = findLayoutWidget<MyGUI::EditBox>(gamePanel, "Name");
    terrainButton = findLayoutWidget<MyGUI::Button>(gamePanel, "Terrain");
    terrainButton->eventMouseButtonClick += MyGUI::newDelegate(this, &NewGameMenu::onTerrainChoice);
    flatButton = findLayoutWidget<MyGUI::Button>(gamePanel, "Flat");
    flatButton->eventMouseButtonClick += MyGUI::newDelegate(this, &NewGameMenu::onTerrainChoice);
    privateButton = findLayoutWidget<MyGUI::Button>(gamePanel, "Private");
    privateButton->eventMouseButtonClick += MyGUI::newDelegate(this, &NewGameMenu::onPrivate);
    passwordPanel = findLayoutWidget<MyGUI::Widget>(gamePanel, "PasswordPanel");
    passwordEdit = findLayoutWidget<MyGUI::EditBox>(gamePanel, "Password");
    settingsButton = findLayoutWidget<MyGUI::Button>(gamePanel, "Settings");
    settingsButton->eventMouseButtonClick += MyGUI::newDelegate(this, &NewGameMenu::onSettings);
    createButton = findLayoutWidget<MyGUI::Button>(gamePanel, "Create");
    createButton->eventMouseButtonClick += MyGUI::newDelegate(this, &NewGameMenu::onCreate);

    errorPanel = findLayoutWidget<MyGUI::Widget>(panel, "ErrorPanel");
    errorMessage = findLayoutWidget<MyGUI::EditBox>(errorPanel, "ErrorMessage");
    // Follows the text that came with the layout, so an empty message leaves no bare panel.
    errorPanel->setVisible(!errorMessage->getOnlyText().empty());
    settingsPanel = findLayoutWidget<MyGUI::Widget>(panel, "SettingsPanel");
    settingsList = findLayoutWidget<MyGUI::ItemBox>(settingsPanel, "SettingsList");
    // Both callbacks must be set before addItem, because the list calls onCreateSettingsItem to
    // make its item, and that is what fills settingsContainer for the assertion and the rows
    // below.
    settingsList->requestCreateWidgetItem = MyGUI::newDelegate(this, &NewGameMenu::onCreateSettingsItem);
    settingsList->requestCoordItem = MyGUI::newDelegate(this, &NewGameMenu::onSettingsItemCoord);
    settingsList->addItem();
    MYGUI_ASSERT(settingsContainer != nullptr, "SettingsList made no item");

    for (const auto& [key, value] : limits) {
        MyGUI::Widget* row = findLayoutWidget<MyGUI::Widget>(settingsContainer, key);
        findLayoutWidget<MyGUI::Button>(row, "Increase")->eventMouseButtonClick +=
            MyGUI::newDelegate(this, &NewGameMenu::onLimitStep);
        findLayoutWidget<MyGUI::Button>(row, "Decrease")->eventMouseButtonClick +=
            MyGUI::newDelegate(this, &NewGameMenu::onLimitStep);
        // Passing the row instead of a button only writes the value, so limits set before a
        // rebuild show up again in the new widgets.
        onLimitStep(row);
    }

    // The order matters: setVisible closes the panels and resets the choices, and would wipe out
    // what restoreState brings back.
    setVisible(visible);
    restoreState();
}

// Does nothing before the first build, when there are no widgets to read. The limits are not
// copied, as their map outlives the widgets.
void NewGameMenu::keepState() {
    if (panel == nullptr) {
        return;
    }
    Kept state;
    state.name = nameEdit->getOnlyText();
    state.password = passwordEdit->getOnlyText();
    // Text is taken only from a shown panel, so an empty string here means that no error was on
    // the screen.
    state.error = errorPanel->getVisible() ? errorMessage->getOnlyText() : MyGUI::UString();
    state.modeChosen = gamePanel->getVisible();
    state.flat = flatButton->getStateSelected();
    state.privateGame = passwordPanel->getVisible();
    state.settingsShown = settingsPanel->getVisible();
    // The focus is compared by pointer; if some other widget or none has the keyboard, both flags
    // stay false and restoreState leaves the focus alone.
    const MyGUI::Widget* focus = MyGUI::InputManager::getInstance().getKeyFocusWidget();
    state.typingName = focus == nameEdit;
    state.typingPassword = focus == passwordEdit;
    kept = state;
}

void NewGameMenu::restoreState() {
    if (!kept) {
        return;
    }
    // Taken out and cleared before use, so one kept state serves one build only.
    const Kept state = *kept;
    kept.reset();
    nameEdit->setOnlyText(state.name);
    // Puts the cursor behind the last character, so typing goes on where the text ends.
    nameEdit->setTextCursor(nameEdit->getTextLength());
    passwordEdit->setOnlyText(state.password);
    if (!state.error.empty()) {
        errorMessage->setOnlyText(state.error);
        errorPanel->setVisible(true);
    }
    // A hidden screen gets back only its texts and error; its panels stay closed, and the next
    // setVisible would reset them anyway.
    if (!visible) {
        return;
    }
    // Has to come before the password panel is put back, because onCreative closes that panel.
    if (state.modeChosen) {
        onCreative(creativeButton);
    }
    onTerrainChoice(state.flat ? flatButton : terrainButton);
    passwordPanel->setVisible(state.privateGame);
    privateButton->setStateSelected(state.privateGame);
    settingsPanel->setVisible(state.settingsShown);
    settingsButton->setStateSelected(state.settingsShown);
    if (state.typingName || state.typingPassword) {
        MyGUI::InputManager::getInstance().setKeyFocusWidget(state.typingName ? nameEdit : passwordEdit);
    }
}

void NewGameMenu::onCreateSettingsItem(MyGUI::ItemBox* sender, MyGUI::Widget* item) {
    (void)sender;
    MyGUI::LayoutManager::getInstance().loadLayout("NewGameSettingsContainer.layout", "", item);
    settingsContainer = item;
    // The item first takes the coordinates of the loaded MainPanel; onSettingsItemCoord supplies
    // the size when the list asks for it.
    item->setCoord(findLayoutWidget<MyGUI::Widget>(item, "MainPanel")->getCoord());
}

void NewGameMenu::onSettingsItemCoord(MyGUI::ItemBox* sender, MyGUI::IntCoord& coord, bool drag) {
    (void)sender;
    (void)drag;
    // The one item fills the inside of the list.
    const MyGUI::IntCoord inside = settingsList->getClientCoord();
    coord = MyGUI::IntCoord(0, 0, inside.width, inside.height);
}

// Resets the form on hiding as well as on showing, so it always opens with no mode chosen. Needs
// the widgets of build, and sets the visible flag that restoreState checks.
void NewGameMenu::setVisible(bool value) {
    panel->setVisible(value);
    visible = value;
    if (selectedMode != nullptr) {
        selectedMode->setStateSelected(false);
        selectedMode = nullptr;
    }
    gamePanel->setVisible(false);
    passwordPanel->setVisible(false);
    settingsPanel->setVisible(false);
    settingsButton->setStateSelected(false);
    privateButton->setStateSelected(false);
    terrainButton->setStateSelected(false);
    flatButton->setStateSelected(false);
    // One terrain must be selected at the start, since onCreate does nothing when neither is.
    terrainButton->setStateSelected(true);
}

void NewGameMenu::onCreative(MyGUI::Widget* sender) {
    gamePanel->setVisible(true);
    passwordPanel->setVisible(false);
    // The old mode is deselected before the new one is selected, so clicking the same button twice
    // still leaves it selected.
    if (selectedMode != nullptr) {
        selectedMode->setStateSelected(false);
    }
    selectedMode = sender->castType<MyGUI::Button>();
    selectedMode->setStateSelected(true);
    requestCaptionCheck();
}

void NewGameMenu::onCreativeFocus(MyGUI::Widget* sender, MyGUI::Widget* old) {
    (void)sender;
    (void)old;
    for (size_t i = 0; i < creativeButton->getChildCount(); ++i) {
        // With false the cast gives null for a child of another type instead of throwing, so only
        // text boxes are coloured.
        if (auto* text = creativeButton->getChildAt(i)->castType<MyGUI::TextBox>(false)) {
            text->setTextColour(selectedText);
        }
    }
}

void NewGameMenu::onCreativeFocusLost(MyGUI::Widget* sender, MyGUI::Widget* next) {
    (void)sender;
    (void)next;
    for (size_t i = 0; i < creativeButton->getChildCount(); ++i) {
        if (auto* text = creativeButton->getChildAt(i)->castType<MyGUI::TextBox>(false)) {
            text->setTextColour(normalText);
        }
    }
}

// Makes the two buttons an either-or choice: both are cleared, then the sender is selected. The
// sender must be one of the two, as restoreState and the bindings in build ensure.
void NewGameMenu::onTerrainChoice(MyGUI::Widget* sender) {
    terrainButton->setStateSelected(false);
    flatButton->setStateSelected(false);
    sender->castType<MyGUI::Button>()->setStateSelected(true);
}

void NewGameMenu::onPrivate(MyGUI::Widget* sender) {
    (void)sender;
    passwordPanel->setVisible(!passwordPanel->getVisible());
    // Read back from the panel rather than flipped on its own, so button and panel cannot drift
    // apart.
    privateButton->setStateSelected(passwordPanel->getVisible());
    requestCaptionCheck();
}

void NewGameMenu::onSettings(MyGUI::Widget* sender) {
    (void)sender;
    // More than a view switch: onCreate applies the limits only while this panel is open.
    settingsPanel->setVisible(!settingsPanel->getVisible());
    settingsButton->setStateSelected(settingsPanel->getVisible());
    requestCaptionCheck();
}

void NewGameMenu::onLimitStep(MyGUI::Widget* sender) {
    const std::string& name = sender->getName();
    // The step buttons have the same two names in each row, so the parent tells which limit is
    // meant. Any other sender is taken to be the row itself.
    MyGUI::Widget* row = (name == "Increase" || name == "Decrease") ? sender->getParent() : sender;
    auto found = limits.find(row->getName());
    if (found == limits.end()) {
        return;
    }
    int32_t value = found->second;
    // Steps stay within -1 to INT32_MAX, which also rules out overflow. From -1, shown as "-",
    // Increase gives 0; Decrease at 0 goes back to "-", and a further Decrease changes nothing.
    if (name == "Increase" && value < INT32_MAX) {
        ++value;
    } else if (name == "Decrease" && value > -1) {
        --value;
    }
    findLayoutWidget<MyGUI::TextBox>(row, "Value")
        ->setCaption(value == -1 ? std::string("-") : std::to_string(value));
    found->second = value;
}

void NewGameMenu::showError(const std::string& tag) {
    // The tag is a language key: "NEWGAME_NAME_TAKEN" becomes "#{NEWGAME_NAME_TAKEN}", which the
    // language manager replaces with its text.
    errorMessage->setOnlyText(MyGUI::LanguageManager::getInstance().replaceTags("#{" + tag + "}"));
    // The message stands on its own dark panel, shown only while there is one.
    errorPanel->setVisible(true);
}

void NewGameMenu::onCreate(MyGUI::Widget* sender) {
    (void)sender;
    if (!terrainButton->getStateSelected() && !flatButton->getStateSelected()) {
        return;
    }
    if (menuActions == nullptr) {
        return;
    }
    const std::vector<SaveEntry> saves = menuActions->getSaves();
    const std::string name = nameEdit->getOnlyText().asUTF8();

    // Without the settings panel open the world has no limits; an unset player count there
    // means as many players as will come.
    MenuActions::WorldLimits worldLimits;
    // Also sets the tenth entry, which no line below touches. With the panel open, unset players
    // become 2147483647 while unset thrusters stay -1; with it closed, players are -1 as well.
    worldLimits.fill(-1);
    if (settingsPanel->getVisible()) {
        const int32_t players = limits.at("Players");
        worldLimits[0] = players == -1 ? INT32_MAX : players;
        worldLimits[1] = limits.at("Thrusters");
        worldLimits[2] = limits.at("Engines");
        worldLimits[3] = limits.at("Sensors");
        worldLimits[4] = limits.at("Controllers");
        worldLimits[5] = limits.at("Seats");
        worldLimits[6] = limits.at("Suspensions");
        worldLimits[7] = limits.at("Bearings");
        worldLimits[8] = limits.at("BearingsPerObject");
    }

    // The message of an earlier try goes first, so it does not linger once the name passes.
    errorMessage->setOnlyText("");
    errorPanel->setVisible(false);
    // The name becomes a file name in the save folder: nothing that leaves the folder, hides a
    // file or is refused by a file system.
    if (!isWorldNameAllowed(name)) {
        showError("NEWGAME_NAME_REFUSED");
        return;
    }
    // Letter case alone does not make a different save on every file system.
    for (const SaveEntry& save : saves) {
        if (sameWorldName(save.name, name)) {
            showError("NEWGAME_NAME_TAKEN");
            return;
        }
    }
    // Reached only when both name checks pass. The name "Base" with flat terrain selected calls
    // newGame with "Base.db" and true.
    menuActions->newGame(name + ".db", flatButton->getStateSelected(), worldLimits);
}
