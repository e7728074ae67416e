#pragma once

#include <OgreMesh.h>
#include <json/value.h>

#include <vector>

namespace Ogre {
class Entity;
} // namespace Ogre

// Gives each sub-entity of a character's entity the look of the feature its sub-mesh came from
// (features[k] is the feature of sub-mesh k; sub-entities past the list keep theirs): the
// feature's material ("mat") when it names one, its colour ("color", hex text, packed ABGR) as
// custom parameter 0 (white without one), and the sub-mesh's bone weights per vertex as custom
// parameter 1, for the skinning shaders.
void applyFeatureLooks(Ogre::Entity& entity, const Ogre::MeshPtr& mesh,
                       const std::vector<Json::Value>& features);
