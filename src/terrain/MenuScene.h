#pragma once

#include "character/CharacterCustomization.h"

#include <OgreVector.h>

#include <string>
#include <vector>

namespace Ogre {
class Camera;
} // namespace Ogre

// The main menu's 3D backdrop: a scene picked from "../Data/Menu/menuscenes.json" and filmed
// by a camera drifting around it, with the player's character in it. (The terrain patch and the
// character's meshes join it with the terrain work; so far it places and moves the camera and
// keeps the character looks.) One scene at a time is reachable through getInstance.
class MenuScene {
public:
    MenuScene();
    virtual ~MenuScene();
    MenuScene(const MenuScene&) = delete;
    MenuScene& operator=(const MenuScene&) = delete;

    static MenuScene* getInstance();

    // Builds the scene. Throws QuorvelException "Could not parse menuscenes.json" when the
    // file is missing, does not parse or lists no scene.
    void load();
    void unload();
    // Every frame: moves the camera around the scene.
    void update(float dt, Ogre::Camera* camera);
    // After the frame's tasks.
    virtual void synchronize(float dt);

    // The character looks (two) and the current one; the main menu's character button moves
    // on to the next look.
    std::vector<CharacterCustomization>& getLooks() { return looks; }
    size_t getLookIndex() const { return lookIndex; }
    void setLookIndex(size_t index) { lookIndex = index; }
    void setCharacter(const CharacterCustomization& look);

    const Ogre::Vector3& getCameraCentre() const { return cameraCentre; }
    const Ogre::Vector3& getLookAt() const { return lookAt; }
    const Ogre::Vector3& getPanRadius() const { return panRadius; }
    const Ogre::Vector3& getCameraPosition() const { return cameraPosition; }

private:
    Ogre::Vector3 cameraCentre = Ogre::Vector3::ZERO;
    Ogre::Vector3 lookAt = Ogre::Vector3::ZERO;
    Ogre::Vector3 panRadius = Ogre::Vector3::ZERO;
    Ogre::Vector3 cameraPosition = Ogre::Vector3::ZERO;
    std::string animation;
    std::vector<CharacterCustomization> looks;
    size_t lookIndex = 0;
};
