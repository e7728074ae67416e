/*
 * Keeps a viewport of one camera on whatever render target the canvas texture has at the moment. A
 * canvas update leads to onCanvasUpdate, which places the viewport, and releaseTarget takes it off
 * before the texture changes. Canvas and camera can be set in either order, since both setters ask
 * for an update and onCanvasUpdate does nothing without a camera.
 */
#include "gui/renderbox/RenderBox.h"

#include <MyGUI_OgreTexture.h>
#include <Ogre.h>

#include <utility>

RenderBox::RenderBox(std::string scheme) : materialScheme(std::move(scheme)) {}

RenderBox::~RenderBox() {
    if (canvas != nullptr) {
        // Not the virtual detachCanvas: a derived class's override can no longer be reached from
        // here.
        detachBase();
    }
}

void RenderBox::attachCanvas(MyGUI::Canvas* newCanvas) {
    detachCanvas();
    canvas = newCanvas;
    canvas->createTexture(MyGUI::Canvas::TRM_PT_VIEW_ALL, MyGUI::TextureUsage::RenderTarget);
    canvas->eventPreTextureChanges += MyGUI::newDelegate(this, &RenderBox::releaseTarget);
    canvas->requestUpdateCanvas = MyGUI::newDelegate(this, &RenderBox::onCanvasUpdate);
    canvas->updateTexture();
}

void RenderBox::detachCanvas() {
    detachBase();
}

void RenderBox::detachBase() {
    if (canvas == nullptr) {
        return;
    }
    // The viewport goes first, while the target still exists; destroyTexture takes the target with
    // it.
    releaseTarget(canvas);
    canvas->eventPreTextureChanges -= MyGUI::newDelegate(this, &RenderBox::releaseTarget);
    canvas->requestUpdateCanvas = nullptr;
    canvas->destroyTexture();
    canvas = nullptr;
}

void RenderBox::onCanvasUpdate(MyGUI::Canvas* updated, MyGUI::Canvas::Event event) {
    if (camera == nullptr || (!event.textureChanged && !event.requested)) {
        return;
    }
    auto* texture = dynamic_cast<MyGUI::OgreTexture*>(updated->getTexture());
    if (texture == nullptr || !texture->getOgreTexture()) {
        return;
    }
    Ogre::TexturePtr ogreTexture = texture->getOgreTexture();
    ogreTexture->setFSAA(16, "Quality");
    Ogre::RenderTarget* target = ogreTexture->getBuffer(0, 0)->getRenderTarget();
    // The same target already has its viewport, so repeated updates don't rebuild it.
    if (target == nullptr || target == renderTarget) {
        return;
    }
    renderTarget = target;
    renderTarget->removeAllViewports();
    Ogre::Viewport* viewport = renderTarget->addViewport(camera, 0, 0.0f, 0.0f, 1.0f, 1.0f);
    viewport->setBackgroundColour(backgroundColour);
    viewport->setClearEveryFrame(true, Ogre::FBT_COLOUR | Ogre::FBT_DEPTH);
    viewport->setOverlaysEnabled(false);
    viewport->setMaterialScheme(materialScheme);
}

// The canvas texture owns its render target and destroys it with itself; only the viewport is
// the box's to take away.
void RenderBox::releaseTarget(MyGUI::Canvas* /*canvas*/) {
    if (renderTarget != nullptr) {
        renderTarget->removeAllViewports();
        renderTarget = nullptr;
    }
}

void RenderBox::setBackgroundColour(const Ogre::ColourValue& colour) {
    backgroundColour = colour;
    if (canvas != nullptr) {
        // Forgetting the target gets past the same-target test in onCanvasUpdate, which then
        // clears the old viewport and builds one with the new colour.
        renderTarget = nullptr;
        canvas->updateTexture();
    }
}

void RenderBox::setCamera(Ogre::Camera* newCamera) {
    if (camera != nullptr) {
        // The old viewport still draws from the old camera, so it goes before the camera is
        // replaced.
        releaseTarget(canvas);
        camera = nullptr;
    }
    camera = newCamera;
    if (canvas != nullptr) {
        canvas->updateTexture();
    }
}
