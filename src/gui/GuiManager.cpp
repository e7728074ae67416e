#include "gui/GuiManager.h"

#include "app/GlobalHooks.h"
#include "parts/ControllerHooks.h"

namespace {

GuiManager* instance = nullptr;

} // namespace

GuiManager::GuiManager() {
    instance = this;
}

GuiManager::~GuiManager() {
    if (instance == this) {
        instance = nullptr;
    }
}

GuiManager* GuiManager::getInstance() {
    return instance;
}

void GuiManager::init() {
    pointerShown = false;
    welcomeVisible = false;
    showMessage = [this](const std::string& text, float seconds) { showAlert(text, seconds); };
    openControllerPanel = [this](const std::shared_ptr<ControllerBase>& controller) {
        return openPanel(controller);
    };
}

void GuiManager::shutdown() {
    resetPanelHooks();
    player.reset();
    owner = nullptr;
    pointerShown = false;
}

void GuiManager::update(float dt) {
    if (alertSeconds > 0.0f) {
        alertSeconds -= dt;
        if (alertSeconds <= 0.0f) {
            alertSeconds = 0.0f;
            alertText.clear();
        }
    }
}

void GuiManager::lateUpdate(float dt) {
    (void)dt;
}

void GuiManager::relayout() {
    relayoutPending = false;
}

bool GuiManager::keyEvent(const KeyEvent& event) {
    (void)event;
    return false;
}

bool GuiManager::mouseButtonEvent(const MouseButtonEvent& event) {
    (void)event;
    return false;
}

void GuiManager::setScreenSize(int width, int height) {
    guiArea = fitGuiArea(width, height);
    relayoutPending = guiArea.scaleX() > 0.0f && guiArea.scaleY() > 0.0f;
}

bool GuiManager::popOutgoingMessage(std::string& stamp, std::string& sender, std::string& text) {
    if (!chat.popOutgoing(text)) {
        return false;
    }
    stamp.clear();
    sender.clear();
    return true;
}

void GuiManager::addMessage(const std::string& stamp, const std::string& sender, const std::string& text) {
    chat.addMessage(stamp, sender, text);
}

void GuiManager::queueMessage(const std::string& key) {
    lastWarning = key;
    consolePrint(("Message: " + key).c_str());
}

bool GuiManager::openPanel(const std::shared_ptr<ControllerBase>& controller) {
    // No part panel takes a controller yet.
    (void)controller;
    return false;
}

void GuiManager::showAlert(const std::string& text, float seconds) {
    alertText = text;
    alertSeconds = seconds;
}
