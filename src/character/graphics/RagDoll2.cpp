/*
 * Turns a pose description into sphere bodies, lets them settle against a seat, and writes the
 * result back into skeleton bones. load builds everything at the binding pose; start picks out the
 * limb bones, enters the world and places the bodies on the seat. After that applySeatPose re-pins
 * the held bodies, storeBodyTransforms copies the body transforms, and update works from that copy
 * alone. The vectors bones and bodyTransforms run in parallel, parents before children, and both
 * the physics and the bone code index them that way. The seat is looked up afresh by id each time,
 * so a seat part that has gone is simply not found.
 */
#include "character/graphics/RagDoll2.h"

#include "app/console/GlobalHooks.h"
#include "character/RagDollDescription.h"
#include "character/graphics/BoneMotionState.h"
#include "objects/model/ChildShape.h"
#include "objects/model/ControllerSeam.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/BodyPhysicsProxy.h"

#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/ConstraintSolver/btConeTwistConstraint.h>
#include <BulletDynamics/Dynamics/btDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <OgreBone.h>
#include <OgreSkeletonInstance.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

btVector3 toBullet(const Vec3f& v) {
    return btVector3(v.x, v.y, v.z);
}

btVector3 toBullet(const Ogre::Vector3& v) {
    return btVector3(v.x, v.y, v.z);
}

// A frame whose X axis is `axis` and whose Z axis is axis x front; false when either has no
// length.
bool frameFrom(const btVector3& axis, const btVector3& front, btMatrix3x3& out) {
    // Parallel directions give a zero cross product and are refused below, just as zero lengths
    // are. With axis (1,0,0) and front (0,1,0), z is (0,0,1) and y comes out as (0,1,0), which is
    // the identity frame. The tests are written as !(a > b) so that a NaN length fails too.
    const btVector3 z = axis.cross(front);
    if (!(axis.length2() > SIMD_EPSILON) || !(z.length2() > SIMD_EPSILON)) {
        return false;
    }
    const btVector3 x = axis.normalized();
    const btVector3 zn = z.normalized();
    const btVector3 y = zn.cross(x);
    // setValue takes its numbers row by row, so the three axes end up as the columns of the
    // matrix. X has to be the bone axis because Bullet's cone-twist joint twists about the X axis
    // of its frames.
    out.setValue(x.x(), y.x(), zn.x(), x.y(), y.y(), zn.y(), x.z(), y.z(), zn.z());
    return true;
}

// The model's frame in the seat part's: the character faces +Y with +Z up, a seat faces -Y (its
// back rest is on the +Y side) with +Z up, so the model turns half round about the seat's up.
const btMatrix3x3& facingSeat() {
    // Multiplying by this negates x and y and keeps z: (1, 2, 3) becomes (-1, -2, 3).
    static const btMatrix3x3 turn(-1, 0, 0, 0, -1, 0, 0, 0, 1);
    return turn;
}

// Turns a bone so that the joint of its child (at childOffset in the bone's own space) points at
// target (model space); the bone stays where its parent puts it.
void aimBone(Ogre::Bone& bone, const Ogre::Vector3& childOffset, const Ogre::Vector3& target) {
    // Starts from the binding pose on each call, so turns do not pile up from frame to frame. It
    // also means that the early return below leaves the bone in its binding orientation.
    bone.setPosition(bone.getInitialPosition());
    bone.setOrientation(bone.getInitialOrientation());
    bone.needUpdate(true);
    const Ogre::Quaternion unturned = bone._getDerivedOrientation();
    const Ogre::Vector3 now = unturned * childOffset;
    const Ogre::Vector3 wanted = target - bone._getDerivedPosition();
    if (now.squaredLength() < 1e-8f || wanted.squaredLength() < 1e-8f) {
        return;
    }
    // The shortest turn from the present direction to the wanted one, applied in model space and
    // therefore on the left; it adds no roll about the bone. setOrientation expects a value
    // relative to the parent, hence the conversion after it.
    const Ogre::Quaternion turned = now.getRotationTo(wanted) * unturned;
    Ogre::Node* parent = bone.getParent();
    bone.setOrientation(parent != nullptr ? parent->convertWorldToLocalOrientation(turned) : turned);
    bone.needUpdate(true);
}

