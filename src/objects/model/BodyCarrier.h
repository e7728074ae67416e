#pragma once

#include <memory>

class RigidBody;

// What a static body needs of the lift that carries it. The lift (a registered object of kind 5)
// implements it: attaching puts the body into the lift's set of carried bodies and, where the
// lift is authoritative, gives the body the lift's id; detaching takes it out again (and, where
// authoritative, sets the body's lift id to -1). A static body learns or loses its lift through
// its update data and its removal, and calls these on the lift it finds in the registry.
//
// Main thread only.
class BodyCarrier {
public:
    virtual void attachBody(const std::shared_ptr<RigidBody>& body) = 0;
    virtual void detachBody(const std::shared_ptr<RigidBody>& body) = 0;
    // World units the carried bodies still rise (negative: sink) until the platform stands at
    // its level.
    virtual float travelToLevel() const = 0;

protected:
    BodyCarrier() = default;
    BodyCarrier(const BodyCarrier&) = default;
    BodyCarrier& operator=(const BodyCarrier&) = default;
    ~BodyCarrier() = default;
};
