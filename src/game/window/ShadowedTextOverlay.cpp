/*
 * Builds a two-layer text overlay with the engine's overlay manager, changes its caption and takes
 * it down again. The overlay pointer doubles as the sign that it is built: create returns at once
 * while it is set, and destroy and show do nothing while it is null. So repeated calls do no harm,
 * and destroy clears every element pointer so that create can build afresh.
 */
#include "game/window/ShadowedTextOverlay.h"

#include <OgreFontManager.h>
#include <OgreMaterialManager.h>
#include <OgreOverlay.h>
#include <OgreOverlayContainer.h>
#include <OgreOverlayManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreTechnique.h>

namespace {

Ogre::OverlayElement* createTextArea(Ogre::OverlayManager& overlays, const char* name,
                                     const ShadowedTextOverlay::Layout& layout, float offset,
                                     const Ogre::ColourValue& colour, const char* materialName) {
    Ogre::OverlayElement* text = overlays.createOverlayElement("TextArea", name);
    text->setDimensions(layout.width, layout.height);
    text->setPosition(offset, offset);
    text->setParameter("font_name", "ConsoleFont");
    text->setColour(colour);
    text->setCaption("");
    text->setMaterialName(materialName);
    if (!layout.addFontTexture) {
        return text;
    }
    // The text is drawn with the font's texture through this material.
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(
        materialName, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
    if (material) {
        // Loading compiles the material, and only then does the engine know which techniques the
        // hardware supports; without a usable one getBestTechnique gives null and no texture is
        // added.
        material->load();
        if (Ogre::Technique* technique = material->getBestTechnique()) {
            technique->getPass(0)->createTextureUnitState("ConsoleFontTexture");
        }
    }
    return text;
}

} // namespace

void ShadowedTextOverlay::create(const Layout& layout) {
    if (overlay != nullptr) {
        return;
    }
    // This comes before overlay is set, so an exception from the font leaves the object unbuilt
    // and create can be tried again.
    Ogre::FontManager::getSingleton()
        .getByName("ConsoleFont", Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME)
        ->load();

    overlayManager = Ogre::OverlayManager::getSingletonPtr();
    overlay = overlayManager->create(layout.overlayName);

    panel = overlayManager->createOverlayElement("Panel", layout.panelName);
    panel->setDimensions(layout.width, layout.height);
    panel->setPosition(layout.left, layout.top);

    textArea =
        createTextArea(*overlayManager, layout.textName, layout, 0.0f, Ogre::ColourValue::White, "Console");
    shadowTextArea = createTextArea(*overlayManager, layout.shadowName, layout, 0.001f,
                                    Ogre::ColourValue::Black, "ConsoleShadow");

    // The black copy first, so that the white text is drawn over it.
    auto* container = static_cast<Ogre::OverlayContainer*>(panel);
    container->addChild(shadowTextArea);
    container->addChild(textArea);
    overlay->add2D(container);
}

void ShadowedTextOverlay::destroy() {
    if (overlay == nullptr) {
        return;
    }
    // Destroying an overlay does not destroy its elements, which belong to the manager, so each is
    // destroyed on its own, the text areas before the panel that contains them.
    overlayManager->destroy(overlay);
    overlayManager->destroyOverlayElement(textArea);
    overlayManager->destroyOverlayElement(shadowTextArea);
    overlayManager->destroyOverlayElement(panel);
    overlay = nullptr;
    panel = nullptr;
    textArea = nullptr;
    shadowTextArea = nullptr;
}

void ShadowedTextOverlay::show(const std::string& caption, bool visible) {
    if (overlay == nullptr) {
        return;
    }
    // Both captions change even when the overlay is being hidden, so the two layers hold the same
    // text whenever it is shown.
    textArea->setCaption(caption);
    shadowTextArea->setCaption(caption);
    if (visible) {
        overlay->show();
    } else {
        overlay->hide();
    }
}
