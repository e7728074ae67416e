#include "gui/GuiManager.h"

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

void GuiManager::setScreenSize(int width, int height) {
    guiArea = fitGuiArea(width, height);
    relayoutPending = guiArea.scaleX() > 0.0f && guiArea.scaleY() > 0.0f;
}
