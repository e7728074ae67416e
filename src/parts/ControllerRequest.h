#pragma once

#include <cstdint>
#include <vector>

class GOMBase;

// Takes the pending change request of the registry's controller with the id: its settings as
// the host reads them, and the request cleared. False when the id names no controller there.
bool takeControllerRequest(const GOMBase& registry, uint32_t controllerId, std::vector<uint8_t>& settings);
