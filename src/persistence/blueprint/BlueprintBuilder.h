#pragma once

#include "persistence/BlueprintBuildResult.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BlueprintObjects;
class Lift;

// The host's two builders of blueprint text (main thread).

// A player's blueprint, sent as one LZ4 block of `textLength` bytes of text, built as ghost
// bodies of `owner` and placed on the lift when it has room. Status 0 (nothing built) without
// a lift or on a lift that carries bodies; 2 when the block does not decode into exactly
// `textLength` bytes (at most BlueprintBuildRequest::MaxTextBytes) or the text is not a JSON
// object; 3, 4, 6 from the readers; 1 placed (offset: the lift cell; the lift takes the found
// level); 5 built without room. On 2, 3, 4 and 6 the objects made so far are in `record` for
// the caller's destroyAll.
BlueprintBuildResult buildBlueprintOnLift(int32_t textLength, const std::vector<uint8_t>& compressed,
                                          BlueprintObjects& record, uint64_t owner,
                                          const std::shared_ptr<Lift>& lift);

// A world creation of the terrain: static bodies (dynamic where a body's "type" is 0) turned by
// the quaternion (x, y, z, w) and moved so that the centre of its block bounds, before the
// turn, lies at the position. Status 0 when built or when the text does not parse; a failed
// read removes what it made and gives the readers' status.
BlueprintBuildResult spawnBlueprint(float x, float y, float z, const std::string& text, float qx, float qy,
                                    float qz, float qw);
