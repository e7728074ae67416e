/*
 * Builds a small 3D scene for a GUI canvas, keeps the camera fitted to what is shown and takes
 * offscreen pictures of it. attachCanvas hooks up the mouse and calls buildScene; the scene
 * manager and nodes made there last until detachCanvas and must exist before objects or offscreen
 * targets are added. Canvas updates and new view distances run through fitCamera, which places the
 * one node that the main and the offscreen cameras share. While the GUI's frame-start event is
 * subscribed, it turns the content node or advances the animation, and a held mouse button pauses
 * the automatic turning.
 */
#include "gui/renderbox/RenderBoxScene.h"

#include "render/JpegWriter.h"

#include <MyGUI_OgreTexture.h>
#include <Ogre.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// The printed pointer serves as a name prefix: two boxes alive at the same time have different
// addresses, so their engine names differ too.
std::string addressPrefix(const void* address) {
    std::ostringstream text;
    text << address;
    return text.str();
}

// The engine's active material scheme, set for a scope and put back however the scope is left
// (a material's load may throw).
class ActiveMaterialScheme {
public:
    // The initialiser list reads the old scheme before the body replaces it; the other way round
    // the destructor would put back the new one.
    explicit ActiveMaterialScheme(const std::string& scheme)
        : materials(Ogre::MaterialManager::getSingleton()), previous(materials.getActiveScheme()) {
        materials.setActiveScheme(scheme);
    }
    ~ActiveMaterialScheme() { materials.setActiveScheme(previous); }
    // A copy would put the scheme back a second time, at the end of its own life.
    ActiveMaterialScheme(const ActiveMaterialScheme&) = delete;
    ActiveMaterialScheme& operator=(const ActiveMaterialScheme&) = delete;

private:
    // Declared before the saved name because members are initialised in this order and the name is
    // read through this reference.
    Ogre::MaterialManager& materials;
    std::string previous;
};

} // namespace

RenderBoxScene::RenderBoxScene(std::string scheme)
    : RenderBox(std::move(scheme)), namePrefix(addressPrefix(this)) {}

// The frame subscription can outlive detachCanvas when autoRotation is on, so it is dropped here
// too, or the GUI would call into a dead object. The GUI itself may already be gone at shutdown,
// hence the instance check. The scene is not torn down here.
RenderBoxScene::~RenderBoxScene() {
    if (frameUpdates && MyGUI::Gui::getInstancePtr() != nullptr) {
        MyGUI::Gui::getInstance().eventFrameStart -= MyGUI::newDelegate(this, &RenderBoxScene::onFrameStart);
    }
}

// The base call goes first because the lines below work on the canvas member, not on the argument.
// Each handler added here has its counterpart in detachCanvas, and buildScene needs the canvas for
// its aspect ratio.
void RenderBoxScene::attachCanvas(MyGUI::Canvas* newCanvas) {
    RenderBox::attachCanvas(newCanvas);
    canvas->eventMouseDrag += MyGUI::newDelegate(this, &RenderBoxScene::onMouseDrag);
    canvas->eventMouseButtonPressed += MyGUI::newDelegate(this, &RenderBoxScene::onMousePressed);
    canvas->eventMouseButtonReleased += MyGUI::newDelegate(this, &RenderBoxScene::onMouseReleased);
    buildScene();
}

