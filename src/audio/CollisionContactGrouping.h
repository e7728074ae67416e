#pragma once

#include "objects/physics/CollisionContactRecord.h"

#include <cstdint>

// Merges the records of one list that share a key (first id, second id, first child, second
// child, surface): their vectors are averaged and the survivors are written back in ascending
// key order; count is set to the number of survivors. A negative count is taken as 0.
void groupContacts(CollisionContactRecord* records, int32_t& count);
