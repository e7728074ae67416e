#pragma once

#include "app/Aligned16Base.h"
#include "app/Vec3f.h"
#include "character/ECharacterEvent.h"

#include <cstdint>
#include <functional>

struct AimHit;

// A hand tool of the player, held in the tool box under its item uuid. The tool box drives the
// per-frame calls; the player hands the current tool the frame's action values and aim.
//
// Threads: preUse and use on the World task, prePhysics on the physics task, the rest on the
// main thread. A tool keeps what its task-side calls write apart from what the main thread
// reads, and hands it over in synchronize (no task runs then).
class Tool : public Aligned16Base {
public:
    Tool() = default;
    virtual ~Tool() = default;
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    virtual void createGraphics() {}
    virtual void destroyGraphics() {}
    // This frame's reaction to the action values (read only) and the aim; true when the tool
    // consumed them and the build and removal modes do not see them.
    virtual bool use(const int32_t* attackAction, const int32_t* createAction, const AimHit* aim,
                     float dt) = 0;
    // The rotation keys: 0 next, 1 previous; true when consumed.
    virtual bool rotate(int32_t direction) {
        (void)direction;
        return true;
    }
    virtual bool reload() { return false; }
    virtual void onEquip() {}
    virtual void onUnequip() {}
    virtual void onEquipBegin() {}
    virtual void updateAlways(float dt) { (void)dt; }
    virtual void updateCurrent(float dt) { (void)dt; }
    virtual void onEquipped(float dt) { (void)dt; }
    virtual void onUnequipped(float dt) { (void)dt; }
    virtual void prePhysics(float dt) { (void)dt; }
    virtual void preUse(float dt) { (void)dt; }
    virtual void synchronize() {}

    // How the tool raises a character event (bound by the player to its character).
    std::function<void(ECharacterEvent)> onAction;
    // Set while the tool is the tool box's current tool.
    bool active = false;
    // Set while the player sits in a seat or has hidden the interface: no ghost is shown.
    bool previewsHidden = false;
    // Where the player's tool effects and sounds start (ahead and to the right of the body),
    // written by the tool box on the main thread before the frame's tasks.
    Vec3f actionPoint;
};
