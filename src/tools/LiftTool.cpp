/*
 * Turns what the player aims at and presses into a ghost preview of a lift and, on a good press,
 * one queued lift request. Two copies of the state carry the work: use, rotate and prePhysics
 * write the working one, and synchronize copies it whole into the shown one, which the ghosts, the
 * placement test and the request read. The cycle relies on preUse clearing the change flags before
 * use sets them, and on synchronize running after both. A placement result therefore belongs to
 * the cell shown when the test ran, not to the cell being aimed at in the meantime. Callbacks
 * wanted by use are left as pending flags for synchronize to run.
 */
#include "tools/LiftTool.h"

#include "audio/AudioManager.h"
#include "gui/state/HudState.h"
#include "net/ClientRequestQueues.h"
#include "objects/lift/LiftPlacement.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/AimHit.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"
#include "tools/LiftRequest.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cmath>
#include <optional>

namespace {

// Set by the constructor, so a later tool takes the place of an earlier one.
LiftTool* liftToolInstance = nullptr;
std::function<void()> selectionResetHook;

// Half away from zero, as the aimed cell is rounded.
int32_t roundCell(float value) {
    // Four cells make one world unit. Adding or subtracting a half before the truncating cast
    // rounds away from zero: 0.3 gives 1.2, then 1.7, then cell 1, while -0.4 gives -1.6, then
    // -2.1, then cell -2.
    const float scaled = value * 4.0f;
    const float rounded = scaled >= 0.0f ? scaled + 0.5f : scaled - 0.5f;
    constexpr float limit = 1.0e9f;
    // The comparison is negated so that NaN, which fails it, also ends up here along with
    // infinities and huge values. Casting one of those to int32_t would be undefined behaviour.
    if (!(std::fabs(rounded) < limit)) {
        return 0;
    }
    return static_cast<int32_t>(rounded);
}

void playSoundAt(const char* name, const btVector3& at) {
    if (AudioManager* audio = AudioManager::getInstance()) {
        audio->playSoundAt(name, Vec3f(at.x(), at.y(), at.z()), Vec3f(), false);
    }
}

LiftBodySet toSet(const LiftToolState::BodyMap& bodies) {
    LiftBodySet out;
    for (const auto& [id, body] : bodies) {
        out.insert(body);
    }
    return out;
}

} // namespace

LiftTool::LiftTool() {
    liftToolInstance = this;
}

LiftTool::~LiftTool() {
    // An older tool destroyed after a newer one was made must leave the newer one registered.
    if (liftToolInstance == this) {
        liftToolInstance = nullptr;
    }
}

LiftTool* LiftTool::getInstance() {
    return liftToolInstance;
}

void LiftTool::setSelectionResetHook(std::function<void()> hook) {
    selectionResetHook = std::move(hook);
}

// Resets the aim, the placement and the remembered target, in both states at once so that they
// agree from the start. The body maps are not touched here, so bodies already carried stay
// carried.
void LiftTool::createGraphics() {
    working.mode = LiftToolState::ModeInvalid;
    working.placement = LiftToolState::PlacementUntested;
    working.aimedChanged = false;
    working.pickedChanged = false;
    working.rotation = 0;
    working.height = 0;
    shown = working;
    lastTarget = -1;
    lastRevision = -1;
    rebuildPending = false;
}

void LiftTool::destroyGraphics() {
    if (preview) {
        preview->hide();
        preview->clear();
    }
}

// The old sink is hidden and emptied before it is let go, because other owners may keep it alive
// with ghosts still in it. The new one starts without bodies, so a rebuild is marked even though
// the creation itself has not changed.
void LiftTool::setPreviewSink(std::shared_ptr<LiftPreviewSink> sink) {
    if (preview) {
        preview->hide();
        preview->clear();
    }
    preview = std::move(sink);
    rebuildPending = true;
}

