#pragma once

#include "character/CharacterCustomization.h"

#include <OgreVector.h>

#include <filesystem>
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
    // The same from another scene file.
    void load(const std::filesystem::path& path);
    void unload();
    // Every frame: moves the camera around the scene (the camera may be null: only the
    // position is worked out). One pan angle serves every scene of the run and is never reset.
    void update(float dt, Ogre::Camera* camera);
    static float getPanAngle();
    // After the frame's tasks.
    virtual void synchronize(float dt);

    // The character looks (two) and the current one; the main menu's character button moves
    // on to the next look.
    std::vector<CharacterCustomization>& getLooks() { return looks; }
    size_t getLookIndex() const { return lookIndex; }
    void setLookIndex(size_t index) { lookIndex = index; }
    void setCharacter(const CharacterCustomization& look);
    const CharacterCustomization& getCharacter() const { return character; }

    const Ogre::Vector3& getCameraCentre() const { return cameraCentre; }
    const Ogre::Vector3& getLookAt() const { return lookAt; }
    const Ogre::Vector3& getPanRadius() const { return panRadius; }
    const Ogre::Vector3& getCameraPosition() const { return cameraPosition; }
    // The scene picked by the last load: its terrain tile, the character's place, turn about
    // the vertical axis (radians) and animation.
    const std::filesystem::path& getTilePath() const { return tilePath; }
    const Ogre::Vector3& getCharacterPosition() const { return characterPosition; }
    float getCharacterAngle() const { return characterAngle; }
    const std::string& getAnimation() const { return animation; }
    int getTerrainWidth() const { return terrainWidth; }
    int getTerrainHeight() const { return terrainHeight; }

private:
    Ogre::Vector3 cameraCentre = Ogre::Vector3::ZERO;
    Ogre::Vector3 lookAt = Ogre::Vector3::ZERO;
    Ogre::Vector3 panRadius = Ogre::Vector3::ZERO;
    Ogre::Vector3 cameraPosition = Ogre::Vector3::ZERO;
    Ogre::Vector3 characterPosition = Ogre::Vector3::ZERO;
    float characterAngle = 0.0f;
    std::string animation;
    std::filesystem::path tilePath;
    int terrainWidth = 0;
    int terrainHeight = 0;
    std::vector<CharacterCustomization> looks;
    size_t lookIndex = 0;
    CharacterCustomization character;
};
