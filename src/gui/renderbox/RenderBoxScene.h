#pragma once

// A render box with a scene of its own: its own scene manager, an ambient and a directional
// light, a camera on a camera node and a content node holding what is shown. The content node
// turns with the mouse or by itself; the camera is fitted to the content's bounds (or to one
// shown entity); offscreen targets render the same view at a fixed size and can be saved to a
// picture. Several boxes live at once: every engine name carries the box's address. Main thread
// only; owners call detachCanvas before releasing the box.

#include "gui/renderbox/RenderBox.h"

#include <OgreAxisAlignedBox.h>
#include <OgreTexture.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Ogre {
class AnimationState;
class Entity;
class MovableObject;
class SceneManager;
class SceneNode;
class Viewport;
} // namespace Ogre

class RenderBoxScene : public RenderBox {
public:
    explicit RenderBoxScene(std::string materialScheme);
    ~RenderBoxScene() override;

    void attachCanvas(MyGUI::Canvas* canvas) override;
    void detachCanvas() override;
    void onCanvasUpdate(MyGUI::Canvas* canvas, MyGUI::Canvas::Event event) override;

    virtual void setViewDistance(float distance);
    virtual float getFitDistance() const { return fitDistance; }
    virtual float getNearDistance() const { return nearDistance; }
    // A target of that pixel size rendering the same view, every frame; its index is the
    // number of targets before it.
    virtual Ogre::Viewport* addOffscreenTarget(unsigned width, unsigned height);
    // Writes the target's current picture; the format follows the file name's extension (".jpg"
    // and ".jpeg" through our JPEG writer, the engine's codecs for the rest). False when nothing
    // was written.
    virtual bool saveOffscreenTarget(int index, const std::string& fileName);
    virtual void addObject(Ogre::MovableObject* object);
    virtual void removeObject(Ogre::MovableObject* object);
    virtual Ogre::SceneNode* getSceneNode() const { return contentNode; }
    virtual Ogre::SceneManager* getSceneManager() const { return sceneManager; }

    // The content node back to its starting orientation, the scene's entities and the content
    // node's children gone; objects attached to the content node itself stay.
    void resetScene();
    // What keeps this box's viewport from drawing the entity, empty when nothing does: a
    // material with no technique for the box's scheme (nor one to fall back on), or, on a
    // render system without the fixed-function pipeline, a pass of that technique without a
    // vertex or fragment program. Such an entity would stop the frame that drew it.
    std::string drawProblem(Ogre::Entity& entity) const;
    void fitCamera();
    void setFrameUpdates(bool on);
    // The GUI's frame-start step: auto-rotation and the animation.
    void onFrameStart(float seconds);

    // The prefix of every engine name this box makes.
    const std::string& getNamePrefix() const { return namePrefix; }
    Ogre::Camera* getMainCamera() const { return mainCamera; }
    Ogre::SceneNode* getCameraNode() const { return cameraNode; }
    size_t getOffscreenTargetCount() const { return offscreenTargets.size(); }
    Ogre::RenderTarget* getOffscreenTarget(size_t index) const { return offscreenTargets.at(index); }
    Ogre::TexturePtr getOffscreenTexture(size_t index) const { return offscreenTextures.at(index); }
    float getViewDistance() const { return viewDistance; }
    bool isMousePressed() const { return mousePressed; }
    bool hasFrameUpdates() const { return frameUpdates; }

    // The canvas's mouse handlers.
    void onMouseDrag(MyGUI::Widget* sender, int left, int top, MyGUI::MouseButton button);
    void onMousePressed(MyGUI::Widget* sender, int left, int top, MyGUI::MouseButton button);
    void onMouseReleased(MyGUI::Widget* sender, int left, int top, MyGUI::MouseButton button);

    Ogre::Entity* shownEntity = nullptr;
    Ogre::AnimationState* animationState = nullptr;
    Ogre::AxisAlignedBox contentBounds;
    bool mouseRotation = false;
    bool autoRotation = false;
    int32_t rotationSpeed = 20;

private:
    void buildScene();

    std::string namePrefix;
    Ogre::SceneManager* sceneManager = nullptr;
    Ogre::SceneNode* contentNode = nullptr;
    Ogre::SceneNode* cameraNode = nullptr;
    Ogre::Camera* mainCamera = nullptr;
    std::vector<Ogre::Camera*> offscreenCameras;
    std::vector<Ogre::TexturePtr> offscreenTextures;
    std::vector<Ogre::RenderTarget*> offscreenTargets;
    // Counts every offscreen texture this box made, so that no name returns while the engine
    // may still hold an old texture of it.
    uint32_t offscreenSerial = 0;
    int32_t lastPointerX = 0;
    bool mousePressed = false;
    float viewDistance = 0.0f;
    float fitDistance = 0.0f;
    float nearDistance = 0.0f;
    bool frameUpdates = false;
};
