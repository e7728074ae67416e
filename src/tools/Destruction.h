#pragma once

#include "tools/BlockSelection.h"
#include "tools/PlayerMode.h"

#include <LinearMath/btTransform.h>

#include <cstdint>

struct AimHit;

// The player's removal mode: whenever no tool and not the build mode took the attack action, it
// removes what the player holds it on. Holding on a part, a joint or a lift for more than
// HoldTime removes it; pressing on a block starts a drag box of block cells on that body and
// releasing removes every cell inside. Removals are requests to the host.
//
// Threads: update on the World task; updateVisual and synchronize on the main thread.
// selectionTransform is written only in synchronize (no task runs then). The removal progress
// goes to the heads-up display's shared values (HudState), which take it from the World task.
class Destruction : public PlayerMode {
public:
    static constexpr float HoldTime = 0.35f;
    // The removal progress per second held (1 / HoldTime).
    static constexpr float ProgressPerSecond = 2.857143f;
    // The hold target kinds besides a body id.
    static constexpr int32_t HoldJoint = -6;
    static constexpr int32_t HoldLift = -3;
    static constexpr int32_t HoldNone = -1;

    Destruction();
    ~Destruction() override;

    // World task: the attack action and the aim; true when the removal mode took them.
    bool update(int32_t attackAction, const AimHit& aim, float dt);
    // Main thread: the remove box for the highlights, with its resize sound.
    virtual void updateVisual(float dt);
    // Main thread, after the frame's tasks: the drag box's body transform for the next frame.
    virtual void synchronize();
    const BlockSelection& getSelection() const { return selection; }
    float getHoldTimer() const { return holdTimer; }
    int32_t getHoldKind() const { return holdKind; }
    int32_t getHoldId() const { return holdId; }
    const btTransform& getSelectionTransform() const { return selectionTransform; }

private:
    bool handleDragBox(int32_t action, const AimHit& aim);
    bool holdRemoveShape(const AimHit& aim, float dt);
    bool holdRemoveJoint(const AimHit& aim, float dt);
    bool holdRemoveLift(const AimHit& aim, float dt);
    // Counts the hold on: event 3 on its first frame when `announce`, then the timer and the
    // progress.
    void advanceHold(float dt, bool announce);
    void clearHold();
    void sendRemoveBox();
    void showRemoveBox();

    BlockSelection selection;
    btTransform selectionTransform = btTransform::getIdentity();
    float holdTimer = 0.0f;
    int32_t holdKind = HoldNone;
    int32_t holdId = HoldNone;
    int32_t lastVolume = 1;
};
