#pragma once

#include "objects/geometry/TransformRecord.h"
#include "objects/geometry/Vec3i.h"

#include <LinearMath/btTransform.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class ChildShape;
class GOMBase;
class Joint;
class Lift;
class RigidBody;

// The body bookkeeping that the host's request handlers share: the test that a new part fits,
// the joining of touching static bodies, the splitting of bodies that fell apart and the
// settling of bodies that lost their support, the cutting and painting of boxes of block cells,
// and the re-expression of parts on another body's grid for welding.
//
// Everything works on the program-wide registry (GOMBase) and its physics world; on a process
// without a registry every operation does nothing and answers false or empty. Main thread only,
// between frames' physics steps (the handlers run in the server's receive).
class RequestBodyOperations {
public:
    // Deeper than this a contact counts as an overlap.
    static constexpr float FitPenetration = 0.04f;

    // The body's pose in the world: its physics pose when it has physics, else its stored
    // transform. The identity for no body.
    static btTransform worldTransformOf(const std::shared_ptr<RigidBody>& body);

    // May the part (in no body yet) stand at `reference` composed with its place in its grid?
    // Its collision shape is tested against the game objects of the physics world (bodies,
    // characters, lifts), and against the terrain too when `countTerrain`; it fits when no
    // contact is deeper than FitPenetration. Touching faces fit.
    static bool partFits(const btTransform& reference, ChildShape& part, bool countTerrain);
    // Whether the terrain keeps a part out of the body of that id (as the build mode's
    // placement check reckons it): only a part of a dynamic body, which would move, is kept out;
    // a part on the ground, a lift or a static body may reach into the terrain, as generated
    // ground lies off the block grid.
    static bool terrainBlocksPartOf(int32_t bodyId);

    // Ids of the registered static bodies whose parts touch the part face to face (or overlap
    // it), the part's own body excluded; true when there is at least one. The part must be in
    // `body`.
    static bool findTouchingStaticBodies(std::set<int32_t>& out, const std::shared_ptr<RigidBody>& body,
                                         ChildShape& part);
    // When the body is static and on no lift: every touching static body on no lift moves its
    // parts into the body and is marked removed.
    static void mergeTouchingStaticBodies(const std::shared_ptr<RigidBody>& body, ChildShape& part);

    // Splits every group of parts that no longer hangs together off into a new body and
    // settles each resulting body and finally the body itself. Returns the number of groups
    // split off.
    static int splitAndSettleBody(const std::shared_ptr<RigidBody>& body);
    // One group off the body into a new body of the same kind (static ones on the same lift);
    // empty when the body hangs together.
    static std::shared_ptr<RigidBody> splitOffGroup(const std::shared_ptr<RigidBody>& body);
    // A static body that its lift no longer supports is dropped by the lift; a static body on
    // no lift that overlaps no static object of the world (terrain) becomes dynamic. Returns
    // the body that took the parts over, or empty when the body stays as it is.
    static std::shared_ptr<RigidBody> settleBody(const std::shared_ptr<RigidBody>& body);

    // The block parts of the body that overlap the box of cells [lo, hi) (hi excluded), in the
    // body's part order.
    static std::vector<std::shared_ptr<ChildShape>> blocksInBox(const std::shared_ptr<RigidBody>& body,
                                                                const Vec3i& lo, const Vec3i& hi);
    // Takes the cells [lo, hi) out of every block of the body: each overlapping block leaves the
    // body and is marked removed, the pieces of it outside the box stay as new parts. True when
    // any block was cut.
    static bool removeBlocksInBox(const Vec3i& lo, const Vec3i& hi, const std::shared_ptr<RigidBody>& body);
    // Gives the cells [lo, hi) of every block of the body the colour: each overlapping block
    // keeps only its cells inside the box (new colour), its pieces outside keep the old colour.
    // True when any block was painted.
    static bool paintBlocksInBox(const Vec3i& lo, const Vec3i& hi, uint32_t colour,
                                 const std::shared_ptr<RigidBody>& body);
    // The part leaves the body with its interactive part and joints and is marked removed.
    static bool removePartFromBody(const std::shared_ptr<ChildShape>& part,
                                   const std::shared_ptr<RigidBody>& body);

    // Half away from zero.
    static int32_t roundAway(float value);
    // The transform a weld applies: every rotation element rounded to -1, 0 or 1 (the record
    // may carry float noise, up to the 0.25 the message reader lets through) and the origin as
    // sent. False, with `out` untouched, when the record is not finite or the rounded rotation is
    // not a turn onto the grid (a unit axis in each row, the rows a right-handed frame).
    static bool gridTransform(const TransformRecord& record, btTransform& out);
    // Whether every cell that a part of the bodies covers, and every joint cell the parts hold,
    // lands within `limit` cells of the new grid's origin through the grid transform `m` (what
    // transformPart would make of them). Reckoned in double, so any stored cell will do.
    static bool landsWithinCells(const std::vector<std::shared_ptr<RigidBody>>& bodies, const btTransform& m,
                                 int32_t limit);
    // Re-expresses a part through the rigid transform `m` (grid of one body into the grid of
    // another, world units, axis-aligned rotation): cell and axes on the new grid, a block made
    // axis-aligned at its lower corner with its absolute extents; the part's joint ends follow.
    static void transformPart(ChildShape& part, const btTransform& m);
    // The body and every body joined to it through joints, each once, the body first.
    static std::vector<std::shared_ptr<RigidBody>> connectedBodies(const std::shared_ptr<RigidBody>& body);
    // The registered lift of that id, or empty.
    static std::shared_ptr<Lift> findLift(int32_t liftId);
    // The lift the body stands on, or empty.
    static std::shared_ptr<Lift> liftOf(const std::shared_ptr<RigidBody>& body);
};
