#pragma once

#include "character/CharacterCustomization.h"

#include <OgreMesh.h>
#include <OgreVector.h>

#include <json/value.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Ogre {
class AnimationState;
class Camera;
class Entity;
class SceneManager;
class SceneNode;
} // namespace Ogre

class MenuTerrainGenerator;
class SceneEnvironment;
class Terrain3;

// The main menu's 3D backdrop: a scene picked from "../Data/Menu/menuscenes.json" and filmed
// by a camera drifting around it: a patch of terrain with its grass and assets, the sky, the
// sun with its shadows and fog, and the player's character playing an animation. One scene at
// a time is reachable through getInstance.
//
// Without a scene manager that can draw (none given, or an engine without a render system) the
// scene only reads its file, moves the camera and keeps the looks. A piece the engine cannot
// make (a missing mesh, tile or material) is left out with the reason in the game log: the menu
// works without its backdrop. Main thread.
class MenuScene {
public:
    static constexpr int TerrainViewSize = 256;
    static constexpr const char* CharacterMeshName = "Character";
    static constexpr const char* CharacterResourceGroup = "Character";
    static constexpr const char* CharacterNodeName = "MenuCharacterNode";
    static constexpr float CharacterScale = 0.25f;

    explicit MenuScene(Ogre::SceneManager* sceneManager = nullptr);
    virtual ~MenuScene();
    MenuScene(const MenuScene&) = delete;
    MenuScene& operator=(const MenuScene&) = delete;

    static MenuScene* getInstance();

    // Builds the scene. Throws QuorvelException "Could not parse menuscenes.json" when the
    // file is missing, does not parse or lists no scene.
    void load();
    // The same from another scene file.
    void load(const std::filesystem::path& path);
    // Takes the character, the environment and the terrain out of the scene.
    void unload();
    // Every frame: moves the camera around the scene (the camera may be null: only the
    // position is worked out). One pan angle serves every scene of the run and is never reset.
    void update(float dt, Ogre::Camera* camera);
    static float getPanAngle();
    // After the frame's tasks: the clutter faces the camera, a finished terrain build is
    // applied, the character's animation moves on.
    virtual void synchronize(float dt);
    // A changed graphics setting: "ShadowResolution" refreshes the shadows, "Foliage" reloads
    // the terrain, "TextureQuality" rebuilds its textures; others change nothing.
    void onSettingChanged(const std::string& name);
    // Shadows from the setting "ShadowResolution" (see SceneEnvironment).
    void applyShadowSetting();

    // The character looks (two) and the current one; the main menu's character button moves
    // on to the next look.
    std::vector<CharacterCustomization>& getLooks() { return looks; }
    size_t getLookIndex() const { return lookIndex; }
    void setLookIndex(size_t index) { lookIndex = index; }
    // Wears the look (a new character entity where the scene is drawn) and keeps it as the
    // player's saved look.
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

    const std::shared_ptr<Terrain3>& getTerrain() const { return terrain; }
    const std::shared_ptr<MenuTerrainGenerator>& getGenerator() const { return generator; }
    const SceneEnvironment* getEnvironment() const { return environment.get(); }
    Ogre::SceneNode* getCharacterNode() const { return characterNode; }
    Ogre::Entity* getCharacterEntity() const { return characterEntity; }
    Ogre::AnimationState* getAnimationState() const { return animationState; }

private:
    // Whether the scene manager can hold drawn pieces.
    bool canDraw() const;
    void createTerrain();
    void createEnvironment();
    void destroyEnvironment();
    void createCharacter();
    void destroyCharacter();
    void placeCamera(Ogre::Camera* camera) const;
    // The manual mesh "Character" from the description's feature meshes and an entity of it.
    Ogre::Entity* createCharacterEntity(const Json::Value& description);

    Ogre::SceneManager* sceneManager = nullptr;
    std::shared_ptr<MenuTerrainGenerator> generator;
    std::shared_ptr<Terrain3> terrain;
    std::unique_ptr<SceneEnvironment> environment;
    Ogre::MeshPtr characterMesh;
    Ogre::SceneNode* characterNode = nullptr;
    Ogre::Entity* characterEntity = nullptr;
    Ogre::AnimationState* animationState = nullptr;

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
