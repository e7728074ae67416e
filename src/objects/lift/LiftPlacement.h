#pragma once

#include "objects/geometry/Vec3i.h"

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_set>

class RigidBody;
class btCollisionObject;
class btMatrix3x3;

// The two searches that decide where a lift goes under a creation, both in the creation's own
// grid frame (cells of 0.25), independent of where its bodies stand in the world. The lift
// tool uses them for its preview and its request, the host's builder of blueprints on a lift
// before it places the new bodies.
//
// The bodies are swept through their physics proxies in the program-wide physics world; a
// body without physics yet is skipped. Penetrations are counted in that world. Not while the
// world steps.
using LiftBodySet = std::set<std::shared_ptr<RigidBody>>;
using LiftObjectSet = std::unordered_set<const btCollisionObject*>;

// One vertical probe: the lift's footprint slab (4 x 4 x 1 cells) rises 5.0 (20 cells) from
// just below cell `base` + (offsetX, offsetY, 0) through every body of the creation placed in
// its own grid frame. `out` becomes that column's cell at the level where the slab's top first
// touches the creation (base.z + 20 without a hit). True when some body was hit.
bool sweepLiftFootprint(const LiftBodySet& bodies, int32_t offsetX, int32_t offsetY, const Vec3i& base,
                        Vec3i& out);

// Probes the columns under the creation (integer bounds `low`, `high`) in rings growing around
// the middle, first hit wins: true with `out` the touching cell. False when no probe hits
// (`out` then holds the last probe's result and must not be used), and without probing for
// bounds that hold no cell or span more than 65536 cells.
bool findFreeLiftSpot(const LiftBodySet& bodies, const Vec3i& low, const Vec3i& high, Vec3i& out);

// The lowest lift level (0 to 19) at which the creation's box (its bounds shrunk by 1/32 on
// each side), turned by entry `rotation` of the rotation set "PropZ" and resting with cell
// `anchor` on the platform of a lift at `liftCell`, penetrates nothing but the ignored objects;
// `outLevel` becomes it, or 0 when there is none. True when such a level exists and the lift's
// own column from its foot to that platform cuts no object that has a proxy. Bounds that hold
// no cell give false and level 0.
bool placeOnLift(const LiftObjectSet& ignore, const Vec3i& low, const Vec3i& high, uint32_t rotation,
                 const Vec3i& liftCell, const Vec3i& anchor, int32_t& outLevel);

// The turn of a carried creation: entry `rotation` of the rotation set "PropZ" for the up
// normal (quarter turns about z).
btMatrix3x3 liftRotation(uint32_t rotation);
