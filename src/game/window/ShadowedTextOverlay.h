#pragma once

#include <string>

namespace Ogre {
class Overlay;
class OverlayElement;
class OverlayManager;
} // namespace Ogre

// A screen overlay of one panel showing a text in white over a black copy of it offset by
// 0.001, so that it reads on any background: the text areas use the font "ConsoleFont" and the
// materials "Console" (white) and "ConsoleShadow" (black). Main thread only; destroy takes it
// down while the overlay system exists (the destructor does not touch the overlay).
class ShadowedTextOverlay {
public:
    // The names of the overlay and its elements, and where the panel stands (screen fractions);
    // both text areas are as large as the panel.
    struct Layout {
        const char* overlayName;
        const char* panelName;
        const char* textName;
        const char* shadowName;
        float left;
        float top;
        float width;
        float height;
        // Adds the texture "ConsoleFontTexture" to the first pass of both materials' best
        // technique.
        bool addFontTexture;
    };

    // Builds the overlay hidden. Needs the engine root, the overlay system and the resource
    // groups; engine errors (missing font or material) come out as the engine's exceptions.
    void create(const Layout& layout);
    // Destroys what create built; nothing when nothing was built.
    void destroy();
    bool isCreated() const { return overlay != nullptr; }
    // Sets both captions and shows or hides the overlay; nothing before create.
    void show(const std::string& caption, bool visible);

    // The overlay pieces, null before create.
    Ogre::Overlay* getOverlay() const { return overlay; }
    Ogre::OverlayElement* getTextArea() const { return textArea; }
    Ogre::OverlayElement* getShadowTextArea() const { return shadowTextArea; }

private:
    Ogre::OverlayManager* overlayManager = nullptr;
    Ogre::Overlay* overlay = nullptr;
    Ogre::OverlayElement* panel = nullptr;
    Ogre::OverlayElement* textArea = nullptr;
    Ogre::OverlayElement* shadowTextArea = nullptr;
};
