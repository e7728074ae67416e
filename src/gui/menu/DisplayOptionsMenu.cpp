#include "gui/menu/DisplayOptionsMenu.h"

#include "app/console/GlobalHooks.h"
#include "app/settings/GameSettings.h"
#include "gui/DisplayOptions.h"
#include "gui/menu/LayoutWidget.h"
#include "gui/menu/OptionsMessageBox.h"
#include "platform/window/WindowSystem.h"
#include "render/Rendering.h"

#include <MyGUI.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

constexpr const char* gameWindowName = "Brasswick";

bool isIncrease(MyGUI::Widget* sender) {
    return sender != nullptr && sender->getName() == "Increase";
}

bool isDecrease(MyGUI::Widget* sender) {
    return sender != nullptr && sender->getName() == "Decrease";
}

// The model's current mode and, when it is listed, its size.
void selectMode(DisplayOptions& model, int index) {
    model.setCurrentMode(index);
    const auto& modes = model.getModes();
    if (index >= 0 && static_cast<size_t>(index) < modes.size()) {
        const DisplayMode& mode = modes[static_cast<size_t>(index)];
        model.setResolution(static_cast<int>(mode.pelsWidth), static_cast<int>(mode.pelsHeight));
    }
}

Ogre::RenderWindow* gameRenderWindow() {
    Ogre::Root* root = Ogre::Root::getSingletonPtr();
    if (root == nullptr || root->getRenderSystem() == nullptr) {
        return nullptr;
    }
    return dynamic_cast<Ogre::RenderWindow*>(root->getRenderTarget(gameWindowName));
}

} // namespace

DisplayOptionsMenu::DisplayOptionsMenu() {
    for (int i = 0; i < 10; ++i) {
        fovAngles.push_back(45.0f + 5.0f * static_cast<float>(i));
    }
}

DisplayOptionsMenu::~DisplayOptionsMenu() {
    if (awaitingConfirmation) {
        revertModel();
        awaitingConfirmation = false;
    }
    destroyOptionsMessageBox(restoreBox);
    destroyOptionsMessageBox(confirmBox);
}

void DisplayOptionsMenu::readIntSettings() {
    if (GameSettings* settings = GameSettings::getInstance()) {
        int value = 0;
        if (settings->getInt("FOV", value)) {
            fovIndex = std::clamp(value, 0, static_cast<int>(fovAngles.size()) - 1);
        }
        if (settings->getInt("VerticalSync", value)) {
            verticalSync = value != 0 ? 1 : 0;
        }
    }
}

void DisplayOptionsMenu::build(MyGUI::Widget* parent) {
    MyGUI::LayoutManager::getInstance().loadLayout("DisplayOptions.layout", "", parent);
    mainPanel = findLayoutWidget<MyGUI::Widget>(parent, "DisplayMainPanel");
    findLayoutWidget<MyGUI::Widget>(mainPanel, "Default")->eventMouseButtonClick +=
        MyGUI::newDelegate(this, &DisplayOptionsMenu::toggleRestoreBox);
    findLayoutWidget<MyGUI::Widget>(mainPanel, "Apply")->eventMouseButtonClick +=
        MyGUI::newDelegate(this, &DisplayOptionsMenu::onApply);
    using Handler = void (DisplayOptionsMenu::*)(MyGUI::Widget*);
    const std::pair<const char*, Handler> rows[] = {
        {"FOV", &DisplayOptionsMenu::onFovStepButton},
        {"DisplayMode", &DisplayOptionsMenu::onStepButton},
        {"Resolution", &DisplayOptionsMenu::onResolutionStepButton},
        {"VSync", &DisplayOptionsMenu::onVSyncStepButton}};
    for (const auto& [name, handler] : rows) {
        MyGUI::Widget* row = findLayoutWidget<MyGUI::Widget>(mainPanel, name);
        for (const char* button : {"Decrease", "Increase"}) {
            findLayoutWidget<MyGUI::Widget>(row, button)->eventMouseButtonClick +=
                MyGUI::newDelegate(this, handler);
        }
    }

    // A rebuild (a new window size) keeps an open "Default" question open.
    const bool asking = restoreBox != nullptr && restoreBox->getVisible();
    destroyOptionsMessageBox(restoreBox);
    destroyOptionsMessageBox(confirmBox);
    restoreBox = createOptionsMessageBox(parent, "Restore all display settings to default values?");
    findLayoutWidget<MyGUI::Widget>(restoreBox, "No")->eventMouseButtonClick +=
        MyGUI::newDelegate(this, &DisplayOptionsMenu::toggleRestoreBox);
    findLayoutWidget<MyGUI::Widget>(restoreBox, "Yes")->eventMouseButtonClick +=
        MyGUI::newDelegate(this, &DisplayOptionsMenu::onRestoreDefaults);
    confirmBox = createOptionsMessageBox(parent, "Accept these settings?");
    findLayoutWidget<MyGUI::Widget>(confirmBox, "No")->eventMouseButtonClick +=
        MyGUI::newDelegate(this, &DisplayOptionsMenu::onRevert);
    findLayoutWidget<MyGUI::Widget>(confirmBox, "Yes")->eventMouseButtonClick +=
        MyGUI::newDelegate(this, &DisplayOptionsMenu::onAccept);

    mainPanel->setVisible(false);
    restoreBox->setVisible(asking);
    // A rebuild (a new window size) during the question keeps asking.
    confirmBox->setVisible(awaitingConfirmation);

    readIntSettings();
    if (DisplayOptions* model = DisplayOptions::getInstance()) {
        if (!awaitingConfirmation) {
            pendingDisplayMode = model->getDisplayMode();
            pendingResolution = model->getCurrentMode();
        }
    }
    onResolutionStepButton(nullptr);
}

