/*
 * Holds the hook objects and fills them with lambdas that do nothing, during static initialisation
 * and again on each reset, so that callers can invoke them without testing for an empty function.
 */
#include "parts/ControllerHooks.h"

// The hooks must stay defined above hooksReset: objects of one source file are initialised in
// order of definition, and the reset assigns to all three.
std::function<void(const std::string& text, float seconds)> showMessage;
std::function<bool(const std::shared_ptr<ControllerBase>& controller)> openControllerPanel;
std::function<void(const std::string& eventName, const btVector3& position, const btVector3& velocity,
                   const std::map<std::string, float>& parameters)>
    playAudioAt;

namespace {

// Before main, so that no interactive part ever meets an empty hook.
[[maybe_unused]] const bool hooksReset = [] {
    resetControllerHooks();
    return true;
}();

} // namespace

void resetPanelHooks() {
    showMessage = [](const std::string&, float) {};
    openControllerPanel = [](const std::shared_ptr<ControllerBase>&) { return false; };
}

void resetControllerHooks() {
    resetPanelHooks();
    playAudioAt = [](const std::string&, const btVector3&, const btVector3&,
                     const std::map<std::string, float>&) {};
}