// Bends a limb (its bones from the top down) so that its end, `end`, reaches target (model
// space). A limb of one bone points at the target; a limb of two bends its middle joint toward
// `bend` (a knee forward), within what the two lengths allow.
void reach(const std::vector<Ogre::Bone*>& limb, const Ogre::Bone& end, const Ogre::Vector3& target,
           const Ogre::Vector3& bend) {
    // The limb must hold one or two bones: findLimbs stores no longer ones, and update does not
    // call this for an empty one.
    if (limb.size() == 1) {
        aimBone(*limb[0], end.getInitialPosition(), target);
        return;
    }
    Ogre::Bone& upper = *limb[0];
    Ogre::Bone& lower = *limb[1];
    upper.setPosition(upper.getInitialPosition());
    upper.setOrientation(upper.getInitialOrientation());
    upper.needUpdate(true);
    // The upper bone's joint does not move when the bone turns, so it can be read once, after the
    // reset to the binding position, and used as the fixed corner of the triangle.
    const Ogre::Vector3 root = upper._getDerivedPosition();
    const float a = lower.getInitialPosition().length();
    const float b = end.getInitialPosition().length();
    Ogre::Vector3 along = target - root;
    const float length = along.normalise();
    if (length < 1e-4f || a < 1e-4f || b < 1e-4f) {
        return;
    }
    // Keeps the triangle solvable: a target too far away leaves the limb almost straight, one too
    // near leaves it almost folded. The length check above also keeps the lower bound from passing
    // the upper one, which std::clamp requires.
    const float d = std::clamp(length, std::fabs(a - b) + 1e-4f, a + b - 1e-4f);
    // Law of cosines: how far along the line to the target the middle joint's foot lies, and then
    // how far out from that line the joint is. With a = b = 3 and d = 4, toMiddle is 16 / 8 = 2
    // and out is sqrt(9 - 4), about 2.24.
    const float toMiddle = (a * a - b * b + d * d) / (2.0f * d);
    const float out = std::sqrt(std::max(0.0f, a * a - toMiddle * toMiddle));
    // Only the part of bend square to the line may push the joint sideways, otherwise the two bone
    // lengths would not hold. When bend runs along the line nothing is left, and an arbitrary
    // perpendicular takes its place.
    Ogre::Vector3 side = bend - along * along.dotProduct(bend);
    if (side.normalise() < 1e-6f) {
        side = along.perpendicular();
    }
    // The upper bone goes first, because aiming the lower one reads its derived position, which
    // depends on the upper bone's new turn.
    aimBone(upper, lower.getInitialPosition(), root + along * toMiddle + side * out);
    aimBone(lower, end.getInitialPosition(), target);
}

// The seat a ragdoll sits on: its part's frame in the world, the seat body and the controller.
struct Seat {
    std::shared_ptr<ChildShape> part;
    std::shared_ptr<BodyPhysicsProxy> proxy;
    ControllerBase* controller = nullptr;
    // Stays the identity when the part has no physics proxy, so callers check proxy before using
    // it.
    btTransform frame = btTransform::getIdentity();
};

// False when there is no part of that id; the proxy and controller may still be missing.
bool findSeat(int32_t childShapeId, Seat& seat) {
    GOMBase* registry = GOMBase::getInstance();
    if (childShapeId <= 0 || registry == nullptr) {
        return false;
    }
    seat.part = registry->getChildShape(childShapeId);
    if (!seat.part) {
        return false;
    }
    if (const std::shared_ptr<RigidBody> body = seat.part->getBody()) {
        seat.proxy = registry->getBodyPhysics(body->getId());
    }
    seat.controller = seat.part->getController().get();
    if (seat.proxy) {
        seat.frame = seat.proxy->getWorldTransform(false) * seat.part->getLocalTransform();
    }
    return true;
}

} // namespace

