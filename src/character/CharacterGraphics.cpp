/*
 * Carries a character's state over to its model, name tag and camera. Pose, tag and camera all
 * take the position interpolated by the physics time accumulated since the last step, so they
 * agree when updated in the same frame. Event processing passes most events straight to the model,
 * holds two weld events back for a delay, and keeps the last known ground surface. Initialisation
 * clears the released flag and sets the starting view; release sets the flag and gives up the
 * model and tag.
 */
#include "character/CharacterGraphics.h"

#include "character/Character.h"
#include "character/CharacterModel.h"
#include "character/NameTagPlacement.h"
#include "objects/database/PhysicsMaterialManager.h"
#include "objects/database/ShapeManager.h"
#include "objects/model/ChildShape.h"
#include "objects/model/ControllerSeam.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/AimHit.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/CharacterController.h"
#include "objects/physics/PhysicsBase.h"
#include "objects/physics/SweepHit.h"
#include "objects/physics/TerrainAssetCollisionInfo.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

btVector3 toBullet(const Vec3f& v) {
    return btVector3(v.x, v.y, v.z);
}

Vec3f toVec3f(const btVector3& v) {
    return Vec3f(v.x(), v.y(), v.z());
}

// Prefers the registry's world and falls back to the singleton when there is no registry or it
// holds none. The pointer is not owning and may be null, so callers test it.
PhysicsBase* currentPhysics() {
    GOMBase* registry = GOMBase::getInstance();
    if (registry != nullptr && registry->getPhysics()) {
        return registry->getPhysics().get();
    }
    return PhysicsBase::getInstance();
}

// The fraction of the way a sphere swept from start along displacement gets before a static
// object stops it; 1 when nothing is in the way (or there is no physics world).
float sweepFraction(const btVector3& start, const btVector3& displacement, bool& hit) {
    hit = false;
    PhysicsBase* physics = currentPhysics();
    // A displacement of zero length has no direction to sweep, so it counts as free.
    if (physics == nullptr || displacement.length2() <= 0.0f) {
        return 1.0f;
    }
    static const btSphereShape sphere(CharacterGraphics::CameraSphereRadius);
    SweepHit result;
    btTransform from = btTransform::getIdentity();
    from.setOrigin(start);
    if (!physics->sweepStatic(&sphere, from, displacement, result) || !result.hit) {
        return 1.0f;
    }
    hit = true;
    return result.fraction;
}

} // namespace

void CharacterGraphics::init(const std::shared_ptr<CharacterGraphics>& selfPointer) {
    self = selfPointer;
    released = false;
    viewOrigin = Vec3f();
    cameraPosition = Vec3f();
    // These are the vectors updateCamera computes for yaw 0 and pitch 0, so the view is consistent
    // before its first call.
    viewDirection = Vec3f(0.0f, 1.0f, 0.0f);
    viewUp = Vec3f(0.0f, 0.0f, 1.0f);
    worldUp = Vec3f(0.0f, 0.0f, 1.0f);
    zoom = 0.0f;
}

void CharacterGraphics::setCharacter(const std::shared_ptr<Character>& value) {
    character = value;
}

void CharacterGraphics::release() {
    released = true;
    // The model leaves the scene with its last owner.
    model.reset();
    if (nameTag) {
        nameTag->hide();
        nameTag.reset();
    }
}

