/*
 * Drives the deferred picture: it builds the compositor chain on a viewport, decides by render
 * queue group how renderables are drawn and stencil-tested, and feeds camera, light and shadow
 * values to shader programs. init() registers the listeners and adds the compositors, which stay
 * off until setCompositorsEnabled(true); Ogre then calls the listeners while it renders.
 * applySettings() sets the field of view at once but only picks scheme indices, and
 * updateSchemes() hands the changed picks to the compositors. shutdown() takes the registrations
 * back and has to run while the scene manager still exists.
 */
#include "render/Rendering.h"

#include "app/settings/GameSettings.h"
#include "render/ShadowCamSetup.h"

#include <OgreCamera.h>
#include <OgreCompositionPass.h>
#include <OgreCompositionTargetPass.h>
#include <OgreCompositionTechnique.h>
#include <OgreCompositor.h>
#include <OgreCompositorChain.h>
#include <OgreCompositorManager.h>
#include <OgreGpuProgramParams.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreLight.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderTarget.h>
#include <OgreRenderTexture.h>
#include <OgreRenderable.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <algorithm>

namespace {

// Set by the constructor, so the manager built last is the one getInstance() returns.
Rendering* instance = nullptr;

// Vertical field of view in degrees, indexed by the "FOV" setting: 0 gives 45 and 4 gives 65.
constexpr std::array<float, 10> FovTable = {45, 50, 55, 60, 65, 70, 75, 80, 85, 90};

// The compositor each scheme group drives, by group.
constexpr std::array<const char*, Rendering::SchemeGroupCount> GroupCompositors = {
    "Compositors/Deferred/Output", "Compositors/Deferred/Ssao", "Compositors/Deferred/Lighting",
    "Compositors/Deferred/Bloom", "Compositors/Deferred/Composition"};

// Writes on every call and keeps no record of earlier lines; without a log manager the line is
// dropped.
void logOnce(const std::string& line) {
    if (Ogre::LogManager* logs = Ogre::LogManager::getSingletonPtr()) {
        logs->logMessage(line, Ogre::LML_NORMAL);
    }
}

// The value starts as the fallback, which therefore stands whenever getInt leaves it untouched.
int setting(const GameSettings& settings, const char* name, int fallback) {
    int value = fallback;
    settings.getInt(name, value);
    return value;
}

// Fills in a complete state with the test enabled. A pixel that fails the stencil test always
// keeps its value; only the depth-fail and pass operations differ between callers.
Ogre::StencilState stencil(Ogre::CompareFunction compare, Ogre::uint32 reference, Ogre::uint32 compareMask,
                           Ogre::uint32 writeMask, Ogre::StencilOperation depthFail,
                           Ogre::StencilOperation pass, bool twoSided = false) {
    Ogre::StencilState state;
    state.enabled = true;
    state.compareOp = compare;
    state.referenceValue = reference;
    state.compareMask = compareMask;
    state.writeMask = writeMask;
    state.stencilFailOp = Ogre::SOP_KEEP;
    state.depthFailOp = depthFail;
    state.depthStencilPassOp = pass;
    state.twoSidedOperation = twoSided;
    return state;
}

// The game's own resource group, or any group while it does not exist (a scene without data).
Ogre::String gameGroup() {
    static const Ogre::String game = "Game";
    return Ogre::ResourceGroupManager::getSingleton().resourceGroupExists(game) ? game : Ogre::RGN_AUTODETECT;
}

// Compiles the material and returns its first technique, or null after logging the reason. Callers
// have to accept null: updatePasses skips it, and renderableQueued then leaves the renderable's
// own technique in place.
Ogre::Technique* compiledTechnique(const char* name) {
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(name, gameGroup());
    if (!material) {
        logOnce(std::string("Rendering: the material ") + name + " is missing; its pass is left out");
        return nullptr;
    }
    material->compile(true);
    if (material->getNumTechniques() == 0) {
        logOnce(std::string("Rendering: the material ") + name + " has no usable technique");
        return nullptr;
    }
    return material->getTechnique(0);
}

// Refreshes the constants of both program kinds in every pass; a null technique is ignored.
void updatePasses(Ogre::SceneManager* sceneManager, Ogre::Technique* technique) {
    if (technique == nullptr) {
        return;
    }
    for (Ogre::Pass* pass : technique->getPasses()) {
        if (pass->hasVertexProgram()) {
            updateProgramConstants(sceneManager, pass->getVertexProgramParameters());
        }
        if (pass->hasFragmentProgram()) {
            updateProgramConstants(sceneManager, pass->getFragmentProgramParameters());
        }
    }
}

} // namespace

