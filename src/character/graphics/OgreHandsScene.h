#pragma once

#include "character/HandsScene.h"

#include <map>
#include <memory>
#include <string>

namespace Ogre {
class Entity;
class SceneManager;
class SceneNode;
} // namespace Ogre

class OgreAnimatedEntity;

// The first-person hands in the engine's scene: a root node that follows the camera
// "PlayerCam" and under it the hands node, turned a quarter turn about +y and scaled to world
// size (the arms are authored four times larger), holding every entity. Main thread only.
class OgreHandsScene : public HandsScene {
public:
    static constexpr const char* RootNodeName = "HandsRootNode";
    static constexpr const char* HandsNodeName = "HandsNode";
    static constexpr unsigned char RenderQueueGroup = 30;

    explicit OgreHandsScene(Ogre::SceneManager* sceneManager);
    ~OgreHandsScene() override;
    OgreHandsScene(const OgreHandsScene&) = delete;
    OgreHandsScene& operator=(const OgreHandsScene&) = delete;

    std::shared_ptr<AnimatedEntityInterface> createEntity(const std::string& name, const std::string& mesh,
                                                          const std::string& material) override;
    void setEntityVisible(const std::string& name, bool visible) override;
    void showHands(bool shown) override;
    void setSwayOffset(const Vec3f& offset) override;
    void destroy() override;

    // The entity of that name, or null (tests, debugging).
    Ogre::Entity* findEntity(const std::string& name) const;
    Ogre::SceneNode* getHandsNode() const { return handsNode; }

private:
    void createNodes();

    struct Made {
        Ogre::Entity* entity = nullptr;
        std::shared_ptr<OgreAnimatedEntity> animations;
        bool visible = false;
    };

    Ogre::SceneManager* sceneManager;
    Ogre::SceneNode* rootNode = nullptr;
    Ogre::SceneNode* handsNode = nullptr;
    std::map<std::string, Made> entities;
    bool shown = false;
};
