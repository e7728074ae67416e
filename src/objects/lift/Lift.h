#pragma once

#include "objects/geometry/Vec3i.h"
#include "objects/model/BodyCarrier.h"
#include "objects/model/NetObj.h"

#include <LinearMath/btVector3.h>

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_set>

class AudioEventInterface;
class BodyPhysicsProxy;
class RigidBody;
class SteamWorkshopItem;
class btBoxShape;
class btCollisionObject;
class btCylinderShapeZ;
class btDynamicsWorld;

// A player's building platform: a foot on the block grid with a column and a platform that
// rises and sinks in levels of one cell (0.25), 0 to 20, and the creation it carries as static
// bodies sharing one grid frame anchored at the platform's top. A replicated object of kind 5,
// network type id 0.
//
// The host moves the level on its owner's requests (the registry's synchronise pass applies the
// request once the platform has arrived) and sends the new level; every process animates the
// platform's height toward the level at 6.5 levels per second in each physics substep and
// carries the bodies standing on it along.
//
// Data layouts (values written whole through the bit stream, so big-endian, no padding):
//   create (28 bytes): u32 id, u64 owner, i32 cell x, i32 cell y, i32 cell z, i32 level
//   update (4 bytes):  i32 level, plus StandsAtOnce in a change's update when the platform
//                      stands there at once (never in a whole update: a join, the save file)
//   request (4 bytes, owner's client to host): i32 move (+1 up, -1 down, 0 none)
// There is no continuous state: the height is never sent. A level the host stood the platform
// at without travel (a creation built on the lift at the level it fits at) is sent with
// StandsAtOnce added, and every receiver stands its platform there at once too.
//
// Physics: two rigid bodies of mass 0 outside the body registry of the physics world. The
// foot (a cross of two boxes 1.0 wide and 0.25 high, and the column, a z cylinder of radius
// 0.125 reaching up to the platform) is static; the platform (the same cross) is kinematic.
// Their proxies carry the ids -4 (foot) and -3 (platform) and the lift's id as connected group,
// so hit tests know them. They join the physics world at the first height update.
//
// Threads: updateHeight (with updatePhysics and moveCarriedBodies) runs in the physics task
// before each substep; the level rule, the carried-body operations and the data layouts run on
// the main thread, never at the same time. No lock of its own; sounds only queue requests.
class Lift : public NetObj, public BodyCarrier {
public:
    static constexpr int32_t MinLevel = 0;
    static constexpr int32_t MaxLevel = 20;
    // Levels per second of the platform's travel, and the world units of one level.
    static constexpr float LevelsPerSecond = 6.5f;
    static constexpr float LevelHeight = 0.25f;
    // Platform speed while it travels (6.5 levels per second x 0.25).
    static constexpr float PlatformSpeed = 1.625f;
    // Height a platform travels in one physics step of 0.025 s (the level rule's look-ahead).
    static constexpr float StepTravel = 0.1625f;
    // Proxy ids of the two physics bodies.
    static constexpr int32_t PlatformProxyId = -3;
    static constexpr int32_t BaseProxyId = -4;
    // Cells (of the lift and of its carried bodies' grid) are kept within +-CellLimit, far
    // beyond any world, so that no cell arithmetic can overflow.
    static constexpr int32_t CellLimit = 1 << 24;
    // Create, update and request data in bytes.
    static constexpr uint32_t CreateBytes = 28;
    static constexpr uint32_t UpdateBytes = 4;
    static constexpr uint32_t RequestBytes = 4;
    // Added to the update's level when the platform stands at it at once.
    static constexpr int32_t StandsAtOnce = 1 << 30;
    static constexpr const char* UsageSoundName = "Lift usage";

    using BodySet = std::set<std::shared_ptr<RigidBody>>;
    using ObjectSet = std::unordered_set<const btCollisionObject*>;

    // The host's (the registry's factory): the lift with its id and owner; cell and anchor
    // (0, 0, 0), level and height 0, no bodies, no physics and no sound until init.
    Lift(int32_t id, const uint64_t& owner);
    // The receiver's: id, owner, cell and level come from the create data.
    Lift();
    // Takes the physics bodies out of the physics world when they are still in it, then frees
    // the sound, the proxies, the shapes and the body set.
    ~Lift() override;
    Lift(const Lift&) = delete;
    Lift& operator=(const Lift&) = delete;