// The reference stands on the left of the comparison, and both sides are masked first. Group 19
// stamps 3, so group 20 fails on those pixels because 2 >= 3 is false, and group 10 may only draw
// where the value is at most 1. An empty result means that the group is drawn without a stencil
// test.
std::optional<Ogre::StencilState> StencilOpQueueListener::stencilStateFor(Ogre::uint8 group) {
    using namespace Ogre;
    switch (group) {
    case 10:
        return stencil(CMPF_GREATER_EQUAL, 1, 255, 255, SOP_KEEP, SOP_REPLACE);
    case 19:
        return stencil(CMPF_GREATER_EQUAL, 3, 255, 255, SOP_KEEP, SOP_REPLACE);
    case 20:
        return stencil(CMPF_GREATER_EQUAL, 2, 255, 255, SOP_KEEP, SOP_REPLACE);
    case 30:
        // Only the low two bits are compared, and 67 & 3 is 3, the highest they can hold, so this
        // group passes whatever was drawn before. It stamps the full 67.
        return stencil(CMPF_GREATER_EQUAL, 67, 3, 255, SOP_KEEP, SOP_REPLACE);
    case 40:
        // The write mask 253 leaves bit 1 as it was: over 0 the stamp becomes 65, over 2 it
        // becomes 67. Later groups that compare the low two bits can thus still tell the two
        // apart.
        return stencil(CMPF_GREATER_EQUAL, 67, 3, 253, SOP_KEEP, SOP_REPLACE);
    case 50:
    case 60:
    case 80:
    case 81:
    case 82:
    case 83:
    case 84:
    case 85:
        // 65 & 3 is 1, so these groups draw where the low two bits are 0 or 1 and are kept off
        // pixels stamped 67 by group 30.
        return stencil(CMPF_GREATER_EQUAL, 65, 3, 255, SOP_KEEP, SOP_REPLACE);
    case 68:
        // Touches only pixels whose value is 4 or more, and changes them only where the depth test
        // fails. Two-sided operation makes Ogre use the opposite step, an increment, for the other
        // facing, so front and back faces of a volume count against each other.
        return stencil(CMPF_LESS_EQUAL, 4, 255, 255, SOP_DECREMENT, SOP_KEEP, true);
    case 69:
        // Reads the result without changing it: passes where the stored value is above 65.
        return stencil(CMPF_LESS, 65, 255, 255, SOP_KEEP, SOP_KEEP);
    case 70:
        // 128 & 127 is 0, so this passes only where the low seven bits are all clear, and marks
        // the pixel with the top bit, which the comparison itself ignores.
        return stencil(CMPF_EQUAL, 128, 127, 255, SOP_KEEP, SOP_REPLACE);
    case 90:
    case 96:
    case 97:
    case 98:
    case 99:
        // Tests like the groups from 50 on, but leaves the stencil as it is.
        return stencil(CMPF_GREATER_EQUAL, 1, 3, 255, SOP_KEEP, SOP_KEEP);
    default:
        return std::nullopt;
    }
}

// Puts back the angle saved when group 30 started. Resetting to -1 marks that nothing is saved, so
// repeated calls do nothing.
void StencilOpQueueListener::restoreFov() {
    if (savedFov > 0.0f && camera != nullptr) {
        camera->setFOVy(Ogre::Radian(savedFov));
    }
    savedFov = -1.0f;
}