void CharacterGraphics::updatePose() {
    if (released || !character || !model) {
        return;
    }
    const PhysicsBase* physics = currentPhysics();
    const float sinceStep = physics != nullptr ? physics->getAccumulatedTime() : 0.0f;
    const Vec3f position = character->getInterpolatedPosition(sinceStep);
    const CharacterInput& input = local ? character->getLocalInput() : character->getInput();
    CharacterModel::Pose pose;
    pose.targetVelocity = input.moveDirection;
    pose.velocity = character->getVelocity();
    const Vec3f& v = pose.velocity;
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // The blend is 0 up to speed 17 and 1 from speed 22; at 19.5 it is 2.5 * 0.2 = 0.5. The speed
    // is that of the whole velocity, so fast sideways movement counts as well.
    pose.fallBlend = std::min(std::max(speed - 17.0f, 0.0f) * 0.2f, 1.0f);
    if (character->isSeated()) {
        // The seat is looked up only while the model is not sitting yet; later calls keep the pose
        // chosen then, until stand is called.
        if (!model->isSitting()) {
            // The seat's ragdoll pose on the seat's part; a seat without a part poses nothing.
            std::string ragdollPose;
            int32_t seatPart = -1;
            ControllerSeam& seam = ControllerSeam::get();
            const std::shared_ptr<NetObj> seatObject = character->getSeat();
            if (ControllerBase* seat = seatObject ? seam.asController(*seatObject) : nullptr) {
                if (const std::shared_ptr<ChildShape> part = seam.getShape(*seat)) {
                    ragdollPose = seam.getRagdollPose(*seat);
                    seatPart = part->getId();
                }
            }
            model->sit(ragdollPose, seatPart);
        }
        // The seat carries the body: the pose is the seat's, at the model's origin.
    } else {
        if (model->isSitting()) {
            model->stand();
        }
        // The character's position lies this far above its feet, while the model is placed by its
        // feet: at height 10 the model goes to 9.3 standing or 9.6 crouching.
        const float feet = character->isCrouching() ? 0.4f : 0.7f;
        pose.position = Vec3f(position.x, position.y, position.z - feet);
        pose.yaw = character->getYaw();
        pose.pitch = character->getPitch();
        pose.heldItem = input.item;
    }
    model->setPose(pose);
}

void CharacterGraphics::processEvents(float dt) {
    if (released || !character) {
        return;
    }
    for (const ECharacterEvent event : character->takeEventsToStop()) {
        if (event == CE_WELD_MERGED || event == CE_WELD_CARRIED_WELDED) {
            // A full queue shows its oldest event early instead of losing it. New events go to the
            // back, so the front is always the oldest.
            if (pendingEvents.size() == MaxPendingEvents) {
                showEvent(pendingEvents.front().event);
                pendingEvents.erase(pendingEvents.begin());
            }
            pendingEvents.push_back({EventDelay, event});
        } else {
            showEvent(event);
        }
    }
    // Events queued just above lose dt in this same call too, so a dt of at least EventDelay shows
    // them at once.
    for (auto it = pendingEvents.begin(); it != pendingEvents.end();) {
        it->delay -= dt;
        if (it->delay <= 0.0f) {
            // The event is copied out first because erase destroys the element; erase also returns
            // the next position, so the loop must not advance again.
            const ECharacterEvent event = it->event;
            it = pendingEvents.erase(it);
            showEvent(event);
        } else {
            ++it;
        }
    }
    if (model) {
        model->processJumpLand();
        model->setMovementState(character->getAirTime(), character->isCrouching());
    }
    // Stored before it is handed on, because getGroundSurface returns the stored value when there
    // is no ground: the last surface stays through a jump.
    surface = getGroundSurface();
    if (model) {
        // Air time below AudibleAirTime still counts as being on the ground, so a brief loss of
        // contact does not switch it off.
        model->setGround(static_cast<float>(surface),
                         character->isOnGround() || character->getAirTime() < AudibleAirTime);
    }
}

void CharacterGraphics::showEvent(ECharacterEvent event) {
    if (!model) {
        return;
    }
    if (event == CE_JUMP_STARTED) {
        model->showJump();
    } else if (event == CE_LANDED) {
        model->showLanding();
    } else {
        model->showEvent(event);
    }
}

