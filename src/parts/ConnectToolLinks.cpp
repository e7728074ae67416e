/*
 * Answers the connect tool's questions about controllers through the ConnectLinks interface, by
 * passing them to the controller concerned. The seat and sequence questions first test the
 * controller's real type, because the base class has no such answer to forward to.
 * installConnectToolLinks hands over the one object that answers, which holds no state of its own.
 */
#include "parts/ConnectToolLinks.h"

#include "parts/ControllerBase.h"
#include "parts/driving/SeatController.h"
#include "parts/logic/SequenceController.h"
#include "tools/ConnectLinks.h"

namespace {

class PartConnectLinks : public ConnectLinks {
public:
    int32_t jointCapacity(ControllerBase& controller, int32_t jointKind) override {
        return controller.jointCapacity(jointKind);
    }
    int32_t outputCapacity(ControllerBase& controller, int32_t controllerType) override {
        return controller.outputCapacity(controllerType);
    }
    bool acceptsJoint(const ControllerBase& controller, int32_t jointKind) override {
        return controller.acceptsJointKind(jointKind);
    }
    bool acceptsOutput(const ControllerBase& controller, int32_t controllerType) override {
        return controller.acceptsOutputType(controllerType);
    }
    bool hasOutput(const ControllerBase& controller, const std::shared_ptr<ControllerBase>& output) override {
        return controller.hasOutput(output);
    }
    std::vector<std::shared_ptr<ControllerBase>> getOutputs(const ControllerBase& controller) override {
        const auto& outputs = controller.getOutputs();
        // The result holds copies of the shared pointers, so the caller can connect and disconnect
        // while walking it without upsetting the controller's own list.
        return {outputs.begin(), outputs.end()};
    }
    std::vector<std::shared_ptr<Joint>> getJoints(const ControllerBase& controller) override {
        const auto& joints = controller.getJoints();
        return {joints.begin(), joints.end()};
    }
    bool isJointReversed(const ControllerBase& controller, const std::shared_ptr<Joint>& joint) override {
        return controller.isJointReversed(joint);
    }
    float getMarkerScale(const ControllerBase& controller) override { return controller.getMarkerScale(); }
    int32_t getSeatOutputSlot(const ControllerBase& seat,
                              const std::shared_ptr<ControllerBase>& controller) override {
        // A controller that is no seat answers -1 instead of failing.
        const auto* typed = dynamic_cast<const SeatController*>(&seat);
        return typed != nullptr ? typed->getOutputSlot(controller) : -1;
    }
    int32_t getSequenceJointIndex(const ControllerBase& sequence,
                                  const std::shared_ptr<Joint>& joint) override {
        const auto* typed = dynamic_cast<const SequenceController*>(&sequence);
        return typed != nullptr ? typed->getJointIndex(joint) : -1;
    }
    void getWorldPosition(const ControllerBase& controller, btVector3& position,
                          btVector3& velocity) override {
        // Zero directions make getWorldTransform skip its two rotations. Position and velocity
        // keep the caller's values when the controller has no body, so they should be set before
        // the call.
        btVector3 unusedA(0, 0, 0);
        btVector3 unusedB(0, 0, 0);
        controller.getWorldTransform(position, velocity, unusedA, unusedB);
    }
};

} // namespace

void installConnectToolLinks() {
    // Static, because the installed pointer must stay valid after this function returns.
    static PartConnectLinks links;
    ConnectLinks::install(&links);
}