RagDoll2::RagDoll2() = default;

RagDoll2::~RagDoll2() {
    // Stopping reaches into the bones and the world, so both must still exist when a started
    // ragdoll is destroyed.
    if (world != nullptr) {
        stop();
    }
}

void RagDoll2::load(Ogre::SkeletonInstance* skeletonValue, const std::filesystem::path& file,
                    const std::string& pose, int32_t seatChildShapeIdValue) {
    skeleton = skeletonValue;
    seatChildShapeId = seatChildShapeIdValue;
    if (skeleton == nullptr) {
        return;
    }
    // The derived positions and orientations read below must be those of the binding pose, not of
    // whatever animation ran last.
    skeleton->reset(false);
    // An empty name maps to -1, which findBone answers with null.
    boneIndex[std::string()] = -1;
    RagDollDescription description;
    description.load(file, pose, [this](const std::string& name) { return skeleton->hasBone(name); });
    // Each entry yields exactly one bone record, so an entry's parent index is also valid as an
    // index into bones.
    for (const RagDollDescription::Entry& entry : description.entries) {
        RagDollBone record;
        record.parent = entry.parent;
        record.bone = skeleton->getBone(entry.bone);
        btTransform start = btTransform::getIdentity();
        // Bodies start unturned, either at the entry's own offset or at the named bone. Both are
        // in model units: a height of 4 becomes 1 in the world.
        start.setOrigin(entry.offsetBone.empty()
                            ? toBullet(entry.offset) * Scale
                            : toBullet(skeleton->getBone(entry.offsetBone)->_getDerivedPosition()) * Scale);
        record.motionState = makeAligned<BoneMotionState>(start);
        auto* sphere = new btSphereShape(entry.radius * Scale);
        record.shape.reset(sphere);
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        sphere->calculateLocalInertia(entry.mass, inertia);
        record.body.reset(new btRigidBody(entry.mass, record.motionState.get(), sphere, inertia));
        btRigidBody& body = *record.body;
        body.setWorldTransform(start);
        body.setDamping(0.01f, 0.3f);
        body.setFriction(0.0f);
        body.setRestitution(0.0f);
        // Bodies that fell asleep would stop following a seat that moves on.
        body.setActivationState(DISABLE_DEACTIVATION);
        btTransform boneInModel = btTransform::getIdentity();
        const Ogre::Quaternion q = record.bone->_getDerivedOrientation();
        boneInModel.setRotation(btQuaternion(q.x, q.y, q.z, q.w));
        boneInModel.setOrigin(toBullet(record.bone->_getDerivedPosition()) * Scale);
        // Holds the bone's place and turn as seen from the body. update multiplies the body's
        // transform by it, so a body still at start gives back exactly the binding pose.
        record.relativeTransform = start.inverse() * boneInModel;
        if (record.parent < 0) {
            // A root turns only with what it is pinned to.
            body.setMassProps(entry.mass, btVector3(0.0f, 0.0f, 0.0f));
            body.setFlags(body.getFlags() | 2);
        } else if (entry.hasJoint) {
            const RagDollDescription::ConeTwist& c = entry.joint;
            const btVector3 point = toBullet(record.bone->_getDerivedPosition()) * Scale;
            // The reference is only good until the push_back at the end of this pass, which may
            // move the records. The joint itself refers to the body, which stays where it was
            // allocated.
            const RagDollBone& parent = bones[static_cast<size_t>(record.parent)];
            btMatrix3x3 own;
            btMatrix3x3 theirs;
            if (frameFrom(toBullet(c.boneDir), toBullet(c.frontDir), own) &&
                frameFrom(toBullet(c.centerDir), toBullet(c.frontDir), theirs)) {
                // Both frames share one pivot, the bone's joint. Since neither body is turned yet,
                // subtracting the body's origin is enough to bring it into body space: a joint at
                // height 1.0 and a body at 1.1 give -0.1.
                const btTransform inThis(own, point - start.getOrigin());
                const btTransform inParent(theirs, point - parent.motionState->transform.getOrigin());
                record.joint.reset(new btConeTwistConstraint(body, *parent.body, inThis, inParent));
                constexpr float Radians = 0.017453292f;
                record.joint->setLimit(c.swing1 * Radians, c.swing2 * Radians, c.twist * Radians, c.softness,
                                       c.biasFactor, c.relaxationFactor);
                for (int axis = 0; axis < 6; ++axis) {
                    record.joint->setParam(BT_CONSTRAINT_STOP_CFM, c.cfm, axis);
                    record.joint->setParam(BT_CONSTRAINT_STOP_ERP, c.erp, axis);
                }
            } else {
                // Only the joint is dropped; the body is kept, so the indices of later entries
                // still match.
                consolePrint(("Ragdoll '" + file.string() + "', pose '" + pose + "': the joint of '" +
                              entry.name + "' has a direction without length and is left off\n")
                                 .c_str());
            }
        }
        boneIndex[entry.name] = static_cast<int32_t>(bones.size());
        // The body and the joint keep plain pointers to the shape, motion state and bodies, so the
        // record that owns these must live as long as they are in use. bodyTransforms grows in
        // step to keep the shared index.
        bones.push_back(std::move(record));
        bodyTransforms.push_back(start);
    }
}

