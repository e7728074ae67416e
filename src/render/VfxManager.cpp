/*
 * Picks particle effects from two sources once a frame: physics contacts and interactive parts.
 * Contacts are summed per body and averaged, and the angle and speed of the mean decide between a
 * hit, a trail and nothing. Parts are matched by controller type against a table filled at
 * initialisation, and their effect is placed from the body's physics transform. Both kinds go to
 * the particle manager; without one the calls do nothing.
 */
#include "render/VfxManager.h"

#include "app/settings/GameSettings.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/Physics.h"
#include "objects/physics/PhysicsImpact.h"
#include "parts/ControllerBase.h"
#include "render/ParticleSystemManager.h"

#include <OgreVector.h>

#include <cmath>

namespace {

VfxManager* instance = nullptr;

constexpr int32_t ThrusterType = 9;

struct Sum {
    int32_t count = 0;
    Ogre::Vector3 position = Ogre::Vector3::ZERO;
    Ogre::Vector3 normal = Ogre::Vector3::ZERO;
    Ogre::Vector3 velocity = Ogre::Vector3::ZERO;
    Ogre::Vector3 pointVelocity = Ogre::Vector3::ZERO;
};

Ogre::Vector3 vec(const Float4Record& r) {
    return Ogre::Vector3(r.x, r.y, r.z);
}

Vec3f toVec3f(const Ogre::Vector3& v) {
    return Vec3f(v.x, v.y, v.z);
}

bool finite(const Ogre::Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

VfxManager::VfxManager() {
    instance = this;
}

VfxManager::~VfxManager() {
    // A newer manager that has already taken the pointer keeps it.
    if (instance == this) {
        instance = nullptr;
    }
}

VfxManager* VfxManager::getInstance() {
    return instance;
}

void VfxManager::init() {
    // The rotation is -90 degrees about Y: it turns the effect's X axis onto the part's Z axis,
    // the axis along which the offset moves it.
    partEffects[ThrusterType] = PartEffect{"construct_afterburner", Vec3f(0.0f, 0.0f, 0.5f),
                                           Ogre::Quaternion(0.70710677f, 0.0f, -0.70710677f, 0.0f)};
}

std::vector<VfxManager::ContactEffect>
VfxManager::classifyContacts(const std::vector<PhysicsImpact>& contacts) {
    std::map<int32_t, Sum> sums;
    for (const PhysicsImpact& contact : contacts) {
        const Ogre::Vector3 position = vec(contact.point), normal = vec(contact.direction),
                            velocity = vec(contact.linearVelocity),
                            pointVelocity = vec(contact.pointVelocity);
        // One value that is not finite would spoil the whole body's sums.
        if (!finite(position) || !finite(normal) || !finite(velocity) || !finite(pointVelocity)) {
            continue;
        }
        Sum& sum = sums[contact.bodyId];
        sum.count += 1;
        sum.position += position;
        sum.normal += normal;
        sum.velocity += velocity;
        sum.pointVelocity += pointVelocity;
    }
    std::vector<ContactEffect> effects;
    for (const auto& [bodyId, sum] : sums) {
        // An entry exists only once a contact was counted in it, so n is at least 1.
        const float n = float(sum.count);
        const Ogre::Vector3 p = sum.position / n, normal = sum.normal / n, v = sum.velocity / n,
                            w = sum.pointVelocity / n;
        const float speed = w.length();
        // The cosine of the angle between the mean normal and the mean point velocity. Normals
        // that disagree average to a shorter vector, which lowers it. A zero velocity gives 0 and
        // thus no hit.
        const float c = speed > 0.0f ? normal.dotProduct(w / speed) : 0.0f;
        ContactEffect effect;
        effect.bodyId = bodyId;
        effect.position = toVec3f(p);
        effect.velocity = toVec3f(v);
        // Within 45 degrees the contact counts as a hit: a point velocity of 12 at c = 0.8 gives
        // 9.6, the small effect. A hit of 5 or less gets no name and is dropped, without being
        // tried as a slide.
        if (c > 0.70710677f) {
            const float impact = std::min(c, 1.0f) * speed;
            if (impact > 10.0f) {
                effect.name = "construct_hit_ground_big";
            } else if (impact > 5.0f) {
                effect.name = "construct_hit_ground_small";
            }
        } else if (v.squaredLength() > 25.0f) {
            effect.name = "construct_wheelspin_grass";
            effect.moving = true;
            // The trail points away from where the body goes, in the horizontal plane.
            const float x = -v.x, y = -v.y;
            if (x != 0.0f || y != 0.0f) {
                float yaw = std::atan2(y, x);
                // atan2 gives -pi to pi; this moves it to 0 to 2 pi. A body going along +Y trails
                // towards -Y, so -1.57 becomes 4.71.
                if (yaw < 0.0f) {
                    yaw += 6.2831855f;
                }
                effect.yaw = yaw;
            }
        }
        if (!effect.name.empty() && std::isfinite(effect.yaw)) {
            effects.push_back(effect);
        }
    }
    return effects;
}

void VfxManager::playContactEffects(const std::vector<PhysicsImpact>& contacts) {
    ParticleSystemManager* particles = ParticleSystemManager::getInstance();
    if (particles == nullptr) {
        return;
    }
    for (const ContactEffect& effect : classifyContacts(contacts)) {
        if (effect.moving) {
            particles->updateEffect(effect.bodyId, effect.position, effect.velocity,
                                    Ogre::Quaternion(Ogre::Radian(effect.yaw), Ogre::Vector3::UNIT_Z),
                                    effect.name);
        } else {
            particles->playEffect(effect.position, Vec3f(0.0f, 0.0f, 1.0f), 0, false, effect.name);
        }
    }
}

void VfxManager::updatePartEffects() {
    ParticleSystemManager* particles = ParticleSystemManager::getInstance();
    GOMBase* objects = GOMBase::getInstance();
    if (particles == nullptr || objects == nullptr) {
        return;
    }
    for (const auto& [id, object] : objects->getControllers()) {
        const auto* controller = dynamic_cast<const ControllerBase*>(object.get());
        if (controller == nullptr) {
            continue;
        }
        const auto entry = partEffects.find(controller->getType());
        if (entry == partEffects.end()) {
            continue;
        }
        const std::shared_ptr<ChildShape> shape = controller->getShape();
        const std::shared_ptr<RigidBody> body = shape ? shape->getBody() : nullptr;
        if (!body || body->getId() <= 0) {
            continue;
        }
        const std::shared_ptr<BodyPhysicsProxy> proxy = objects->getBodyPhysics(body->getId());
        if (!proxy) {
            continue;
        }
        // The part's place in the world: its transform in the body, then the body's.
        const btTransform part = proxy->getWorldTransform(false) * shape->getLocalTransform();
        const Vec3f& offset = entry->second.offset;
        const btVector3 position = part * btVector3(offset.x, offset.y, offset.z);
        // An inactive thruster gets no update this frame; other types in the table would be
        // followed whether active or not.
        if (controller->getType() == ThrusterType && !controller->isActive()) {
            continue;
        }
        const btQuaternion rotation = part.getRotation();
        // Ogre takes w first. The part's rotation stands on the left, so the effect's own turn is
        // applied in the part's frame.
        const Ogre::Quaternion orientation =
            Ogre::Quaternion(rotation.w(), rotation.x(), rotation.y(), rotation.z()) *
            entry->second.orientation;
        particles->updateEffect(controller->getId(), Vec3f(position.x(), position.y(), position.z()), Vec3f(),
                                orientation, entry->second.name);
    }
}

void VfxManager::update() {
    // Without settings the effects stay on.
    int enabled = 1;
    if (const GameSettings* settings = GameSettings::getInstance()) {
        settings->getInt("Particles", enabled);
    }
    if (enabled == 0) {
        return;
    }
    if (const Physics* physics = Physics::getInstance()) {
        playContactEffects(physics->getImpacts());
    }
    updatePartEffects();
}
