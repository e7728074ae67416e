/*
 * Reads blueprint text into what an import preview shows: a count for each part, the boxes and
 * meshes of each body, and the extents in cells. Joints go first into a table by id, because the
 * parts of the bodies refer to them by id. Text that is too long, unreadable or not a JSON object
 * returns quietly with counts and bodies untouched and the extents at their start values. Refused
 * content inside the document throws instead, and whatever was counted or added before that point
 * stays in the outputs.
 */
#include "persistence/blueprint/BlueprintPreviewReader.h"

#include "app/settings/ColourParser.h"
#include "app/settings/JsonFile.h"
#include "app/settings/TextFile.h"
#include "objects/database/JointData.h"
#include "objects/database/ShapeManager.h"
#include "objects/geometry/BlockBox.h"
#include "objects/lift/Lift.h"
#include "persistence/blueprint/BlueprintReader.h"
#include "tools/BlueprintBuildRequest.h"

#include <LinearMath/btMatrix3x3.h>
#include <LinearMath/btTransform.h>
#include <json/value.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

constexpr uint32_t BlockFlag = 8;
// Leaves out the block bit (8) and the bit 16. A part with none of these bits and no block bit is
// counted but not drawn.
constexpr uint32_t DrawnPartMask = 0xe7;

// Throws, so the helpers below can use a value right after checking it.
[[noreturn]] void refuse(const std::string& what) {
    throw std::runtime_error("blueprint preview: " + what);
}

const Json::Value& member(const Json::Value& object, const char* name) {
    // Static, so the reference returned for an absent member stays valid after the call. Callers
    // see absent and null members alike.
    static const Json::Value none;
    if (!object.isObject()) {
        refuse("an element is not an object");
    }
    const Json::Value* value = object.find(name, name + std::char_traits<char>::length(name));
    return value != nullptr ? *value : none;
}

// A list member; missing or null gives no elements.
const Json::Value& listMember(const Json::Value& object, const char* name) {
    const Json::Value& value = member(object, name);
    if (!value.isNull() && !value.isArray()) {
        refuse(std::string("\"") + name + "\" is not a list");
    }
    return value;
}

int64_t readInteger(const Json::Value& value) {
    if (value.isNull()) {
        return 0;
    }
    if (!value.isInt64()) {
        refuse("a number out of range");
    }
    return value.asInt64();
}

int32_t readBoundedInteger(const Json::Value& value, int64_t limit) {
    const int64_t number = readInteger(value);
    // Compared as 64-bit numbers before narrowing, so a huge value is refused rather than wrapped
    // into range.
    if (number < -limit || number > limit) {
        refuse("a value out of bounds");
    }
    return static_cast<int32_t>(number);
}

Vec3i readCell(const Json::Value& value) {
    if (!value.isNull() && !value.isObject()) {
        refuse("a position is not an object");
    }
    return {readBoundedInteger(member(value, "x"), Lift::CellLimit),
            readBoundedInteger(member(value, "y"), Lift::CellLimit),
            readBoundedInteger(member(value, "z"), Lift::CellLimit)};
}

ItemUuid readUuid(const Json::Value& value) {
    if (!value.isString()) {
        refuse("a uuid is not a text");
    }
    const std::optional<ItemUuid> uuid = parseItemUuid(value.asString());
    if (!uuid) {
        refuse("malformed uuid");
    }
    return *uuid;
}

// A colour that is not a text is passed on as an empty one instead of refusing the blueprint.
uint32_t readColour(const Json::Value& value) {
    return hexToColour(value.isString() ? value.asString() : std::string());
}

// A part's axes; a missing or null axis reads as +Z. Axes that do not make a turn of the grid
// draw the part unturned.
void readAxes(const Json::Value& object, const char* zName, const char* xName, Vec3i& zAxis, Vec3i& xAxis) {
    const Json::Value& z = member(object, zName);
    const Json::Value& x = member(object, xName);
    zAxis = z.isNull() ? Vec3i(0, 0, 1) : blueprintAxis(readInteger(z));
    xAxis = x.isNull() ? Vec3i(0, 0, 1) : blueprintAxis(readInteger(x));
    // The axes must both be grid axes and at right angles. When both are missing, both read as (0,
    // 0, 1), their dot product is 1, and the part gets z (0, 0, 1) and x (1, 0, 0), which is the
    // identity turn.
    if (zAxis.toAxisCode() == 0 || xAxis.toAxisCode() == 0 || dot(zAxis, xAxis) != 0) {
        zAxis = Vec3i(0, 0, 1);
        xAxis = Vec3i(1, 0, 0);
    }
}