void DisplayOptionsMenu::setRowValue(const char* row, const std::string& text) {
    if (mainPanel == nullptr) {
        return;
    }
    MyGUI::Widget* rowWidget = findLayoutWidget<MyGUI::Widget>(mainPanel, row);
    findLayoutWidget<MyGUI::TextBox>(rowWidget, "Value")->setCaption(text);
}

std::string DisplayOptionsMenu::rowValue(const char* row) const {
    if (mainPanel == nullptr) {
        return {};
    }
    MyGUI::Widget* rowWidget = findLayoutWidget<MyGUI::Widget>(mainPanel, row);
    return findLayoutWidget<MyGUI::TextBox>(rowWidget, "Value")->getCaption().asUTF8();
}

std::string DisplayOptionsMenu::resolutionName(int index) const {
    DisplayOptions* model = DisplayOptions::getInstance();
    if (model == nullptr) {
        return {};
    }
    std::string name = model->getModeName(index);
    if (name.empty()) {
        // No listed mode: the window keeps its own size, and that is what the row shows.
        name = std::to_string(model->getWidth()) + "x" + std::to_string(model->getHeight());
    }
    return name;
}

void DisplayOptionsMenu::setVisible(bool visible) {
    if (mainPanel == nullptr) {
        return;
    }
    mainPanel->setVisible(visible);
    if (!visible) {
        return;
    }
    readIntSettings();
    if (DisplayOptions* model = DisplayOptions::getInstance()) {
        pendingDisplayMode = model->getDisplayMode();
        pendingResolution = model->getCurrentMode();
    }
    onFovStepButton(nullptr);
    onStepButton(nullptr);
    onResolutionStepButton(nullptr);
    onVSyncStepButton(nullptr);
    // The game log tells what the page shows of the window.
    consolePrint(("Display page shows: " + rowValue("DisplayMode") + ", " + rowValue("Resolution")).c_str());
}

void DisplayOptionsMenu::onFovStepButton(MyGUI::Widget* sender) {
    if (isDecrease(sender) && fovIndex >= 1) {
        --fovIndex;
    } else if (isIncrease(sender) && fovIndex < static_cast<int>(fovAngles.size()) - 1) {
        ++fovIndex;
    }
    std::ostringstream text;
    text << getFov();
    setRowValue("FOV", text.str());
    if (GameSettings* settings = GameSettings::getInstance()) {
        settings->intSetting("FOV") = fovIndex;
    }
    if (Rendering* rendering = Rendering::getInstance()) {
        rendering->applySettings();
    }
}

void DisplayOptionsMenu::onStepButton(MyGUI::Widget* sender) {
    if (isDecrease(sender)) {
        if (pendingDisplayMode < 2) {
            return;
        }
        --pendingDisplayMode;
    } else if (isIncrease(sender)) {
        if (pendingDisplayMode > 2) {
            return;
        }
        ++pendingDisplayMode;
    }
    setRowValue("DisplayMode", getDisplayModeName(pendingDisplayMode));
}

void DisplayOptionsMenu::onResolutionStepButton(MyGUI::Widget* sender) {
    DisplayOptions* model = DisplayOptions::getInstance();
    const int count = model != nullptr ? static_cast<int>(model->getModes().size()) : 0;
    if (isDecrease(sender)) {
        if (pendingResolution < 1) {
            return;
        }
        --pendingResolution;
    } else if (isIncrease(sender)) {
        if (pendingResolution >= count - 1) {
            return;
        }
        ++pendingResolution;
    }
    setRowValue("Resolution", resolutionName(pendingResolution));
}

