/*
 * Puts an ambient colour, a shadow-casting sun, fog and a sky dome into one Ogre scene and takes
 * the sun and sky out again. create() does its work through add(); if that throws, remove() clears
 * the half-built result and the error goes on to the caller. The created flag ties them together,
 * as remove() does nothing while it is false. refreshShadows() runs as a step of add() and can
 * also be called alone to apply a changed resolution setting.
 */
#include "render/SceneEnvironment.h"

#include "app/settings/GameSettings.h"
#include "render/ShadowCamSetup.h"

#include <OgreEntity.h>
#include <OgreLight.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreShadowCameraSetup.h>

#include <algorithm>

SceneEnvironment::SceneEnvironment(Ogre::SceneManager* scene) : sceneManager(scene) {}

SceneEnvironment::~SceneEnvironment() {
    // remove() calls into the scene manager, so that must outlive this object while the
    // environment is in the scene.
    remove();
}

void SceneEnvironment::create() {
    if (sceneManager == nullptr || created) {
        return;
    }
    try {
        add();
    } catch (...) {
        // A missing mesh or a clashing name: take out what was made, so that the scene is as
        // before and a later attempt can succeed.
        created = true;
        // remove() returns at once while created is false, which is why the flag is raised first;
        // it also lowers the flag again.
        remove();
        throw;
    }
    created = true;
}

void SceneEnvironment::add() {
    sceneManager->setAmbientLight(Ogre::ColourValue(0.125f, 0.15f, 0.25f, 1.0f));

    // Shadows: the camera set-up takes the cascade count the scene had before the refresh
    // below sets it.
    sceneManager->setShadowDirectionalLightExtrusionDistance(1024.0f);
    const auto cascades =
        static_cast<int>(sceneManager->getShadowTextureCountPerLightType(Ogre::Light::LT_DIRECTIONAL));
    sceneManager->setShadowCameraSetup(Ogre::ShadowCameraSetupPtr(new ShadowCamSetup(cascades)));
    sceneManager->setShadowTextureCasterMaterial(
        Ogre::MaterialManager::getSingleton().getByName(ShadowCasterMaterial));
    sceneManager->setShadowCasterRenderBackFaces(false);
    sceneManager->setShadowTextureSelfShadow(true);
    sceneManager->setShadowFarDistance(100.0f);
    refreshShadows();

    // The sun. A light takes its direction from its node.
    mainLight = sceneManager->createLight(MainLightName);
    mainLight->setType(Ogre::Light::LT_DIRECTIONAL);
    mainLight->setCastShadows(true);
    // The range from 1 to 1025 spans 1024 units, the same length as the extrusion distance above.
    mainLight->setShadowNearClipDistance(1.0f);
    mainLight->setShadowFarClipDistance(1025.0f);
    mainLightNode = sceneManager->getRootSceneNode()->createChildSceneNode(MainLightNodeName);
    mainLightNode->setDirection(Ogre::Vector3(0.25f, 0.75f, -0.75f).normalisedCopy(), Ogre::Node::TS_WORLD);
    mainLightNode->attachObject(mainLight);

    Ogre::ColourValue fogColour;
    // Red sits in the top byte: 161 / 255 is about 0.63, while green, blue and alpha are 1. With
    // FOG_EXP2 the density alone shapes the fog, so at distance 100 about exp(-1), or 37%, of the
    // scene's colour is left; 200 and 1000 count only for linear fog.
    fogColour.setAsRGBA((Ogre::RGBA(161) << 24) | (Ogre::RGBA(255) << 16) | (Ogre::RGBA(255) << 8) | 255);
    sceneManager->setFog(Ogre::FOG_EXP2, fogColour, 0.01f, 200.0f, 1000.0f);

    // The sky: never culled, drawn after the solid scene.
    skyDome = sceneManager->createEntity(SkyDomeName, SkyDomeMesh);
    const Ogre::AxisAlignedBox infinite(Ogre::AxisAlignedBox::EXTENT_INFINITE);
    // The bounds belong to the mesh, not to this entity, so every entity that shares the mesh gets
    // them.
    skyDome->getMesh()->_setBounds(infinite, false);
    skyDome->getMesh()->_setBoundingSphereRadius(infinite.getHalfSize().length());
    skyDome->setMaterialName(SkyDomeMaterial);
    skyDome->setCastShadows(false);
    skyDome->setRenderQueueGroup(SkyRenderQueue);
    skyNode = sceneManager->getRootSceneNode()->createChildSceneNode(SkyNodeName, Ogre::Vector3::ZERO,
                                                                     Ogre::Quaternion::IDENTITY);
    skyNode->attachObject(skyDome);
}

void SceneEnvironment::remove() {
    if (!created || sceneManager == nullptr) {
        return;
    }
    // The engine's own set-up replaces ours (an empty one would fail the next shadow render).
    sceneManager->setShadowCameraSetup(Ogre::ShadowCameraSetupPtr(new Ogre::DefaultShadowCameraSetup()));
    sceneManager->setShadowTechnique(Ogre::SHADOWTYPE_NONE);
    // Each pointer is tested because add() may have stopped midway, and nulled so that a later
    // create() starts afresh.
    if (mainLight != nullptr) {
        sceneManager->destroyLight(mainLight);
        mainLight = nullptr;
    }
    if (mainLightNode != nullptr) {
        sceneManager->destroySceneNode(mainLightNode);
        mainLightNode = nullptr;
    }
    if (skyNode != nullptr && skyDome != nullptr) {
        skyNode->detachObject(skyDome);
    }
    if (skyDome != nullptr) {
        sceneManager->destroyEntity(skyDome);
        skyDome = nullptr;
    }
    if (skyNode != nullptr) {
        sceneManager->destroySceneNode(skyNode);
        skyNode = nullptr;
    }
    created = false;
}

void SceneEnvironment::refreshShadows() {
    if (sceneManager == nullptr) {
        return;
    }
    int resolution = 0;
    if (const GameSettings* settings = GameSettings::getInstance()) {
        settings->getInt("ShadowResolution", resolution);
    }
    // The cap also keeps the side within 16 bits: 256 << 4 is 4096, while 256 << 8 would wrap to
    // 0.
    resolution = std::min(resolution, 4);
    // Switched off first, so that a setting below 1 can simply return.
    sceneManager->setShadowTechnique(Ogre::SHADOWTYPE_NONE);
    if (resolution < 1) {
        return;
    }
    constexpr size_t Textures = 4;
    sceneManager->setShadowTechnique(Ogre::SHADOWTYPE_TEXTURE_MODULATIVE_INTEGRATED);
    sceneManager->setShadowTextureCount(Textures);
    sceneManager->setShadowTextureCountPerLightType(Ogre::Light::LT_DIRECTIONAL, Textures);
    const auto side = static_cast<Ogre::uint16>(256 << resolution);
    for (size_t i = 0; i < Textures; ++i) {
        // One float channel per texel and no multisampling; depth buffer pool 2 keeps these
        // textures from sharing depth buffers with targets in the default pool.
        sceneManager->setShadowTextureConfig(i, side, side, Ogre::PF_FLOAT32_R, 0, 2);
    }
}
