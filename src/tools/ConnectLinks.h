#pragma once

#include <LinearMath/btVector3.h>

#include <cstdint>
#include <memory>
#include <vector>

class ControllerBase;
class Joint;

// What the connect tool asks of an interactive part beyond the object model's controller seam
// (its type, part and first input): its links, the room it has for more and how its markers
// are drawn. The tools library does not link the parts library; the parts library installs its
// implementation before main, and each operation forwards to the ControllerBase operation of
// the same name. The default answers as a part that takes nothing and has no links.
//
// The capacity queries show the part's own refusal message when they answer 0.
class ConnectLinks {
public:
    virtual ~ConnectLinks() = default;

    virtual int32_t jointCapacity(ControllerBase& controller, int32_t jointKind);
    virtual int32_t outputCapacity(ControllerBase& controller, int32_t controllerType);
    // Whether the part drives joints of that kind (parts of that type) at all, full or not.
    virtual bool acceptsJoint(const ControllerBase& controller, int32_t jointKind);
    virtual bool acceptsOutput(const ControllerBase& controller, int32_t controllerType);
    virtual bool hasOutput(const ControllerBase& controller, const std::shared_ptr<ControllerBase>& output);
    virtual std::vector<std::shared_ptr<ControllerBase>> getOutputs(const ControllerBase& controller);
    virtual std::vector<std::shared_ptr<Joint>> getJoints(const ControllerBase& controller);
    virtual bool isJointReversed(const ControllerBase& controller, const std::shared_ptr<Joint>& joint);
    // The marker's size is this times 0.25.
    virtual float getMarkerScale(const ControllerBase& controller);
    // A seat's quickbar slot of the controller; -1 when the seat has none or is no seat.
    virtual int32_t getSeatOutputSlot(const ControllerBase& seat,
                                      const std::shared_ptr<ControllerBase>& controller);
    // A sequence controller's row of the joint; -1 when it has none or is no sequence.
    virtual int32_t getSequenceJointIndex(const ControllerBase& sequence,
                                          const std::shared_ptr<Joint>& joint);
    // The part's world position and velocity; the arguments stay as they are without a body.
    virtual void getWorldPosition(const ControllerBase& controller, btVector3& position, btVector3& velocity);

    // The installed implementation, or the default.
    static ConnectLinks& get();
    // Installs an implementation that must outlive every use; null puts the default back.
    static void install(ConnectLinks* links);
};
