#include "parts/ControllerHooks.h"

std::function<void(const std::string& text, float seconds)> showMessage;
std::function<bool(const std::shared_ptr<ControllerBase>& controller)> openControllerPanel;
std::function<void(const std::string& eventName, const btVector3& position, const btVector3& velocity,
                   const std::map<std::string, float>& parameters)>
    playAudioAt;

void resetControllerHooks() {
    showMessage = nullptr;
    openControllerPanel = nullptr;
    playAudioAt = nullptr;
}