// Goes from the ground object to a material name and from there to that material's audio id. Where
// the ground, name or material manager is lacking, the previous surface is returned; ground that
// is neither a tagged asset nor resolved to a part counts as "Grass".
int32_t CharacterGraphics::getGroundSurface() const {
    const std::shared_ptr<CharacterController> controller = character ? character->getController() : nullptr;
    const btCollisionObject* ground = controller ? controller->getGroundObject() : nullptr;
    if (ground == nullptr) {
        return surface;
    }
    std::string name = "Grass";
    // Bodies carry their proxy; a character's ghost and the terrain carry none of a body.
    const BodyPhysicsProxy* proxy = ground->getInternalType() == btCollisionObject::CO_RIGID_BODY
                                        ? BodyPhysicsProxy::fromCollisionObject(ground)
                                        : nullptr;
    GOMBase* registry = GOMBase::getInstance();
    const btCollisionShape* groundShape = ground->getCollisionShape();
    // The tag is compared before the user pointer is cast, since only a tagged shape is known to
    // point at a TerrainAssetCollisionInfo.
    if (proxy == nullptr && groundShape != nullptr &&
        groundShape->getUserIndex2() == TerrainAssetCollisionInfo::ShapeTag &&
        groundShape->getUserPointer() != nullptr) {
        // A rock, tree or other terrain asset sounds like its own material.
        name = static_cast<const TerrainAssetCollisionInfo*>(groundShape->getUserPointer())->physicsMaterial;
        if (name.empty()) {
            name = "Grass";
        }
    } else if (proxy != nullptr && registry != nullptr) {
        if (const std::shared_ptr<RigidBody> body = registry->getBody(proxy->getBodyId())) {
            // A negative index stands for no part and must be caught before the cast, which would
            // turn -1 into 4294967295.
            const int32_t index = controller->getGroundIndex();
            const std::shared_ptr<ChildShape> part =
                index >= 0 ? body->getChildShape(static_cast<uint32_t>(index)) : nullptr;
            const ShapeManager* shapes = ShapeManager::getInstance();
            if (part && part->getShape() && shapes != nullptr) {
                name = shapes->getPhysicsMaterialName(*part->getShape());
            }
        }
    }
    // Only the shape manager's answer can still be empty here, as the terrain branch has already
    // replaced an empty name.
    if (name.empty()) {
        return surface;
    }
    const PhysicsMaterialManager* materials = PhysicsMaterialManager::getInstance();
    if (materials == nullptr) {
        return surface;
    }
    const float audioId = materials->getMaterial(name).audioId;
    // Converting a float outside the int32_t range is undefined, so the value is bounded below
    // 2147483647 first; a NaN, an infinity or a larger value gives 0.
    return std::isfinite(audioId) && std::fabs(audioId) < 2.0e9f ? static_cast<int32_t>(audioId) : 0;
}

// The flag is cleared first and set only at the end, and each exit in between hides an existing
// tag, so flag and tag agree whichever test fails.
void CharacterGraphics::updateNameTag() {
    nameTagShown = false;
    if (!nameTag) {
        return;
    }
    NameTagPlacement::View view;
    if (released || local || !character || !nameTag->getView(view)) {
        nameTag->hide();
        return;
    }
    const PhysicsBase* physics = currentPhysics();
    const float sinceStep = physics != nullptr ? physics->getAccumulatedTime() : 0.0f;
    const Vec3f position = character->getInterpolatedPosition(sinceStep);
    const bool crouching = character->isCrouching();
    const Vec3f anchor = NameTagPlacement::anchorOf(position, character->getSeat() != nullptr, crouching);
    const NameTagPlacement placement = NameTagPlacement::place(anchor, crouching ? 0.4f : 0.7f, view);
    if (!placement.shown) {
        nameTag->hide();
        return;
    }
    int32_t width = 0;
    int32_t height = 0;
    // The text goes in before the corner is computed, because the corner depends on the width and
    // height this call fills in.
    nameTag->setText(caption, placement.fontHeight, width, height);
    int32_t left = 0;
    int32_t top = 0;
    if (!placement.corner(view, width, height, left, top)) {
        nameTag->hide();
        return;
    }
    // Anything between the camera and the anchor but the character itself hides the tag.
    if (PhysicsBase* world = currentPhysics()) {
        // The ray is cast last, so it is spent only on a tag that would otherwise be shown.
        AimHit hit;
        if (world->castRayNotMe(toBullet(view.position), toBullet(placement.sightRay),
                                character->getGhostObject(), hit)) {
            nameTag->hide();
            return;
        }
    }
    nameTag->show(left, top, placement.alpha);
    nameTagShown = true;
}