void RagDoll2::start(btDynamicsWorld* worldValue) {
    if (skeleton != nullptr) {
        skeleton->reset(false);
    }
    world = worldValue;
    // Comes before the loop, which hands the limb bones to manual control as well. Manually
    // controlled bones are passed over by reset(false), so the pose written by update is not wiped
    // when animations are applied.
    findLimbs();
    for (RagDollBone& entry : bones) {
        entry.bone->setManuallyControlled(true);
        entry.bone->needUpdate(true);
        for (Ogre::Bone* bone : entry.limb) {
            bone->setManuallyControlled(true);
            bone->needUpdate(true);
        }
        if (world != nullptr) {
            world->addRigidBody(entry.body.get(), CollisionGroup, CollisionGroup);
            if (entry.joint) {
                // The flag turns off collision between the two joined bodies, whose spheres could
                // otherwise push against their own joint. The parent's body is already in the
                // world, as parents come first.
                world->addConstraint(entry.joint.get(), true);
            }
        }
    }
    placeInitialPose();
    // Stored after placing, so that the first update shows the placed bodies and not the
    // transforms left by load.
    storeBodyTransforms();
}

void RagDoll2::findLimbs() {
    std::set<const Ogre::Node*> posed;
    for (const RagDollBone& entry : bones) {
        posed.insert(entry.bone);
    }
    std::set<const Ogre::Node*> taken;
    Seat seat;
    const bool seated = findSeat(seatChildShapeId, seat) && seat.controller != nullptr;
    for (RagDollBone& entry : bones) {
        entry.limb.clear();
        entry.followsLimb = false;
        std::vector<Ogre::Bone*> limb;
        Ogre::Node* above = entry.bone->getParent();
        // Climbs until it meets a posed bone, a bone another limb has claimed, or the top. Going
        // up to three bones is what tells a chain that is too long from a valid one of two. For
        // posed P with A, B and this bone below it in turn, the limb becomes {A, B}.
        while (above != nullptr && posed.count(above) == 0 && taken.count(above) == 0 && limb.size() < 3) {
            limb.insert(limb.begin(), static_cast<Ogre::Bone*>(above));
            above = above->getParent();
        }
        // A limb hangs from a posed bone and has one or two bones; anything else is left to the
        // animations.
        if (above == nullptr || posed.count(above) == 0 || limb.empty() || limb.size() > 2) {
            continue;
        }
        // Each bone belongs to one limb at most: a later entry that runs into a claimed bone gets
        // no limb of its own, so two ends cannot bend the same bone.
        taken.insert(limb.begin(), limb.end());
        entry.limb = std::move(limb);
        Vec3f offset;
        bool freeRotation = false;
        entry.followsLimb = seated &&
                            ControllerSeam::get().getBoneAttachment(*seat.controller, entry.bone->getName(),
                                                                    offset, freeRotation) &&
                            freeRotation;
    }
}

