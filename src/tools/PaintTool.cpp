/*
 * Paints or erases whole parts and dragged boxes of block cells by queueing paint requests, and
 * shows the selection, a cell marker and smoke. Input enters through use, which runs the same step
 * for painting and for erasing, each with its own selection. The selections live in the grid of
 * the body they began on, so synchronize stores the bodies' poses, which the next use and
 * updateAlways then work with. Smoke is likewise kept in body space by the paint calls and turned
 * into world effects in synchronize.
 */
#include "tools/PaintTool.h"

#include "audio/AudioManager.h"
#include "net/ClientRequestQueues.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/AimHit.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/shapes/Shape.h"
#include "tools/GridSnap.h"
#include "tools/PaintRequest.h"
#include "tools/Visualization.h"

#include <algorithm>

namespace {

// Registered by createGraphics rather than the constructor, so a tool without graphics is not
// found through getInstance.
PaintTool* paintToolInstance = nullptr;
// Atomic so that it can be read and set from different threads. Relaxed order is enough, because
// no other data is published along with it.
std::atomic<uint32_t> selectedColour{0};

void playSound(const char* name) {
    if (AudioManager* audio = AudioManager::getInstance()) {
        audio->playSound(name);
    }
}

btTransform inverseOf(const btTransform& transform) {
    // The transpose equals the inverse just for a pure rotation, so the transform must carry no
    // scale. With no rotation and an origin of (1, 0, 0), the result has origin (-1, 0, 0).
    const btMatrix3x3 basis = transform.getBasis().transpose();
    return btTransform(basis, basis * -transform.getOrigin());
}

// The interpolated world pose of the body, or none when it has no physics.
bool bodyPose(int32_t bodyId, btTransform& out) {
    const GOMBase* registry = GOMBase::getInstance();
    const std::shared_ptr<BodyPhysicsProxy> proxy =
        registry != nullptr ? registry->getBodyPhysics(bodyId) : nullptr;
    if (!proxy) {
        return false;
    }
    out = proxy->getWorldTransform(true);
    return true;
}

btTransform poseOrIdentity(int32_t bodyId) {
    btTransform pose = btTransform::getIdentity();
    // The result can be ignored because a failed lookup leaves pose untouched, so the identity set
    // above is what comes back.
    bodyPose(bodyId, pose);
    return pose;
}

btVector3 cellsToUnits(const Vec3i& cells) {
    return btVector3(float(cells.x), float(cells.y), float(cells.z)) * 0.25f;
}

Vec3i absolute(const Vec3i& v) {
    return Vec3i(std::abs(v.x), std::abs(v.y), std::abs(v.z));
}

} // namespace

PaintTool::PaintTool() = default;

PaintTool::~PaintTool() {
    if (paintToolInstance == this) {
        paintToolInstance = nullptr;
    }
}

void PaintTool::createGraphics() {
    paintToolInstance = this;
}

void PaintTool::destroyGraphics() {
    if (paintToolInstance == this) {
        paintToolInstance = nullptr;
    }
}

PaintTool* PaintTool::getInstance() {
    return paintToolInstance;
}

uint32_t PaintTool::getSelectedColour() {
    return selectedColour.load(std::memory_order_relaxed);
}

void PaintTool::setSelectedColour(uint32_t colour) {
    selectedColour.store(colour, std::memory_order_relaxed);
}

void PaintTool::raise(ECharacterEvent event) {
    if (onAction) {
        onAction(event);
    }
}

// Painting comes before erasing, and a paint step that takes the input ends the call, so with both
// buttons down the paint selection wins. The marker's target is looked up when neither step took
// the input.
bool PaintTool::use(const int32_t* attackAction, const int32_t* createAction, const AimHit* aim, float) {
    const int32_t attack = attackAction != nullptr ? *attackAction : 0;
    const int32_t create = createAction != nullptr ? *createAction : 0;
    if (create == 0) {
        paintSelection.clear();
    }
    // Done here and not left to paintStep, because the paint step below may return first and the
    // erase step would then not see the release.
    if (attack == 0) {
        eraseSelection.clear();
    }
    if (paintStep(create, paintSelection, paintBodyTransform, getSelectedColour(), CE_PAINT_APPLIED, aim)) {
        return true;
    }
    // Colour 0 makes the same step erase.
    if (paintStep(attack, eraseSelection, eraseBodyTransform, 0, CE_PAINT_ERASED, aim)) {
        return true;
    }
    updateMarkerTarget(aim);
    return true;
}

