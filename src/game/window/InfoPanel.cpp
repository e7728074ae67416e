/*
 * Passes the posted values on to a shadowed text overlay: each update asks the throttle for a
 * redraw and shows it only while the overlay exists.
 */
#include "game/window/InfoPanel.h"

InfoPanel::InfoPanel() = default;

InfoPanel::~InfoPanel() = default;

void InfoPanel::create() {
    text.create({"InfoPanelOverlay", "InfoPanel", "InfoPanelTextArea", "InfoPanelShadowTextArea", 0.6f, 0.0f,
                 0.4f, 0.4f, true});
}

void InfoPanel::destroyOverlay() {
    text.destroy();
}

void InfoPanel::update(float dt) {
    std::optional<Redraw> redraw = takeRedraw(dt);
    if (redraw && text.isCreated()) {
        text.show(redraw->caption, redraw->visible);
    }
}
