#pragma once

#include "app/Vec3f.h"
#include "tools/ConnectState.h"
#include "tools/Tool.h"

#include <LinearMath/btVector3.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class AudioEventInterface;
class ConnectMarkerSink;
class ControllerBase;
class Joint;
struct ClientRequestQueues;

// The hand tool that wires a creation: a drag with the create action from a bearing or an
// interactive part to another links them (or moves, breaks and toggles links); an attack press
// and release on a driven bearing reverses its direction. The aim ray is tested against one
// marker point per bearing and per part, not against the physics. Nothing changes here: every
// change leaves as a connect request for the host.
//
// Threads: preUse and use on the World task, prePhysics on the physics task (they write only
// `front`, prePhysics only its aimed ids); updateCurrent on the main thread during the tasks
// reads only `back`; synchronize copies front into back while no task runs and hands on the
// sounds asked for.
class ConnectTool : public Tool {
public:
    // Request ops (low bits: what the second id is; high bits: the action).
    static constexpr uint8_t LinkControllers = 0x11;
    static constexpr uint8_t UnlinkControllers = 0x21;
    static constexpr uint8_t ConnectJoint = 0x12;
    static constexpr uint8_t DisconnectJoint = 0x22;
    static constexpr uint8_t ReverseJoint = 0x42;
    // Squared distance from the ray within which a marker can be aimed at (0.125 units).
    static constexpr float PickRadiusSquared = 0.015625f;
    // Squared distance from the ray within which a drag begun or let go on no marker counts as
    // meant for the nearest one (0.375 units), which the player is told.
    static constexpr float NearRadiusSquared = 0.140625f;
    // Furthest projection along the ray that counts (the aim ray's length squared).
    static constexpr float PickReach = 56.25f;
    // How far a sequence's number stands behind its bearing's disc, against the bearing's axis.
    static constexpr float BearingMarkerOffset = 0.125f;
    static constexpr uint32_t JointColour = 0xffff7f00u;
    static constexpr uint32_t JointHighlightColour = 0xffff9430u;
    static constexpr const char* SelectedSound = "ConnectTool - Selected";
    static constexpr const char* ReleasedSound = "ConnectTool - Released";
    static constexpr const char* DragSound = "ConnectTool";
    // How long the heads-up display tells a refusal.
    static constexpr float RefusalSeconds = 4.0f;

    // A one-shot sound asked for during the tasks, played at synchronize.
    struct Sound {
        std::string name;
        Vec3f position;
        Vec3f velocity;
    };

    ConnectTool();
    ~ConnectTool() override;

    void createGraphics() override;
    void destroyGraphics() override;
    bool use(const int32_t* attackAction, const int32_t* createAction, const AimHit* aim, float dt) override;
    void onUnequip() override;
    void updateCurrent(float dt) override;
    void onUnequipped(float dt) override;
    void prePhysics(float dt) override;
    void preUse(float dt) override;
    void synchronize() override;

    // Where the requests go (the running game's queues); none: nothing is sent.
    void setRequestQueues(ClientRequestQueues* value) { queues = value; }
    // Where the markers are drawn; none: nothing is drawn.
    void setMarkerSink(std::shared_ptr<ConnectMarkerSink> sink);
    const std::shared_ptr<ConnectMarkerSink>& getMarkerSink() const { return markers; }

    // Rebuilds the markers from `back` into the sink (main thread).
    void updateMarkers();
    void hideMarkers();
    // Whether the aimed controller would take the link being dragged.
    bool canLinkTo(ControllerBase& controller);

    const ConnectState& getFront() const { return front; }
    const ConnectState& getBack() const { return back; }
    const std::vector<Sound>& getPendingSounds() const { return sounds; }
    // The refusals of this frame not yet told (the game log and the heads-up display hear of
    // them at synchronize).
    const std::vector<std::string>& getPendingRefusals() const { return refusals; }

    // The colour of the controller type's markers; white for a type without one.
    static uint32_t getTypeColour(int32_t type, bool highlighted);
    // The bearing's marker point in the frame of the body of its first part: the middle of its
    // disc, the origin of the joint's frame. (The disc is drawn pulled towards the eye, along
    // the line of sight, so that it shows where this point is.)
    static btVector3 jointMarkerPoint(const Joint& joint);
    // The bearing's marker point in the world; zero without body or physics.
    static btVector3 getJointPoint(const Joint& joint);

private:
    void raise(ECharacterEvent event);
    void push(uint8_t op, int32_t partA, int32_t partB);
    void playAtJoint(const char* name, const std::shared_ptr<Joint>& joint);
    void playAtController(const char* name, ControllerBase& controller);
    void endDragSound();
    void select();
    // The marker nearest the ray within `best` (squared), -1 for none; `skip` is passed over.
    int32_t pickJoint(const ConnectState::JointList& list, float& best) const;
    int32_t pickController(const ConnectState::ControllerList& list, float& best, int32_t skip = -1) const;
    void applyRelease();
    bool relinkSelectedJoint();
    void connectJoint(int32_t controllerId, int32_t jointId);
    void linkControllers(int32_t a, int32_t b);
    void toggleControllerLink(const std::shared_ptr<ControllerBase>& x,
                              const std::shared_ptr<ControllerBase>& y);
    // A link the tool will not ask for, in the game log; `tell`: on the heads-up display too
    // (false where the part has shown its own refusal).
    void refuse(const std::string& from, const std::string& to, const std::string& reason, bool tell);
    // A release on no marker of the dragged creation: when the ray passes a marker of another
    // creation, that is refused (true).
    bool refuseOtherCreation();
    // A release near a marker of the dragged creation but not on it: refused.
    void refuseNearMiss();
    // A press on no marker: near one, or on a marked part or bearing, the player is told.
    void refuseMissedStart(const AimHit* aim);

    ConnectState front;
    ConnectState back;
    std::shared_ptr<AudioEventInterface> sound;
    ClientRequestQueues* queues = nullptr;
    std::shared_ptr<ConnectMarkerSink> markers;
    std::vector<Sound> sounds;
    std::vector<std::string> refusals;
    std::string hint;
};
