#pragma once

#include "app/console/InfoPanelValues.h"
#include "game/window/ShadowedTextOverlay.h"

// The debug statistics overlay: a box in the upper right of the screen listing the posted
// values (InfoPanelValues), one "name: value" line each, in name order, redrawn at most four
// times a second while values change. Hidden until "/debug" shows it with the console.
//
// Values may be posted from any thread; create, update and destroyOverlay run on the main
// thread. The destructor does not touch the overlay (the overlay system may be gone by then).
class InfoPanel : public InfoPanelValues {
public:
    InfoPanel();
    ~InfoPanel() override;
    InfoPanel(const InfoPanel&) = delete;
    InfoPanel& operator=(const InfoPanel&) = delete;

    // Builds the overlay "InfoPanelOverlay": the panel "InfoPanel" (0.4 x 0.4 at (0.6, 0)) with
    // the white text area "InfoPanelTextArea" (material "Console") over the black
    // "InfoPanelShadowTextArea" (material "ConsoleShadow") offset by 0.001, in the font
    // "ConsoleFont"; both materials get the texture "ConsoleFontTexture" added to the first pass
    // of their best technique. Needs the engine root, the overlay system and the resources.
    void create();
    void destroyOverlay();
    bool isCreated() const { return text.isCreated(); }

    // Once per frame from the render step with the frame's time step: redraws the overlay when
    // the throttle allows (takeRedraw).
    void update(float dt);

    Ogre::Overlay* getOverlay() const { return text.getOverlay(); }
    Ogre::OverlayElement* getTextArea() const { return text.getTextArea(); }
    Ogre::OverlayElement* getShadowTextArea() const { return text.getShadowTextArea(); }

private:
    ShadowedTextOverlay text;
};
