#pragma once

// What the compositor-chain tests and the render set-up benchmark build on a real engine: the
// sun with the world's four-split shadows, the shadow textures of a size, and boxes of one
// colour in the batches' solid material.

#include "render/ShadowCamSetup.h"

#include <Ogre.h>

#include <string>
#include <utility>

namespace rendertest {

// The four shadow textures of the sun, `side` pixels square, as the world makes them; 0: no
// shadows.
inline void setShadowTextures(Ogre::SceneManager* scene, unsigned side) {
    scene->setShadowTechnique(Ogre::SHADOWTYPE_NONE);
    if (side == 0) {
        return;
    }
    scene->setShadowTechnique(Ogre::SHADOWTYPE_TEXTURE_MODULATIVE_INTEGRATED);
    scene->setShadowTextureCount(4);
    scene->setShadowTextureCountPerLightType(Ogre::Light::LT_DIRECTIONAL, 4);
    for (size_t i = 0; i < 4; ++i) {
        scene->setShadowTextureConfig(i, static_cast<Ogre::uint16>(side), static_cast<Ogre::uint16>(side),
                                      Ogre::PF_FLOAT32_R, 0, 2);
    }
}

// The ambient light and the sun ("MainLight") shining along `direction` (world space, z up),
// its shadows cast through the split set-up by the static casters' material up to
// `shadowFarDistance`.
inline Ogre::Light* addSun(Ogre::SceneManager* scene, const Ogre::Vector3& direction,
                           float shadowFarDistance) {
    scene->setAmbientLight(Ogre::ColourValue(0.3f, 0.3f, 0.3f));
    scene->setShadowCameraSetup(Ogre::ShadowCameraSetupPtr(new ShadowCamSetup(4)));
    scene->setShadowTextureCasterMaterial(
        Ogre::MaterialManager::getSingleton().getByName("Materials/ShadowCaster/StaticObject/Standard"));
    scene->setShadowCasterRenderBackFaces(false);
    scene->setShadowTextureSelfShadow(true);
    scene->setShadowFarDistance(shadowFarDistance);
    Ogre::Light* sun = scene->createLight("MainLight");
    sun->setType(Ogre::Light::LT_DIRECTIONAL);
    sun->setShadowNearClipDistance(1.0f);
    sun->setShadowFarClipDistance(1025.0f);
    Ogre::SceneNode* sunNode = scene->getRootSceneNode()->createChildSceneNode();
    sunNode->setDirection(direction.normalisedCopy(), Ogre::Node::TS_WORLD);
    sunNode->attachObject(sun);
    return sun;
}

// A box from `low` to `high` of one colour in "Batches/Mesh", not attached to a node; each face
// winds counter-clockwise seen from outside.
inline Ogre::ManualObject* makeBox(Ogre::SceneManager* scene, const std::string& name,
                                   const Ogre::Vector3& low, const Ogre::Vector3& high,
                                   const Ogre::ColourValue& colour) {
    Ogre::ManualObject* box = scene->createManualObject(name);
    box->begin("Batches/Mesh", Ogre::RenderOperation::OT_TRIANGLE_LIST);
    const Ogre::Vector3 normals[6] = {Ogre::Vector3::UNIT_X, Ogre::Vector3::NEGATIVE_UNIT_X,
                                      Ogre::Vector3::UNIT_Y, Ogre::Vector3::NEGATIVE_UNIT_Y,
                                      Ogre::Vector3::UNIT_Z, Ogre::Vector3::NEGATIVE_UNIT_Z};
    const Ogre::Vector3 half = (high - low) * 0.5f;
    Ogre::uint32 index = 0;
    for (const Ogre::Vector3& n : normals) {
        // Two axes across the face, ordered so that the face winds counter-clockwise seen from n.
        const Ogre::Vector3 u = n.perpendicular() * half;
        const Ogre::Vector3 v = n.crossProduct(n.perpendicular()) * half;
        const Ogre::Vector3 centre = (low + high) * 0.5f + n * half;
        for (const auto& [a, b] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{1, 1}, std::pair{-1, 1}}) {
            box->position(centre + u * float(a) + v * float(b));
            box->normal(n);
            box->textureCoord(0.0f, 0.0f, 0.0f, 0.0f);
            box->colour(colour);
        }
        box->quad(index, index + 1, index + 2, index + 3);
        index += 4;
    }
    box->end();
    return box;
}

} // namespace rendertest
