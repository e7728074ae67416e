/*
 * Turns blueprint text into bodies, either as a player's creation on a lift or as a piece of
 * terrain at a given position. Both paths parse the JSON, let the joint and body readers fill a
 * record, then merge the block bounds of the bodies to decide where the creation goes. The lift
 * path leaves clean-up of a failed build to its caller, who owns the record, while the terrain
 * path owns its record and undoes a failed read itself.
 */
#include "persistence/blueprint/BlueprintBuilder.h"

#include "app/settings/JsonFile.h"
#include "objects/lift/Lift.h"
#include "objects/lift/LiftPlacement.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "persistence/blueprint/BlueprintObjects.h"
#include "persistence/blueprint/BlueprintReader.h"
#include "tools/BlueprintBuildRequest.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btMatrix3x3.h>
#include <LinearMath/btQuaternion.h>
#include <LinearMath/btTransform.h>
#include <lz4.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace {

// Reads the document into the record: joints, then bodies. False with the status set.
bool readDocument(const Json::Value& root, BlueprintObjects& record, uint64_t owner, int32_t& status,
                  int32_t& failedPart) {
    try {
        (void)root["Version"].asInt();
        // One set of tables serves both readers, so the bodies can find the joints read before
        // them; a failed joint pass skips the bodies. An exception leaves failedPart as the caller
        // set it.
        BlueprintTables tables;
        const bool read = readBlueprintJoints(root, tables, status, record) &&
                          readBlueprintBodies(root, tables, status, record, owner);
        failedPart = tables.failedPart;
        return read;
    } catch (const std::exception&) {
        status = BlueprintBuildResult::ReadException;
        return false;
    }
}

// The box around all bodies, in cells. It starts inverted, with low at the largest float and high
// at the smallest, so the first body widened sets both corners.
struct CellBounds {
    btVector3 low{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                  std::numeric_limits<float>::max()};
    btVector3 high{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                   -std::numeric_limits<float>::max()};

    void widen(const RigidBody& body) {
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], static_cast<float>(body.getBlockBoundsMin()[axis]));
            high[axis] = std::max(high[axis], static_cast<float>(body.getBlockBoundsMax()[axis]));
        }
    }
};

// Bounds of parts within the cell limit, cut toward zero.
Vec3i truncated(const btVector3& value) {
    // Clamped before the cast, since converting a float that int32_t cannot hold is undefined. The
    // cut drops the fraction on either side of zero: 2.75 gives 2 and -2.75 gives -2.
    const auto cut = [](float component) {
        const float limit = static_cast<float>(2 * Lift::CellLimit);
        return static_cast<int32_t>(std::clamp(component, -limit, limit));
    };
    return Vec3i(cut(value.x()), cut(value.y()), cut(value.z()));
}

} // namespace