LiftPreviewSink::Look LiftTool::lookFor(const LiftToolState& state) {
    LiftPreviewSink::Look look;
    if (state.mode == LiftToolState::ModeNothing) {
        return look;
    }
    // With nothing carried, the aimed creation is highlighted without a ghost lift. The default
    // Look already has the good materials, so they are left as they are.
    if (state.mode == LiftToolState::ModePickable && state.pickedBodies.empty()) {
        look.creationVisible = !state.aimedBodies.empty();
        return look;
    }
    // Reaching this line in pickable mode means something is carried, because the empty case
    // returned above. An untested placement still counts as good; it turns bad when the test
    // reports it blocked.
    const bool bad = state.mode == LiftToolState::ModePickable || state.mode == LiftToolState::ModeInvalid ||
                     state.placement == LiftToolState::PlacementBlocked;
    look.liftMaterial = bad ? LiftPreviewSink::LiftBad : LiftPreviewSink::LiftGood;
    look.boxMaterial = bad ? LiftPreviewSink::BoxBad : LiftPreviewSink::BoxGood;
    look.meshMaterial = bad ? LiftPreviewSink::MeshBad : LiftPreviewSink::MeshGood;
    look.liftVisible = true;
    look.creationVisible = !state.pickedBodies.empty();
    look.liftPosition =
        Vec3f(static_cast<float>(state.cell.x) * 0.25f, static_cast<float>(state.cell.y) * 0.25f,
              static_cast<float>(state.cell.z) * 0.25f);
    look.topHeight = static_cast<float>(state.height) * 0.25f;
    return look;
}

// The product applies from right to left: the offset cell is moved to the origin, the creation is
// turned about it, and the result is put on the platform. Since the offset cell lies at the origin
// during the turn, rotation does not shift it. With cell (4, 8, 0), height 2 and offset (1, 0, 3),
// the creation's point (0.25, 0, 0.75) lands at (1, 2, 1) for each rotation.
btTransform LiftTool::carriedTransform(const LiftToolState& state) {
    const btTransform onPlatform(btMatrix3x3::getIdentity(),
                                 btVector3(static_cast<float>(state.cell.x), static_cast<float>(state.cell.y),
                                           static_cast<float>(state.cell.z + state.height + 2)) *
                                     0.25f);
    const btTransform turn(liftRotation(static_cast<uint32_t>(state.rotation & 3)), btVector3(0, 0, 0));
    const btTransform toOffset(btMatrix3x3::getIdentity(), btVector3(static_cast<float>(state.offset.x),
                                                                     static_cast<float>(state.offset.y),
                                                                     static_cast<float>(state.offset.z)) *
                                                               -0.25f);
    return onPlatform * turn * toOffset;
}

void LiftTool::updateCurrent(float) {
    // The change flags last for one cycle, so they are gathered into rebuildPending before the
    // early returns below. A change that arrives while the ghosts are hidden is then filed when
    // they next appear.
    if (shown.aimedChanged || shown.pickedChanged) {
        rebuildPending = true;
    }
    if (!preview) {
        return;
    }
    if (previewsHidden || shown.mode == LiftToolState::ModeNothing) {
        preview->hide();
        return;
    }
    const LiftPreviewSink::Look look = lookFor(shown);
    preview->show(look);
    if (rebuildPending) {
        rebuildPending = false;
        preview->clear();
        // The same test as in lookFor: the aimed bodies are the ones to draw when nothing is
        // carried. The flag also tells the sink which of its slots to use.
        const bool aimed = shown.mode == LiftToolState::ModePickable && shown.pickedBodies.empty();
        preview->rebuild(aimed ? shown.aimedBodies : shown.pickedBodies, aimed);
    }
    preview->setCarriedTransform(carriedTransform(shown));
}

void LiftTool::onUnequipped(float) {
    if (preview) {
        preview->hide();
        preview->clear();
    }
    // The sink has just been emptied while the shown state may still hold bodies, so the next
    // visible frame has to file them again.
    rebuildPending = true;
}

