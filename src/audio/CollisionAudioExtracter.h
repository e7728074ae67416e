#pragma once

#include "app/Vec3f.h"
#include "audio/CollisionAudioData.h"
#include "audio/SustainedContactData.h"
#include "audio/VehicleImpact.h"
#include "objects/physics/CollisionContactRecord.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

// Turns classified contacts into the records the collision sounds play from: impact candidates
// (one per side), impacts on jointed creations (per joint group) and rolling/sliding contacts.
// Bodies are looked up through the running world's object manager; holds no state.
class CollisionAudioExtracter {
public:
    using ImpactCollector = std::function<void(const CollisionAudioData&)>;
    using VehicleImpactMap = std::map<int32_t, VehicleImpact>;
    using VectorFunction = std::function<Vec3f(const CollisionContactRecord&)>;
    using SpeedFunction = std::function<float(const CollisionContactRecord&)>;

    // Reports zero, one or two candidates to the collector and may add vehicle entries (an
    // existing entry for a group is kept).
    void extractImpact(const CollisionContactRecord& record, const ImpactCollector& collector,
                       VehicleImpactMap& vehicles) const;
    // False when the contact yields no rolling/sliding record.
    bool extractRolling(const CollisionContactRecord& record, SustainedContactData& out) const;
    bool extractSliding(const CollisionContactRecord& record, SustainedContactData& out) const;
    bool extractSustained(const CollisionContactRecord& record, const VectorFunction& velocity,
                          const SpeedFunction& speed, SustainedContactData& out) const;

    // The impact collector's rule for a list of candidates: merges the candidate into the first
    // entry of the same material less than 1 unit away (positions and velocities averaged over
    // the merged candidates, sizes added, the larger speed kept), else appends it. Bind it to the
    // list, e.g. [&list](const CollisionAudioData& d) { collectImpact(list, d); }.
    static void collectImpact(std::vector<CollisionAudioData>& list, const CollisionAudioData& candidate);

    // The value functions of rolling and sliding contacts (both sides get the same values).
    // Rolling: half the faster side's (point + linear velocity), the larger rotational speed.
    static Vec3f rollingVelocity(const CollisionContactRecord& record);
    static float rollingSpeed(const CollisionContactRecord& record);
    // Sliding: the faster side's linear velocity, the relative speed at the contact.
    static Vec3f slidingVelocity(const CollisionContactRecord& record);
    static float slidingSpeed(const CollisionContactRecord& record);
};
