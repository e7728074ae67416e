/*
 * Turns classified contact records into the numbers a sound needs: material, size, speed, position
 * and velocity. An impact gives up to two candidates, one for each side, and may add an entry for
 * the jointed creation a body belongs to; a rolling or sliding contact gives one primary and
 * secondary pair. Records name bodies by id, so each body is looked up again here and may be gone
 * or changed by then. Results go to the caller's collector, map or output, and collectImpact
 * merges impact candidates that lie close together.
 */
#include "audio/CollisionAudioExtracter.h"

#include "objects/database/PhysicsMaterialManager.h"
#include "objects/database/ShapeManager.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/TerrainAssetCollisionInfo.h"

#include <LinearMath/btVector3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr float SizeScale = 76800.0f;
// Audio id of the material of an object without game body.
constexpr float WorldMaterial = 1.0f;
// Audio id of the default physics material (an unknown name).
constexpr float DefaultMaterial = 2.0f;

// A mass of 38400 gives 0.5, and 76800 or more gives 1. A NaN mass passes through std::min
// unchanged, so callers wrap the result in finiteOrZero.
float clampedSize(float mass) {
    return std::min(mass / SizeScale, 1.0f);
}

Vec3f toVec3f(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
Vec3f toVec3f(const Float4Record& v) {
    return {v.x, v.y, v.z};
}

// A finite value, else 0 (a record with a broken vector must not carry NaN into the mixer).
float finiteOrZero(float value) {
    return std::isfinite(value) ? value : 0.0f;
}
Vec3f finiteOrZero(const Vec3f& v) {
    return v.isFinite() ? v : Vec3f();
}

std::shared_ptr<RigidBody> findBody(int32_t id) {
    const GOMBase* objects = GOMBase::getInstance();
    return objects != nullptr ? objects->getBody(id) : nullptr;
}

float materialAudioId(const std::shared_ptr<ChildShape>& child) {
    const std::shared_ptr<Shape> shape = child != nullptr ? child->getShape() : nullptr;
    const ShapeManager* shapes = ShapeManager::getInstance();
    const PhysicsMaterialManager* materials = PhysicsMaterialManager::getInstance();
    if (materials == nullptr) {
        return DefaultMaterial;
    }
    const std::string name =
        shape != nullptr && shapes != nullptr ? shapes->getPhysicsMaterialName(*shape) : std::string();
    return materials->getMaterial(name).audioId;
}

// The audio id of a physics material by name.
float materialAudioIdByName(const std::string& name) {
    const PhysicsMaterialManager* materials = PhysicsMaterialManager::getInstance();
    return materials == nullptr ? DefaultMaterial : materials->getMaterial(name).audioId;
}

// The hit child shape of a body, or null when the index is outside the body's child shapes.
std::shared_ptr<ChildShape> hitShape(const RigidBody& body, int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= body.getChildShapeCount()) {
        return nullptr;
    }
    return body.getChildShape(static_cast<uint32_t>(index));
}

// Records a hit once for each connected group, keyed by its group number: later hits in a recorded
// group return before the walk over its bodies. A body with no other non-static body connected to
// it adds no entry.
void addVehicleImpact(const std::shared_ptr<RigidBody>& body, const Vec3f& velocity, float speed,
                      const Vec3f& position, CollisionAudioExtracter::VehicleImpactMap& vehicles) {
    const int32_t key = body->getConnectedGroup();
    if (vehicles.count(key) != 0) {
        return;
    }
    int count = 0;
    float mass = 0.0f;
    walkConnectedBodies(
        [&](const std::shared_ptr<RigidBody>& connected, const std::shared_ptr<Joint>&, void*) {
            if (connected != nullptr && !connected->isStatic()) {
                ++count;
                mass += connected->getMass();
            }
        },
        nullptr, body);
    if (count > 1) {
        VehicleImpact impact;
        impact.velocity = velocity;
        impact.speed = speed;
        impact.bodyCount = static_cast<float>(count);
        // The average mass of the bodies, scaled: three bodies with 115200 in total give 0.5.
        // Unlike clampedSize, this has no upper limit of 1.
        impact.size = finiteOrZero(mass / (static_cast<float>(count) * SizeScale));
        impact.position = position;
        vehicles.emplace(key, impact);
    }
}

