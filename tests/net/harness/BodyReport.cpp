/*
 * Describes one body or one character as indented text, joining what the registry records with
 * what Bullet currently simulates. Both report functions look the id up first and end with a
 * single "none" line when nothing is found; otherwise they append facts to a stream, leaving out
 * or replacing sections whose objects are absent. The helpers in the unnamed namespace give bodies
 * and touched objects the same wording in both reports. Flags are streamed as plain bools, so they
 * read 1 or 0.
 */
#include "BodyReport.h"

#include "character/Character.h"
#include "net/ReplicationTestSupport.h"
#include "objects/lift/Lift.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/RotationalJoint.h"
#include "objects/physics/CharacterController.h"
#include "objects/physics/MyCollisionDispatcher.h"
#include "objects/physics/PhysicsBase.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <sstream>

namespace {

// Maps Bullet's activation constants to words. A value outside the five known ones keeps its
// number, so 9 would read "state 9" rather than disappear from the report.
std::string activationName(int state) {
    switch (state) {
    case ACTIVE_TAG:
        return "active";
    case ISLAND_SLEEPING:
        return "sleeping";
    case WANTS_DEACTIVATION:
        return "wants deactivation";
    case DISABLE_DEACTIVATION:
        return "never deactivates";
    case DISABLE_SIMULATION:
        return "not simulated";
    default:
        return "state " + std::to_string(state);
    }
}

std::string vectorText(const btVector3& v) {
    std::ostringstream out;
    out << "(" << v.x() << ", " << v.y() << ", " << v.z() << ")";
    return out.str();
}

std::string itemText(const ChildShape& part) {
    const auto shape = part.getShape();
    // A part without a shape and a shape without an item id both end as a null pointer here, so
    // they share the text "(no item)".
    const ItemUuid* uuid = shape ? shape->getUuid() : nullptr;
    return uuid != nullptr ? itemUuidToString(*uuid) : std::string("(no item)");
}

// The body a part stands on, as "body N (dynamic|static[, lift L])", or "no body".
std::string bodyText(const std::shared_ptr<RigidBody>& body) {
    // An empty pointer is accepted, so callers can pass a registry lookup or a joint's end
    // straight in without checking it.
    if (!body) {
        return "no body";
    }
    std::string out =
        "body " + std::to_string(body->getId()) + (body->isDynamic() ? " (dynamic" : " (static");
    // The cast below is unchecked, so it relies on isOnLift() being true only for a StaticBody.
    // Body 12 standing on lift 3 reads "body 12 (static, on lift 3)", while a free dynamic one
    // reads "body 12 (dynamic)".
    if (body->isOnLift()) {
        out += ", on lift " + std::to_string(static_cast<const StaticBody&>(*body).getLiftId());
    }
    return out + ")";
}

// What a collision object touching the body is: a body, a lift's platform or base, a character
// or the ground.
std::string touchedText(const GOMBase& registry, const btCollisionObject* object) {
    // An object for which no proxy is found counts as ground. This has to be settled first,
    // because the id checks further down dereference the proxy.
    const BodyPhysicsProxy* proxy = BodyPhysicsProxy::fromCollisionObject(object);
    if (proxy == nullptr) {
        return "ground";
    }
    // Lift parts are recognised by proxy identity, not by id, and before the id is looked at.
    // Otherwise they would get whatever text the id branches below produce. The scan covers the
    // registry's lifts on every call, which is acceptable for a diagnostic text.
    for (const auto& [id, entry] : registry.getLifts()) {
        if (const auto* lift = dynamic_cast<const Lift*>(entry.get())) {
            if (lift->getPlatformProxy().get() == proxy) {
                return "lift " + std::to_string(id) + " platform";
            }
            if (lift->getBaseProxy().get() == proxy) {
                return "lift " + std::to_string(id) + " base";
            }
        }
    }
    // Positive ids are looked up as bodies; zero and negative ones fall through to the last line.
    // The upcast yields null for collision objects that are not rigid bodies, and then the
    // activation state is left out. If the registry has no record for the id, the text starts with
    // "no body" but still shows the activation state.
    if (proxy->getBodyId() > 0) {
        const auto* rigid = btRigidBody::upcast(object);
        return bodyText(registry.getBody(proxy->getBodyId())) +
               (rigid != nullptr ? " " + activationName(rigid->getActivationState()) : std::string());
    }
    return "object " + std::to_string(proxy->getBodyId()) + " (a character or a lift part)";
}

} // namespace

