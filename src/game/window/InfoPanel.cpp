#include "game/window/InfoPanel.h"

#include <OgreFontManager.h>
#include <OgreMaterialManager.h>
#include <OgreOverlay.h>
#include <OgreOverlayContainer.h>
#include <OgreOverlayManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreTechnique.h>

namespace {

Ogre::OverlayElement* createTextArea(Ogre::OverlayManager& overlays, const char* name, float offset,
                                     const Ogre::ColourValue& colour, const char* materialName) {
    Ogre::OverlayElement* text = overlays.createOverlayElement("TextArea", name);
    text->setDimensions(0.4f, 0.4f);
    text->setPosition(offset, offset);
    text->setParameter("font_name", "ConsoleFont");
    text->setColour(colour);
    text->setCaption("");
    text->setMaterialName(materialName);
    // The text is drawn with the font's texture through this material.
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(
        materialName, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
    if (material) {
        material->load();
        if (Ogre::Technique* technique = material->getBestTechnique()) {
            technique->getPass(0)->createTextureUnitState("ConsoleFontTexture");
        }
    }
    return text;
}

} // namespace

InfoPanel::InfoPanel() = default;

InfoPanel::~InfoPanel() = default;

void InfoPanel::create() {
    if (overlay != nullptr) {
        return;
    }
    Ogre::FontManager::getSingleton()
        .getByName("ConsoleFont", Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME)
        ->load();

    overlayManager = Ogre::OverlayManager::getSingletonPtr();
    overlay = overlayManager->create("InfoPanelOverlay");

    panel = overlayManager->createOverlayElement("Panel", "InfoPanel");
    panel->setDimensions(0.4f, 0.4f);
    panel->setPosition(0.6f, 0.0f);

    textArea =
        createTextArea(*overlayManager, "InfoPanelTextArea", 0.0f, Ogre::ColourValue::White, "Console");
    shadowTextArea = createTextArea(*overlayManager, "InfoPanelShadowTextArea", 0.001f,
                                    Ogre::ColourValue::Black, "ConsoleShadow");

    // The black copy first, so that the white text is drawn over it.
    auto* container = static_cast<Ogre::OverlayContainer*>(panel);
    container->addChild(shadowTextArea);
    container->addChild(textArea);
    overlay->add2D(container);
}

void InfoPanel::destroyOverlay() {
    if (overlay == nullptr) {
        return;
    }
    overlayManager->destroy(overlay);
    overlayManager->destroyOverlayElement(textArea);
    overlayManager->destroyOverlayElement(shadowTextArea);
    overlayManager->destroyOverlayElement(panel);
    overlay = nullptr;
    panel = nullptr;
    textArea = nullptr;
    shadowTextArea = nullptr;
}

void InfoPanel::update(float dt) {
    std::optional<Redraw> redraw = takeRedraw(dt);
    if (!redraw || overlay == nullptr) {
        return;
    }
    textArea->setCaption(redraw->caption);
    shadowTextArea->setCaption(redraw->caption);
    if (redraw->visible) {
        overlay->show();
    } else {
        overlay->hide();
    }
}