// For the first side, Skipped still lets the second side sound, while Stop ends the contact. For
// the second side both end it, and a candidate already collected for the first stays.
enum class SideResult { Skipped, Stop, Made };

// One game-body side of an impact: Skipped when the body is gone or was rebuilt since the
// contact, Stop when the hit shape is not among its child shapes.
SideResult impactSide(int32_t id, int32_t revision, int32_t shapeIndex, const Vec3f& position,
                      const Vec3f& velocity, float speed, CollisionAudioData& out,
                      CollisionAudioExtracter::VehicleImpactMap& vehicles, float* mass) {
    const std::shared_ptr<RigidBody> body = findBody(id);
    // The recorded shape index belongs to the body as it was at the contact, so the revision must
    // match before the index is used.
    if (body == nullptr || body->getRevision() != revision) {
        return SideResult::Skipped;
    }
    const std::shared_ptr<ChildShape> child = hitShape(*body, shapeIndex);
    if (child == nullptr) {
        return SideResult::Stop;
    }
    addVehicleImpact(body, velocity, speed, position, vehicles);
    out = {};
    out.bodyId = id;
    out.shapeIndex = shapeIndex;
    out.mergeCount = 0;
    out.material = materialAudioId(child);
    out.size = finiteOrZero(clampedSize(body->getMass()));
    out.speed = speed;
    out.position = position;
    out.velocity = velocity;
    if (mass != nullptr) {
        *mass = body->getMass();
    }
    return SideResult::Made;
}

} // namespace

void CollisionAudioExtracter::extractImpact(const CollisionContactRecord& record,
                                            const ImpactCollector& collector,
                                            VehicleImpactMap& vehicles) const {
    const btVector3 normal = record.normal.toVector();
    const float linearSpeed = finiteOrZero(std::fabs(
        (record.firstLinearVelocity.toVector() - record.secondLinearVelocity.toVector()).dot(normal)));
    const float pointSpeed = finiteOrZero(std::fabs(
        (record.firstPointVelocity.toVector() - record.secondPointVelocity.toVector()).dot(normal)));
    // The larger speed along the normal wins: a spinning body whose edge hits at 5 while its
    // centre closes at 2 counts as 5. A non-finite speed has become 0 by now, so the other one
    // stands in for it.
    const float speed = pointSpeed > linearSpeed ? pointSpeed : linearSpeed;
    const Vec3f firstPosition = finiteOrZero(toVec3f(record.firstPoint));
    const Vec3f secondPosition = finiteOrZero(toVec3f(record.secondPoint));
    const Vec3f firstVelocity = finiteOrZero(toVec3f(record.firstLinearVelocity));
    const Vec3f secondVelocity = finiteOrZero(toVec3f(record.secondLinearVelocity));

    // Stays 1 when the first body was skipped or has no positive id, so plain world matter then
    // gets a size of 1 / 76800.
    float primaryMass = 1.0f;
    if (record.firstId > 0) {
        CollisionAudioData first;
        float mass = 0.0f;
        const SideResult result = impactSide(record.firstId, record.firstRevision, record.firstChild,
                                             firstPosition, firstVelocity, speed, first, vehicles, &mass);
        if (result == SideResult::Stop) {
            return;
        }
        if (result == SideResult::Made) {
            primaryMass = mass;
            if (collector) {
                collector(first);
            }
        }
    }

    CollisionAudioData second;
    if (record.secondId != -1) {
        if (impactSide(record.secondId, record.secondRevision, record.secondChild, secondPosition,
                       secondVelocity, speed, second, vehicles, nullptr) != SideResult::Made) {
            return;
        }
    } else {
        // The world side: a described piece of ground sounds as its own material; anything else
        // sounds as plain world matter weighing as much as the body that hit it.
        second.bodyId = record.secondId;
        second.shapeIndex = record.secondChild;
        second.mergeCount = 0;
        const TerrainAssetCollisionInfo* descriptor = record.staticDescriptor;
        // Only this asset name takes the descriptor's material here; extractSustained accepts any
        // non-empty name.
        if (descriptor != nullptr && descriptor->assetName == "ground") {
            second.material = materialAudioIdByName(descriptor->physicsMaterial);
            second.size = finiteOrZero(clampedSize(descriptor->mass));
        } else {
            second.material = WorldMaterial;
            // Not limited to 1, unlike the body's own side: a mass of 153600 gives 2 here and 1
            // there.
            second.size = finiteOrZero(primaryMass / SizeScale);
        }
        second.speed = speed;
        second.position = secondPosition;
        second.velocity = secondVelocity;
    }
    if (collector) {
        collector(second);
    }
}

