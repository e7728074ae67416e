#pragma once

#include "PartMeshModel.h"

#include <filesystem>
#include <string>
#include <vector>

// The building tools' meshes, in cells like the parts' meshes and centred on the origin:
//   "sizing.mesh", the sizing arrows of a block preview: four flat arrows in the xz plane, one
//   along each of +x, -x, +z and -z, pointing outward from the centre;
//   "tool_hp_<tool>_preview.mesh", each hand tool's small preview model (inventory and
//   quickbar) with the tool's item-named material; the paint tool's brush head is a second
//   sub-mesh in the paint marker's material;
//   "Lift.mesh" (skeleton "Lift.skeleton"), the player's lift in world units standing on its
//   cell's floor: a base under the root bone "Base" and a platform under bone "Top", which the
//   game raises to the lift's height; "my_animation" unfolds the base once (it grows from flat
//   to full height in half a second);
//   "bearing_connect.mesh", the connect tool's bearing marker: a flat disc around the bearing's
//   axis (z) with an arrow head on its rim, in cells.
class ToolMeshes {
public:
    static PartMeshModel makeArrows();
    static PartMeshModel makeLift();
    static PartMeshModel makeBearingMarker();
    static PartMeshModel makePreview(const std::string& toolName);
    // The file names written, relative to the Objects folder.
    static std::vector<std::string> meshNames();
    // Writes them into dataDir / "Objects". False when one could not be made.
    static bool generate(const std::filesystem::path& dataDir);
};