void RenderBoxScene::buildScene() {
    sceneManager = Ogre::Root::getSingleton().createSceneManager(
        Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME, namePrefix + "_SceneManagerRenderBox");
    contentNode = sceneManager->getRootSceneNode()->createChildSceneNode();
    sceneManager->setAmbientLight(Ogre::ColourValue(0.75f, 0.75f, 0.75f, 1.0f));
    Ogre::Light* light = sceneManager->createLight(namePrefix + "_LightRenderBox");
    light->setType(Ogre::Light::LT_DIRECTIONAL);
    Ogre::SceneNode* lightNode = sceneManager->getRootSceneNode()->createChildSceneNode();
    lightNode->attachObject(light);
    // Normalising divides by the length 1.5, which gives about (-0.67, -0.67, -0.33). The light
    // hangs on a node of its own under the root, so turning the content node does not turn the
    // light with it.
    lightNode->setDirection(Ogre::Vector3(-1.0f, -1.0f, -0.5f).normalisedCopy(), Ogre::Node::TS_WORLD);
    offscreenCameras.clear();
    const std::string cameraName = namePrefix + "_CameraRenderBox";
    mainCamera = sceneManager->createCamera(cameraName);
    mainCamera->setNearClipDistance(0.1f);
    mainCamera->setFarClipDistance(1000.0f);
    // The node may carry the camera's name because the scene manager keeps cameras and nodes in
    // separate collections.
    cameraNode = sceneManager->getRootSceneNode()->createChildSceneNode(cameraName);
    cameraNode->attachObject(mainCamera);
    const int height = canvas->getHeight();
    // A canvas without height would divide by zero, so it starts with a square aspect; fitCamera
    // sets the real one once the canvas has a usable size.
    mainCamera->setAspectRatio(height == 0 ? 1.0f : float(canvas->getWidth()) / float(height));
    setCamera(mainCamera);
}

// Takes the scene down in dependency order: content, event handlers, offscreen textures,
// viewports, scene manager, and the base's canvas last because the steps before it still use it.
// Without a canvas just the content is reset and the base called.
void RenderBoxScene::detachCanvas() {
    resetScene();
    if (canvas != nullptr) {
        // resetScene has already cleared animationState, so autoRotation alone decides here. If it
        // is on, the subscription stays, and onFrameStart finds a null content node and does
        // nothing until a new scene is built.
        if (frameUpdates && !autoRotation && animationState == nullptr) {
            MyGUI::Gui::getInstance().eventFrameStart -=
                MyGUI::newDelegate(this, &RenderBoxScene::onFrameStart);
            frameUpdates = false;
        }
        canvas->eventMouseDrag -= MyGUI::newDelegate(this, &RenderBoxScene::onMouseDrag);
        canvas->eventMouseButtonPressed -= MyGUI::newDelegate(this, &RenderBoxScene::onMousePressed);
        canvas->eventMouseButtonReleased -= MyGUI::newDelegate(this, &RenderBoxScene::onMouseReleased);
        // The offscreen textures carry viewports of this scene's cameras: they go first.
        if (Ogre::TextureManager::getSingletonPtr() != nullptr) {
            for (const Ogre::TexturePtr& texture : offscreenTextures) {
                Ogre::TextureManager::getSingleton().remove(texture);
            }
        }
        offscreenTextures.clear();
        offscreenTargets.clear();
        offscreenCameras.clear();
        if (sceneManager != nullptr && Ogre::Root::getSingletonPtr() != nullptr) {
            if (renderTarget != nullptr) {
                // The viewports point at cameras that die with the scene manager, so they must go
                // before it does.
                renderTarget->removeAllViewports();
                renderTarget = nullptr;
            }
            Ogre::Root::getSingleton().destroySceneManager(sceneManager);
        }
        // These pointers all led into the destroyed scene. resetScene, fitCamera and the mouse and
        // frame handlers test them for null, which makes late events harmless to them.
        sceneManager = nullptr;
        contentNode = nullptr;
        cameraNode = nullptr;
        mainCamera = nullptr;
        camera = nullptr;
    }
    RenderBox::detachCanvas();
}

void RenderBoxScene::onCanvasUpdate(MyGUI::Canvas* updated, MyGUI::Canvas::Event event) {
    RenderBox::onCanvasUpdate(updated, event);
    fitCamera();
}