void StencilOpQueueListener::postRenderQueues() {
    // Needed when group 30 was the last one drawn, since no later group start would then restore
    // the angle.
    restoreFov();
    // The compositors' screen passes that follow are not stencil-tested.
    if (Ogre::Root* root = Ogre::Root::getSingletonPtr()) {
        if (Ogre::RenderSystem* system = root->getRenderSystem()) {
            system->setStencilCheckEnabled(false);
        }
    }
}

// Runs before each group is drawn and sets the stencil state and field of view it needs. The state
// is set or switched off every time, so nothing leaks from one group into the next.
void StencilOpQueueListener::renderQueueStarted(Ogre::uint8 group, const Ogre::String& invocation,
                                                bool& skip) {
    Ogre::RenderSystem* system =
        Ogre::Root::getSingletonPtr() != nullptr ? Ogre::Root::getSingleton().getRenderSystem() : nullptr;
    if (invocation == "SHADOWS") {
        if (system != nullptr) {
            system->setStencilCheckEnabled(false);
        }
        // Only groups 31 to 67 cast into the shadow textures. The early return also keeps the
        // first-person angle and the stencil stamps out of shadow rendering.
        skip = group < 31 || group > 67;
        return;
    }
    if (group == 30) {
        // The check for -1 keeps the original angle if group 30 starts twice in a row; without it
        // the first-person angle would be saved as the one to restore.
        if (savedFov == -1.0f && camera != nullptr) {
            savedFov = camera->getFOVy().valueRadians();
            camera->setFOVy(Ogre::Degree(FirstPersonFovDegrees));
        }
    } else {
        restoreFov();
    }
    if (system == nullptr) {
        return;
    }
    if (const std::optional<Ogre::StencilState> state = stencilStateFor(group)) {
        system->setStencilState(*state);
    } else {
        system->setStencilCheckEnabled(false);
    }
}

// Looks the two shared techniques up once, so their materials have to be loaded before init()
// creates this listener.
Rendering::RenderableListener::RenderableListener()
    : earlyZ(compiledTechnique("Materials/EarlyZ")), prePass(compiledTechnique("Materials/Lights/PrePass")) {}

// Groups in which a renderable is queued again besides its own. None of the groups returned here
// has extras itself, which is what ends the recursion through addRenderable.
std::vector<Ogre::uint8> Rendering::RenderableListener::extraGroupsFor(Ogre::uint8 group) {
    switch (group) {
    case 61:
        return {28};
    case 69:
        return {68};
    case 80:
        return {82, 84};
    case 81:
        return {83, 85};
    default:
        return {};
    }
}

// Ogre calls this for each renderable entering the queue; returning false keeps it out. A
// renderable in group 80 is queued again in 82 and 84, each of which comes back through here and
// swaps in the "zwrite" or "color" technique of the same material.
bool Rendering::RenderableListener::renderableQueued(Ogre::Renderable* renderable, Ogre::uint8 group,
                                                     Ogre::ushort priority, Ogre::Technique** technique,
                                                     Ogre::RenderQueue* queue) {
    // Searches the sibling techniques of the current one by name; null when the material has none
    // so called, which leaves the technique unchanged.
    const auto techniqueNamed = [&](const char* name) -> Ogre::Technique* {
        if (*technique == nullptr) {
            return nullptr;
        }
        Ogre::Material* material = (*technique)->getParent();
        for (Ogre::Technique* candidate : material->getTechniques()) {
            if (candidate->getName() == name) {
                return candidate;
            }
        }
        return nullptr;
    };
    // The G-buffer holds only surfaces that have a technique for it; the rest stay out of it
    // (they are drawn lit all the same).
    if (*technique != nullptr && (*technique)->getSchemeName() != GBufferScheme &&
        Ogre::MaterialManager::getSingleton().getActiveScheme() == GBufferScheme) {
        return false;
    }
    Ogre::Technique* chosen = nullptr;
    switch (group) {
    case 28:
        chosen = earlyZ;
        break;
    case 68:
        chosen = prePass;
        break;
    case 82:
    case 83:
        chosen = techniqueNamed("zwrite");
        break;
    case 84:
    case 85:
        chosen = techniqueNamed("color");
        break;
    default:
        break;
    }
    if (chosen != nullptr) {
        *technique = chosen;
    }
    // This calls back into renderableQueued with the extra group, where the technique is chosen
    // afresh for that entry.
    for (Ogre::uint8 extra : extraGroupsFor(group)) {
        queue->addRenderable(renderable, extra, priority);
    }
    // Done after the choice above, so that the constants go to the technique that will really be
    // drawn.
    if (Ogre::Root* root = Ogre::Root::getSingletonPtr()) {
        if (Ogre::SceneManager* manager = root->_getCurrentSceneManager()) {
            updatePasses(manager, *technique);
        }
    }
    return true;
}

