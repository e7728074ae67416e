// The connect tool's markers: what updateMarkers files into the marker sink from `back`.

#include "objects/model/ChildShape.h"
#include "objects/model/ControllerSeam.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "tools/ConnectLinks.h"
#include "tools/ConnectMarkerSink.h"
#include "tools/ConnectTool.h"

namespace {

// Joints of another kind are skipped in the joint pass and cannot start a drag line, though a
// controller's link to one is still drawn.
constexpr int32_t BearingKind = 1;
// An input of this type or SeatType gives the controller it feeds a slot number; other input types
// give none.
constexpr int32_t SteeringType = 3;
constexpr int32_t SeatType = 4;
constexpr int32_t SequenceType = 5;
constexpr float MarkerSize = 0.25f;
// Multiplies the normal size, so an aimed bearing is drawn at 0.25 * 1.25 = 0.3125.
constexpr float AimedGrowth = 1.25f;
// A highlighted bearing rises this far along its axis.
constexpr float AimedLift = 0.03125f;

Vec3f toVec3f(const btVector3& v) {
    return Vec3f(v.x(), v.y(), v.z());
}

// Zero and negative ids give null before the registry is asked, so callers can pass an unset
// selection straight in.
std::shared_ptr<ControllerBase> lookUpController(int32_t id) {
    GOMBase* objects = GOMBase::getInstance();
    if (objects == nullptr || id <= 0) {
        return nullptr;
    }
    const std::shared_ptr<NetObj> object = objects->getController(id);
    ControllerBase* controller = object ? ControllerSeam::get().asController(*object) : nullptr;
    // The aliasing constructor makes the result point at the ControllerBase while sharing
    // ownership of the NetObj. Holding the result therefore keeps the whole object alive.
    return controller != nullptr ? std::shared_ptr<ControllerBase>(object, controller) : nullptr;
}

std::shared_ptr<Joint> lookUpJoint(int32_t id) {
    GOMBase* objects = GOMBase::getInstance();
    return objects != nullptr && id > 0 ? objects->findJoint(id) : nullptr;
}

// A controller's marker point in its body and that body's slot; false without part or body.
bool controllerAnchor(ControllerBase& controller, const ConnectMarkerSink& sink, Vec3f& point,
                      int32_t& slot) {
    const std::shared_ptr<ChildShape> part = ControllerSeam::get().getShape(controller);
    const std::shared_ptr<RigidBody> body = part ? part->getBody() : nullptr;
    if (!body) {
        return false;
    }
    // The point stays in the body's local space; the slot tells the sink which body it belongs to.
    point = toVec3f(part->getLocalTransform().getOrigin());
    // The slot is passed on untested. True means only that a part and body were found, so a caller
    // that needs a positive slot must check for one.
    slot = sink.slotOf(body->getId());
    return true;
}

// Same contract as controllerAnchor, with body A as the joint's owner. False means that the joint
// has no body A.
bool jointAnchor(const Joint& joint, const ConnectMarkerSink& sink, Vec3f& point, int32_t& slot) {
    const std::shared_ptr<RigidBody> body = joint.getBodyA();
    if (!body) {
        return false;
    }
    point = toVec3f(ConnectTool::jointMarkerPoint(joint));
    slot = sink.slotOf(body->getId());
    return true;
}

} // namespace

// Decides whether the aimed controller is highlighted as a link target. A selected joint is
// considered first, then a selected controller; a negative selection means nothing is being
// linked, so any controller may start a link.
bool ConnectTool::canLinkTo(ControllerBase& controller) {
    ConnectLinks& links = ConnectLinks::get();
    if (back.selectedJoint > 0) {
        const std::shared_ptr<Joint> joint = lookUpJoint(back.selectedJoint);
        // Only a capacity of exactly zero refuses, so a negative capacity counts as room.
        return joint && links.jointCapacity(controller, joint->getJointKind()) != 0;
    }
    const int32_t selected = back.selectedController;
    if (selected < 0) {
        return true;
    }
    // This compares the selection with the aimed id, not with the argument. updateMarkers calls in
    // only for the aimed entry, so there the two are the same controller.
    if (selected == back.aimedController) {
        return false;
    }
    const std::shared_ptr<ControllerBase> source = lookUpController(selected);
    // The selected controller is the source and the argument the receiver, so the question is
    // whether the source has room for an output of the receiver's type.
    return source && links.outputCapacity(*source, ControllerSeam::get().getType(controller)) != 0;
}