void RagDoll2::stop() {
    for (RagDollBone& entry : bones) {
        // Control must be given back before the final reset, which would skip bones still under
        // manual control and leave them in the last ragdoll pose.
        entry.bone->setManuallyControlled(false);
        entry.bone->needUpdate(true);
        for (Ogre::Bone* bone : entry.limb) {
            bone->setManuallyControlled(false);
            bone->needUpdate(true);
        }
        if (world != nullptr) {
            if (entry.joint) {
                world->removeConstraint(entry.joint.get());
            }
            world->removeRigidBody(entry.body.get());
        }
    }
    world = nullptr;
    if (skeleton != nullptr) {
        skeleton->reset(false);
    }
}

void RagDoll2::storeBodyTransforms() {
    for (size_t i = 0; i < bones.size(); ++i) {
        bodyTransforms[static_cast<int>(i)] = bones[i].body->getWorldTransform();
    }
}

void RagDoll2::update() {
    // Entries come after their parents, and the bones a limb hangs from are posed before it.
    for (size_t i = 0; i < bones.size(); ++i) {
        const RagDollBone& entry = bones[i];
        // This local hides the member of the same name; it is the bone's transform in physics
        // space.
        const btTransform world = bodyTransforms[static_cast<int>(i)] * entry.relativeTransform;
        const btQuaternion q = world.getRotation();
        const btVector3 origin = world.getOrigin() / Scale;
        // Ogre takes w first, while Bullet's constructor takes it last.
        Ogre::Quaternion rotation(q.w(), q.x(), q.y(), q.z());
        Ogre::Vector3 position(origin.x(), origin.y(), origin.z());
        if (!entry.limb.empty()) {
            // Knees bend toward the front of the body the limb hangs from.
            Ogre::Node* body = entry.limb.front()->getParent();
            body->needUpdate(true);
            reach(entry.limb, *entry.bone, position, body->_getDerivedOrientation() * Ogre::Vector3::UNIT_Y);
            if (entry.followsLimb) {
                // The turn the bone would have if it kept its binding orientation relative to the
                // last limb bone, which reach has just aimed.
                rotation = entry.limb.back()->_getDerivedOrientation() * entry.bone->getInitialOrientation();
            }
        }
        entry.bone->needUpdate(true);
        if (Ogre::Node* parent = entry.bone->getParent()) {
            // The parent may have been moved earlier in this loop, so its derived transform is
            // refreshed before model space is converted to its local space. A bone without a
            // parent takes the model-space values as they are.
            parent->needUpdate(true);
            rotation = parent->convertWorldToLocalOrientation(rotation);
            position = parent->convertWorldToLocalPosition(position);
        }
        entry.bone->setOrientation(rotation);
        entry.bone->setPosition(position);
    }
}