// Clears depth and stencil just before the bound viewport is drawn, and only while the compositors
// are on. Colour is not in the mask, so it is left alone.
void Rendering::WindowClearListener::preViewportUpdate(const Ogre::RenderTargetViewportEvent& event) {
    if (event.source == nullptr || event.source != rendering.getViewport() ||
        !rendering.areCompositorsEnabled()) {
        return;
    }
    Ogre::Root* root = Ogre::Root::getSingletonPtr();
    Ogre::RenderSystem* system = root != nullptr ? root->getRenderSystem() : nullptr;
    if (system == nullptr) {
        return;
    }
    // The chain has drawn its own targets by now; the window's turn comes next.
    system->_setViewport(event.source);
    system->clearFrameBuffer(Ogre::FBT_DEPTH | Ogre::FBT_STENCIL, Ogre::ColourValue::Black, 1.0f, 0);
}

// Called for the material of a compositor's screen pass. Its constants are refreshed here because
// such a pass does not come through renderableQueued.
void Rendering::CompositorListener::notifyMaterialRender(Ogre::uint32, Ogre::MaterialPtr& material) {
    if (!material) {
        return;
    }
    if (Ogre::Root* root = Ogre::Root::getSingletonPtr()) {
        if (Ogre::RenderSystem* system = root->getRenderSystem()) {
            system->setStencilCheckEnabled(false);
        }
    }
    for (Ogre::Technique* technique : material->getTechniques()) {
        updatePasses(sceneManager, technique);
        for (Ogre::Pass* pass : technique->getPasses()) {
            if (pass->hasFragmentProgram()) {
                updateShadowConstants(sceneManager, pass);
            }
        }
    }
}