// Writes the record, the parts, the simulated body, the joints and the contacts, in that order. A
// null physics is allowed and only drops the contacts.
std::string BodyReport::explain(const GOMBase& registry, const PhysicsBase* physics, int32_t bodyId,
                                const std::string& indent) {
    std::ostringstream out;
    const std::shared_ptr<RigidBody> body = registry.getBody(bodyId);
    if (!body) {
        out << indent << "body " << bodyId << ": none\n";
        return out.str();
    }
    // The cast makes the type id print as a number, whatever its underlying type is.
    out << indent << bodyText(body) << " type " << int(body->getTypeId()) << " revision "
        << body->getRevision() << " record at " << repltest::text(body->getTransform()) << "\n";
    for (const auto& part : body->getChildShapes()) {
        out << indent << "part " << part->getId() << " " << itemText(*part) << " cell "
            << repltest::text(part->getPosition());
        if (const auto controller = part->getController()) {
            out << " interactive part " << controller->getId() << " type " << int(controller->getTypeId());
        }
        out << "\n";
    }
    const std::shared_ptr<BodyPhysicsProxy> proxy = registry.getBodyPhysics(bodyId);
    // A missing proxy and a proxy without a rigid body are treated alike. This pointer is also
    // what the manifolds are compared with further down, so without it no contacts are listed.
    const btRigidBody* simulated = proxy ? proxy->getRigidBody() : nullptr;
    if (simulated == nullptr) {
        out << indent << "no simulated body\n";
    } else {
        // The pose printed here comes from the proxy and the one in the first line from the
        // record, so a difference between the two shows up in the report. "In world" is derived
        // from the broadphase handle, which Bullet sets when an object is added to a world and
        // clears when it is removed.
        out << indent << "simulated: " << activationName(simulated->getActivationState())
            << ", sleeping flag " << proxy->isSleeping() << ", deactivation time "
            << simulated->getDeactivationTime() << ", linear velocity "
            << vectorText(simulated->getLinearVelocity()) << ", angular velocity "
            << vectorText(simulated->getAngularVelocity()) << ", linear factor "
            << vectorText(simulated->getLinearFactor()) << ", angular factor "
            << vectorText(simulated->getAngularFactor()) << ", in world "
            << (simulated->getBroadphaseHandle() != nullptr) << ", at "
            << repltest::text(proxy->getWorldTransform(false)) << "\n";
    }
    for (const auto& [id, entry] : registry.getJoints()) {
        const auto* joint = dynamic_cast<const Joint*>(entry.get());
        // The ends are compared by pointer with the body found above. A joint is listed if either
        // end matches, and just once if both do.
        if (joint == nullptr || (joint->getBodyA() != body && joint->getBodyB() != body)) {
            continue;
        }
        out << indent << "joint " << id << " type " << int(joint->getTypeId()) << " from "
            << bodyText(joint->getBodyA()) << " to " << bodyText(joint->getBodyB());
        // Motor values exist only on rotational joints; other joint types go straight on to their
        // driver.
        if (const auto* bearing = dynamic_cast<const RotationalJoint*>(joint)) {
            out << ", motor " << (bearing->isMotorActive() ? "on" : "off") << " angle speed "
                << bearing->getAngleSpeed() << " angular velocity " << bearing->getAngularVelocity();
        }
        if (const auto driver = joint->getController()) {
            // The driver may stand on a different body from the two the joint connects, so its own
            // body is named. A driver without a part reads "on no part".
            const auto driverPart = driver->getShape();
            out << ", driven by interactive part " << driver->getId() << " type " << int(driver->getTypeId())
                << (driverPart ? " on " + bodyText(driverPart->getBody()) : std::string(" on no part"));
        } else {
            out << ", driven by nothing";
        }
        out << "\n";
    }
    if (simulated != nullptr && physics != nullptr && physics->getDispatcher() != nullptr) {
        btCollisionDispatcher& dispatcher = *physics->getDispatcher();
        for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
            const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(i);
            // Bullet can keep a manifold while two objects are merely close, so one with zero
            // points is not a touch and is skipped, as are those not involving this body.
            if (manifold->getNumContacts() == 0 ||
                (manifold->getBody0() != simulated && manifold->getBody1() != simulated)) {
                continue;
            }
            // The body can be on either side of a manifold, so the other object is whichever side
            // it is not.
            const btCollisionObject* other =
                manifold->getBody0() == simulated ? manifold->getBody1() : manifold->getBody0();
            out << indent << "touches " << touchedText(registry, other) << " at "
                << manifold->getNumContacts() << " points\n";
        }
    }
    return out.str();
}

// Writes the character's own state first, then its controller's, then its ghost's overlaps.
// Velocity and ground contact appear for both character and controller, so that they can be
// compared.
std::string BodyReport::explainCharacter(const GOMBase& registry, int32_t characterId,
                                         const std::string& indent) {
    std::ostringstream out;
    const auto found = registry.getCharacters().find(characterId);
    // An unknown id and an entry that is not a Character both become null here and give the same
    // "none" line.
    const auto* character = found != registry.getCharacters().end()
                                ? dynamic_cast<const Character*>(found->second.get())
                                : nullptr;
    if (character == nullptr) {
        out << indent << "character " << characterId << ": none\n";
        return out.str();
    }
    const Vec3f& p = character->getPosition();
    const Vec3f& v = character->getVelocity();
    const Vec3f& move = character->getInput().moveDirection;
    out << indent << "character " << characterId << " owner " << character->getOwner() << " seat "
        << character->getSeatId() << " at " << vectorText(btVector3(p.x, p.y, p.z)) << " velocity "
        << vectorText(btVector3(v.x, v.y, v.z)) << " input move "
        << vectorText(btVector3(move.x, move.y, move.z)) << " on ground " << character->isOnGround()
        << " states " << character->getStates().size() << "\n";
    const std::shared_ptr<CharacterController> controller = character->getController();
    // Without a controller the report ends here, so the ghost's overlaps are not listed either.
    if (!controller) {
        out << indent << "no controller\n";
        return out.str();
    }
    // "None" means the controller has no ground object at all, whereas "ground" is touchedText's
    // word for an object without a proxy.
    out << indent << "controller: enabled " << controller->isEnabled() << ", on ground "
        << controller->onGround() << ", velocity " << vectorText(controller->getVelocity()) << ", ground "
        << (controller->getGroundObject() != nullptr ? touchedText(registry, controller->getGroundObject())
                                                     : std::string("none"))
        << "\n";
    // The ghost's list comes from Bullet's broadphase, which compares bounding boxes. An entry
    // therefore means the boxes overlap, not that the surfaces meet, hence "overlaps" instead of
    // "touches".
    if (btPairCachingGhostObject* ghost = character->getGhostObject()) {
        for (int i = 0; i < ghost->getNumOverlappingObjects(); ++i) {
            out << indent << "overlaps " << touchedText(registry, ghost->getOverlappingObject(i)) << "\n";
        }
    }
    return out.str();
}
