/*
 * Models the hand tools' meshes from boxes and frustums and writes them to the Objects folder.
 * Each make method adds a sub-mesh to a model, fills it through a PartMeshBuilder, and computes
 * tangents once that sub-mesh has its last shape. generate() passes the finished models to
 * PartMeshes::writeMesh, while meshNames() lists the same files without building anything. Both
 * loop over one table of tool names, which also choose the preview's shape and material.
 */
#include "ToolMeshes.h"

#include "MeshEngine.h"
#include "PartMeshBuilder.h"
#include "PartMeshes.h"

#include <array>

namespace {

// A name added here reaches both generate() and meshNames(); without a branch of its own in
// makePreview it gets the forked head of the last else.
const std::array<const char*, 6> toolNames = {"connecttool", "sledgehammer", "lift",
                                              "painttool",   "weldtool",     "handbook"};

// A flat arrow from near the centre outward along one axis of the xz plane, as a shaft and a
// wider head (thin boxes, so that both sides show).
void addArrow(PartMeshBuilder& builder, int axis, float sign) {
    const float thickness = 0.05f;
    // Distances are measured outward from the centre. For a negative sign the ends are negated and
    // swapped, so low stays below high: 0.7 to 1.3 becomes -1.3 to -0.7.
    const auto span = [&](float from, float to, float halfWidth) {
        PartMeshModel::Vec3 low{};
        PartMeshModel::Vec3 high{};
        // The arrow's width lies on the other horizontal axis; axis must be 0 or 2, as y is taken
        // by the thickness.
        const int across = axis == 0 ? 2 : 0;
        low[axis] = sign > 0.0f ? from : -to;
        high[axis] = sign > 0.0f ? to : -from;
        low[across] = -halfWidth;
        high[across] = halfWidth;
        low[1] = -thickness;
        high[1] = thickness;
        builder.addBox(low, high);
    };
    // The three boxes meet end to end: the shaft up to 1.3, the wide part of the head up to 1.5,
    // then a narrower tip up to 1.65.
    span(0.7f, 1.3f, 0.08f);
    span(1.3f, 1.5f, 0.22f);
    span(1.5f, 1.65f, 0.12f);
}

} // namespace

PartMeshModel ToolMeshes::makeArrows() {
    PartMeshModel model;
    model.subMeshes.push_back({"Materials/Place/Arrows", {}, {}});
    PartMeshBuilder builder(model.subMeshes[0]);
    for (int axis : {0, 2}) {
        addArrow(builder, axis, 1.0f);
        addArrow(builder, axis, -1.0f);
    }
    PartMeshBuilder::computeTangents(model.subMeshes[0]);
    return model;
}

PartMeshModel ToolMeshes::makePreview(const std::string& toolName) {
    PartMeshModel model;
    // The material follows the tool's name, so "lift" uses "tool_lift".
    model.subMeshes.push_back({"tool_" + toolName, {}, {}});
    PartMeshBuilder builder(model.subMeshes[0]);
    // A handle with a tool-specific head; they differ enough to tell apart in the quickbar.
    builder.addBox({-0.15f, -0.15f, -1.5f}, {0.15f, 0.15f, 0.5f});
    if (toolName == "sledgehammer") {
        builder.addBox({-0.9f, -0.4f, 0.5f}, {0.9f, 0.4f, 1.3f});
    } else if (toolName == "handbook") {
        // The cover reaches back over the handle, which runs from z -1.5 to 0.5, and leaves just
        // 0.2 of it sticking out.
        builder.addBox({-1.0f, -0.3f, -1.3f}, {1.0f, 0.3f, 1.3f});
    } else if (toolName == "painttool") {
        // The brush head carries the paint's own colour as a second material.
        model.subMeshes.push_back({"Materials/Paint/Look", {}, {}});
        // Adding the second sub-mesh can move the first in memory, so the handle is finished
        // before it and the first builder is not used afterwards.
        PartMeshBuilder head(model.subMeshes[1]);
        head.addFrustum({0.0f, 0.0f, 0.5f}, {0.0f, 0.0f, 1.0f}, 0.5f, 0.2f, 1.0f, 12);
        PartMeshBuilder::computeTangents(model.subMeshes[1]);
    } else if (toolName == "lift") {
        builder.addBox({-1.0f, -1.0f, 0.5f}, {1.0f, 1.0f, 0.8f});
    } else if (toolName == "weldtool") {
        builder.addFrustum({0.0f, 0.0f, 0.5f}, {0.0f, 0.0f, 1.0f}, 0.35f, 0.35f, 1.0f, 12);
    } else {
        // A crossbar with two prongs, leaving a gap 0.6 wide between them; this is the shape of
        // "connecttool".
        builder.addBox({-0.6f, -0.2f, 0.5f}, {0.6f, 0.2f, 0.9f});
        builder.addBox({-0.6f, -0.2f, 0.9f}, {-0.3f, 0.2f, 1.4f});
        builder.addBox({0.3f, -0.2f, 0.9f}, {0.6f, 0.2f, 1.4f});
    }
    PartMeshBuilder::computeTangents(model.subMeshes[0]);
    return model;
}

