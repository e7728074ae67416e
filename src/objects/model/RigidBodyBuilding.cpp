// The building operations of a body: block merging, the placement and overlap tests, and the
// walks over the joints of a body's parts and over the bodies joined to it.

#include "objects/model/RigidBody.h"

#include "objects/geometry/BlockBox.h"
#include "objects/model/ChildShape.h"
#include "objects/model/Joint.h"
#include "objects/shapes/BoxShape.h"
#include "objects/shapes/Shape.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Item flag of joint parts (bearings and springs).
constexpr int32_t JointPartFlag = 16;

// The cells a placed box covers on one axis, in 64 bits: cells and extents come from the
// network and the save file, and their sum must not wrap.
struct AxisRange {
    int64_t low;
    int64_t high;
};

AxisRange coveredRange(const BlockBox& box, const Vec3i& anchor, int axis) {
    const int64_t p = anchor[axis];
    const int64_t e = box.extent(axis);
    return {p + std::min<int64_t>(e, 0), p + std::max<int64_t>(e, 0)};
}

bool isBlockPart(const ChildShape& part) {
    const std::shared_ptr<Shape> shape = part.getShape();
    return shape && shape->isBlock();
}

bool sameItem(const Shape& a, const Shape& b) {
    const ItemUuid* ua = a.getUuid();
    const ItemUuid* ub = b.getUuid();
    if (ua == nullptr || ub == nullptr) {
        return false;
    }
    return *ua == *ub && a.getColour() == b.getColour();
}

constexpr BlockBox UnitBox{1, 1, 1};

} // namespace

void RigidBody::findNeighbours(ChildShape& outside) const {
    const BlockBox box = outside.getBlockBox();
    const Vec3i& cell = outside.getPosition();
    for (size_t i = 0; i < childShapes.size(); ++i) {
        const ChildShape& part = *childShapes[i];
        if (testBlockBoxContact(part.getBlockBox(), part.getPosition(), box, cell) == 1) {
            outside.neighbours.insert(static_cast<int32_t>(i));
        }
    }
}

int32_t RigidBody::findMergeableNeighbour(const ChildShape& block, Vec3i& lowerCorner, Vec3i& size) const {
    if (!isBlockPart(block)) {
        return -1;
    }
    const std::shared_ptr<Shape> blockShape = block.getShape();
    const BlockBox blockBox = block.getBlockBox();
    for (int32_t n : block.getNeighbours()) {
        if (n < 0 || static_cast<size_t>(n) >= childShapes.size()) {
            continue;
        }
        const ChildShape& other = *childShapes[static_cast<size_t>(n)];
        if (!isBlockPart(other) || !sameItem(*other.getShape(), *blockShape)) {
            continue;
        }
        const BlockBox otherBox = other.getBlockBox();
        int same = 0;
        int adjacent = 0;
        int64_t low[3] = {0, 0, 0};
        int64_t high[3] = {0, 0, 0};
        bool qualifies = true;
        for (int axis = 0; axis < 3 && qualifies; ++axis) {
            const AxisRange c = coveredRange(otherBox, other.getPosition(), axis);
            const AxisRange b = coveredRange(blockBox, block.getPosition(), axis);
            if (c.low == b.low && c.high == b.high) {
                ++same;
                low[axis] = c.low;
                high[axis] = c.high;
            } else if (c.low == b.high || c.high == b.low) {
                ++adjacent;
                low[axis] = std::min(c.low, b.low);
                high[axis] = std::max(c.high, b.high);
            } else {
                qualifies = false;
            }
        }
        if (!qualifies || same != 2 || adjacent != 1) {
            continue;
        }
        // The union of two valid boxes on a valid grid fits 32 bits unless the parts came
        // from broken data; such a pair is simply not merged.
        bool fits = true;
        Vec3i corner;
        Vec3i extent;
        for (int axis = 0; axis < 3; ++axis) {
            const int64_t length = high[axis] - low[axis];
            if (low[axis] < INT32_MIN || low[axis] > INT32_MAX || length <= 0 || length > INT32_MAX) {
                fits = false;
                break;
            }
            corner[axis] = static_cast<int32_t>(low[axis]);
            extent[axis] = static_cast<int32_t>(length);
        }
        if (!fits || !BoxShape::isValidSize(extent)) {
            continue;
        }
        lowerCorner = corner;
        size = extent;
        return n;
    }
    return -1;
}

