#include "character/CharacterGraphics.h"

#include "character/Character.h"
#include "objects/model/GOMBase.h"
#include "objects/physics/PhysicsBase.h"
#include "objects/physics/SweepHit.h"

#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <cmath>

namespace {

btVector3 toBullet(const Vec3f& v) {
    return btVector3(v.x, v.y, v.z);
}

Vec3f toVec3f(const btVector3& v) {
    return Vec3f(v.x(), v.y(), v.z());
}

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
}

void CharacterGraphics::updatePose() {}

void CharacterGraphics::processEvents(float) {
    if (released || !character) {
        return;
    }
    // Nobody shows them yet; draining keeps the character's list from holding stale events.
    character->takeEvents();
    // The character does not yet tell which ground it stands on.
    surface = 0;
}

void CharacterGraphics::updateNameTag() {}

Vec3f CharacterGraphics::getViewRight() const {
    return toVec3f(toBullet(viewDirection).cross(toBullet(viewUp)));
}

void CharacterGraphics::updateCamera(int32_t level, float distanceScale, CameraPose& camera, float dt) {
    // The zoom eases toward the level by 1/6 every 1/120 s; first person snaps to 1 so that
    // leaving it starts close to the body.
    const float k = std::pow(0.8333333f, 120.0f * dt);
    zoom += (static_cast<float>(level) - zoom) * (1.0f - k);
    if (level == 0) {
        zoom = 1.0f;
    }
    if (!character) {
        return;
    }

    const float yaw = character->getYaw();
    const float pitch = character->getPitch();
    const btVector3 d(-std::sin(yaw) * std::cos(pitch), std::cos(yaw) * std::cos(pitch), std::sin(pitch));
    const btVector3 u(std::sin(yaw) * std::sin(pitch), -std::cos(yaw) * std::sin(pitch), std::cos(pitch));
    const btVector3 r(std::cos(yaw), std::sin(yaw), 0.0f);
    worldUp = Vec3f(0.0f, 0.0f, 1.0f);
    viewDirection = toVec3f(d);
    viewUp = toVec3f(u);

    const PhysicsBase* physics = currentPhysics();
    const float sinceStep = physics != nullptr ? physics->getAccumulatedTime() : 0.0f;
    const btVector3 position = toBullet(character->getInterpolatedPosition(sinceStep));
    const float eyeHeight = (character->isCrouching() ? 0.4f : 0.7f) - 0.125f;
    const btVector3 eye = position + toBullet(worldUp) * eyeHeight - 0.25f * d;

    if (level <= 0) {
        viewOrigin = toVec3f(eye);
        cameraPosition = viewOrigin;
    } else {
        const float distance = 0.5f * (0.1f * zoom) * (0.1f * zoom + 1.0f) * distanceScale;
        const btVector3 shoulder = 0.375f * r - 0.75f * d;
        bool hit = false;
        const float f = sweepFraction(eye, shoulder, hit);
        if (hit) {
            viewOrigin = toVec3f(eye + f * shoulder);
            cameraPosition = viewOrigin;
        } else {
            const btVector3 start = eye + shoulder;
            const float g = sweepFraction(start, -distance * d, hit);
            cameraPosition = toVec3f(start - g * distance * d);
            viewOrigin = toVec3f(eye + 0.375f * r);
        }
    }

    camera.position = cameraPosition;
    camera.right = toVec3f(r);
    camera.up = viewUp;
    camera.back = toVec3f(-d);
}