// Binds the four shadow textures with their matrices and tells the program whether they can be
// used. A program without shadowParams is skipped; one that has it is expected to declare the
// shadowMatrix constants and splitEnds too.
void updateShadowConstants(Ogre::SceneManager* sceneManager, Ogre::Pass* pass) {
    const Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
    if (!params || sceneManager == nullptr ||
        params->_findNamedConstantDefinition("shadowParams") == nullptr) {
        return;
    }
    constexpr size_t Splits = 4;
    const bool textures = sceneManager->isShadowTechniqueTextureBased() &&
                          sceneManager->getShadowTextureConfigList().size() >= Splits &&
                          sceneManager->hasLight("MainLight");
    float texel = 0.0f;
    bool placed = textures;
    // One texture without a target, viewport or camera gives up the whole set. Matrices already
    // written for earlier splits stay, so the flag in shadowParams is what counts.
    for (size_t i = 0; placed && i < Splits; ++i) {
        const Ogre::TexturePtr& texture = sceneManager->getShadowTexture(i);
        Ogre::RenderTarget* target = texture ? texture->getBuffer()->getRenderTarget() : nullptr;
        if (target == nullptr || target->getNumViewports() == 0 ||
            target->getViewport(0)->getCamera() == nullptr) {
            placed = false;
            break;
        }
        const Ogre::Camera* shadowCamera = target->getViewport(0)->getCamera();
        const std::string index = std::to_string(i);
        // Projection times view takes a world position into the shadow camera's clip space.
        params->setNamedConstant("shadowMatrix" + index,
                                 shadowCamera->getProjectionMatrix() * shadowCamera->getViewMatrix());
        if (Ogre::TextureUnitState* unit = pass->getTextureUnitState("shadow" + index)) {
            unit->setTexture(texture);
        }
        if (i == 0) {
            // The size of one texel in texture coordinates, taken from the first texture alone: a
            // width of 2048 gives 1/2048. The lower bound of 1 prevents a division by zero.
            texel = 1.0f / float(std::max<Ogre::uint32>(texture->getWidth(), 1));
        }
    }
    // Split ends in view depth: ShadowCamSetup measures them beyond the near clip; without
    // splits every texture covers the whole shadow distance.
    Ogre::Vector4 ends(0.0f);
    if (placed) {
        const auto* setup = dynamic_cast<const ShadowCamSetup*>(sceneManager->getShadowCameraSetup().get());
        const float nearClip = sceneManager->hasCamera("PlayerCam")
                                   ? sceneManager->getCamera("PlayerCam")->getNearClipDistance()
                                   : 0.0f;
        for (size_t i = 0; i < Splits; ++i) {
            ends[i] = setup != nullptr && setup->getCascadeCount() != 0
                          ? nearClip + ShadowCamSetup::SplitEnds[i]
                          : nearClip + sceneManager->getShadowFarDistance();
        }
    }
    params->setNamedConstant("splitEnds", ends);
    // x is the texel size, y the darkness, and z is 1 only when all four textures were found.
    // These are written in the failing case as well, so that values from an earlier frame do not
    // linger.
    params->setNamedConstant("shadowParams",
                             Ogre::Vector4(texel, Rendering::ShadowDarkness, placed ? 1.0f : 0.0f, 0.0f));
}

// Sets only those constants that the program declares, with values from "PlayerCam". The camera is
// looked up by name, so shadow and screen passes also get the player's view rather than the camera
// being rendered.
void updateProgramConstants(Ogre::SceneManager* sceneManager,
                            const Ogre::GpuProgramParametersSharedPtr& params) {
    if (!params || sceneManager == nullptr || !sceneManager->hasCamera("PlayerCam")) {
        return;
    }
    Ogre::Camera* camera = sceneManager->getCamera("PlayerCam");
    if (params->_findNamedConstantDefinition("frustumCorners") != nullptr) {
        const Ogre::RealRect extents = camera->getFrustumExtents();
        const float left = extents.left, right = extents.right, top = extents.top, bottom = extents.bottom;
        const float n = camera->getNearClipDistance();
        // Dividing the near-plane extents by the near distance gives view-space corner rays at z =
        // -1, in the order top left, top right, bottom left, bottom right. With near 0.5 and right
        // 0.4 the ray's x is 0.8, so at view depth 10 it reaches x = 8.
        const Ogre::Matrix4 corners(left / n, top / n, -1, 1, right / n, top / n, -1, 1, left / n, bottom / n,
                                    -1, 1, right / n, bottom / n, -1, 1);
        params->setNamedConstant("frustumCorners", corners);
    }
    if (params->_findNamedConstantDefinition("viewSpaceLight0") != nullptr) {
        Ogre::Vector3 direction(0, 0, -1);
        if (sceneManager->hasLight("MainLight")) {
            direction = sceneManager->getLight("MainLight")->getDerivedDirection();
        }
        // Only the 3x3 part of the view matrix is used, because a direction must not be moved by
        // the camera's position. It points the way the light travels; without a "MainLight" it is
        // the world's -Z.
        params->setNamedConstant("viewSpaceLight0", camera->getViewMatrix().linear() * direction);
    }
    if (params->_findNamedConstantDefinition("invPersp") != nullptr) {
        params->setNamedConstant("invPersp", camera->getProjectionMatrix().inverse());
    }
    if (params->_findNamedConstantDefinition("invView") != nullptr) {
        params->setNamedConstant("invView", camera->getViewMatrix().inverse());
    }
}