    // ---- NetObj ----
    int32_t getId() const override { return id; }
    int32_t getKind() const override { return NetObjKindLift; }
    uint8_t getTypeId() const override { return NetTypeLift; }
    int32_t getSyncState() const override { return syncState; }
    void markSynced() override {
        syncState = SyncStateNone;
        standing = false;
    }
    bool hasStateUpdates() override { return false; }
    void serializeCreate(uint64_t recipient, BitStream& stream) override;
    // Stores the flag and reads the create data; height := level, moves 0. A level outside
    // 0..20 is brought into it; create data cut short leaves the id at -1 (the receiver then
    // refuses the lift).
    void deserializeCreate(BitStream& stream, bool authoritative) override;
    void serializeUpdate(uint64_t recipient, BitStream& stream, bool full) override;
    // Reads the level; a level outside 0..20 is brought into it, an update cut short changes
    // nothing. A level sent with StandsAtOnce stands the platform there at once (standAtLevel).
    void deserializeUpdate(BitStream& stream) override;
    bool isVisibleTo(uint64_t) override { return true; }
    bool isPersistent() override { return true; }
    // Stores self; sync state 2 (created), no pending request, last delta 0; builds both
    // physics bodies (not yet in the world) and makes the "Lift usage" sound.
    void init(const std::shared_ptr<NetObj>& self) override;
    // Takes both physics bodies out of the world (waking what was around them) and releases
    // the sound.
    void onRemoved() override;

    // ---- the lift's own ----
    // Sync state 3: the registry erases the lift in its next synchronise pass.
    void markRemoved() { syncState = SyncStateRemoved; }
    bool hasPendingRequest() const { return requestChanged; }
    void clearPendingRequest() { requestChanged = false; }
    // The owner's requested move (4 bytes).
    void serializeRequest(BitStream& stream) const;
    // Reads a move into the pending move as its sign (+1, -1 or 0), so that no value from a
    // peer can step the level by more than one or overflow it. A request cut short changes
    // nothing. False when cut short.
    bool deserializeRequest(BitStream& stream);
    // Owner's client: the move the local player asks for; flags a pending request when it
    // changes.
    void setRequestedMove(int32_t move);

    // One animation step (physics task): the height moves toward the level by 6.5 x dt, the
    // physics bodies follow, carried bodies are moved by the change, and the usage sound is
    // started, placed and ended as the platform travels.
    void updateHeight(float dt);
    // Puts the physics bodies where the cell and the height say (taking them out of the world
    // and back in when they move) and sets the platform's velocity.
    void updatePhysics();
    // Raises every carried body's physics body by delta levels, sets its velocity to the
    // platform's and tells the registry that it moved.
    void moveCarriedBodies(float delta);
    // The registry's level rule (main thread, host): when there is a pending move and the
    // platform arrives within one physics step, the level moves by it (kept within 0..20);
    // a level change of an otherwise synced lift makes it changed (4). True when the level
    // changed. A change while the platform stands at its level starts a travel; the rule keeps
    // the lowest and highest level of the travel (passedOnTravel).
    bool applyLevelRule();
    // Whether the platform is under way to its level and its level has been `value` on this
    // travel (the level the travel started from included, a level it turned back from as
    // well). A player's copy of the lift follows the host's a latency behind: these are the
    // levels the player may still see its platform at.
    bool passedOnTravel(int32_t value) const;

    // ---- carried bodies ----
    // Puts the body on the lift. The first body fixes the anchor: the platform's top in the
    // body's frame, in cells rounded half away from zero. Where authoritative, the body is
    // marked changed, takes the lift's id and its interactive parts are deactivated.
    void attachBody(const std::shared_ptr<RigidBody>& body) override;
    // Where authoritative, the body is marked changed and stands on no lift (-1); it leaves
    // the set.
    void detachBody(const std::shared_ptr<RigidBody>& body) override;
    // (level - height) x 0.25.
    float travelToLevel() const override;
    // Where authoritative, the body is marked changed, stands on no lift, and its parts move to
    // a new dynamic body whose origin is moved by `offset`; the old body is then marked removed.
    // The body always leaves the set. Returns the new body, or empty (on a client, or when no
    // body could be made).
    std::shared_ptr<RigidBody> dropBody(const btVector3& offset, const std::shared_ptr<RigidBody>& body);
    // dropBody (no offset) on every body until the set is empty.
    void dropAllBodies();
    // Where authoritative, every part leaves the body with its joints and interactive part and
    // is marked removed, then the body is marked removed. The body always leaves the set.
    void removeBody(const std::shared_ptr<RigidBody>& body);
    // removeBody on every body until the set is empty.
    void removeAllBodies();
    // Re-seats a creation: every body of the set becomes a new static body turned by entry
    // `rotation` of the rotation set "PropZ" and placed so that cell `anchor` of its grid sits
    // on the platform's top; each new body is attached and its old body marked removed. A body
    // that is already static stays where it is. The lift's anchor becomes `anchor`.
    void placeBodies(const BodySet& bodies, uint32_t rotation, const Vec3i& anchor);
    // Whether the body, or any body joined to it through joints, reaches into the one-cell
    // layer on the platform's 4 x 4 cell top.
    bool isBodySupported(const std::shared_ptr<RigidBody>& body) const;
    // dropBody (no offset) on every carried body that is not supported.
    void dropUnsupportedBodies();
    // Adds the foot's and the platform's physics bodies (the ignore list of placement tests).
    void collectPhysicsObjects(ObjectSet& out) const;