void RagDoll2::placeInitialPose() {
    Seat seat;
    // Without a complete seat the bodies stay where they are.
    if (!findSeat(seatChildShapeId, seat) || !seat.proxy || seat.controller == nullptr) {
        return;
    }
    ControllerSeam& seam = ControllerSeam::get();
    // The model as it was loaded (standing, bodies at their bones), turned to face the seat's
    // front with its first held root on its place; the held bodies go straight to theirs.
    btTransform model(facingSeat(), btVector3(0.0f, 0.0f, 0.0f));
    for (size_t i = 0; i < bones.size(); ++i) {
        Vec3f offset;
        bool freeRotation = false;
        if (bones[i].parent < 0 &&
            seam.getBoneAttachment(*seat.controller, bones[i].bone->getName(), offset, freeRotation)) {
            // Chosen so that the root's body lands on its offset. For a body at (0.1, 0.2, 0.5)
            // and an offset of (0, 0, 0.3), the turned body is (-0.1, -0.2, 0.5), the origin
            // becomes (0.1, 0.2, -0.2), and their sum is the offset. Offsets are used unscaled, as
            // lengths in the seat part's frame.
            model.setOrigin(toBullet(offset) -
                            facingSeat() * bodyTransforms[static_cast<int>(i)].getOrigin());
            break;
        }
    }
    const btRigidBody* seatBody = seat.proxy->getRigidBody();
    for (size_t i = 0; i < bones.size(); ++i) {
        RagDollBone& entry = bones[i];
        Vec3f offset;
        bool freeRotation = false;
        const btTransform placed =
            seam.getBoneAttachment(*seat.controller, entry.bone->getName(), offset, freeRotation)
                ? seat.frame * btTransform(facingSeat(), toBullet(offset))
                : seat.frame * model * bodyTransforms[static_cast<int>(i)];
        entry.body->setWorldTransform(placed);
        // Bullet interpolates from this second transform, so it has to jump along with the first.
        // Taking over the seat's velocities keeps the joints from being jerked when the seat is
        // already moving.
        entry.body->setInterpolationWorldTransform(placed);
        entry.motionState->transform = placed;
        if (seatBody != nullptr) {
            entry.body->setLinearVelocity(seatBody->getLinearVelocity());
            entry.body->setAngularVelocity(seatBody->getAngularVelocity());
        }
    }
}

void RagDoll2::applySeatPose() {
    Seat seat;
    if (!findSeat(seatChildShapeId, seat)) {
        return;
    }
    if (seat.proxy && seat.controller != nullptr) {
        ControllerSeam& seam = ControllerSeam::get();
        const btRigidBody* seatBody = seat.proxy->getRigidBody();
        for (RagDollBone& entry : bones) {
            Vec3f offset;
            bool freeRotation = false;
            if (!seam.getBoneAttachment(*seat.controller, entry.bone->getName(), offset, freeRotation)) {
                continue;
            }
            const btTransform target = seat.frame * btTransform(facingSeat(), toBullet(offset));
            btRigidBody& body = *entry.body;
            // With free rotation only the position is pinned, and the body keeps the turn its
            // joint and the solver gave it.
            if (freeRotation) {
                body.getWorldTransform().setOrigin(target.getOrigin());
            } else {
                body.setWorldTransform(target);
            }
            // Drops the forces gathered so far, so that the pinned body moves with the seat's
            // velocity alone.
            body.clearForces();
            if (seatBody != nullptr) {
                body.setLinearVelocity(seatBody->getLinearVelocity());
                body.setAngularVelocity(seatBody->getAngularVelocity());
            }
        }
    }
    // Applied after the pinning, so clearForces cannot remove it, and along the world's Z axis
    // however the seat is tilted. It needs the seat part, but neither its proxy nor its
    // controller.
    if (const RagDollBone* head = findBone("Head")) {
        head->body->applyCentralForce(btVector3(0.0f, 0.0f, HeadLift));
    }
}

std::vector<float> RagDoll2::animationMask(size_t boneCount) const {
    std::vector<float> mask(boneCount, 1.0f);
    const auto posed = [&](const Ogre::Bone* bone) {
        // Handles outside the mask are ignored, so a boneCount smaller than the skeleton's is
        // allowed.
        if (bone != nullptr && bone->getHandle() < boneCount) {
            mask[bone->getHandle()] = 0.0f;
        }
    };
    for (const RagDollBone& entry : bones) {
        posed(entry.bone);
        for (const Ogre::Bone* bone : entry.limb) {
            posed(bone);
        }
    }
    return mask;
}

const RagDollBone* RagDoll2::findBone(const std::string& name) const {
    // The key is the entry's name from the description, which is held apart from the name of the
    // skeleton bone it moves. The pointer returned points into bones and does not survive another
    // load.
    const auto found = boneIndex.find(name);
    if (found == boneIndex.end() || found->second < 0) {
        return nullptr;
    }
    return &bones[static_cast<size_t>(found->second)];
}
