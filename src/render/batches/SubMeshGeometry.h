#pragma once

#include "plugin/PoseMeshInstanceBatch.h"

namespace Ogre {
class SubMesh;
}

// Copies the sub-mesh's vertices (its own or its mesh's shared ones) and its 16-bit indices
// into the source-mesh record of a pose batch and returns their bounding box. Absent texture
// coordinates become (0, 0); tangents and colours are copied only when the mesh has them. A
// sub-mesh with 32-bit indices or indices past its vertices yields no indices.
Ogre::AxisAlignedBox extractSubMeshGeometry(const Ogre::SubMesh& subMesh,
                                            PoseMeshInstanceBatch::SrcMesh& out);