const char* const Rendering::GBufferScheme = "GBuffer";

Rendering::Rendering(Ogre::SceneManager* manager) : sceneManager(manager) {
    instance = this;
}

Rendering::~Rendering() {
    // A newer manager may have taken the pointer over, and then it must stay.
    if (instance == this) {
        instance = nullptr;
    }
}

Rendering* Rendering::getInstance() {
    return instance;
}

// Scheme names by group, in the order the setting indices count them. The order is a contract with
// applySettings(), which adds two flags as 1 and 2: in the first table 3 is both together,
// "FxaaBlur".
const std::vector<std::string>& Rendering::schemeTable(SchemeGroup group) {
    static const std::array<std::vector<std::string>, SchemeGroupCount> tables = {
        std::vector<std::string>{"Default", "Fxaa", "Blur", "FxaaBlur"},
        std::vector<std::string>{"Default", "Low", "Medium", "High", "LowNoBlur", "MediumNoBlur",
                                 "HighNoBlur"},
        std::vector<std::string>{"Default", "Low", "Medium", "High"},
        std::vector<std::string>{"Default", "Bloom", "Rays", "BloomRays"},
        std::vector<std::string>{"Default", "DebugAlbedo", "DebugNormals", "DebugDepth", "DebugPosition",
                                 "DebugSpecular", "DebugAo", "DebugLight", "DebugBlack"}};
    return tables[group];
}

const char* Rendering::compositorOf(SchemeGroup group) {
    return GroupCompositors[group];
}

// Names the picked scheme, which may not have reached the compositor before the next
// updateSchemes().
std::string Rendering::getSchemeName(SchemeGroup group) const {
    return schemeTable(group)[static_cast<size_t>(indices[group])];
}

// Returns null for an unknown name and also for a compositor that was left out of the chain.
Ogre::CompositorInstance* Rendering::getCompositor(const char* name) const {
    for (size_t i = 0; i < CompositorNames.size(); ++i) {
        if (std::string(CompositorNames[i]) == name) {
            return compositors[i];
        }
    }
    return nullptr;
}

// Binds the viewport and camera and registers the listeners. The compositor listener is made
// before setupCompositors(), which attaches it to each compositor it adds.
void Rendering::init(Ogre::Viewport* boundViewport, Ogre::Camera* boundCamera) {
    viewport = boundViewport;
    camera = boundCamera;
    // Kept in degrees as the angle applySettings() falls back on when there are no settings.
    boundFov = camera != nullptr ? camera->getFOVy().valueDegrees() : 0.0f;
    if (viewport != nullptr && camera != nullptr && viewport->getActualHeight() > 0) {
        takeAspect(float(viewport->getActualWidth()), float(viewport->getActualHeight()));
    }
    if (sceneManager == nullptr) {
        return;
    }
    stencilListener = std::make_shared<StencilOpQueueListener>(camera);
    sceneManager->addRenderQueueListener(stencilListener.get());
    renderableListener = std::make_shared<RenderableListener>();
    Ogre::RenderQueue* queue = sceneManager->getRenderQueue();
    queue->setRenderableListener(renderableListener.get());
    compositorListener = std::make_shared<CompositorListener>(sceneManager);
    for (Ogre::uint8 group : {10, 20, 28, 29, 30, 68, 69, 70, 90, 80, 81, 82, 83, 84, 85}) {
        queue->getQueueGroup(group)->setShadowsEnabled(false);
    }
    queue->setDefaultQueueGroup(10);
    if (viewport != nullptr) {
        // Remembered before the chain can replace it, since setChainEnabled(false) has to put it
        // back.
        ownScheme = viewport->getMaterialScheme();
        window = viewport->getTarget();
        if (window != nullptr) {
            windowClearListener = std::make_shared<WindowClearListener>(*this);
            window->addListener(windowClearListener.get());
        }
        setupCompositors();
        chainComplete = std::find(compositors.begin(), compositors.end(), nullptr) == compositors.end();
        if (chainComplete) {
            // The viewport now shows only objects with bit 0 in their visibility flags. With an
            // incomplete chain the mask is left alone, as the viewport then still draws the scene
            // itself.
            viewport->setVisibilityMask(1);
        }
    }
}