// Walks the sub-entities and stops at the first problem, so the text names one cause even if there
// are several. With no render system or no capabilities fixedFunction is false, and each pass must
// then have both programs.
std::string RenderBoxScene::drawProblem(Ogre::Entity& entity) const {
    Ogre::Root* root = Ogre::Root::getSingletonPtr();
    Ogre::RenderSystem* renderSystem = root != nullptr ? root->getRenderSystem() : nullptr;
    const bool fixedFunction = renderSystem != nullptr && renderSystem->getCapabilities() != nullptr &&
                               renderSystem->getCapabilities()->hasCapability(Ogre::RSC_FIXED_FUNCTION);
    // The technique a material gives the viewport is chosen by the active scheme, which the
    // viewport sets while it draws: this asks as the viewport would.
    const ActiveMaterialScheme scheme(materialScheme);
    std::string problem;
    for (size_t i = 0; i < entity.getNumSubEntities() && problem.empty(); ++i) {
        Ogre::SubEntity* subEntity = entity.getSubEntity(i);
        const Ogre::MaterialPtr& material = subEntity->getMaterial();
        if (!material) {
            problem = "sub-entity " + std::to_string(i) + " has no material";
            break;
        }
        // Techniques are sorted into supported and unsupported ones when the material loads, so
        // the load has to come before the best one is asked for.
        material->load();
        Ogre::Technique* technique = material->getBestTechnique(0, subEntity);
        if (technique == nullptr) {
            problem = "the material '" + material->getName() + "' has no technique for the scheme '" +
                      materialScheme + "'";
            break;
        }
        for (Ogre::Pass* pass : technique->getPasses()) {
            if (!fixedFunction && (!pass->hasVertexProgram() || !pass->hasFragmentProgram())) {
                problem = "the material '" + material->getName() + "' has no programs for the scheme '" +
                          materialScheme + "'";
                // This leaves the pass loop; the outer loop then ends through its test for an
                // empty problem.
                break;
            }
        }
    }
    return problem;
}

// Empties the scene but keeps its nodes, lights and cameras. contentBounds stays as it was, so a
// later fitCamera still uses the old extents until someone sets new ones.
void RenderBoxScene::resetScene() {
    if (contentNode != nullptr) {
        contentNode->resetOrientation();
        contentNode->yaw(Ogre::Radian(0.0f));
    }
    if (sceneManager != nullptr) {
        sceneManager->destroyAllEntities();
        if (contentNode != nullptr) {
            contentNode->removeAndDestroyAllChildren();
        }
    }
    // The entity has just been destroyed, and an animation state taken from it went with it;
    // onFrameStart would otherwise advance freed memory.
    shownEntity = nullptr;
    animationState = nullptr;
}

// Two ways to place the camera: with shownEntity set, from the entity's box, in front of it along
// z; without one, at viewDistance along negative y, looking at the origin. The second way also
// computes the fit and near distances that the getters return.
void RenderBoxScene::fitCamera() {
    if (canvas == nullptr || canvas->getWidth() <= 1 || canvas->getHeight() <= 1 || mainCamera == nullptr) {
        return;
    }
    const float aspect = float(canvas->getWidth()) / float(canvas->getHeight());
    mainCamera->setAspectRatio(aspect);
    Ogre::Vector3 position;
    Ogre::Vector3 target;
    if (shownEntity != nullptr) {
        const Ogre::AxisAlignedBox& box = shownEntity->getBoundingBox();
        Ogre::Vector3 offset = Ogre::Vector3::ZERO;
        if (shownEntity->getParentSceneNode() != nullptr) {
            offset = shownEntity->getParentSceneNode()->_getDerivedPosition();
        }
        // Just the parent's world position is added to the entity's own box; the parent's rotation
        // and scale do not enter.
        contentBounds.setExtents(box.getMinimum() + offset, box.getMaximum() + offset);
        const Ogre::Vector3 size = contentBounds.getSize();
        const Ogre::Vector3 centre = contentBounds.getCenter();
        // The diagonal of the footprint is the widest the box can look while it turns about the
        // vertical axis. For a size of (3, 2, 4) and an aspect of 2, w is 5 and w / aspect 2.5,
        // which beats the height 2; d becomes about 2.91 and the camera stands 2 + 3.49 = 5.49 in
        // front of the centre's z.
        const float w = std::sqrt(size.x * size.x + size.z * size.z);
        const float d = std::max(size.y, w / aspect) * 1.1627907f;
        position = Ogre::Vector3(centre.x, centre.y + 0.1f * size.y, centre.z + 0.5f * size.z + 1.2f * d);
        target = Ogre::Vector3(0.0f, centre.y, 0.0f);
    } else {
        if (contentNode != nullptr) {
            contentNode->setVisible(canvas->getInheritedVisible(), true);
        }
        cameraNode->resetOrientation();
        // r is the radius of the sphere around the bounds. At r / sin(half the field of view) that
        // sphere just touches the view's upper and lower edges: radius 1 and 60 degrees give 1 /
        // 0.5 = 2. The 0.1 added for nearDistance equals the near clip distance, so the near plane
        // stays outside the sphere. Empty bounds count as radius 0.
        const float r = contentBounds.isNull() ? 0.0f : contentBounds.getSize().length() * 0.5f;
        const float theta = mainCamera->getFOVy().valueRadians();
        fitDistance = r / std::sin(theta * 0.5f);
        nearDistance = r + 0.1f;
        position = Ogre::Vector3(0.0f, -viewDistance, 0.0f);
        target = Ogre::Vector3::ZERO;
    }
    // Without bounds the camera node keeps its position; the distances above are updated all the
    // same.
    if (contentBounds.isNull()) {
        return;
    }
    cameraNode->setPosition(position);
    // With a view distance of 0 both points are the origin and there is no direction to look in.
    if (position != target) {
        cameraNode->lookAt(target, Ogre::Node::TS_WORLD, Ogre::Vector3::NEGATIVE_UNIT_Z);
    }
}