// Shared path for rolling and sliding, which differ only in the two functions passed in. Sides
// whose sound values are filled in get the same velocity and speed, worked out from the whole
// contact. Gives false when the first id is -1 or the first body lacks the recorded shape, and
// processBuffer then drops the contact.
bool CollisionAudioExtracter::extractSustained(const CollisionContactRecord& record,
                                               const VectorFunction& velocity, const SpeedFunction& speed,
                                               SustainedContactData& out) const {
    if (record.firstId == -1) {
        return false;
    }
    const auto velocityOf = [&]() { return velocity ? finiteOrZero(velocity(record)) : Vec3f(); };
    const auto speedOf = [&]() { return speed ? finiteOrZero(speed(record)) : 0.0f; };
    out = {};

    // Stays 0 when the first body is gone or rebuilt, which makes the size of plain world matter 0
    // as well; extractImpact starts from 1 instead.
    float primaryMass = 0.0f;
    if (const std::shared_ptr<RigidBody> body = findBody(record.firstId);
        body != nullptr && body->getRevision() == record.firstRevision) {
        const std::shared_ptr<ChildShape> child = hitShape(*body, record.firstChild);
        if (child == nullptr) {
            return false;
        }
        primaryMass = body->getMass();
        out.primary.material = materialAudioId(child);
        out.primary.size = finiteOrZero(clampedSize(primaryMass));
        out.primary.velocity = velocityOf();
        out.primary.speed = speedOf();
    }
    // Ids and positions are filled in even when the body was not found, so a true result does not
    // mean that the primary's material, size and speed were set.
    out.primary.bodyId = record.firstId;
    out.primary.shapeIndex = record.firstChild;
    out.primary.position = finiteOrZero(toVec3f(record.firstPoint));

    out.secondary.bodyId = record.secondId;
    out.secondary.shapeIndex = record.secondChild;
    out.secondary.position = finiteOrZero(toVec3f(record.secondPoint));
    if (record.secondId != -1) {
        // The other body may have been rebuilt since the contact; its sound is still its own.
        if (const std::shared_ptr<RigidBody> body = findBody(record.secondId); body != nullptr) {
            if (const std::shared_ptr<ChildShape> child = hitShape(*body, record.secondChild);
                child != nullptr) {
                out.secondary.material = materialAudioId(child);
                out.secondary.size = finiteOrZero(clampedSize(body->getMass()));
                out.secondary.velocity = velocityOf();
                out.secondary.speed = speedOf();
            }
        }
    } else if (const TerrainAssetCollisionInfo* descriptor = record.staticDescriptor;
               descriptor != nullptr && !descriptor->assetName.empty()) {
        // A terrain asset sounds as its physics material.
        out.secondary.material = materialAudioIdByName(descriptor->physicsMaterial);
        out.secondary.size = finiteOrZero(clampedSize(descriptor->mass));
        out.secondary.velocity = velocityOf();
        out.secondary.speed = speedOf();
    } else {
        out.secondary.material = WorldMaterial;
        out.secondary.size = finiteOrZero(primaryMass / SizeScale);
        out.secondary.velocity = velocityOf();
        out.secondary.speed = speedOf();
    }
    return true;
}