void PaintTool::updateMarkerTarget(const AimHit* aim) {
    // Cleared first so that the early returns leave no marker on a body aimed at before.
    aimedBody = -1;
    if (aim == nullptr || !aim->hit || aim->kind <= 0 || aim->subId < 0) {
        return;
    }
    const GOMBase* registry = GOMBase::getInstance();
    const std::shared_ptr<RigidBody> body = registry != nullptr ? registry->getBody(aim->kind) : nullptr;
    const std::shared_ptr<ChildShape> part = body ? body->getChildShape(uint32_t(aim->subId)) : nullptr;
    // Parts that are not blocks are painted whole, so there is no single cell to mark on them.
    if (!part || !part->hasShape() || !part->getShape()->isBlock()) {
        return;
    }
    aimedBody = body->getId();
    // A hit lies on the surface between two cells. Subtracting the normal's dominant axis steps
    // against the way the face points, into the body.
    aimedCell =
        worldToGridCell(aim->hitPointLocal, aim->hitNormalLocal) - dominantAxisNormal(aim->hitNormalLocal);
}

// Runs one button through press (1), hold (2) and release (3), and returns whether it used the
// input. A press paints a whole part at once or else starts a box, a hold stretches the box, and a
// release paints and drops it. Other values drop the selection.
bool PaintTool::paintStep(int32_t action, BlockSelection& selection, const btTransform& bodyTransform,
                          uint32_t colour, ECharacterEvent event, const AimHit* aim) {
    if (action == 1) {
        // Tried first because it refuses block parts, which then fall through to the box
        // selection.
        if (paintShape(aim, colour)) {
            raise(event);
            return true;
        }
        if (aim != nullptr && selection.begin(*aim)) {
            return true;
        }
        selection.clear();
        return false;
    }
    if (action == 2 || action == 3) {
        // The inverse of the pose stored by synchronize brings the aim into the body's own frame,
        // so the box stays with a body that moves during the drag.
        if (aim == nullptr || !selection.update(*aim, inverseOf(bodyTransform))) {
            selection.clear();
            return false;
        }
        if (action == 2) {
            return true;
        }
        // A box that covers none of the body raises no event, yet the release still counts as
        // used.
        if (paintBox(selection, colour)) {
            raise(event);
        }
        selection.clear();
        return true;
    }
    selection.clear();
    return false;
}

bool PaintTool::paintShape(const AimHit* aim, uint32_t colour) {
    if (aim == nullptr || !aim->hit || aim->kind <= 0 || aim->subId < 0) {
        return false;
    }
    const GOMBase* registry = GOMBase::getInstance();
    const std::shared_ptr<RigidBody> body = registry != nullptr ? registry->getBody(aim->kind) : nullptr;
    const std::shared_ptr<ChildShape> part = body ? body->getChildShape(uint32_t(aim->subId)) : nullptr;
    if (!part || !part->hasShape() || part->getShape()->isBlock()) {
        return false;
    }
    PaintRequest request;
    // The cell fields keep their zeros, since the part's id alone says what to paint.
    request.target = body->getId();
    request.targetSub = part->getId();
    request.colour = colour;
    if (queues != nullptr) {
        queues->paint.push(request);
    }
    // Erasing makes no smoke, as there is no colour to give it.
    if (colour != 0) {
        const BlockBox box = part->getBlockBox();
        const Vec3i& p = part->getPosition();
        Vec3i low;
        Vec3i high;
        for (int axis = 0; axis < 3; ++axis) {
            // An extent can be negative when the part points down an axis. Position 5 with extent
            // -2 gives 3 to 5, and with extent 3 gives 5 to 8, so low stays at or below high.
            low[axis] = p[axis] + std::min(box.extent(axis), 0);
            high[axis] = p[axis] + std::max(box.extent(axis), 0);
        }
        addSmoke(body->getId(), low, high, colour);
    }
    return true;
}

