#pragma once

#include <OgrePrerequisites.h>

#include <cstdint>
#include <string>

class BoxInstanceBatch;
class MeshBatch;
struct BodyGraphicsProxy;

// The ghost batches the tools draw a creation with (the lift's carried creation, the weld
// tool's held one): a box batch for the block boxes and a mesh batch for the other parts, both
// reading the batch manager's transform texture so that a ghost follows a transform slot.
//
// Main thread only.
namespace PreviewBatches {

// Render queue group of every ghost batch unless a caller picks another.
inline constexpr uint8_t GhostQueue = 90;
// Group key the ghost's boxes and meshes are filed under.
inline constexpr int32_t GhostGroup = 0;

// A box batch holding up to capacity boxes (at least one) drawn with the material in the
// render queue group; the material's units named "TransformTex" show the batch manager's
// transform texture. The batch is not attached to any node. A material that does not exist
// leaves the engine's default material (nothing reads slots then).
BoxInstanceBatch* createPreviewBoxBatch(Ogre::SceneManager* sceneManager, const std::string& material,
                                        int32_t capacity, uint8_t queueGroup = GhostQueue);
// A mesh batch drawn with the material in the ghost queue group, bound as above.
MeshBatch* createPreviewMeshBatch(Ogre::SceneManager* sceneManager, const std::string& material);
// Detaches the batch from its node (when attached) and destroys it; null is ignored.
void destroyPreviewBatch(Ogre::SceneManager* sceneManager, Ogre::MovableObject* batch);
// Sets the batch's material by name and binds the transform texture to it; false (material
// unchanged) when no material of that name exists.
bool setPreviewMaterial(Ogre::MovableObject* batch, const std::string& material);

// What addPreviewParts filed.
struct AddedParts {
    int32_t boxes = 0;
    // Boxes the box batch refused because it was full.
    int32_t refusedBoxes = 0;
    int32_t meshes = 0;
};

// Files the body's description under the ghost group, every record in the transform slot:
// one box per block box (its extents' absolute values and its lowest corner, a quarter unit per
// cell, white, layer 0) and, per part, one mesh record per sub-mesh of the part's own mesh
// (scale 0.25, the part's origin and rotation, white, layer 0). Part meshes are loaded once
// through the mesh manager and shared with everything else that draws them: no entity is made.
// A part whose type or mesh is unknown adds nothing. The mesh batch is not built here.
AddedParts addPreviewParts(BoxInstanceBatch& boxes, MeshBatch& meshes, int32_t slot,
                           const BodyGraphicsProxy& proxy);

} // namespace PreviewBatches