// Set autoRotation or animationState first, then call this: switching on needs a reason to run,
// and switching off is ignored while one remains. The frameUpdates flag mirrors the subscription,
// so the delegate is not added twice.
void RenderBoxScene::setFrameUpdates(bool on) {
    MyGUI::Gui* gui = MyGUI::Gui::getInstancePtr();
    if (gui == nullptr) {
        return;
    }
    if (on) {
        if (!frameUpdates && (autoRotation || animationState != nullptr)) {
            gui->eventFrameStart += MyGUI::newDelegate(this, &RenderBoxScene::onFrameStart);
            frameUpdates = true;
        }
    } else if (frameUpdates && !autoRotation && animationState == nullptr) {
        gui->eventFrameStart -= MyGUI::newDelegate(this, &RenderBoxScene::onFrameStart);
        frameUpdates = false;
    }
}

void RenderBoxScene::onFrameStart(float seconds) {
    if (!mousePressed && autoRotation && contentNode != nullptr) {
        // rotationSpeed is in degrees per second, so the turn does not depend on the frame rate:
        // 20 over a frame of 0.05 s is one degree.
        contentNode->yaw(Ogre::Degree(float(rotationSpeed) * seconds));
    }
    if (animationState != nullptr) {
        animationState->addTime(seconds);
    }
}

void RenderBoxScene::onMouseDrag(MyGUI::Widget* /*sender*/, int left, int /*top*/,
                                 MyGUI::MouseButton /*button*/) {
    if (mouseRotation && contentNode != nullptr) {
        // One pixel of horizontal movement turns the content by one degree. The last position
        // moves along, so each event adds just its own step.
        contentNode->yaw(Ogre::Degree(float(left - lastPointerX)));
        lastPointerX = left;
    }
}

void RenderBoxScene::onMousePressed(MyGUI::Widget* /*sender*/, int /*left*/, int /*top*/,
                                    MyGUI::MouseButton button) {
    if (mouseRotation && (button == MyGUI::MouseButton::Left || button == MyGUI::MouseButton::Right)) {
        // The drag starts from the point of the press; otherwise its first step would be measured
        // from where the previous drag ended, and the content would jump.
        lastPointerX = MyGUI::InputManager::getInstance().getLastPressedPosition(button).left;
        mousePressed = true;
    }
}

void RenderBoxScene::onMouseReleased(MyGUI::Widget* /*sender*/, int /*left*/, int /*top*/,
                                     MyGUI::MouseButton /*button*/) {
    mousePressed = false;
}

// While an entity is shown the distance is stored without moving the camera, because fitCamera
// then works from the entity's box.
void RenderBoxScene::setViewDistance(float distance) {
    viewDistance = distance;
    fitCamera();
}