bool PaintTool::paintBox(const BlockSelection& selection, uint32_t colour) {
    if (selection.bodyId <= 0) {
        return false;
    }
    const GOMBase* registry = GOMBase::getInstance();
    const std::shared_ptr<RigidBody> body =
        registry != nullptr ? registry->getBody(selection.bodyId) : nullptr;
    if (!body) {
        return false;
    }
    const Vec3i first = selection.getMinCorner();
    // The selection names its two end cells inclusively and may be dragged either way, while the
    // request wants the cell past the end. Start 5 and end 2 give a first cell of 2 and a last of
    // 2 + 3 + 1 = 6. The loop then cuts this to the body's bounds: a body from 4 to 10 leaves 4 to
    // 6.
    const Vec3i last = first + absolute(selection.endCell - selection.startCell) + Vec3i(1, 1, 1);
    Vec3i low;
    Vec3i high;
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = std::max(first[axis], body->getBlockBoundsMin()[axis]);
        high[axis] = std::min(last[axis], body->getBlockBoundsMax()[axis]);
        // A box dragged off the body holds none of its cells: there is nothing to paint.
        if (low[axis] >= high[axis]) {
            return false;
        }
    }
    PaintRequest request;
    request.target = body->getId();
    request.minCell = low;
    request.endCell = high;
    request.colour = colour;
    if (queues != nullptr) {
        queues->paint.push(request);
    }
    if (colour != 0) {
        addSmoke(body->getId(), low, high, colour);
    }
    return true;
}

// Spreads points evenly through a box of cells, in body space and world units, each at the middle
// of its share.
std::vector<btVector3> PaintTool::smokePoints(const Vec3i& low, const Vec3i& high) {
    int32_t count[3];
    float step[3];
    for (int axis = 0; axis < 3; ++axis) {
        const int32_t d = high[axis] - low[axis];
        // Along an axis there are at least two points and about one for every two cells. One cell
        // gives 2 points at 0.0625 and 0.1875, while 8 cells give 5 points that lie 0.4 apart and
        // start at 0.2.
        count[axis] = d / 2 < 2 ? 2 : d / 2 + 1;
        step[axis] = float(d) * 0.25f / float(count[axis]);
    }
    std::vector<btVector3> points;
    points.reserve(size_t(count[0]) * size_t(count[1]) * size_t(count[2]));
    const btVector3 origin = cellsToUnits(low);
    for (int32_t z = 0; z < count[2]; ++z) {
        for (int32_t y = 0; y < count[1]; ++y) {
            for (int32_t x = 0; x < count[0]; ++x) {
                points.push_back(origin + btVector3((float(x) + 0.5f) * step[0], (float(y) + 0.5f) * step[1],
                                                    (float(z) + 0.5f) * step[2]));
            }
        }
    }
    return points;
}

void PaintTool::addSmoke(int32_t body, const Vec3i& low, const Vec3i& high, uint32_t colour) {
    for (const btVector3& point : smokePoints(low, high)) {
        // Kept with the body's id instead of a world position, because the pose is not looked up
        // until synchronize.
        smoke.push_back({body, point, colour});
    }
}

bool PaintTool::rotate(int32_t) {
    // Without a bound query the window counts as closed, so the key asks for it to open. The
    // direction of the key makes no difference.
    if (isColourWindowShown && isColourWindowShown()) {
        raise(CE_PAINT_WINDOW_CLOSED_UNCHANGED);
        if (showColourWindow) {
            showColourWindow(false);
        }
        // The registered tool may be missing, so it is checked before it is told that the choice
        // is over.
        if (PaintTool* tool = getInstance()) {
            tool->onColourPicked();
        }
        playSound("PaintTool - Close");
    } else {
        raise(CE_PAINT_WINDOW_OPENED);
        if (showColourWindow) {
            showColourWindow(true);
        }
        playSound("PaintTool - Open");
    }
    return true;
}

bool PaintTool::reload() {
    raise(CE_PAINT_RELOAD);
    playSound("PaintTool - Reload");
    return true;
}