BlueprintBuildResult buildBlueprintOnLift(int32_t textLength, const std::vector<uint8_t>& compressed,
                                          BlueprintObjects& record, uint64_t owner,
                                          const std::shared_ptr<Lift>& lift) {
    BlueprintBuildResult result;
    GOMBase* registry = GOMBase::getInstance();
    // Tested before any decoding, so the record is untouched when this returns.
    if (!lift || !lift->getBodies().empty() || registry == nullptr) {
        return result;
    }
    // The block must decode, within both buffers, into exactly the announced length.
    if (textLength <= 0 || static_cast<uint32_t>(textLength) > BlueprintBuildRequest::MaxTextBytes ||
        compressed.empty() || compressed.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        result.status = BlueprintBuildResult::UnparsableJson;
        return result;
    }
    std::string text(static_cast<size_t>(textLength), '\0');
    const int decoded = LZ4_decompress_safe(reinterpret_cast<const char*>(compressed.data()), text.data(),
                                            static_cast<int>(compressed.size()), textLength);
    // LZ4 returns a negative number for a malformed block and the decoded size otherwise, so this
    // one comparison refuses both a broken block and one shorter than announced.
    if (decoded != textLength) {
        result.status = BlueprintBuildResult::UnparsableJson;
        return result;
    }
    const JsonFileResult parsed = parseJsonText(text, Json::objectValue);
    if (!parsed.ok()) {
        result.status = BlueprintBuildResult::UnparsableJson;
        return result;
    }
    int32_t status = 0;
    int32_t failedPart = -1;
    if (!readDocument(parsed.root, record, owner, status, failedPart)) {
        result.status = status;
        // The player is told which part: its index among all parts of the file.
        result.bodyId = status == BlueprintBuildResult::UnknownShape ? failedPart : 0;
        return result;
    }
    try {
        const std::shared_ptr<RigidBody> first = record.firstBody();
        // The id goes out both when the creation is placed and when there is no room.
        result.bodyId = first->getId();
        LiftBodySet bodies(record.bodies.begin(), record.bodies.end());
        LiftObjectSet ignore;
        CellBounds bounds;
        for (const auto& body : record.bodies) {
            // The physics side is updated before its proxy is asked for. A body without a proxy or
            // rigid body adds nothing to the set, which also takes in the lift's own objects after
            // the loop.
            registry->updateBodyPhysics(body);
            if (const auto proxy = registry->getBodyPhysics(body->getId())) {
                if (proxy->getRigidBody() != nullptr) {
                    ignore.insert(proxy->getRigidBody());
                }
            }
            // Must come before widen, which reads the block bounds.
            body->computeBlockBounds();
            body->updateBounds(nullptr);
            bounds.widen(*body);
        }
        lift->collectPhysicsObjects(ignore);
        const Vec3i low = truncated(bounds.low);
        const Vec3i high = truncated(bounds.high);
        Vec3i spot;
        int32_t level = -1;
        // Placement is tried only when the search found a spot, and both must succeed.
        if (findFreeLiftSpot(bodies, low, high, spot) &&
            placeOnLift(ignore, low, high, 0, lift->getCell(), spot, level)) {
            lift->standAtLevel(level);
            // Searched again now that the lift stands at its new level; the offset reported is the
            // spot as this second run leaves it.
            findFreeLiftSpot(bodies, low, high, spot);
            result.offset = spot;
            result.status = BlueprintBuildResult::PlacedOnLift;
        } else {
            // The objects stay in the record here; nothing is destroyed for lack of room.
            result.status = BlueprintBuildResult::NoRoomOnLift;
        }
    } catch (const std::exception&) {
        // Starts from a fresh result, so the body id set above does not go out with the failure.
        result = BlueprintBuildResult{};
        result.status = BlueprintBuildResult::ReadException;
    }
    return result;
}

BlueprintBuildResult spawnBlueprint(float x, float y, float z, const std::string& text, float qx, float qy,
                                    float qz, float qw) {
    BlueprintBuildResult result;
    if (GOMBase::getInstance() == nullptr) {
        return result;
    }
    const JsonFileResult parsed = parseJsonText(text, Json::objectValue);
    if (!parsed.ok()) {
        return result;
    }
    // Local to this call. Its destructor takes nothing out of the registry, so a successful build
    // outlives the record and only the failure path below calls destroyAll.
    BlueprintObjects record;
    int32_t status = 0;
    int32_t failedPart = -1;
    if (!readDocument(parsed.root, record, BlueprintNoOwner, status, failedPart)) {
        record.destroyAll();
        result.status = status;
        return result;
    }
    CellBounds bounds;
    for (const auto& body : record.bodies) {
        body->computeBlockBounds();
        bounds.widen(*body);
    }
    const btVector3 centre = bounds.low + (bounds.high - bounds.low) / 2.0f;
    // Bounds are in cells of 0.25 units. With low 0 and high 8 on the x axis the centre is cell 4,
    // or 1.0 units, so a requested x of 10 puts the origin at 9.
    const btVector3 origin = btVector3(x, y, z) - centre * 0.25f;
    const btQuaternion rotation(qx, qy, qz, qw);
    btMatrix3x3 basis = btMatrix3x3::getIdentity();
    // setRotation divides by the squared length, so the quaternion need not be normalised, but a
    // zero, infinite or NaN length would spoil the matrix; those keep the identity.
    if (rotation.length2() > 0.0f && std::isfinite(rotation.length2())) {
        basis.setRotation(rotation);
    }
    const btTransform transform(basis, origin);
    // One transform for all bodies keeps them in place relative to one another.
    for (const auto& body : record.bodies) {
        body->setTransform(transform);
    }
    return result;
}
