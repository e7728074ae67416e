#pragma once

#include "PartMeshModel.h"

#include <cstdint>
#include <filesystem>
#include <string>

struct ItemDefinition;

// The meshes of the part database's items. Each is sized in cells like the item's collision
// shape, centred on the part's origin (the batches scale it by a quarter to world units):
//   box and hull items fill their box, cylinder items their cylinder along the item's axis,
//   a bearing its cell, a spring a cell-wide column as long as the spring, along z;
//   blocks share one cube of one cell.
// One sub-mesh per entry of the item's material list, in that order.
//
// Interactive parts whose controller shows a state through a pose weight get one pose on
// sub-mesh 0: engines (gear needle), buttons (pressed), switches (flipped), sensors, horns
// and tones (sounding), logic gates and timers (active); springs get "compressed", which
// at full weight shortens the spring to one cell over its base end. Logic gates and timers
// mark their display's face with pure white vertex colours. Steering seats get a skeleton:
// bone "j_root" at the wheel's centre and its child "j_ratt" one cell along the wheel's turning
// axis; the wheel's vertices belong to bone 1 ("j_ratt"), all others to bone 0.
class PartMeshes {
public:
    // The spring's length in cells from its kind data, 2 when it has none, at least 1.
    static int32_t springLength(const ItemDefinition& item);
    // Whether the item's mesh carries a pose.
    static bool isPosed(const ItemDefinition& item);
    // The mesh's extents in cells, as the item's shape decides them.
    static PartMeshModel::Vec3 expectedSize(const ItemDefinition& item);
    // The item's mesh, tangents filled.
    static PartMeshModel makeModel(const ItemDefinition& item);
    // Whether a mesh name from the database may become a file name: a plain name ending in
    // ".mesh", no folder parts.
    static bool isPlainMeshName(const std::string& name);

    // Writes the model as engine mesh file `meshName` into folder, and its skeleton (when it
    // has bones) as the mesh's stem + ".skeleton". With `sharedSkeleton`, the vertices follow
    // the bones of that skeleton (made and written by the caller) instead. Needs a MeshEngine.
    // False on failure.
    static bool writeMesh(const PartMeshModel& model, const std::string& meshName,
                          const std::filesystem::path& folder, const std::string& sharedSkeleton = {});

    // Every mesh named by the database under databaseFolder (laid out like
    // "Objects/Database"), written into dataDir / "Objects". False when one could not be made.
    static bool generate(const std::filesystem::path& dataDir, const std::filesystem::path& databaseFolder);
};