// Compares the selected colour with the one remembered from the last call, so the pick event and
// its sound come just for a real change. The remembered colour is updated last, after the
// comparison that needs it.
void PaintTool::onColourPicked() {
    const uint32_t colour = getSelectedColour();
    if (colour == pickedColour) {
        raise(CE_PAINT_WINDOW_CLOSED_UNCHANGED);
    } else {
        raise(CE_PAINT_COLOUR_PICKED);
        playSound("PaintTool - ColorPick");
    }
    pickedColour = colour;
}

void PaintTool::synchronize() {
    // The smoke of this frame's paints, placed where the bodies are now; a body without physics
    // gets none.
    for (const BodySmoke& puff : smoke) {
        btTransform pose;
        if (bodyPose(puff.body, pose)) {
            const btVector3 at = pose * puff.point;
            effects.add(SmokeEffect, Vec3f(at.x(), at.y(), at.z()), Vec3f(0.0f, 0.0f, 1.0f), puff.colour);
        }
    }
    // Emptied whether or not a body was found, so a puff is not tried again on a later frame.
    smoke.clear();
    effects.flush(effectSink);

    // Comes after the smoke, so paints made just before the tool went inactive still show theirs.
    // Dropping the selections keeps a half-dragged box from carrying on when the tool is active
    // again.
    if (!active) {
        paintSelection.clear();
        eraseSelection.clear();
        markerShown = false;
        return;
    }
    // Refreshed on each call while a box is being dragged, because the body may move between press
    // and release.
    if (paintSelection.bodyId > 0) {
        paintBodyTransform = poseOrIdentity(paintSelection.bodyId);
    }
    if (eraseSelection.bodyId > 0) {
        eraseBodyTransform = poseOrIdentity(eraseSelection.bodyId);
    }
    // The marker gives way while a box of either kind is being dragged.
    markerShown = paintSelection.bodyId <= 0 && eraseSelection.bodyId <= 0 && aimedBody > 0;
    if (markerShown) {
        aimedBodyTransform = poseOrIdentity(aimedBody);
    }
}

void PaintTool::updateAlways(float) {
    Visualization* visuals = Visualization::getInstance();
    if (visuals == nullptr) {
        return;
    }
    // Shared by both boxes, with the setter passed in. A selection that is not active still
    // reaches the setter, with mode 0, so that the box of an earlier frame does not stay.
    const auto showBox = [](const BlockSelection& selection, const btTransform& pose, auto set) {
        if (selection.bodyId > 0 && selection.active) {
            const Vec3i size = absolute(selection.endCell - selection.startCell) + Vec3i(1, 1, 1);
            // The box is placed by its centre: the lowest corner plus half the size, in cells,
            // then scaled to units. Lowest cell (2, 0, 0) with size (4, 1, 1) gives (4, 0.5, 0.5)
            // in cells and (1, 0.125, 0.125) in units, before the body's pose is applied.
            const btVector3 centre =
                (btVector3(float(selection.getMinCorner().x), float(selection.getMinCorner().y),
                           float(selection.getMinCorner().z)) +
                 btVector3(float(size.x), float(size.y), float(size.z)) * 0.5f) *
                0.25f;
            set(1, size, btTransform(pose.getBasis(), pose * centre));
        } else {
            set(0, Vec3i(), btTransform::getIdentity());
        }
    };
    showBox(paintSelection, paintBodyTransform,
            [visuals](int32_t mode, const Vec3i& size, const btTransform& t) {
                visuals->setPaintBox(mode, size, t);
            });
    showBox(eraseSelection, eraseBodyTransform,
            [visuals](int32_t mode, const Vec3i& size, const btTransform& t) {
                visuals->setPaintDragBox(mode, size, t);
            });
    if (!markerShown) {
        visuals->setMarker(false, btTransform::getIdentity());
    } else {
        // A cell's coordinates name its low corner, so half a cell is added to reach the middle:
        // cell 3 gives 3.5 * 0.25 = 0.875.
        const btVector3 centre = (btVector3(float(aimedCell.x), float(aimedCell.y), float(aimedCell.z)) +
                                  btVector3(0.5f, 0.5f, 0.5f)) *
                                 0.25f;
        visuals->setMarker(true, btTransform(aimedBodyTransform.getBasis(), aimedBodyTransform * centre));
    }
}
