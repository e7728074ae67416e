#pragma once

#include "objects/model/PendingCreation.h"

#include <cstdint>
#include <memory>
#include <set>

class ChildShape;
class ControllerBase;
class Joint;
class RigidBody;

// Every object one blueprint build made, so that a failed build can be undone (destroyAll) and
// a built but unplaced creation thrown away later (discard). The sets are ordered by object
// identity; the first body is the least in that order.
class BlueprintObjects : public PendingCreation {
public:
    // Empty; createdAt from the registry's pending-creation clock (performanceCounter when no
    // registry exists).
    BlueprintObjects();
    ~BlueprintObjects() override = default;

    int64_t getCreatedAt() const override { return createdAt; }
    // Every object still standing on the creation's own bodies is marked removed (its
    // interactive parts let go of their outputs and inputs first); parts a placement moved onto
    // a lift, with their joints and interactive parts, stay. The record is emptied. The
    // registry's next pass drops what was marked, and the clients that had it follow.
    void discard() override;
    // Takes every object out of the registry at once (a failed build: nothing of it was ever
    // sent), then empties the record.
    void destroyAll();
    // Empties the four sets.
    void clear();

    std::shared_ptr<RigidBody> firstBody() const { return bodies.empty() ? nullptr : *bodies.begin(); }

    int64_t createdAt = 0;
    std::set<std::shared_ptr<Joint>> joints;
    std::set<std::shared_ptr<RigidBody>> bodies;
    std::set<std::shared_ptr<ChildShape>> childShapes;
    std::set<std::shared_ptr<ControllerBase>> controllers;
};