// Adds the compositors in the order of CompositorNames, which is also the order they run in. One
// that is missing leaves a null in its place, and init() takes a single null as an incomplete
// chain.
void Rendering::setupCompositors() {
    Ogre::CompositorManager& manager = Ogre::CompositorManager::getSingleton();
    for (size_t i = 0; i < CompositorNames.size(); ++i) {
        Ogre::CompositorInstance* added = nullptr;
        if (manager.getByName(CompositorNames[i], gameGroup())) {
            added = manager.addCompositor(viewport, CompositorNames[i]);
        }
        if (added == nullptr) {
            logOnce(std::string("Rendering: the compositor ") + CompositorNames[i] +
                    " is missing; it is left out");
            continue;
        }
        // Added switched off; setChainEnabled() turns them on together.
        added->setEnabled(false);
        added->addListener(compositorListener.get());
        compositors[i] = added;
    }
    if (Ogre::CompositorInstance* first = compositors[0]) {
        // The first target pass draws the scene (the output's when there is no other); its first
        // pass is the clear.
        Ogre::CompositionTechnique* technique = first->getTechnique();
        const Ogre::CompositionTargetPass* target = technique->getTargetPasses().empty()
                                                        ? technique->getOutputTargetPass()
                                                        : technique->getTargetPasses().front();
        if (target != nullptr && !target->getPasses().empty()) {
            target->getPasses().front()->setClearColour(Ogre::ColourValue(161.0f / 255.0f, 1.0f, 1.0f, 0.0f));
        }
    }
}

void Rendering::setChainEnabled(bool value) {
    // Only the whole chain draws the picture: a part of it would leave the screen empty.
    if (!chainComplete) {
        return;
    }
    // No null check is needed, because a complete chain has an instance in each place.
    for (Ogre::CompositorInstance* compositor : compositors) {
        compositor->setEnabled(value);
    }
    // With the chain on, the viewport draws in the default scheme and each of the chain's
    // scene passes names its own; without it, the viewport's own (the shader generator's) draws
    // the scene forward-lit.
    if (viewport != nullptr) {
        viewport->setMaterialScheme(value ? Ogre::MaterialManager::DEFAULT_SCHEME_NAME : ownScheme);
    }
}

void Rendering::takeAspect(float width, float height) {
    if (camera != nullptr && width > 0.0f && height > 0.0f) {
        camera->setAspectRatio(width / height);
    }
}

// Takes a new window size; zero or negative sizes are ignored. With the chain off the size is only
// remembered, and setCompositorsEnabled(true) brings the aspect up to date.
void Rendering::resize(int width, int height) {
    if (width <= 0 || height <= 0) {
        return;
    }
    lastWidth = width;
    lastHeight = height;
    if (!compositorsEnabled) {
        return;
    }
    // The aspect is changed while the chain is off, and the flag follows so that
    // areCompositorsEnabled() agrees with it.
    setChainEnabled(false);
    compositorsEnabled = false;
    takeAspect(float(width), float(height));
    setChainEnabled(true);
    compositorsEnabled = true;
}

void Rendering::setCompositorsEnabled(bool value) {
    setChainEnabled(value);
    compositorsEnabled = value;
    if (!value) {
        return;
    }
    // A resize while the chain was off was not taken: the window's size now decides.
    if (viewport != nullptr && viewport->getActualHeight() > 0) {
        takeAspect(float(viewport->getActualWidth()), float(viewport->getActualHeight()));
    } else if (lastHeight > 0) {
        takeAspect(float(lastWidth), float(lastHeight));
    }
    // Makes updateSchemes() set all groups again, even those whose index has not changed.
    force = true;
    updateSchemes();
}

