#pragma once

#include "tools/LiftPreviewSink.h"
#include "tools/LiftToolState.h"
#include "tools/Tool.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

struct ClientRequestQueues;
class RigidBody;

// The hand tool of the lift: places the player's lift and carries loose creations onto it. A
// press on a loose creation picks it up (the whole of it, unless any body joined to it is
// static); a press on the ground or a building puts the lift (with what it carries) down there
// when the spot is free. The rotation keys turn the carried creation in quarter turns. The tool
// moves nothing itself: it sends one lift request that the host carries out.
//
// The creation the host built for this player without room on the lift (the player's pending
// creation) is handed here too, and carried until it is placed. The newest tool made is the
// program-wide instance.
//
// Threads: use on the World task (its sweeps under the physics world's lock), prePhysics on the
// physics task, the rest on the main thread; the two states meet in synchronize.
class LiftTool : public Tool {
public:
    LiftTool();
    ~LiftTool() override;

    static LiftTool* getInstance();

    void createGraphics() override;
    void destroyGraphics() override;
    bool use(const int32_t* attackAction, const int32_t* createAction, const AimHit* aim, float dt) override;
    bool rotate(int32_t direction) override;
    void onUnequip() override;
    void prePhysics(float dt) override;
    void preUse(float dt) override;
    void synchronize() override;
    // Shows the ghosts of the shown state: the ghost lift at the aimed cell and the creation it
    // carries (or the aimed loose creation), Good or Bad.
    void updateCurrent(float dt) override;
    void onUnequipped(float dt) override;

    // The host built a creation for this player: these bodies (the whole creation) are what
    // the tool now carries, in place of anything it carried before, as if picked up; `built`
    // is the body the host named, which the tool counts as aimed at. Main thread; the shown
    // state carries them at once.
    void onCreationBuilt(const std::set<std::shared_ptr<RigidBody>>& bodies,
                         const std::shared_ptr<RigidBody>& built);
    // The creation the preview carries, as shown.
    std::set<std::shared_ptr<RigidBody>> getCarriedBodies() const;

    void setRequestQueues(ClientRequestQueues* value) { queues = value; }
    // Called (main thread, in synchronize) when the tool no longer needs to be held: the
    // carried creation was cancelled or the lift request sent. The player binds it to its
    // forced-lift flag.
    void setForcedToolRelease(std::function<void()> release) { releaseForcedTool = std::move(release); }
    // Program-wide: called (main thread, in synchronize) when the tool resets its selection
    // (cancelled, or a creation of the world picked up), so that the blueprint sent last to be
    // built is no longer taken for what the lift carries. The GUI manager binds it.
    static void setSelectionResetHook(std::function<void()> hook);
    // Where the ghosts go (none: nothing is shown).
    void setPreviewSink(std::shared_ptr<LiftPreviewSink> sink);
    const std::shared_ptr<LiftPreviewSink>& getPreviewSink() const { return preview; }

    // What the ghosts show for a state: nothing in mode 0; the aimed loose creation in Good
    // over itself in mode 2 with nothing carried; otherwise the ghost lift at the cell with the
    // carried creation, Bad in mode 1, mode 2 while carrying and where the placement test
    // failed, Good elsewhere.
    static LiftPreviewSink::Look lookFor(const LiftToolState& state);
    // Where the carried creation's ghost is drawn: its offset cell rests on the platform's top,
    // two cells above the lift raised by the state's height, turned by the state's rotation.
    static btTransform carriedTransform(const LiftToolState& state);
    const LiftToolState& getWorkingState() const { return working; }
    const LiftToolState& getShownState() const { return shown; }

    // The heads-up display's two lift hints (HudState): use tells whether the lift can be put
    // down where aimed, synchronize whether it carries a creation.

    // The picked creation's bounds and the cell of it that rests on the platform: the first
    // column (from the footprint's centre outward) in which the lift's footprint rising from
    // below meets the creation; without any such column the footprint's centre at the lowest
    // cell.
    static void pickUpBodies(LiftToolState& state);

private:
    // The aimed creation: the body and every body joined to it; empty when any is static.
    static bool collectCreation(const std::shared_ptr<RigidBody>& body, LiftToolState::BodyMap& out);
    void sendPlaceLift();

    LiftToolState working;
    LiftToolState shown;
    int32_t lastTarget = -1;
    int32_t lastRevision = -1;
    ClientRequestQueues* queues = nullptr;
    std::shared_ptr<LiftPreviewSink> preview;
    // A change of the aimed or carried creation not yet filed into the ghost (it was hidden).
    bool rebuildPending = false;
    // Set by use (World task), acted on in synchronize (main thread).
    bool forcedReleasePending = false;
    bool selectionResetPending = false;
    std::function<void()> releaseForcedTool;
};
