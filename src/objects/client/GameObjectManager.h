#pragma once

#include "character/CharacterInput.h"
#include "character/NameTagView.h"
#include "net/ClientGameServices.h"
#include "net/ClientRequestQueues.h"
#include "objects/model/GOMBase.h"

#include <LinearMath/btTransform.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

class BodyGraphicsSink;
class Character;
class CharacterGraphics;
class CharacterModel;
class LiftGraphics;
class LiftModel;
class btCollisionObject;
class btCollisionShape;
class btCompoundShape;
struct BodyGraphicsProxy;

// The registry of a running game, on the host and on every client alike, with what only a
// player's own game keeps on top of it:
// - the request queues that the tools and panels fill and the network client drains into
//   messages for the server (a client never changes authoritative state itself), and the
//   answers the network client asks of the game (ClientGameServices);
// - the graphics hand-off of bodies to the part batches through a BodyGraphicsSink, and the
//   graphics keys of controllers and joints;
// - the visuals of the other players' characters and of every lift, with the lift platforms'
//   shown heights (moved toward their levels at the lift's speed, independent of the physics
//   height) at which the creations standing on them are drawn;
// - pick objects in the physics query world that let aiming rays find open-ended joints;
// - the local player's character.
//
// The constructor makes it the program-wide game object manager (next to the registry's own
// instance); the destructor clears that. Main thread, except notifyBodyMoved (physics task).
class GameObjectManager : public GOMBase, public ClientGameServices {
public:
    // Id space of the graphics keys of controllers and joints; keys are never reused.
    static constexpr int32_t GraphicsKeySpace = 5;
    // Body id of a joint pick object's proxy: aiming rays report such hits as joints.
    static constexpr int32_t JointPickBodyId = -6;

    // One per open-ended joint: a collision object in the query world holding the joint's pick
    // shape at its place in body A's frame.
    struct JointPickObject {
        std::shared_ptr<btCollisionObject> object;
        std::shared_ptr<btCollisionShape> pickShape;
        std::shared_ptr<btCompoundShape> compound;
        std::shared_ptr<BodyPhysicsProxy> proxy;
        int32_t revision = 0;
    };

    explicit GameObjectManager(std::shared_ptr<PhysicsBase> physics);
    // Takes the pick objects out of the query world and clears the program-wide instance.
    ~GameObjectManager() override;

    static GameObjectManager* getInstance();

    // Where bodies are drawn; empty (the default) draws nothing.
    void setGraphicsSink(std::shared_ptr<BodyGraphicsSink> sink);
    // Makes the drawn model of a character (the world installs one where there is a scene);
    // without one the characters have no model.
    // Makes the engine model of each lift's visual (empty: lifts are not drawn).
    using LiftModelFactory = std::function<std::shared_ptr<LiftModel>()>;
    void setLiftModelFactory(LiftModelFactory factory) { liftModelFactory = std::move(factory); }
    using CharacterModelFactory =
        std::function<std::shared_ptr<CharacterModel>(const Character&, bool local)>;
    void setCharacterModelFactory(CharacterModelFactory factory) {
        characterModelFactory = std::move(factory);
    }
    // A model by the installed factory (the local player's too); empty without one.
    std::shared_ptr<CharacterModel> makeCharacterModel(const Character& character, bool local) const {
        return characterModelFactory ? characterModelFactory(character, local) : nullptr;
    }
    const std::shared_ptr<BodyGraphicsSink>& getGraphicsSink() const { return graphicsSink; }
    // Makes the name tag box of a remote character (the play state installs one once its GUI
    // exists); without one the characters have no name tag.
    using NameTagFactory = std::function<std::unique_ptr<NameTagView>()>;
    void setNameTagFactory(NameTagFactory factory) { nameTagFactory = std::move(factory); }

    void setOwnId(uint64_t id) { ownId = id; }
    const uint64_t& getOwnId() const override { return ownId; }

    // Removes every character (releasing the remote characters' visuals and emptying the local
    // character), releases the lifts' visuals (the lifts themselves stay registered until the
    // registry goes), the steering seats' transform slots, the body graphics and the pick objects.
    void shutdown() override;
    // The registry's pass, then: the pose of every remote character's visual; ids of
    // controllers with a pending change request onto the controller queue (each id at most once
    // while queued), and the own lift's id onto the lift queue when it has a pending request;
    // each spring's compression becomes pose weight 0 of its graphics key.
    void synchronizedUpdate(float dt) override;
    // Physics task, each substep: the registry's pass, then every remote character seated in a
    // ragdoll is pinned to its seat.
    void physicsTick(float dt) override;
    // The registry's pass, then: every lift with a visual moves its shown height toward its
    // level by 6.5 x dt without passing it (stored in the lift and given to the visual); the
    // moved bodies' drawn transforms go to the graphics sink, a body standing on a lift with a
    // visual raised by (shown height - physics height) x 0.25 so that it rides the platform as
    // drawn (the bodies of a lift whose shown height changed are redrawn even when the physics
    // did not move them); then the remote characters' visuals take their events.
    void finishUpdate(float dt) override;
    // Before rendering: the steering visuals (updateJointStates), the sink's frame update, then
    // every lift visual's.
    void updateGraphics(float dt);
    // Every steering seat turns its shown wheel for dt; the wheel's transform in its body goes
    // into the transform slot of the seat's key. Nothing without a graphics sink.
    void updateJointStates(float dt);
    // Once per frame from the play state: the name tag of every remote character, its caption
    // the owner's name between two spaces; a visual without a tag gets one from the installed
    // factory first.
    void forEachCharacterGraphics();

