#pragma once

#include <OgreCompositorInstance.h>
#include <OgreRenderQueue.h>
#include <OgreRenderQueueListener.h>
#include <OgreRenderSystem.h>
#include <OgreRenderTargetListener.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ogre {
class Camera;
class Pass;
class SceneManager;
class Viewport;
} // namespace Ogre

// Marks the stencil buffer per render queue group, lets only the world's groups cast shadows and
// narrows the field of view while the first-person group (30) is drawn.
class StencilOpQueueListener : public Ogre::RenderQueueListener {
public:
    static constexpr float FirstPersonFovDegrees = 39.0f;

    explicit StencilOpQueueListener(Ogre::Camera* camera) : camera(camera) {}

    void preRenderQueues() override {}
    // Gives the camera its own field of view back when the frame ends inside group 30.
    void postRenderQueues() override;
    void renderQueueStarted(Ogre::uint8 group, const Ogre::String& invocation, bool& skip) override;
    void renderQueueEnded(Ogre::uint8, const Ogre::String&, bool&) override {}

    // The stencil state a group draws with; empty for groups that switch the check off.
    static std::optional<Ogre::StencilState> stencilStateFor(Ogre::uint8 group);

private:
    void restoreFov();

    Ogre::Camera* camera;
    float savedFov = -1.0f;
};

// The program-wide renderer of the game scene: a chain of seven deferred-shading compositors on
// the main viewport, each in the quality variant (scheme) the graphics settings choose, the
// player camera's field of view, three engine listeners on the scene and its compositors and one
// on the window. One instance, made by the application's start-up; the newest object is the
// program-wide one and its destructor clears that. Main thread only.
class Rendering {
public:
    // The five scheme groups, in the order updateSchemes applies them.
    enum SchemeGroup { AntiAliasBlur = 0, Ssao, Shadow, Bloom, DebugView, SchemeGroupCount };

    // The compositors in chain order.
    // The material scheme of the G-buffer pass: solid materials carry a technique in it.
    static const char* const GBufferScheme;
    // How much of the light a shadow takes away.
    static constexpr float ShadowDarkness = 0.45f;

    static constexpr std::array<const char*, 7> CompositorNames = {
        "Compositors/Deferred/PreGBuffer",  "Compositors/Deferred/GBuffer",
        "Compositors/Deferred/Lighting",    "Compositors/Deferred/Ssao",
        "Compositors/Deferred/Composition", "Compositors/Deferred/Bloom",
        "Compositors/Deferred/Output"};

    // Re-routes renderables of some groups into others and swaps their techniques (depth
    // pre-pass, light pre-pass, transparent passes).
    class RenderableListener : public Ogre::RenderQueue::RenderableListener {
    public:
        RenderableListener();
        bool renderableQueued(Ogre::Renderable* renderable, Ogre::uint8 group, Ogre::ushort priority,
                              Ogre::Technique** technique, Ogre::RenderQueue* queue) override;

        // The groups a renderable of this group is also added to.
        static std::vector<Ogre::uint8> extraGroupsFor(Ogre::uint8 group);

    private:
        Ogre::Technique* earlyZ = nullptr;
        Ogre::Technique* prePass = nullptr;
    };

    // Clears the window's depth and stencil before the chain draws into it. Only with every
    // effect off does the chain draw the scene itself into the window (its first pass clears
    // them); otherwise the window gets the finished picture as a screen pass, and what the last
    // compositors draw over it (transparent kinds there, the tool ghosts and highlight boxes of
    // group 90) is tested against buffers nothing else writes: they keep what the last clear
    // before the chain came on left, and a window that changes size gets new ones of any
    // content, which can hide all of it.
    class WindowClearListener : public Ogre::RenderTargetListener {
    public:
        explicit WindowClearListener(const Rendering& rendering) : rendering(rendering) {}
        void preViewportUpdate(const Ogre::RenderTargetViewportEvent& event) override;

    private:
        const Rendering& rendering;
    };

    // Fills the camera-derived constants of every compositor pass's programs.
    class CompositorListener : public Ogre::CompositorInstance::Listener {
    public:
        explicit CompositorListener(Ogre::SceneManager* sceneManager) : sceneManager(sceneManager) {}
        void notifyMaterialRender(Ogre::uint32 passId, Ogre::MaterialPtr& material) override;

    private:
        Ogre::SceneManager* sceneManager;
    };

    explicit Rendering(Ogre::SceneManager* sceneManager);
    virtual ~Rendering();
    Rendering(const Rendering&) = delete;
    Rendering& operator=(const Rendering&) = delete;