btVector3 toVector(const Vec3i& v) {
    return btVector3(btScalar(v.x), btScalar(v.y), btScalar(v.z));
}

// The basis whose columns are x, z x x and z.
btMatrix3x3 axesBasis(const Vec3i& zAxis, const Vec3i& xAxis) {
    const btVector3 x = toVector(xAxis);
    const btVector3 z = toVector(zAxis);
    const btVector3 y = z.cross(x);
    // The constructor takes its numbers row by row, so each row here holds one component of x, y
    // and z, which makes the axes the columns.
    return btMatrix3x3(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
}

BodyGraphicsProxy::MeshEntry meshEntry(const ItemUuid& uuid, const btTransform& transform, uint32_t colour) {
    BodyGraphicsProxy::MeshEntry entry;
    entry.uuid = uuid;
    const btVector3& origin = transform.getOrigin();
    entry.origin[0] = float(origin.x());
    entry.origin[1] = float(origin.y());
    entry.origin[2] = float(origin.z());
    const btQuaternion rotation = transform.getRotation();
    entry.rotation[0] = float(rotation.x());
    entry.rotation[1] = float(rotation.y());
    entry.rotation[2] = float(rotation.z());
    entry.rotation[3] = float(rotation.w());
    entry.colour = static_cast<int32_t>(colour);
    return entry;
}

// A rotated box can have negative extents, reaching back from its cell. On one axis, cell 5 with
// extent -3 covers 2 to 5, and with extent 3 it covers 5 to 8. The sums are done in 64 bits so
// they cannot overflow before the comparison.
void widen(const BlockBox& box, const Vec3i& cell, Vec3i& minimum, Vec3i& maximum) {
    for (int axis = 0; axis < 3; ++axis) {
        const int64_t extent = box.extent(axis);
        const int64_t low = cell[axis] + std::min<int64_t>(extent, 0);
        const int64_t high = cell[axis] + std::max<int64_t>(extent, 0);
        minimum[axis] = static_cast<int32_t>(std::min<int64_t>(minimum[axis], low));
        maximum[axis] = static_cast<int32_t>(std::max<int64_t>(maximum[axis], high));
    }
}

} // namespace

bool blueprintFileFitsBuild(const std::filesystem::path& path) {
    // With the error code the size query does not throw; a file whose size cannot be read counts
    // as not fitting. A file of exactly the limit fits.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return !error && size <= BlueprintBuildRequest::MaxTextBytes;
}

void readBlueprintForImport(BlueprintPartCounts& counts, const std::filesystem::path& path,
                            BlueprintPreviewBodies& bodies, Vec3i& minimum, Vec3i& maximum) {
    // Set before reading, so a file that cannot be read still leaves defined extents.
    minimum = BlueprintExtentMinStart;
    maximum = BlueprintExtentMaxStart;
    std::string text;
    if (!readTextFileWithin(path, BlueprintBuildRequest::MaxTextBytes, text)) {
        return;
    }
    readBlueprintTextForImport(counts, text, bodies, minimum, maximum);
}

