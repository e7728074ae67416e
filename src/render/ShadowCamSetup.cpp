/*
 * Fits an orthographic shadow camera around one depth range of the player's view, working in a
 * frame turned to the light. Four rays through the frustum's corners give the range's eight corner
 * points, whose box in that frame sets the square's size and centre; the centre is then pushed
 * back along the light and rounded to the texture's grid. The sizes reached so far are kept
 * between calls, so the result depends on earlier frames.
 */
#include "render/ShadowCamSetup.h"

#include <OgreAxisAlignedBox.h>
#include <OgreCamera.h>
#include <OgreLight.h>
#include <OgreRenderTarget.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>

namespace {

// The pixel width of the texture the shadow camera renders into: its last viewport's, else the
// scene's configured texture of that index.
float textureWidth(const Ogre::SceneManager* sceneManager, const Ogre::Camera* textureCamera,
                   size_t iteration) {
    if (const Ogre::Viewport* viewport = textureCamera->getViewport()) {
        return float(viewport->getActualWidth());
    }
    const Ogre::ShadowTextureConfigList& configs = sceneManager->getShadowTextureConfigList();
    if (iteration < configs.size()) {
        return float(configs[iteration].width);
    }
    // No width is known: the caller then leaves the position unsnapped.
    return 0.0f;
}

// A node takes its position relative to its parent, so the world position passed in fits a node
// whose parents are not moved or turned.
void place(Ogre::Camera* camera, const Ogre::Vector3& position, const Ogre::Quaternion& orientation) {
    if (Ogre::SceneNode* node = camera->getParentSceneNode()) {
        node->setPosition(position);
        node->setOrientation(orientation);
        return;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    camera->setPosition(position);
    camera->setOrientation(orientation);
#pragma GCC diagnostic pop
}

} // namespace

ShadowCamSetup::ShadowCamSetup(int count) : splits(count) {}

void ShadowCamSetup::getShadowCamera(const Ogre::SceneManager* sceneManager, const Ogre::Camera* camera,
                                     const Ogre::Viewport*, const Ogre::Light* light,
                                     Ogre::Camera* textureCamera, size_t iteration) const {
    // Custom matrices would override the position and the orthographic window set below.
    textureCamera->setCustomViewMatrix(false);
    textureCamera->setCustomProjectionMatrix(false);
    const float nearClip = light->getShadowNearClipDistance();
    const float farClip = light->getShadowFarClipDistance();
    textureCamera->setNearClipDistance(nearClip);
    textureCamera->setFarClipDistance(farClip);
    const float range = farClip - nearClip;

    const size_t split = std::min(iteration, SplitEnds.size() - 1);
    float splitNear = 0.0f;
    float splitFar = sceneManager->getShadowFarDistance();
    // Split 2, for instance, runs from 7 to 24 beyond the near clip.
    if (splits != 0) {
        splitNear = split == 0 ? 0.0f : SplitEnds[split - 1];
        splitFar = SplitEnds[split];
    }
    if (light->getType() != Ogre::Light::LT_DIRECTIONAL) {
        return;
    }

    const Ogre::Vector3 d = light->getDerivedDirection().normalisedCopy();
    Ogre::Vector3 up = Ogre::Vector3::UNIT_Z;
    // With the light along Z the cross product below would be zero and give no axis.
    if (std::abs(d.dotProduct(up)) >= 1.0f) {
        up = Ogre::Vector3::UNIT_Y;
    }
    const Ogre::Vector3 left = d.crossProduct(up).normalisedCopy();
    const Ogre::Vector3 upAxis = left.crossProduct(d).normalisedCopy();
    const Ogre::Quaternion frame(left, upAxis, -d);
    const Ogre::Quaternion toLight = frame.Inverse();

    const Ogre::Vector3 eye = camera->getDerivedPosition();
    const Ogre::Vector3 view = camera->getDerivedDirection();
    const Ogre::Vector3* corners = camera->getWorldSpaceCorners();
    Ogre::AxisAlignedBox box;
    for (int i = 0; i < 4; ++i) {
        const Ogre::Vector3 ray = (corners[4 + i] - eye).normalisedCopy();
        // Turns a view depth into a length along the ray: at 60 degrees off the view direction k
        // is 2, so depth 7 lies 14 along the ray.
        const float k = 1.0f / view.dotProduct(ray);
        box.merge(toLight * (corners[i] + ray * splitNear * k));
        box.merge(toLight * (corners[i] + ray * splitFar * k));
    }

    const Ogre::Vector3 extent = box.getSize();
    float size = std::max(extent.x, extent.y);
    size = std::max(size, sizes[split]);
    sizes[split] = size;

    // The box's centre ends up midway between the clip planes: with clips at 10 and 210 the camera
    // stands 110 before it.
    Ogre::Vector3 position = frame * box.getCenter() - d * (range * 0.5f + nearClip);
    const float width = textureWidth(sceneManager, textureCamera, iteration);
    if (width > 0.0f && size > 0.0f) {
        const float texel = size / width;
        const float depthStep = range / 65535.0f;
        // Each fmod is the part past a whole step, so subtracting it leaves whole texels across
        // and whole depth steps along the light; with size 32 and 1024 pixels a texel is 0.03125.
        position -= upAxis * std::fmod(position.dotProduct(upAxis), texel) +
                    left * std::fmod(position.dotProduct(left), texel) +
                    d * std::fmod(position.dotProduct(d), depthStep);
    }

    textureCamera->setProjectionType(Ogre::PT_ORTHOGRAPHIC);
    textureCamera->setOrthoWindow(size, size);
    place(textureCamera, position, frame);
}