bool RigidBody::mergeBlocks(const std::shared_ptr<ChildShape>& child,
                            std::vector<std::shared_ptr<ChildShape>>& absorbed) {
    if (!child || !isBlockPart(*child)) {
        return false;
    }
    const std::shared_ptr<BoxShape> box = std::dynamic_pointer_cast<BoxShape>(child->getShape());
    if (!box) {
        return false;
    }
    bool merged = false;
    int32_t n = -1;
    do {
        findNeighbours(*child);
        Vec3i corner;
        Vec3i size;
        n = findMergeableNeighbour(*child, corner, size);
        if (n >= 0) {
            const std::shared_ptr<ChildShape> other = childShapes[static_cast<size_t>(n)];
            if (!box->setSize(size)) {
                // Checked by findMergeableNeighbour; never taken, but never loop on it either.
                child->neighbours.clear();
                break;
            }
            detachThroughRegistry(other);
            child->setPosition(corner);
            child->setAxes(Vec3i(0, 0, 1), Vec3i(1, 0, 0));
            other->transferJoints(child);
            absorbed.push_back(other);
            merged = true;
        }
        child->neighbours.clear();
    } while (n >= 0);
    return merged;
}

bool RigidBody::testPartPlacement(const ChildShape& candidate, const Vec3i& aimedCell, int32_t flags,
                                  int axis, const std::shared_ptr<ChildShape>& target,
                                  const std::shared_ptr<Joint>& joint) const {
    if (!target) {
        return false;
    }
    const BlockBox placed = candidate.getBlockBox();
    const Vec3i& anchor = candidate.getPosition();
    if (testBlockBoxContact(placed, anchor, UnitBox, aimedCell) != 2) {
        return false;
    }

    std::shared_ptr<Joint> j = joint;
    if (j) {
        const Vec3i farEnd = j->getPositionA() + j->getZAxisA() * j->getLength();
        if (testBlockBoxContact(UnitBox, farEnd, UnitBox, aimedCell) != 2) {
            return false;
        }
    } else {
        j = target->getJointAt(aimedCell);
        if (j && j->getLength() > 0) {
            return false;
        }
    }
    if (j && (flags & JointPartFlag) != 0) {
        return false;
    }

    int touching = 0;
    for (const auto& part : childShapes) {
        if (part->freeJointOverlaps(placed, candidate, j.get())) {
            return false;
        }
        const int contact =
            testBlockBoxContactOnAxis(placed, anchor, part->getBlockBox(), part->getPosition(), axis);
        if (contact == 2) {
            return false;
        }
        if (contact == 1) {
            ++touching;
        }
    }
    if (touching > 0) {
        return true;
    }
    return j && j->getLength() > 0;
}

bool RigidBody::overlapsBlockBox(const BlockBox& box, const Vec3i& anchor) const {
    BlockBox sticky = box;
    sticky.faces = FacesAll;
    for (const auto& part : childShapes) {
        if (testBlockBoxContact(part->getBlockBox(), part->getPosition(), sticky, anchor) == 2) {
            return true;
        }
    }
    return false;
}

void RigidBody::collectJoints(std::set<std::shared_ptr<Joint>>& out) const {
    for (const auto& part : childShapes) {
        for (const auto& [cell, joint] : part->getJoints()) {
            if (joint) {
                out.insert(joint);
            }
        }
    }
}

void RigidBody::collectConnectedBodies(std::set<std::shared_ptr<RigidBody>>& out) {
    walkConnectedBodies([&out](const std::shared_ptr<RigidBody>& body, const std::shared_ptr<Joint>&,
                               void*) { out.insert(body); },
                        nullptr, self.lock());
}

void walkConnectedBodies(const ConnectedBodyCallback& callback, void* context,
                         const std::shared_ptr<RigidBody>& start) {
    if (!start || !callback) {
        return;
    }
    // Depth first, as a recursive visit would go, but with an explicit stack: a long chain of
    // bodies joined end to end must not run out of call stack. Each visited body's joint ends
    // are copied when it is entered, so the walk does not hold iterators into the parts.
    struct Link {
        std::shared_ptr<ChildShape> part;
        std::shared_ptr<Joint> joint;
    };
    struct Frame {
        std::vector<Link> links;
        size_t next = 0;
    };
    const auto linksOf = [](const RigidBody& body) {
        std::vector<Link> links;
        for (const auto& part : body.getChildShapes()) {
            for (const auto& [cell, joint] : part->getJoints()) {
                if (joint) {
                    links.push_back({part, joint});
                }
            }
        }
        return links;
    };

    // Bodies are told apart by identity: a body not yet registered still has id -1.
    std::set<const RigidBody*> visited;
    callback(start, std::shared_ptr<Joint>(), context);
    visited.insert(start.get());
    std::vector<Frame> stack;
    stack.push_back({linksOf(*start), 0});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.links.size()) {
            stack.pop_back();
            continue;
        }
        const Link link = frame.links[frame.next++];
        const std::shared_ptr<ChildShape> other = link.joint->otherChild(link.part);
        if (!other) {
            continue;
        }
        const std::shared_ptr<RigidBody> body = other->getBody();
        if (!body || visited.count(body.get()) != 0) {
            continue;
        }
        callback(body, link.joint, context);
        visited.insert(body.get());
        stack.push_back({linksOf(*body), 0}); // `frame` may dangle from here on
    }
}