// Takes the mean of point and linear velocity for each body and returns the larger. A wheel moving
// at 4 whose contact point is at rest, on unmoving ground, gives (0 + 4) / 2 = 2 in the direction
// of travel.
Vec3f CollisionAudioExtracter::rollingVelocity(const CollisionContactRecord& r) {
    const btVector3 first = r.firstPointVelocity.toVector() + r.firstLinearVelocity.toVector();
    const btVector3 second = r.secondPointVelocity.toVector() + r.secondLinearVelocity.toVector();
    return toVec3f((first.length2() > second.length2() ? first : second) * 0.5f);
}

// Point velocity minus linear velocity leaves the part due to spin, the same quantity the
// classifier tests for rolling. A wheel moving at 4 over a resting contact point gives 4.
float CollisionAudioExtracter::rollingSpeed(const CollisionContactRecord& r) {
    const float first = (r.firstPointVelocity.toVector() - r.firstLinearVelocity.toVector()).length();
    const float second = (r.secondPointVelocity.toVector() - r.secondLinearVelocity.toVector()).length();
    return first > second ? first : second;
}

// The velocity of the faster body, while slidingSpeed measures how the contact points move against
// each other: two bodies travelling together at 5 without spin give a velocity of 5 and a speed of
// 0.
Vec3f CollisionAudioExtracter::slidingVelocity(const CollisionContactRecord& r) {
    const btVector3 first = r.firstLinearVelocity.toVector();
    const btVector3 second = r.secondLinearVelocity.toVector();
    return toVec3f(first.length2() > second.length2() ? first : second);
}

float CollisionAudioExtracter::slidingSpeed(const CollisionContactRecord& r) {
    return (r.firstPointVelocity.toVector() - r.secondPointVelocity.toVector()).length();
}

bool CollisionAudioExtracter::extractRolling(const CollisionContactRecord& record,
                                             SustainedContactData& out) const {
    return extractSustained(record, rollingVelocity, rollingSpeed, out);
}

bool CollisionAudioExtracter::extractSliding(const CollisionContactRecord& record,
                                             SustainedContactData& out) const {
    return extractSustained(record, slidingVelocity, slidingSpeed, out);
}

// Adds the candidate to the first entry with the same material less than 1 unit away, not the
// nearest one, or appends it. The result thus depends on the order of arrival. A merged entry
// keeps the body id and shape index it started with.
void CollisionAudioExtracter::collectImpact(std::vector<CollisionAudioData>& list,
                                            const CollisionAudioData& candidate) {
    for (CollisionAudioData& entry : list) {
        const float dx = entry.position.x - candidate.position.x;
        const float dy = entry.position.y - candidate.position.y;
        const float dz = entry.position.z - candidate.position.z;
        if (entry.material != candidate.material || dx * dx + dy * dy + dz * dz >= 1.0f) {
            continue;
        }
        // The entry already stands for k + 1 candidates, so it weighs that much in the mean: x
        // values 0 and 0.6 give 0.3, and a third at 0.9 gives (0.3 * 2 + 0.9) / 3 = 0.5.
        const float k = static_cast<float>(entry.mergeCount);
        const auto average = [k](const Vec3f& a, const Vec3f& b) {
            return Vec3f((a.x * (k + 1.0f) + b.x) / (k + 2.0f), (a.y * (k + 1.0f) + b.y) / (k + 2.0f),
                         (a.z * (k + 1.0f) + b.z) / (k + 2.0f));
        };
        entry.position = average(entry.position, candidate.position);
        entry.velocity = average(entry.velocity, candidate.velocity);
        // Sizes add up and may pass 1: 0.7 and 0.6 give 1.3.
        entry.size += candidate.size;
        entry.speed = std::max(entry.speed, candidate.speed);
        entry.mergeCount += 1;
        return;
    }
    list.push_back(candidate);
}
