/*
 * Finds how many bone weights each vertex of a sub-mesh carries by reading its vertex declaration,
 * without touching the vertex buffers.
 */
#include "character/graphics/BlendWeights.h"

#include <OgreHardwareVertexBuffer.h>
#include <OgreSubMesh.h>
#include <OgreVertexIndexData.h>

#include <algorithm>

uint16_t getBlendWeightCount(const Ogre::MeshPtr& mesh, uint16_t subMeshIndex) {
    if (!mesh || subMeshIndex >= mesh->getNumSubMeshes()) {
        return 0;
    }
    const Ogre::SubMesh* subMesh = mesh->getSubMesh(subMeshIndex);
    const Ogre::VertexData* vertexData =
        subMesh->useSharedVertices ? mesh->sharedVertexData : subMesh->vertexData;
    if (vertexData == nullptr || vertexData->vertexDeclaration == nullptr) {
        return 0;
    }
    const Ogre::VertexElement* weights =
        vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_BLEND_WEIGHTS, 0);
    if (weights == nullptr) {
        return 0;
    }
    // The element's type gives the count: a three-float element yields 3. The cap of 4 keeps the
    // result in range for wider types.
    return std::min<uint16_t>(Ogre::VertexElement::getTypeCount(weights->getType()), 4);
}