void readBlueprintTextForImport(BlueprintPartCounts& counts, const std::string& text,
                                BlueprintPreviewBodies& bodies, Vec3i& minimum, Vec3i& maximum) {
    minimum = BlueprintExtentMinStart;
    maximum = BlueprintExtentMaxStart;
    if (text.size() > BlueprintBuildRequest::MaxTextBytes) {
        return;
    }
    const JsonFileResult file = parseJsonText(text);
    if (!file.ok() || !file.root.isObject()) {
        return;
    }
    const ShapeManager* database = ShapeManager::getInstance();

    // Joint meshes waiting for a part that refers to them. A repeated id replaces the earlier
    // mesh, though both joints are counted.
    std::map<int64_t, BodyGraphicsProxy::MeshEntry> joints;
    for (const Json::Value& element : listMember(file.root, "joints")) {
        Vec3i zAxis;
        Vec3i xAxis;
        readAxes(element, "zaxisA", "xaxisA", zAxis, xAxis);
        const Vec3i posA = readCell(member(element, "posA"));
        const ItemUuid uuid = readUuid(member(element, "shapeId"));
        // A cell is 0.25 wide, so the added 0.125 moves the origin from the cell's corner to its
        // middle.
        btTransform transform(
            axesBasis(zAxis, xAxis),
            btVector3(posA.x * 0.25f + 0.125f, posA.y * 0.25f + 0.125f, posA.z * 0.25f + 0.125f));
        JointData data;
        if (database != nullptr && database->getJointData(uuid, data) == 2) {
            const int32_t length = std::clamp(data.length, 1, 1 << 16);
            // Moves the mesh to the middle of a longer joint, half a cell for each cell beyond the
            // first. At z cell 4 with length 3 along +Z, the start is 1.125 and the shift 0.25,
            // giving 1.375, the middle of 1.0 to 1.75.
            transform.setOrigin(transform.getOrigin() + toVector(zAxis) * btScalar((length - 1) * 0.125));
        }
        joints[readInteger(member(element, "id"))] =
            meshEntry(uuid, transform, readColour(member(element, "color")));
        // Counted here and not where a part refers to it, so a joint that no part names still
        // counts once.
        counts[uuid] += 1;
    }

    for (const Json::Value& bodyElement : listMember(file.root, "bodies")) {
        auto body = std::make_shared<BodyGraphicsProxy>();
        body->dynamic = 0;
        for (const Json::Value& child : listMember(bodyElement, "childs")) {
            const ItemUuid uuid = readUuid(member(child, "shapeId"));
            // Without a database the flags are 0, so both branches below are skipped and each part
            // just counts once. This also keeps the drawn-part branch from using a null database.
            const uint32_t flags = database != nullptr ? database->getItemFlags(uuid) : 0;
            int64_t increment = 1;
            if ((flags & BlockFlag) != 0) {
                Vec3i zAxis;
                Vec3i xAxis;
                readAxes(child, "zaxis", "xaxis", zAxis, xAxis);
                const Vec3i cell = readCell(member(child, "pos"));
                const Vec3i size = readCell(member(child, "bounds"));
                int32_t volume = 0;
                if (!blockVolume(size, volume)) {
                    refuse("a block size out of bounds");
                }
                widen(rotateBlockBox(BlockBox(size), zAxis, xAxis), cell, minimum, maximum);
                body->boxes.push_back(
                    {uuid, size, cell, static_cast<int32_t>(readColour(member(child, "color")))});
                // A block counts by its volume, other parts as 1.
                increment = volume;
            } else if ((flags & DrawnPartMask) != 0) {
                Vec3i zAxis;
                Vec3i xAxis;
                readAxes(child, "zaxis", "xaxis", zAxis, xAxis);
                const Vec3i cell = readCell(member(child, "pos"));
                const btTransform place(axesBasis(zAxis, xAxis),
                                        btVector3(cell.x * 0.25f, cell.y * 0.25f, cell.z * 0.25f));
                // The centre transform is applied first, in the part's own space, and the turn and
                // cell position after it; swapping the factors would misplace turned parts.
                const btTransform transform = place * database->getCenterTransform(uuid);
                widen(rotateBlockBox(database->getBlockBox(uuid), zAxis, xAxis), cell, minimum, maximum);
                body->meshes.push_back(meshEntry(uuid, transform, readColour(member(child, "color"))));
            }
            for (const Json::Value& reference : listMember(child, "joints")) {
                const auto found = joints.find(readInteger(member(reference, "id")));
                if (found != joints.end()) {
                    body->meshes.push_back(found->second);
                    // Removed once taken, so a joint named by parts on both of its sides is drawn
                    // once, with the first body that names it. An unknown id is ignored.
                    joints.erase(found);
                }
            }
            counts[uuid] += increment;
        }
        // Added even when nothing in it is drawn, so the list keeps one entry for each body, in
        // file order.
        bodies.push_back(std::move(body));
    }
}