    // ---- fields ----
    uint64_t getOwner() const { return owner; }
    const Vec3i& getCell() const { return cell; }
    // Kept within +-CellLimit.
    void setCell(const Vec3i& value);
    int32_t getLevel() const { return level; }
    // Kept within 0..20.
    void setLevel(int32_t value);
    // The platform stands at `value` (kept within 0..20) at once, without travel: the physics
    // bodies are put there and every carried body moves with the platform. Where authoritative,
    // a synced lift becomes changed and its update tells the receivers to stand theirs there
    // at once as well.
    void standAtLevel(int32_t value);
    float getHeight() const { return height; }
    void setHeight(float value) { height = value; }
    int32_t getPendingMove() const { return pendingMove; }
    void setPendingMove(int32_t value) { pendingMove = value; }
    int32_t getRequestedMove() const { return requestedMove; }
    const Vec3i& getAnchor() const { return anchor; }
    float getDisplayedHeight() const { return displayedHeight; }
    void setDisplayedHeight(float value) { displayedHeight = value; }
    float getLastDelta() const { return lastDelta; }
    const BodySet& getBodies() const { return bodies; }
    const std::shared_ptr<BodyPhysicsProxy>& getBaseProxy() const { return base; }
    const std::shared_ptr<BodyPhysicsProxy>& getPlatformProxy() const { return platform; }
    const std::shared_ptr<AudioEventInterface>& getUsageSound() const { return usageSound; }
    // The platform's top centre in the world at the target level.
    btVector3 getLiftTop() const;
    // The cell height of the platform's top when it stands at `atLevel`.
    int32_t getTopCell(int32_t atLevel) const { return cell.z + atLevel + 2; }
    // The library record whose blueprint the player last built on this lift (the owner's own
    // game only). Held weakly: it expires when the library drops the record.
    const std::weak_ptr<SteamWorkshopItem>& getLibraryItem() const { return libraryItem; }
    void setLibraryItem(std::weak_ptr<SteamWorkshopItem> item) { libraryItem = std::move(item); }

private:
    void buildPhysics();
    // Takes both bodies out of the world (when in it), waking what overlaps each.
    void removeFromWorld();
    void setColumnHalfHeight(float halfHeight);
    // Height := level, at once, with the physics bodies and the carried bodies.
    void standAtOnce();

    std::weak_ptr<Lift> self;
    int32_t id = -1;
    uint64_t owner = 0;
    int32_t syncState = SyncStateNone;
    Vec3i cell;
    int32_t level = 0;
    // The lowest and highest level of the current travel; only meaningful while the platform
    // is under way.
    int32_t travelLowest = 0;
    int32_t travelHighest = 0;
    int32_t pendingMove = 0;
    int32_t requestedMove = 0;
    bool requestChanged = false;
    // The level was stood at at once since the last update was sent.
    bool standing = false;
    Vec3i anchor;
    float displayedHeight = 0.0f;
    BodySet bodies;
    float height = 0.0f;
    float lastDelta = 0.0f;
    std::unique_ptr<btBoxShape> baseBoxX;
    std::unique_ptr<btBoxShape> baseBoxY;
    std::unique_ptr<btCylinderShapeZ> column;
    std::unique_ptr<btBoxShape> platformBoxX;
    std::unique_ptr<btBoxShape> platformBoxY;
    std::shared_ptr<BodyPhysicsProxy> base;
    std::shared_ptr<BodyPhysicsProxy> platform;
    std::shared_ptr<AudioEventInterface> usageSound;
    std::weak_ptr<SteamWorkshopItem> libraryItem;
};