// For the starting view this is (0, 1, 0) x (0, 0, 1) = (1, 0, 0), the same right vector
// updateCamera derives from yaw 0.
Vec3f CharacterGraphics::getViewRight() const {
    return toVec3f(toBullet(viewDirection).cross(toBullet(viewUp)));
}

void CharacterGraphics::updateCamera(int32_t level, float distanceScale, CameraPose& camera, float dt) {
    // The zoom eases toward the level by 1/6 every 1/120 s; first person snaps to 1 so that
    // leaving it starts close to the body.
    const float k = std::pow(0.8333333f, 120.0f * dt);
    // Using dt as an exponent makes the easing independent of the frame rate: one step of 1/60 s
    // leaves 0.8333 squared, about 0.694, of the gap, exactly as two steps of 1/120 s do.
    zoom += (static_cast<float>(level) - zoom) * (1.0f - k);
    if (level == 0) {
        zoom = 1.0f;
    }
    // Without a character the zoom has still moved on, but camera is left as the caller passed it.
    if (!character) {
        return;
    }

    const float yaw = character->getYaw();
    const float pitch = character->getPitch();
    // The three vectors are perpendicular and of unit length. Yaw 0 looks along +Y, a quarter turn
    // looks along -X with +Y to the right, and positive pitch looks up. The right vector has no
    // vertical part, so the camera does not roll.
    const btVector3 d(-std::sin(yaw) * std::cos(pitch), std::cos(yaw) * std::cos(pitch), std::sin(pitch));
    const btVector3 u(std::sin(yaw) * std::sin(pitch), -std::cos(yaw) * std::sin(pitch), std::cos(pitch));
    const btVector3 r(std::cos(yaw), std::sin(yaw), 0.0f);
    worldUp = Vec3f(0.0f, 0.0f, 1.0f);
    viewDirection = toVec3f(d);
    viewUp = toVec3f(u);

    const PhysicsBase* physics = currentPhysics();
    const float sinceStep = physics != nullptr ? physics->getAccumulatedTime() : 0.0f;
    const btVector3 position = toBullet(character->getInterpolatedPosition(sinceStep));
    // Gives 0.575 above the position when standing and 0.275 when crouching; the eye is then moved
    // 0.25 back along the view direction.
    const float eyeHeight = (character->isCrouching() ? 0.4f : 0.7f) - 0.125f;
    const btVector3 eye = position + toBullet(worldUp) * eyeHeight - 0.25f * d;

    if (level <= 0) {
        viewOrigin = toVec3f(eye);
        cameraPosition = viewOrigin;
    } else {
        // The distance grows faster than the zoom: with a scale of 1, zoom 5 gives 0.375, zoom 10
        // gives 1 and zoom 20 gives 3.
        const float distance = 0.5f * (0.1f * zoom) * (0.1f * zoom + 1.0f) * distanceScale;
        // The camera moves in two legs, first to a point beside and behind the eye, then straight
        // back. Each leg is swept by itself, so a wall beside the character stops the first one
        // before the second begins.
        const btVector3 shoulder = 0.375f * r - 0.75f * d;
        bool hit = false;
        const float f = sweepFraction(eye, shoulder, hit);
        // With the first leg blocked, camera and view origin share the point where the sphere
        // stopped, and the second leg is not tried.
        if (hit) {
            viewOrigin = toVec3f(eye + f * shoulder);
            cameraPosition = viewOrigin;
        } else {
            const btVector3 start = eye + shoulder;
            const float g = sweepFraction(start, -distance * d, hit);
            // If distance is 3 and the sweep stops at 0.5, the camera ends 1.5 behind start. The
            // view origin below omits the 0.75 step back, so it lies on the camera's line of
            // sight, here 2.25 in front of it.
            cameraPosition = toVec3f(start - g * distance * d);
            viewOrigin = toVec3f(eye + 0.375f * r);
        }
    }

    camera.position = cameraPosition;
    camera.right = toVec3f(r);
    camera.up = viewUp;
    // The camera takes the reverse of the view direction, which makes right, up and back a
    // right-handed set.
    camera.back = toVec3f(-d);
}
