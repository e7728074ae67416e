#pragma once

#include "objects/client/BodyGraphicsProxy.h"
#include "objects/database/ItemUuid.h"
#include "objects/geometry/Vec3i.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

// What the library shows of a blueprint without building it: the part counts, one drawing
// record per body and the creation's extent in cells. Nothing is made in the world, and the
// part database only decides how a part is drawn, so Workshop blueprints with parts this game
// does not know still list them.

// Part uuid to number of parts; a block counts its cells. 64 bits: a file may hold many large
// blocks whose cells together pass any 32-bit count.
using BlueprintPartCounts = std::map<ItemUuid, int64_t>;
using BlueprintPreviewBodies = std::vector<std::shared_ptr<BodyGraphicsProxy>>;

// The start values of the extent: a blueprint without parts leaves the corners so.
inline constexpr Vec3i BlueprintExtentMinStart{2147483647, 2147483647, 2147483647};
inline constexpr Vec3i BlueprintExtentMaxStart{-2147483647 - 1, -2147483647 - 1, -2147483647 - 1};

// Whether the file is small enough to be built: no larger than the blueprint text a build
// request carries. The library refuses larger files; the preview reader reads nothing of them.
bool blueprintFileFitsBuild(const std::filesystem::path& path);

// Reads "blueprint.json" at `path` into the three outputs (the corners are reset first). A
// missing, empty, oversized or unparsable file gives empty outputs. A malformed uuid, a cell or
// block size out of bounds (cells beyond the lift's limit, sizes whose cells do not fit a
// 32-bit count) or a member of a type that cannot be read throws std::runtime_error, which the
// library reports; the outputs are then incomplete and must be dropped.
void readBlueprintForImport(BlueprintPartCounts& counts, const std::filesystem::path& path,
                            BlueprintPreviewBodies& bodies, Vec3i& minimum, Vec3i& maximum);
// The same for blueprint text already in memory (the export window's view of a lift).
void readBlueprintTextForImport(BlueprintPartCounts& counts, const std::string& text,
                                BlueprintPreviewBodies& bodies, Vec3i& minimum, Vec3i& maximum);