// Walks the joints from the given body and gathers what it meets by id, so a body reached through
// several joints is entered once. A single static body empties the result, which lets callers read
// an empty map as not loose.
bool LiftTool::collectCreation(const std::shared_ptr<RigidBody>& body, LiftToolState::BodyMap& out) {
    out.clear();
    bool anyStatic = false;
    walkConnectedBodies(
        [&](const std::shared_ptr<RigidBody>& joined, const std::shared_ptr<Joint>&, void*) {
            out.emplace(joined->getId(), joined);
            anyStatic = anyStatic || !joined->isDynamic();
        },
        nullptr, body);
    if (anyStatic) {
        out.clear();
        return false;
    }
    return true;
}

// Works out the mode from the aim, keeps the aimed creation up to date and then acts on a press.
// An attack press cancels everything and returns before the aim is looked at. It writes to the
// working state, but reads placement from the shown one, which is what the player sees.
bool LiftTool::use(const int32_t* attackAction, const int32_t* createAction, const AimHit* aim, float) {
    const int32_t attack = attackAction != nullptr ? *attackAction : 0;
    const int32_t create = createAction != nullptr ? *createAction : 0;
    if (attack != 0) {
        working.pickedBodies.clear();
        working.aimedBodies.clear();
        // Forgetting the target makes the next aim at the same body collect its creation again, as
        // the map was just emptied.
        lastTarget = -1;
        working.mode = LiftToolState::ModeNothing;
        // The blueprint sent last is no longer on its way to a lift, and the player may put the
        // tool away again (both on the main thread, in synchronize).
        selectionResetPending = true;
        forcedReleasePending = true;
        return false;
    }
    const GOMBase* registry = GOMBase::getInstance();
    int32_t target = -1;
    std::shared_ptr<RigidBody> body;
    if (aim == nullptr || !aim->hit) {
        working.mode = LiftToolState::ModeNothing;
    } else {
        target = aim->kind;
        if (target == AimHit::KindJointPick) {
            const std::shared_ptr<Joint> joint =
                registry != nullptr ? registry->findJoint(aim->subId) : nullptr;
            // A joint that is no longer registered gives no body to judge, so the working mode and
            // cell stay as the previous call left them.
            if (!joint) {
                return create != 0;
            }
            target = joint->getBodyAId();
        }
        if (target > 0 && registry != nullptr) {
            body = registry->getBody(target);
        }
        working.cell =
            Vec3i(roundCell(aim->hitPoint.x()), roundCell(aim->hitPoint.y()), roundCell(aim->hitPoint.z()));

        bool decideByCreation = false;
        // The order of these tests matters. A negative target is invalid, while one without a
        // body, such as 0, takes a lift. A body on a lift is refused before its kind is looked at,
        // static bodies count as ground, and a loose body is refused while something is carried.
        // What remains depends on whether the whole joined creation is loose.
        if (target < 0) {
            working.mode = LiftToolState::ModeInvalid;
        } else if (!body) {
            working.mode = LiftToolState::ModePlaceable;
        } else if (body->isOnLift()) {
            working.mode = LiftToolState::ModeInvalid;
        } else if (!body->isDynamic()) {
            working.mode = LiftToolState::ModePlaceable;
        } else if (!working.pickedBodies.empty()) {
            working.mode = LiftToolState::ModeInvalid;
        } else {
            decideByCreation = true;
        }

        if (create != 0 || !working.pickedBodies.empty()) {
            // A press or a carried creation takes over the ghost, so the aimed highlight is
            // dropped.
            working.aimedBodies.clear();
        } else if (target != lastTarget || (body && body->getRevision() > lastRevision)) {
            working.aimedBodies.clear();
            if (body && body->isDynamic()) {
                const bool loose = collectCreation(body, working.aimedBodies);
                if (decideByCreation) {
                    working.mode = loose ? LiftToolState::ModePickable : LiftToolState::ModeInvalid;
                }
                working.aimedChanged = true;
            }
            lastRevision = body ? body->getRevision() : -1;
        } else if (decideByCreation) {
            working.mode =
                working.aimedBodies.empty() ? LiftToolState::ModeInvalid : LiftToolState::ModePickable;
        }
        lastTarget = target;
    }

    if (create == 1) {
        // Clearing the working map here does not empty the request sent further down, since
        // sendPlaceLift reads the shown state, which still holds the carried bodies until
        // synchronize.
        working.pickedBodies.clear();
        // A body can be set just when the aim reported a hit, so aim is not null where its hit
        // point is used.
        if (body && body->isDynamic() && !body->isOnLift()) {
            if (collectCreation(body, working.pickedBodies)) {
                playSoundAt("Lift - Pickup object", aim->hitPoint);
                pickUpBodies(working);
                // A creation of the world now rides the lift, not the one built last.
                selectionResetPending = true;
            }
            // Set even when the creation turned out to be joined to something static, because the
            // earlier load was cleared above and the ghost has to follow.
            working.pickedChanged = true;
        } else if (shown.placement == LiftToolState::PlacementFree) {
            sendPlaceLift();
            working.pickedChanged = true;
        }
    }
    HudState::shared().setLiftInHand(shown.placement == LiftToolState::PlacementFree);
    return create != 0;
}

