#include "render/Rendering.h"

#include <OgreCamera.h>

namespace {

Rendering* instance = nullptr;

} // namespace

Rendering::Rendering(Ogre::SceneManager* manager) : sceneManager(manager) {
    instance = this;
}

Rendering::~Rendering() {
    if (instance == this) {
        instance = nullptr;
    }
}

Rendering* Rendering::getInstance() {
    return instance;
}

void Rendering::init(Ogre::Viewport* boundViewport, Ogre::Camera* boundCamera) {
    viewport = boundViewport;
    camera = boundCamera;
    boundFov = camera != nullptr ? camera->getFOVy().valueDegrees() : 0.0f;
}

void Rendering::resize(int width, int height) {
    if (!enabled || camera == nullptr || width <= 0 || height <= 0) {
        return;
    }
    camera->setAspectRatio(static_cast<Ogre::Real>(width) / static_cast<Ogre::Real>(height));
}

void Rendering::setCompositorsEnabled(bool value) {
    compositorsEnabled = value;
}

void Rendering::updateSchemes() {
    schemesDirty = false;
}

void Rendering::applySettings() {
    if (camera != nullptr) {
        const float fov = fovOverride > 0.0f ? fovOverride : boundFov;
        if (fov > 0.0f) {
            camera->setFOVy(Ogre::Degree(fov));
        }
    }
    markSchemesDirty();
}

void Rendering::shutdown() {
    viewport = nullptr;
    camera = nullptr;
    enabled = false;
}
