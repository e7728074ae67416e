#pragma once

#include "app/Vec3f.h"

#include <cstdint>
#include <memory>
#include <string>

class Character;
class ChildShape;
class ControllerBase;
class Joint;
class NetObj;

// What the object model asks of an interactive part (ControllerBase, in the parts library)
// that a child shape carries or that drives a joint. The object library does not link the
// parts library: child shapes and joints hold their controller as a shared pointer to the
// forward-declared ControllerBase and reach it only through this seam.
//
// The parts library installs its implementation once (install) before any controller is
// attached; each operation forwards to the ControllerBase operation of the same name. Until
// then the default seam does nothing, answers false and gives no input controller, so the
// object model runs headless without interactive parts.
//
// The registry holds its controllers as replicated objects and drives them through the pass
// operations below: step, postStep and update from the World task, physicsTick from the physics
// task, the others on the main thread, each where the registry's pass runs; the rest are main
// thread only, like the operations that call them (part and joint editing). install is called
// during start-up before any world exists.
class ControllerSeam {
public:
    virtual ~ControllerSeam() = default;

    // Stores the part that carries the controller (empty to detach); with a part it applies
    // the item's kind data and raises the revision when authoritative.
    virtual void setShape(ControllerBase& controller, const std::shared_ptr<ChildShape>& part);
    // Lets go of whatever the controller holds (a seat lets its character stand up).
    virtual void releaseOccupant(ControllerBase& controller);
    virtual void disconnectAllOutputs(ControllerBase& controller);
    virtual void disconnectAllJoints(ControllerBase& controller);
    // The first controller of the input list, or empty.
    virtual std::shared_ptr<ControllerBase> getFirstInput(ControllerBase& controller);
    // Removes `output` from the controller's outputs (and the controller from its inputs).
    virtual bool disconnectOutput(ControllerBase& controller, const std::shared_ptr<ControllerBase>& output);
    // Removes `input` from the controller's inputs.
    virtual bool removeInput(ControllerBase& controller, const std::shared_ptr<ControllerBase>& input);
    // Removes the joint from the controller's joints and clears the joint's controller.
    virtual bool disconnectJoint(ControllerBase& controller, const std::shared_ptr<Joint>& joint);
    // Puts the controller at rest (a creation placed on a lift stops driving).
    virtual void deactivate(ControllerBase& controller);
    // The controller's revision += 1, on the host and on a replica (a removed one keeps its -1).
    virtual void incrementRevision(ControllerBase& controller);
    // The controller's revision := -1 (removed; the registry erases it in its next pass).
    virtual void markRemoved(ControllerBase& controller);

    // ---- the registry's passes ----
    // The registered object as a controller; null when it is none (the default seam knows no
    // controllers, so the registry's passes then leave its controller entries alone).
    virtual ControllerBase* asController(NetObj& object);
    // Whether the controller's revision is negative (removed; the registry erases it).
    virtual bool isRemoved(ControllerBase& controller);
    // The controller's kind (ControllerType: seat, engine, sensor ...); 0 here.
    virtual int32_t getType(ControllerBase& controller);
    // One fixed step of 0.025 s (compute), then postStep (commit) once every controller stepped.
    virtual void step(ControllerBase& controller, float dt);
    virtual void postStep(ControllerBase& controller);
    // Once per frame after the fixed steps, with the frame time.
    virtual void update(ControllerBase& controller, float frameTime);
    // Every physics substep.
    virtual void physicsTick(ControllerBase& controller, float dt);
    // Main thread, once per frame in the registry's finishing pass.
    virtual void synchronize(ControllerBase& controller);
    // Host, every frame: drops the links to parts that left the controller's connected creation.
    virtual void checkBodyChange(ControllerBase& controller);
    // Stops the controller's looping sounds before the registry erases it.
    virtual void stopAudio(ControllerBase& controller);
    // The part that carries the controller, or empty (a character follows its seat's part).
    virtual std::shared_ptr<ChildShape> getShape(ControllerBase& controller);

    // ---- use by the local player ----
    // A character starts or stops using the controller (a seat takes or lets go of it); true
    // when the controller acted on it.
    virtual bool interact(ControllerBase& controller, const std::shared_ptr<Character>& character);
    virtual bool release(ControllerBase& controller, const std::shared_ptr<Character>& character);
    // A seat control (SeatControl) of the seated player; true when the controller took it.
    virtual bool controlPressed(ControllerBase& controller, int32_t control);
    virtual bool controlReleased(ControllerBase& controller, int32_t control);
    // The controller's object id; -1 here.
    virtual int32_t getId(ControllerBase& controller);

    // ---- a seated character's pose ----
    // The seat's ragdoll pose name; empty for a controller that is no seat.
    virtual std::string getRagdollPose(ControllerBase& controller);
    // Where the seat holds its character's named bone (offset in the seat part's frame); false
    // when it holds no such bone or is no seat.
    virtual bool getBoneAttachment(ControllerBase& controller, const std::string& bone, Vec3f& offset,
                                   bool& freeRotation);

    // The installed seam, or the do-nothing default.
    static ControllerSeam& get();
    // Installs a seam that must outlive every use; null puts the default back.
    static void install(ControllerSeam* seam);
};