void LiftTool::pickUpBodies(LiftToolState& state) {
    // The first body seeds the bounds. Starting from the values left by an earlier creation would
    // stretch the box to take in both.
    bool first = true;
    for (const auto& [id, body] : state.pickedBodies) {
        const Vec3i& low = body->getBlockBoundsMin();
        const Vec3i& high = body->getBlockBoundsMax();
        for (int axis = 0; axis < 3; ++axis) {
            state.boundsMin[axis] = first ? low[axis] : std::min(state.boundsMin[axis], low[axis]);
            state.boundsMax[axis] = first ? high[axis] : std::max(state.boundsMax[axis], high[axis]);
        }
        first = false;
    }
    // The sweeps read the physics world, which steps beside the World task.
    const GOMBase* registry = GOMBase::getInstance();
    const PhysicsBase* physics = registry != nullptr ? registry->getPhysics().get() : nullptr;
    // Held in an optional so that it can be skipped without a physics world and otherwise lasts to
    // the end of the function, covering the search below.
    std::optional<PhysicsBase::WorldLock> lock;
    if (physics != nullptr) {
        lock.emplace(physics->lockWorld());
    }
    Vec3i spot;
    if (findFreeLiftSpot(toSet(state.pickedBodies), state.boundsMin, state.boundsMax, spot)) {
        state.offset = spot;
    } else {
        // Nothing met (bodies without physics yet): the middle of the footprint at the lowest cell.
        state.offset =
            Vec3i(state.boundsMin.x + (state.boundsMax.x - state.boundsMin.x) / 2,
                  state.boundsMin.y + (state.boundsMax.y - state.boundsMin.y) / 2, state.boundsMin.z);
    }
}

// Builds the request wholly from the shown state, so the cell, height, rotation and offset are
// those of one copied frame. Without queues nothing is sent and the tool is not released either.
void LiftTool::sendPlaceLift() {
    if (queues == nullptr) {
        return;
    }
    LiftRequest request;
    request.cell = shown.cell;
    request.height = shown.height;
    request.rotation = shown.rotation;
    // The map is ordered by id, so this is the lowest id in the creation. One body is enough to
    // name the whole, and -1 stands for an empty lift.
    request.body = shown.pickedBodies.empty() ? -1 : shown.pickedBodies.begin()->first;
    request.offset = shown.pickedBodies.empty() ? Vec3i() : shown.offset;
    queues->placeLift.push(request);
    forcedReleasePending = true;
}

bool LiftTool::rotate(int32_t direction) {
    // Adding 3 modulo 4 turns back by one without going negative: from 0, direction 1 gives 3 and
    // another value gives 1.
    working.rotation = (working.rotation + (direction == 1 ? 3 : 1)) % 4;
    playSoundAt("GUI Shape rotate",
                btVector3(float(working.cell.x), float(working.cell.y), float(working.cell.z)) * 0.25f);
    return true;
}

void LiftTool::onUnequip() {
    // Put away, the tool carries and aims at nothing.
    working.pickedBodies.clear();
    working.aimedBodies.clear();
    working.aimedChanged = true;
    working.pickedChanged = true;
    lastTarget = -1;
    HudState::shared().setLiftInHand(false);
}

