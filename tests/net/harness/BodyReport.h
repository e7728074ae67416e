#pragma once

#include <cstdint>
#include <string>

class GOMBase;
class PhysicsBase;

// What a body of a world is about, for a test that finds it where it should not be: its record
// (type, pose, lift), its parts (id, item, cell, interactive part), its simulated body (activation
// state, sleeping flag, velocities, motion factors), the joints on its parts with what drives
// them and where those drivers stand, and what its simulated body touches (bodies, lifts, ground).
// One line per fact, each starting with `indent`. Likewise a character: its owner, seat, input,
// velocities, ground and what its ghost touches. Test-only.
class BodyReport {
public:
    static std::string explain(const GOMBase& registry, const PhysicsBase* physics, int32_t bodyId,
                               const std::string& indent = "  ");
    static std::string explainCharacter(const GOMBase& registry, int32_t characterId,
                                        const std::string& indent = "  ");
};
