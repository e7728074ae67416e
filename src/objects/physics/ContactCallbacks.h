#pragma once

#include "objects/physics/PhysicsImpact.h"

#include <cstdint>
#include <vector>

class btCollisionObject;
class btCollisionObjectWrapper;
class btManifoldPoint;

// The physics library's two process-wide contact callbacks and the impact buffer they fill.
// Both run inside the parallel near phase of the physics step, on several workers at once.
//
// contactAddedCallback (installed by PhysicsBase::init; the library calls it for new contacts
// of objects flagged for custom material callbacks, which every body is): every contact is made
// stiff (makeContactStiff); a contact between two
// bodies of one non-zero connected group gets no friction and no restitution; a contact with a
// triangle of a mesh (the terrain) gets the library's internal-edge correction and its normal
// turned to point from the mesh towards the other object.
//
// contactProcessedCallback (installed by Physics::init; called for every contact point each
// step): ignores characters (capsules); records a hard impact (speed above 6) of a body against
// an object without a proxy in the impact buffer (64 a frame, the rest dropped); and, while a
// collision-sound ring is installed, a contact record of every moving contact that involves a
// body into the ring's current buffer.
bool contactAddedCallback(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int partId0,
                          int index0, const btCollisionObjectWrapper* wrap1, int partId1, int index1);
bool contactProcessedCallback(btManifoldPoint& point, void* body0, void* body1);

// The world's global constraint force mixing (PhysicsBase::GlobalCfm) is one softness for every
// constraint row whatever the bodies weigh: the bodies of a light block it lets rest calmly, a
// body of a few hundred mass units it lets sink through the ground. A contact therefore carries
// its own mixing, the global one times the inverse masses of its two objects (at most 1): as
// soft as before for bodies up to one mass unit, and as soft relative to their weight for
// heavier ones.
void setContactMixing(btManifoldPoint& point, const btCollisionObject* a, const btCollisionObject* b);

// Room of the impact buffer per frame.
constexpr int MaxImpactsPerFrame = 64;
// Impacts recorded since the last takeRecordedImpacts.
int recordedImpactCount();
// Replaces `out` by the impacts recorded since the last call and empties the buffer. Only while
// the physics world does not step (the physics task's synchronize).
void takeRecordedImpacts(std::vector<PhysicsImpact>& out);