    // The registry's; a removed body's description also leaves the part batches.
    bool removeBody(const std::shared_ptr<RigidBody>& body) override;
    // The registry's, then a graphics key; a steering seat where there is a graphics sink also
    // gets a transform slot under its key, and the wheel's pivot (bone "j_root" of its part's
    // model, at the world's scale) and turning axis (bone "j_ratt", of unit length) from the
    // sink. Without both bones the wheel keeps no pivot and axis and is drawn unturned.
    bool addController(const std::shared_ptr<NetObj>& controller) override;
    // The registry's; a steering seat's key and transform slot go with it.
    bool removeController(const std::shared_ptr<NetObj>& controller) override;
    bool addJoint(const std::shared_ptr<NetObj>& joint) override;
    bool removeJoint(const std::shared_ptr<NetObj>& joint) override;
    // The registry's; a character of the own id becomes the local character, any other gets a
    // visual.
    bool addCharacter(const std::shared_ptr<NetObj>& character) override;
    // The registry's; the local character is let go of, a remote one's visual is detached and
    // released.
    bool removeCharacter(const std::shared_ptr<NetObj>& character) override;
    // The registry's; an inserted lift gets a visual on its cell.
    bool addLift(const std::shared_ptr<NetObj>& lift) override;
    // The registry's; an erased lift's visual is detached and destroyed.
    bool removeLift(const std::shared_ptr<NetObj>& lift) override;
    void removeStaleJointPhysics(const std::shared_ptr<Joint>& joint) override;
    void updateJointPhysics(const std::shared_ptr<Joint>& joint) override;
    void updateBodyGraphics(const std::shared_ptr<RigidBody>& body) override;
    // Physics task: remembers the body for the next finish pass.
    void notifyBodyMoved(int32_t bodyId) override;

    // The drawing description of a body as it stands now.
    std::shared_ptr<BodyGraphicsProxy> createBodyGraphics(const RigidBody& body) const;

    // Every registered joint id, or controller id, appended in id order.
    void listJointIds(std::vector<int32_t>& out) const;
    void listControllerIds(std::vector<int32_t>& out) const;

    // The graphics key of a controller or joint; 0 when it has none.
    int32_t getControllerKey(int32_t controllerId) const;
    int32_t getJointKey(int32_t jointId) const;
    const std::map<int32_t, JointPickObject>& getJointPickObjects() const { return jointPickObjects; }
    const std::shared_ptr<Character>& getLocalCharacter() const { return localCharacter; }
    // The visuals of the remote characters, by character id, and of the lifts, by lift id.
    const std::map<int32_t, std::shared_ptr<CharacterGraphics>>& getCharacterGraphics() const {
        return characterGraphics;
    }
    const std::map<int32_t, std::shared_ptr<LiftGraphics>>& getLiftGraphics() const { return liftGraphics; }
    const CharacterInput& getLastSentInput() const { return lastSentInput; }
    ClientRequestQueues& getQueues() { return queues; }

    // ---- ClientGameServices ----
    bool getLocalInput(CharacterInput& input) override;
    void clearLocalInputEvents() override;
    bool getLocalViewAngles(ViewAngles& angles) override;
    ClientRequestQueues* getRequestQueues() override { return &queues; }
    bool takeControllerRequest(uint32_t controllerId, std::vector<uint8_t>& settings) override;
    bool takeLiftLevel(uint32_t liftId, uint32_t& level) override;

private:
    // World units per model unit of the parts' meshes and skeletons.
    static constexpr float ModelScale = 0.25f;

    // The wheel's pivot and axis of a steering seat just added, from its part's model.
    void setUpSteeringVisual(const std::shared_ptr<NetObj>& controller);
    void releasePickObject(JointPickObject& entry);
    void releaseAllPickObjects();
    void releaseAllCharacterGraphics();
    void releaseAllLiftGraphics();
    // Finish-pass step: the shown heights of the lifts with a visual; the bodies carried by a
    // lift whose shown height changed join the moved bodies.
    void moveDisplayedHeights(float dt, std::unordered_set<int32_t>& moved);
    // How far a body standing on a lift is drawn above its physics pose: the gap between the
    // shown and the physics height of its lift; 0 when the lift has no visual.
    float displayedLiftRaise(const RigidBody& body) const;

    std::shared_ptr<BodyGraphicsSink> graphicsSink;
    uint64_t ownId = 0;
    std::shared_ptr<Character> localCharacter;
    std::map<int32_t, std::shared_ptr<CharacterGraphics>> characterGraphics;
    CharacterModelFactory characterModelFactory;
    LiftModelFactory liftModelFactory;
    NameTagFactory nameTagFactory;
    std::map<int32_t, std::shared_ptr<LiftGraphics>> liftGraphics;
    std::map<int32_t, int32_t> jointKeys;
    std::map<int32_t, int32_t> controllerKeys;
    std::map<int32_t, JointPickObject> jointPickObjects;
    std::mutex movedBodiesMutex;
    std::unordered_set<int32_t> movedBodies;
    // Ids on the controller and lift queues not yet taken by the network client.
    std::unordered_set<uint32_t> queuedControllers;
    std::unordered_set<uint32_t> queuedLifts;
    ClientRequestQueues queues;
    CharacterInput lastSentInput;
};