// Hands each group whose index changed, or all when forced, to its compositor and returns how many
// were handled. If only SSAO goes from 1 to 3, its compositor gets "High" and the result is 1.
int Rendering::updateSchemes() {
    int count = 0;
    for (int group = 0; group < SchemeGroupCount; ++group) {
        if (indices[group] == lastApplied[group] && !force) {
            continue;
        }
        const std::string& name = schemeTable(SchemeGroup(group))[static_cast<size_t>(indices[group])];
        if (Ogre::CompositorInstance* compositor = getCompositor(GroupCompositors[group])) {
            compositor->setScheme(name, true);
        }
        applied[group] = name;
        lastApplied[group] = indices[group];
        ++count;
    }
    force = false;
    return count;
}

// Reads the settings into the camera and the scheme indices. The schemes change only at the next
// updateSchemes().
void Rendering::applySettings() {
    const GameSettings* settings = GameSettings::getInstance();
    if (camera != nullptr) {
        float degrees = boundFov;
        if (settings != nullptr) {
            // Clamped to the table, so a stored 12 gives the last entry, 90 degrees.
            const int index = std::clamp(setting(*settings, "FOV", 0), 0, int(FovTable.size()) - 1);
            degrees = FovTable[size_t(index)];
        }
        // A non-zero override wins over both the setting and the bound angle.
        if (fovOverride != 0.0f) {
            degrees = fovOverride;
        }
        if (degrees > 0.0f) {
            camera->setFOVy(Ogre::Degree(degrees));
        }
    }
    if (settings == nullptr) {
        return;
    }
    const auto clampTo = [](SchemeGroup group, int value) {
        return std::clamp(value, 0, int(schemeTable(group).size()) - 1);
    };
    const auto flag = [&](const char* name) { return std::clamp(setting(*settings, name, 0), 0, 1); };
    // A missing SSAO setting keeps the current index, while the other groups below fall back to 0.
    indices[Ssao] = clampTo(Ssao, setting(*settings, "SSAO", indices[Ssao]));
    // Each flag is held to 0 or 1, so the sum stays within 0 to 3: DOF alone gives 2, "Blur".
    indices[AntiAliasBlur] = clampTo(AntiAliasBlur, flag("FXAA") + 2 * flag("DOF"));
    indices[Bloom] = clampTo(Bloom, flag("Bloom") + 2 * flag("Godrays"));
    // A shadow resolution of 0 or less selects "Default" whatever the quality says.
    indices[Shadow] = setting(*settings, "ShadowResolution", 0) > 0
                          ? clampTo(Shadow, setting(*settings, "ShadowQuality", 0))
                          : 0;
}

// Takes down what init() set up. The chain goes first, while the viewport is still known, and the
// listeners are detached before the pointers used to reach their owners are cleared.
void Rendering::shutdown() {
    if (viewport != nullptr && Ogre::CompositorManager::getSingletonPtr() != nullptr &&
        Ogre::CompositorManager::getSingleton().hasCompositorChain(viewport)) {
        Ogre::CompositorManager::getSingleton().removeCompositorChain(viewport);
    }
    // Removing the chain destroys its instances, so these pointers must not outlive it.
    compositors.fill(nullptr);
    if (window != nullptr && windowClearListener) {
        window->removeListener(windowClearListener.get());
    }
    window = nullptr;
    if (sceneManager != nullptr) {
        if (stencilListener) {
            sceneManager->removeRenderQueueListener(stencilListener.get());
        }
        // Cleared only if the queue still holds this listener; one set by someone else since then
        // stays.
        if (renderableListener &&
            sceneManager->getRenderQueue()->getRenderableListener() == renderableListener.get()) {
            sceneManager->getRenderQueue()->setRenderableListener(nullptr);
        }
    }
    viewport = nullptr;
    camera = nullptr;
    enabled = false;
    compositorsEnabled = false;
}