// Each texture is named after the box and a serial: the engine refuses a second texture of a
// name it already holds, and several boxes (each with targets) exist at once. Four samples: the
// software rasteriser builds no depth buffer that matches eight.
Ogre::Viewport* RenderBoxScene::addOffscreenTarget(unsigned width, unsigned height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().createManual(
        namePrefix + "_RttTex" + std::to_string(offscreenSerial++) + "_" + size,
        Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME, Ogre::TEX_TYPE_2D, width, height, 0,
        Ogre::PF_R8G8B8A8, Ogre::TU_RENDERTARGET, nullptr, false, 4, "");
    Ogre::RenderTarget* target = texture->getBuffer(0, 0)->getRenderTarget();
    // Drawn only when a picture is taken: a full-size target drawn every frame would cost as
    // much as the game's own view.
    target->setAutoUpdated(false);
    // Pushed before the camera is named, so size() - 1 below is this target's own index. A second
    // 256x256 target at index 1 gets a camera name ending in "256x256_1".
    offscreenTargets.push_back(target);
    std::string cameraName = namePrefix + "_CameraRenderBox" + size;
    if (sceneManager->hasCamera(cameraName)) {
        cameraName += "_" + std::to_string(offscreenTargets.size() - 1);
    }
    Ogre::Camera* offscreen = sceneManager->createCamera(cameraName);
    offscreen->setNearClipDistance(0.1f);
    offscreen->setFarClipDistance(1000.0f);
    offscreen->setAspectRatio(float(width) / float(height));
    // Hanging on the shared camera node, the offscreen camera follows each fitCamera; its aspect
    // ratio stays that of its own texture.
    cameraNode->attachObject(offscreen);
    offscreenCameras.push_back(offscreen);
    Ogre::Viewport* viewport = target->addViewport(offscreen, 0, 0.0f, 0.0f, 1.0f, 1.0f);
    viewport->setClearEveryFrame(true, Ogre::FBT_COLOUR | Ogre::FBT_DEPTH);
    // Alpha 0 leaves the background transparent in picture formats that keep an alpha channel.
    viewport->setBackgroundColour(Ogre::ColourValue(0.0f, 0.0f, 0.0f, 0.0f));
    viewport->setOverlaysEnabled(false);
    viewport->setMaterialScheme(materialScheme);
    offscreenTextures.push_back(texture);
    return viewport;
}

// The index is the target's place in creation order, and an index out of range gives false.
bool RenderBoxScene::saveOffscreenTarget(int index, const std::string& fileName) {
    if (index < 0 || size_t(index) >= offscreenTargets.size()) {
        return false;
    }
    Ogre::RenderTarget* target = offscreenTargets[size_t(index)];
    // Automatic updates are off for these targets, so without this call the file would show an old
    // picture or none.
    target->update();
    std::string extension = std::filesystem::path(fileName).extension().string();
    // Makes "A.JPG" and "a.jpg" take the same path. The unsigned char parameter matters because
    // tolower is undefined for negative values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == ".jpg" || extension == ".jpeg") {
        const uint32_t width = target->getWidth();
        const uint32_t height = target->getHeight();
        // Three bytes a pixel without row padding, so 640x480 takes 921600 bytes. The cast comes
        // first to keep the product out of 32-bit arithmetic.
        std::vector<uint8_t> rgb(size_t(width) * height * 3);
        Ogre::PixelBox box(width, height, 1, Ogre::PF_BYTE_RGB, rgb.data());
        target->copyContentsToMemory(Ogre::Box(0, 0, width, height), box);
        return JpegWriter::write(fileName, rgb.data(), width, height, 90);
    }
    try {
        target->writeContentsToFile(fileName);
    } catch (const Ogre::Exception&) {
        return false;
    }
    std::error_code missing;
    // On an error file_size returns the largest value, which also passes the > 0 test, so the
    // error code has to be checked too. It is read second, after the call has set it.
    return std::filesystem::file_size(fileName, missing) > 0 && !missing;
}

// Needs a built scene. contentBounds is not extended by the object, so the caller sets it before
// the camera can fit the new content.
void RenderBoxScene::addObject(Ogre::MovableObject* object) {
    contentNode->attachObject(object);
}

void RenderBoxScene::removeObject(Ogre::MovableObject* object) {
    contentNode->detachObject(object);
}