// Tests the shown cell and load, and leaves the verdict in the working state for the next
// synchronize. Outside placeable mode the verdict is reset, so an old free result cannot let a
// press send the lift.
void LiftTool::prePhysics(float) {
    if (shown.mode != LiftToolState::ModePlaceable) {
        working.placement = LiftToolState::PlacementUntested;
        return;
    }
    const GOMBase* registry = GOMBase::getInstance();
    LiftObjectSet ignore;
    for (const auto& [id, body] : shown.pickedBodies) {
        const std::shared_ptr<BodyPhysicsProxy> proxy =
            registry != nullptr ? registry->getBodyPhysics(id) : nullptr;
        if (!proxy || proxy->getRigidBody() == nullptr) {
            // A carried body without physics cannot be tested, so the last verdict and height
            // stand until it has some.
            return;
        }
        ignore.insert(proxy->getRigidBody());
    }
    bool free = true;
    if (shown.pickedBodies.empty()) {
        // An empty lift is accepted at height 0 without a sweep.
        working.height = 0;
    } else {
        int32_t level = 0;
        free = placeOnLift(ignore, shown.boundsMin, shown.boundsMax, uint32_t(shown.rotation), shown.cell,
                           shown.offset, level);
        working.height = level;
    }
    working.placement = free ? LiftToolState::PlacementFree : LiftToolState::PlacementBlocked;
}

// Must run before use in a cycle. If the flags stayed set, updateCurrent would rebuild the ghost
// on each frame.
void LiftTool::preUse(float) {
    working.aimedChanged = false;
    working.pickedChanged = false;
}

void LiftTool::synchronize() {
    shown = working;
    HudState::shared().setLiftCarriesCreation(!shown.pickedBodies.empty());
    if (forcedReleasePending) {
        // Cleared before the call so that one request leads to one release. The flag is dropped
        // even when no callback is bound, rather than being kept for a later one.
        forcedReleasePending = false;
        if (releaseForcedTool) {
            releaseForcedTool();
        }
    }
    if (selectionResetPending) {
        selectionResetPending = false;
        if (selectionResetHook) {
            selectionResetHook();
        }
    }
}

// Prepares what pickUpBodies depends on, the block bounds and the physics of each body, before
// calling it. Null entries are skipped, and if no body is left the old bounds and offset stay
// unused.
void LiftTool::onCreationBuilt(const std::set<std::shared_ptr<RigidBody>>& bodies,
                               const std::shared_ptr<RigidBody>& built) {
    const GOMBase* registry = GOMBase::getInstance();
    PhysicsBase* physics = registry != nullptr ? registry->getPhysics().get() : nullptr;
    working.pickedBodies.clear();
    for (const auto& body : bodies) {
        if (!body) {
            continue;
        }
        // The placement test sweeps the creation's physics: a body the world has none for
        // yet gets it now.
        body->computeBlockBounds();
        if (physics != nullptr && !physics->getBody(body->getId())) {
            if (const std::shared_ptr<BodyPhysicsProxy> proxy = body->createPhysics()) {
                physics->addBody(proxy);
            }
        }
        working.pickedBodies.emplace(body->getId(), body);
    }
    // Pickable while carrying is drawn in the bad materials, so the ghost does not look placeable
    // before an aim has been judged.
    working.mode = LiftToolState::ModePickable;
    if (!working.pickedBodies.empty()) {
        pickUpBodies(working);
    }
    working.pickedChanged = true;
    // Recorded as if use had aimed at this body, so the same target at the same revision does not
    // count as new.
    lastRevision = built ? built->getRevision() : -1;
    lastTarget = built ? built->getId() : -1;
    HudState::shared().setLiftInHand(working.placement == LiftToolState::PlacementFree);
    // Copies to the shown state now, which also runs callbacks still pending from use.
    synchronize();
}

std::set<std::shared_ptr<RigidBody>> LiftTool::getCarriedBodies() const {
    std::set<std::shared_ptr<RigidBody>> out;
    for (const auto& [id, body] : shown.pickedBodies) {
        out.insert(body);
    }
    return out;
}