    static Rendering* getInstance();

    // Binds the renderer to the viewport and the camera it draws with, installs the listeners
    // and puts the (disabled) compositor chain on the viewport. Either may be null (a scene
    // without a window): what needs it is left out.
    void init(Ogre::Viewport* viewport, Ogre::Camera* camera);

    // The window's client size changed: while the compositors are on, the camera takes the new
    // aspect ratio. An empty size is ignored.
    void resize(int width, int height);

    // Whether the renderer draws the game scene (the menu and the running game enable it).
    void setEnabled(bool value) { enabled = value; }
    bool isEnabled() const { return enabled; }

    // A game state switches the chain on when it is entered and off when it is left. Switching
    // on takes the viewport's (else the last reported window's) aspect ratio and applies all five
    // schemes again.
    void setCompositorsEnabled(bool value);
    bool areCompositorsEnabled() const { return compositorsEnabled; }
    // Whether all seven compositors are on the viewport (else the chain never switches on).
    bool isChainComplete() const { return chainComplete; }
    // Makes the next updateSchemes apply all five schemes.
    void markSchemesDirty() { force = true; }
    bool areSchemesDirty() const { return force; }
    // Applies the scheme indices that changed since last time (all when forced). Returns how
    // many scheme groups it applied.
    int updateSchemes();
    // Reads the graphics settings: field of view and the five scheme indices.
    void applySettings();
    // A field of view (degrees, vertical) that applySettings gives the camera instead of the
    // "FOV" setting; 0 clears it. The menu films its backdrop at 45.
    void setFovOverride(float degrees) { fovOverride = degrees; }
    float getFovOverride() const { return fovOverride; }

    // The scheme name a group's index selects, and the one last applied ("" before the first).
    std::string getSchemeName(SchemeGroup group) const;
    const std::string& getAppliedScheme(SchemeGroup group) const { return applied[group]; }
    static const std::vector<std::string>& schemeTable(SchemeGroup group);
    static const char* compositorOf(SchemeGroup group);

    // Removes the chain and the listeners; called before the engine goes down.
    virtual void shutdown();

    Ogre::SceneManager* getSceneManager() const { return sceneManager; }
    Ogre::Viewport* getViewport() const { return viewport; }
    Ogre::Camera* getCamera() const { return camera; }
    Ogre::CompositorInstance* getCompositor(const char* name) const;
    StencilOpQueueListener* getStencilListener() const { return stencilListener.get(); }
    RenderableListener* getRenderableListener() const { return renderableListener.get(); }

private:
    void setupCompositors();
    void setChainEnabled(bool value);
    void takeAspect(float width, float height);

    Ogre::SceneManager* sceneManager = nullptr;
    Ogre::Viewport* viewport = nullptr;
    Ogre::Camera* camera = nullptr;
    bool enabled = false;
    bool compositorsEnabled = false;
    bool chainComplete = false;
    std::string ownScheme;
    std::array<Ogre::CompositorInstance*, 7> compositors{};
    std::array<int32_t, SchemeGroupCount> indices{};
    std::array<int32_t, SchemeGroupCount> lastApplied{-1, -1, -1, -1, -1};
    std::array<std::string, SchemeGroupCount> applied;
    float fovOverride = 0.0f;
    float boundFov = 0.0f;
    bool force = false;
    int lastWidth = 0;
    int lastHeight = 0;
    std::shared_ptr<StencilOpQueueListener> stencilListener;
    std::shared_ptr<RenderableListener> renderableListener;
    std::shared_ptr<CompositorListener> compositorListener;
    std::shared_ptr<WindowClearListener> windowClearListener;
    Ogre::RenderTarget* window = nullptr;
};

// Sets the camera-derived constants a program declares ("frustumCorners", "viewSpaceLight0",
// "invPersp", "invView") from the scene's "PlayerCam" and "MainLight".
void updateProgramConstants(Ogre::SceneManager* sceneManager,
                            const Ogre::GpuProgramParametersSharedPtr& params);

// Gives a pass whose fragment program declares "shadowParams" the sun's four shadow textures
// (units "shadow0" to "shadow3"), their matrices from world to light clip space
// ("shadowMatrix0" to "shadowMatrix3"), the view depths where the splits end ("splitEnds") and
// "shadowParams" (texel size, darkness, 1 while the scene has the four textures).
void updateShadowConstants(Ogre::SceneManager* sceneManager, Ogre::Pass* pass);
