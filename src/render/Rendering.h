#pragma once

namespace Ogre {
class Camera;
class SceneManager;
class Viewport;
} // namespace Ogre

// The program-wide renderer of the game scene: it binds the application's viewport and camera
// and follows the window size. (The compositor chain and the graphics settings join it with
// the rendering work.) One instance, made by the application's start-up; the newest object is
// the program-wide one and its destructor clears that.
class Rendering {
public:
    explicit Rendering(Ogre::SceneManager* sceneManager);
    ~Rendering();
    Rendering(const Rendering&) = delete;
    Rendering& operator=(const Rendering&) = delete;

    static Rendering* getInstance();

    // Binds the renderer to the viewport and the camera it draws with.
    void init(Ogre::Viewport* viewport, Ogre::Camera* camera);

    // The window's client size changed: the camera takes the new aspect ratio while the
    // renderer is enabled; nothing otherwise (and nothing for an empty size).
    void resize(int width, int height);

    // Whether the renderer draws the game scene (the menu and the running game enable it).
    void setEnabled(bool value) { enabled = value; }
    bool isEnabled() const { return enabled; }

    // The running game's post-processing chain: the play state enables it when the game
    // starts and disables it when the game is left. (The chain itself arrives with the
    // rendering work; the flag is what the state switches.)
    void setCompositorsEnabled(bool value);
    bool areCompositorsEnabled() const { return compositorsEnabled; }
    // Asks for the material schemes to be applied again; updateSchemes applies them once.
    void markSchemesDirty() { schemesDirty = true; }
    void updateSchemes();
    bool areSchemesDirty() const { return schemesDirty; }
    // Applies the graphics settings to the scene (the play state, once the game has loaded).
    void applySettings();
    // A field of view (degrees, vertical) that applySettings gives the camera instead of the
    // one the camera had when bound; 0 clears it. The menu films its backdrop at 45.
    void setFovOverride(float degrees) { fovOverride = degrees; }
    float getFovOverride() const { return fovOverride; }

    // Lets go of the viewport and the camera; called before the engine goes down.
    void shutdown();

    Ogre::SceneManager* getSceneManager() const { return sceneManager; }
    Ogre::Viewport* getViewport() const { return viewport; }
    Ogre::Camera* getCamera() const { return camera; }

private:
    Ogre::SceneManager* sceneManager = nullptr;
    Ogre::Viewport* viewport = nullptr;
    Ogre::Camera* camera = nullptr;
    bool enabled = false;
    bool compositorsEnabled = false;
    bool schemesDirty = false;
    float fovOverride = 0.0f;
    float boundFov = 0.0f;
};
