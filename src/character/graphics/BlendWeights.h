#pragma once

#include <OgreMesh.h>

#include <cstdint>

// Number of bone weights each vertex of the mesh's sub-mesh carries (0 to 4), read from the
// first blend-weight element of the sub-mesh's vertex data (the mesh's shared vertex data when
// the sub-mesh uses it). The skinning shaders take it as a parameter. A null mesh, an index
// past the last sub-mesh, missing vertex data or no blend-weight element give 0.
uint16_t getBlendWeightCount(const Ogre::MeshPtr& mesh, uint16_t subMeshIndex);