void ConnectTool::updateMarkers() {
    if (!markers) {
        return;
    }
    ConnectMarkerSink& sink = *markers;
    ConnectLinks& links = ConnectLinks::get();
    ControllerSeam& seam = ControllerSeam::get();
    // The sink is refilled from nothing on each call, so a marker that is not filed again below
    // disappears.
    sink.clear();

    // Controllers: a billboard each, a seat's number, and their links.
    for (const auto& entry : back.shownControllers) {
        const std::shared_ptr<ControllerBase> controller = lookUpController(entry.first);
        ConnectMarkerSink::Billboard marker;
        // Skipping here also drops the controller's number and its outgoing lines, since those are
        // filed later in the same pass.
        if (!controller || !controllerAnchor(*controller, sink, marker.position, marker.slot) ||
            marker.slot <= 0) {
            continue;
        }
        const int32_t type = seam.getType(*controller);
        const float size = links.getMarkerScale(*controller) * MarkerSize;
        marker.width = marker.height = size;
        marker.colour = getTypeColour(type, false);
        // An aimed controller that cannot be linked falls through to the selection test. With no
        // joint selected, aiming at the selected controller itself thus gives the highlight colour
        // without the growth.
        if (entry.first == back.aimedController && canLinkTo(*controller)) {
            marker.colour = getTypeColour(type, true);
            marker.width = marker.height = size * AimedGrowth;
        } else if (entry.first == back.selectedController) {
            marker.colour = getTypeColour(type, true);
        }
        marker.layer = 0;
        sink.addController(marker);

        if (const std::shared_ptr<ControllerBase> input = seam.getFirstInput(*controller)) {
            const int32_t inputType = seam.getType(*input);
            if (inputType == SteeringType || inputType == SeatType) {
                const int32_t slot = links.getSeatOutputSlot(*input, controller);
                if (slot >= 0) {
                    // Copying the marker puts the number at the same place and size; the layer
                    // then carries the slot index.
                    ConnectMarkerSink::Billboard number = marker;
                    number.layer = slot;
                    number.colour = 0xffffffffu;
                    sink.addNumber(number);
                }
            }
        }
        // Links are filed from their source, so a link whose source is not among the shown
        // controllers gets no line here.
        for (const std::shared_ptr<ControllerBase>& output : links.getOutputs(*controller)) {
            ConnectMarkerSink::Line line;
            if (!output || !controllerAnchor(*output, sink, line.end, line.endSlot) || line.endSlot <= 0) {
                continue;
            }
            line.start = marker.position;
            line.startSlot = marker.slot;
            line.colour = marker.colour;
            sink.addLine(line);
        }
        for (const std::shared_ptr<Joint>& joint : links.getJoints(*controller)) {
            // The selected joint's line is left out because the drag section below draws a driven
            // bearing's link from its driver to the aim.
            if (!joint || joint->getId() == back.selectedJoint) {
                continue;
            }
            ConnectMarkerSink::Line line;
            if (!jointAnchor(*joint, sink, line.end, line.endSlot) || line.endSlot <= 0) {
                continue;
            }
            line.start = marker.position;
            line.startSlot = marker.slot;
            line.colour = marker.colour;
            sink.addLine(line);
        }
    }

    // Bearings: a marker mesh each, a sequence's number.
    for (const auto& entry : back.shownJoints) {
        const std::shared_ptr<Joint> joint = lookUpJoint(entry.first);
        const std::shared_ptr<RigidBody> body = joint ? joint->getBodyA() : nullptr;
        if (!joint || joint->getJointKind() != BearingKind || !body) {
            continue;
        }
        const btTransform frame = joint->getFrameA();
        // Column 2 of the basis is the frame's z axis in body A's space, which serves as the
        // bearing's axis.
        const btVector3 axis = frame.getBasis().getColumn(2);
        ConnectMarkerSink::Bearing bearing;
        bearing.position = toVec3f(frame.getOrigin());
        bearing.orientation = frame.getRotation();
        bearing.slot = sink.slotOf(body->getId());
        // A bearing that is both aimed and selected counts as selected only: it is highlighted but
        // neither enlarged nor lifted.
        const bool aimed = entry.first == back.aimedJoint && back.aimedJoint != back.selectedJoint;
        const bool selected = entry.first == back.selectedJoint;
        if (aimed) {
            bearing.scale = MarkerSize * AimedGrowth;
            bearing.position = toVec3f(frame.getOrigin() + axis * AimedLift);
        }
        const bool highlighted = aimed || selected;
        bearing.colour = highlighted ? JointHighlightColour : JointColour;
        // The layer encodes the driver: 0 for none, 1 or 2 for an ordinary driver running forward
        // or reversed, 3 or 4 for a sequence likewise.
        bearing.layer = 0;
        if (const std::shared_ptr<ControllerBase> driver = joint->getController()) {
            const int32_t type = seam.getType(*driver);
            const bool reversed = links.isJointReversed(*driver, joint);
            bearing.colour = getTypeColour(type, highlighted);
            if (type == SequenceType) {
                bearing.layer = reversed ? 4 : 3;
                if (bearing.slot > 0) {
                    ConnectMarkerSink::Billboard number;
                    number.position = toVec3f(frame.getOrigin() - axis * BearingMarkerOffset);
                    if (aimed) {
                        // Adding the same lift as the mesh keeps the number BearingMarkerOffset
                        // away from it, aimed or not.
                        number.position =
                            toVec3f(frame.getOrigin() + axis * (AimedLift - BearingMarkerOffset));
                    }
                    number.width = number.height = MarkerSize;
                    number.slot = bearing.slot;
                    number.layer = links.getSequenceJointIndex(*driver, joint);
                    number.colour = 0xffffffffu;
                    sink.addNumber(number);
                }
            } else {
                bearing.layer = reversed ? 2 : 1;
            }
        }
        sink.addBearing(bearing);
    }

    // The link being dragged.
    ConnectMarkerSink::Line drag;
    bool haveStart = false;
    // Lets the free end snap to an aimed joint. It stays false when the drag starts at a bearing
    // without a driver, so joint is never joined to joint.
    bool jointEnds = false;
    if (back.selectedController > 0) {
        if (const std::shared_ptr<ControllerBase> selected = lookUpController(back.selectedController)) {
            if (controllerAnchor(*selected, sink, drag.start, drag.startSlot) && drag.startSlot > 0) {
                drag.colour = getTypeColour(seam.getType(*selected), true);
                haveStart = true;
                jointEnds = true;
            }
        }
    } else if (back.selectedJoint > 0) {
        const std::shared_ptr<Joint> joint = lookUpJoint(back.selectedJoint);
        if (joint && joint->getJointKind() == BearingKind) {
            if (const std::shared_ptr<ControllerBase> driver = joint->getController()) {
                // A driven bearing's drag starts at its driver rather than at the bearing, in the
                // driver's unhighlighted colour.
                if (controllerAnchor(*driver, sink, drag.start, drag.startSlot)) {
                    drag.colour = getTypeColour(seam.getType(*driver), false);
                    haveStart = true;
                    jointEnds = true;
                }
            } else if (jointAnchor(*joint, sink, drag.start, drag.startSlot)) {
                drag.colour = JointHighlightColour;
                haveStart = true;
            }
        }
    }
    if (haveStart) {
        bool drawn = true;
        // An aimed controller takes precedence over an aimed joint as the line's end.
        const bool toController = back.aimedController > 0 && back.aimedController != back.selectedController;
        if (toController) {
            const std::shared_ptr<ControllerBase> target = lookUpController(back.aimedController);
            // A target that cannot be anchored suppresses the line altogether instead of sending
            // it to the aim point.
            drawn = target && controllerAnchor(*target, sink, drag.end, drag.endSlot) && drag.endSlot > 0;
        } else if (jointEnds && back.aimedJoint > 0) {
            const std::shared_ptr<Joint> target = lookUpJoint(back.aimedJoint);
            drawn = target && jointAnchor(*target, sink, drag.end, drag.endSlot) && drag.endSlot > 0;
        } else {
            drag.end = Vec3f();
            // With no target the end belongs to AimSlot instead of a body's slot.
            drag.endSlot = ConnectMarkerSink::AimSlot;
        }
        if (drawn) {
            sink.addLine(drag);
        }
    }
    sink.show();
}