void DisplayOptionsMenu::onVSyncStepButton(MyGUI::Widget* sender) {
    if (isDecrease(sender)) {
        if (verticalSync != 1) {
            return;
        }
        verticalSync = 0;
    } else if (isIncrease(sender)) {
        if (verticalSync != 0) {
            return;
        }
        verticalSync = 1;
    }
    setRowValue("VSync", verticalSync != 0 ? "On" : "Off");
    if (GameSettings* settings = GameSettings::getInstance()) {
        settings->intSetting("VerticalSync") = verticalSync;
    }
    if (Ogre::RenderWindow* window = gameRenderWindow()) {
        window->setVSyncEnabled(verticalSync == 1);
    }
}

void DisplayOptionsMenu::onApply(MyGUI::Widget* sender) {
    (void)sender;
    DisplayOptions* model = DisplayOptions::getInstance();
    if (model == nullptr) {
        return;
    }
    // A second "Apply" during the question keeps the values from before the first.
    if (!awaitingConfirmation) {
        revertResolution = model->getCurrentMode();
        revertDisplayMode = model->getDisplayMode();
        revertWidth = model->getWidth();
        revertHeight = model->getHeight();
    }
    awaitingConfirmation = true;
    countdown = ConfirmSeconds;
    selectMode(*model, pendingResolution);
    model->setDisplayMode(pendingDisplayMode);
    model->apply();
    if (confirmBox != nullptr) {
        confirmBox->setVisible(true);
    }
}

void DisplayOptionsMenu::update(float seconds) {
    if (!awaitingConfirmation) {
        return;
    }
    if (confirmBox != nullptr) {
        confirmBox->setVisible(true);
    }
    countdown -= seconds;
    if (countdown <= 0.0f) {
        onRevert(nullptr);
        return;
    }
    if (confirmBox != nullptr) {
        findLayoutWidget<MyGUI::TextBox>(confirmBox, "Message")
            ->setCaption("Accept these settings? " + std::to_string(static_cast<int>(std::floor(countdown))));
    }
}

void DisplayOptionsMenu::onAccept(MyGUI::Widget* sender) {
    (void)sender;
    if (confirmBox != nullptr) {
        confirmBox->setVisible(false);
    }
    awaitingConfirmation = false;
}

void DisplayOptionsMenu::revertModel() {
    DisplayOptions* model = DisplayOptions::getInstance();
    if (model == nullptr) {
        return;
    }
    // The size in force before, also when it was not a listed mode (a window made for one run).
    model->setCurrentMode(revertResolution);
    model->setResolution(revertWidth, revertHeight);
    model->setDisplayMode(revertDisplayMode);
    model->apply();
}

void DisplayOptionsMenu::onRevert(MyGUI::Widget* sender) {
    (void)sender;
    if (confirmBox != nullptr) {
        confirmBox->setVisible(false);
    }
    if (awaitingConfirmation) {
        revertModel();
    }
    if (DisplayOptions* model = DisplayOptions::getInstance()) {
        pendingDisplayMode = model->getDisplayMode();
        pendingResolution = model->getCurrentMode();
    }
    onResolutionStepButton(nullptr);
    onStepButton(nullptr);
    awaitingConfirmation = false;
}

void DisplayOptionsMenu::toggleRestoreBox(MyGUI::Widget* sender) {
    (void)sender;
    if (restoreBox != nullptr) {
        restoreBox->setVisible(!restoreBox->getVisible());
    }
}

void DisplayOptionsMenu::onRestoreDefaults(MyGUI::Widget* sender) {
    (void)sender;
    if (restoreBox != nullptr) {
        restoreBox->setVisible(false);
    }
    DisplayOptions* model = DisplayOptions::getInstance();
    GameSettings* settings = GameSettings::getInstance();
    if (model == nullptr || settings == nullptr) {
        return;
    }
    const Size screen = screenSize();
    model->setDisplayMode(DisplayOptions::BorderlessWindow);
    model->setResolution(screen.width, screen.height);
    if (const int index = model->findMode(screen.width, screen.height); index >= 0) {
        model->setCurrentMode(index);
    }
    settings->setDefaults(4);
    settings->intSetting("Width") = model->getWidth();
    settings->intSetting("Height") = model->getHeight();
    settings->intSetting("DisplayMode") = model->getDisplayMode();
    pendingResolution = model->getCurrentMode();
    readIntSettings();
    pendingDisplayMode = settings->intSetting("DisplayMode");
    // The restore is applied as it stands: the question of "Apply" is not asked.
    awaitingConfirmation = false;
    onFovStepButton(nullptr);
    onResolutionStepButton(nullptr);
    onStepButton(nullptr);
    onVSyncStepButton(nullptr);
    onApply(nullptr);
    if (confirmBox != nullptr) {
        confirmBox->setVisible(false);
    }
    awaitingConfirmation = false;
}
