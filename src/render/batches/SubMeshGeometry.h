#pragma once

#include "plugin/GrassPatchBatch.h"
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

// The same for a grass batch's source mesh: positions, normals, texture coordinates, indices
// and bounds (tangents and colours are not kept). Flags and scale variation are left at 0.
Ogre::AxisAlignedBox extractSubMeshGeometry(const Ogre::SubMesh& subMesh, GrassPatchBatch::SrcMesh& out);