PartMeshModel ToolMeshes::makeLift() {
    PartMeshModel model;
    // "Top" has bone 0, "Base", as its parent, so these positions in the list matter to the
    // indices used below.
    model.bones = {{"Base", -1, {0.0f, 0.0f, 0.0f}}, {"Top", 0, {0.0f, 0.0f, 0.0f}}};
    // The base: a cross of two bars, as the lift's own collision shape.
    model.subMeshes.push_back({"Materials/Lift", {}, {}});
    {
        // The inner scope ends this builder before the next push_back, which can move the sub-mesh
        // it was made from.
        PartMeshBuilder builder(model.subMeshes[0]);
        // Two crossing bars of 1 by 0.5 leave a 0.25 by 0.25 notch at each corner of the unit
        // square.
        builder.addBox({-0.5f, -0.25f, 0.0f}, {0.5f, 0.25f, 0.25f});
        builder.addBox({-0.25f, -0.5f, 0.0f}, {0.25f, 0.5f, 0.25f});
        PartMeshBuilder::computeTangents(model.subMeshes[0]);
    }
    // The platform, moved by "Top": the same cross, as its collision shape, so that what holds a
    // block is what the player sees (the corners of the square around it hold nothing).
    model.subMeshes.push_back({"Materials/Lift", {}, {}});
    {
        PartMeshBuilder builder(model.subMeshes[1]);
        // Starts at z 0.25, where the base ends, so the unraised platform rests on it without a
        // gap.
        builder.addBox({-0.5f, -0.25f, 0.25f}, {0.5f, 0.25f, 0.5f});
        builder.addBox({-0.25f, -0.5f, 0.25f}, {0.25f, 0.5f, 0.5f});
        PartMeshBuilder::computeTangents(model.subMeshes[1]);
    }
    for (PartMeshModel::Vertex& vertex : model.subMeshes[1].vertices) {
        // The index of "Top" in model.bones; it must change if the bones are reordered.
        vertex.bone = 1;
    }
    PartMeshModel::Animation unfold{"my_animation", 0.5f, {}};
    // Only z is scaled, from a tenth to full: the base, 0.25 high, starts at 0.025. The last key's
    // time equals the animation's length of 0.5.
    unfold.keys.push_back({0, 0.0f, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.1f}});
    unfold.keys.push_back({0, 0.5f, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}});
    model.animations.push_back(unfold);
    return model;
}

PartMeshModel ToolMeshes::makeBearingMarker() {
    PartMeshModel model;
    model.subMeshes.push_back({"Materials/ConnectTool/Joint", {}, {}});
    PartMeshBuilder builder(model.subMeshes[0]);
    builder.addFrustum({0.0f, 0.0f, -0.05f}, {0.0f, 0.0f, 1.0f}, 0.6f, 0.6f, 0.1f, 24);
    // The box breaks the disc's round outline on the +x side, so that the marker's turn about z
    // can be seen.
    builder.addBox({0.45f, -0.15f, -0.06f}, {0.75f, 0.15f, 0.06f});
    PartMeshBuilder::computeTangents(model.subMeshes[0]);
    return model;
}

std::vector<std::string> ToolMeshes::meshNames() {
    // These three names are repeated in generate() and have to be kept equal by hand.
    std::vector<std::string> names = {"sizing.mesh", "Lift.mesh", "bearing_connect.mesh"};
    for (const char* tool : toolNames) {
        names.push_back(std::string("tool_hp_") + tool + "_preview.mesh");
    }
    return names;
}

bool ToolMeshes::generate(const std::filesystem::path& dataDir) {
    const std::filesystem::path folder = dataDir / "Objects";
    // Without the folder nothing is written at all.
    if (!MeshEngine::createOutputFolder(folder)) {
        return false;
    }
    MeshEngine engine;
    bool ok = PartMeshes::writeMesh(makeArrows(), "sizing.mesh", folder);
    // The write stands before "&& ok" so that it still runs after an earlier failure; the other
    // way round, one failed mesh would skip the rest.
    ok = PartMeshes::writeMesh(makeLift(), "Lift.mesh", folder) && ok;
    ok = PartMeshes::writeMesh(makeBearingMarker(), "bearing_connect.mesh", folder) && ok;
    for (const char* tool : toolNames) {
        ok = PartMeshes::writeMesh(makePreview(tool), std::string("tool_hp_") + tool + "_preview.mesh",
                                   folder) &&
             ok;
    }
    return ok;
}
