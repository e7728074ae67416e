#pragma once

namespace Ogre {
class Entity;
class Light;
class SceneManager;
class SceneNode;
} // namespace Ogre

// The lighting every drawn scene of the game stands in: a faint blue ambient light, the sun
// ("MainLight", a directional light casting texture shadows), exponential fog, and the sky dome
// drawn behind everything. The played world and the main menu's backdrop both put it into their
// scene manager. Main thread.
class SceneEnvironment {
public:
    static constexpr const char* MainLightName = "MainLight";
    static constexpr const char* MainLightNodeName = "MainLightNode";
    static constexpr const char* SkyNodeName = "SkyNode";
    static constexpr const char* SkyDomeName = "SkyDome";
    static constexpr const char* SkyDomeMesh = "SkyDome.mesh";
    static constexpr const char* SkyDomeMaterial = "SkyDome";
    static constexpr const char* ShadowCasterMaterial = "Materials/ShadowCaster/StaticObject/Standard";
    static constexpr int SkyRenderQueue = 70;

    // sceneManager may be null: nothing is ever made.
    explicit SceneEnvironment(Ogre::SceneManager* sceneManager);
    // Takes the environment out of the scene when it is still there.
    ~SceneEnvironment();
    SceneEnvironment(const SceneEnvironment&) = delete;
    SceneEnvironment& operator=(const SceneEnvironment&) = delete;

    // Puts light, shadows, fog and sky into the scene. Nothing without a scene manager or when
    // it exists. Throws the engine's error when a piece cannot be made (the sky's mesh is
    // missing), leaving nothing of it in the scene.
    void create();
    // Undoes create (the engine's shadow camera set-up back, shadows off, light and sky gone);
    // nothing unless it ran.
    void remove();
    // Shadows from the setting "ShadowResolution" (missing: 0; above 4: 4): off below 1, else
    // four modulative texture shadows of side 512, 1024, 2048 or 4096 for 1 to 4.
    void refreshShadows();

    bool isCreated() const { return created; }
    Ogre::Light* getMainLight() const { return mainLight; }
    Ogre::Entity* getSkyDome() const { return skyDome; }

private:
    void add();

    Ogre::SceneManager* sceneManager = nullptr;
    bool created = false;
    Ogre::Light* mainLight = nullptr;
    Ogre::SceneNode* mainLightNode = nullptr;
    Ogre::SceneNode* skyNode = nullptr;
    Ogre::Entity* skyDome = nullptr;
};
