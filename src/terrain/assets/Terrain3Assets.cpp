/*
 * Keeps a window of terrain cells in step with a moving point by diffing the cells it holds
 * against the cells it now wants. update does the diff and leaves the outcome in pending lists;
 * synchronize and spawnBlueprints read those lists, and clearPending empties them afterwards, so a
 * list that is not cleared is applied again. The codes map links the halves: update writes a
 * detail code for an instance id, and synchronize strips the marker bit before passing the level
 * to the asset manager.
 */
#include "terrain/assets/Terrain3Assets.h"
#include "terrain/surface/Terrain3TreeGrid.h"

#include "app/settings/TextFile.h"
#include "app/settings/UserFolders.h"
#include "audio/AudioManager.h"
#include "terrain/assets/Terrain3AssetManager.h"

#include <cmath>
#include <system_error>

namespace {

// Squared distances that bound the cell levels 0, 1 and 2 (100, 200 and 400 units).
constexpr float CellLodLimits[3] = {10000.0f, 40000.0f, 160000.0f};
// Squared distances that bound the fine grades 0 to 6 (25 .. 800 units); beyond is grade 7.
constexpr float GradeLimits[7] = {625.0f, 2500.0f, 6400.0f, 10000.0f, 40000.0f, 160000.0f, 640000.0f};
// A placement file larger than this is no blueprint the game wrote.
constexpr std::uintmax_t MaxBlueprintBytes = 64u << 20;

// A placement's name as a file in the blueprint folder: a plain file name only.
bool isPlainFileName(const std::string& name) {
    // "." and ".." name folders, and a zero byte would cut the name short wherever the path is
    // passed on as a C string.
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) {
        return false;
    }
    // Both slashes and the colon are refused whatever the platform, so "house.txt" passes while
    // "a/b" and "c:x" do not.
    return name.find_first_of("/\\:") == std::string::npos;
}

} // namespace

Terrain3Assets::Terrain3Assets(Ogre::SceneManager* scene) : sceneManager(scene) {}

Terrain3Assets::~Terrain3Assets() = default;

// The member is assigned last, so an exception from setup or loadDatabase leaves the previous
// manager in place.
void Terrain3Assets::init() {
    auto loaded = std::make_shared<Terrain3AssetManager>();
    loaded->setup(sceneManager);
    loaded->loadDatabase();
    manager = std::move(loaded);
}

void Terrain3Assets::init(std::shared_ptr<Terrain3AssetManager> value) {
    manager = std::move(value);
}

// The limits are inclusive and tried from nearest to farthest: 10000 gives level 0, 10001 gives
// level 1, and whatever lies beyond 160000 gives 3.
int32_t Terrain3Assets::cellLod(float d2) {
    for (int32_t level = 0; level < 3; ++level) {
        if (d2 <= CellLodLimits[level]) {
            return level;
        }
    }
    return 3;
}

// Works as cellLod does, with seven limits: 2500 (50 units away) is still grade 1, and 2501 is
// grade 2.
uint8_t Terrain3Assets::fineGrade(float e2) {
    for (uint8_t grade = 0; grade < 7; ++grade) {
        if (e2 <= GradeLimits[grade]) {
            return grade;
        }
    }
    return 7;
}

// Instances of level 0 cells get a grade of their own that follows the distance; those of farther
// cells get a code fixed by the cell's level. Without a generator nothing changes, not even the
// removal of cells left behind.
void Terrain3Assets::update(float x, float y, const std::shared_ptr<ITerrainGenerator>& generator) {
    if (!generator) {
        return;
    }
    x = Terrain3TreeGrid::followedCoordinate(x);
    y = Terrain3TreeGrid::followedCoordinate(y);
    // floor rather than a plain cast keeps cells even across zero: x = -10 lies in cell -1, where
    // truncation would give 0.
    const int32_t cx = int32_t(std::floor(x / float(CellSize)));
    const int32_t cy = int32_t(std::floor(y / float(CellSize)));
    // Starts as every cell now held; the loop strikes out the ones still wanted, and what remains
    // is dropped.
    std::map<CellKey, std::vector<int32_t>> stale;
    for (const auto& [key, ids] : cells) {
        stale.emplace(key, std::vector<int32_t>());
    }
    const auto gradeAt = [&](const Ogre::Vector3& position) {
        const float dx = position.x - x;
        const float dy = position.y - y;
        return fineGrade(dx * dx + dy * dy);
    };
    for (int32_t r = 0; r < WindowCells; ++r) {
        for (int32_t c = 0; c < WindowCells; ++c) {
            // With x = 100, cx is 1 and i runs from -6 to 8, seven cells to either side.
            const int32_t i = cx + c - WindowCells / 2;
            const int32_t j = cy + r - WindowCells / 2;
            const float dx = float(i * CellSize + CellSize / 2) - x;
            const float dy = float(j * CellSize + CellSize / 2) - y;
            const int32_t level = cellLod(dx * dx + dy * dy);
            // The level is part of the key, so a cell whose level changes counts as new here,
            // while its old key stays in stale and its old instances are removed under their own
            // ids.
            const CellKey key{level, j, i};
            if (cells.count(key) == 0) {
                std::vector<int32_t>& ids = cells[key];
                for (const TerrainAssetInstance& record : generator->getAssets(i, j, level)) {
                    const int32_t id = nextId++;
                    TerrainAssetInstance placed = record;
                    // The generator's positions are relative to the cell; adding the cell's corner
                    // makes them terrain positions.
                    placed.position.x += float(i * CellSize);
                    placed.position.y += float(j * CellSize);
                    // The marker bit tells the re-grading loop below to leave the instance alone.
                    // Levels 1, 2 and 3 become 4, 5 and 6, so level 1 is stored as 0x84.
                    codes[id] = level == 0 ? gradeAt(placed.position) : uint8_t((level + 3) | FixedCode);
                    pendingInstances[id] = std::move(placed);
                    ids.push_back(id);
                }
                for (const TerrainBlueprintPlacement& placement : generator->getBlueprintPlacements(i, j)) {
                    TerrainBlueprintPlacement placed = placement;
                    placed.position += Ogre::Vector3(float(i * CellSize), float(j * CellSize), 0.0f);
                    pendingPlacements.push_back(std::move(placed));
                }
            }
            stale.erase(key);
        }
    }
    // Walks the separate stale map, so erasing from cells does not disturb the iteration.
    for (const auto& [key, unused] : stale) {
        const auto found = cells.find(key);
        for (const int32_t id : found->second) {
            codes.erase(id);
            removedIds.push_back(id);
        }
        cells.erase(found);
    }
    for (auto& [id, code] : codes) {
        // Pending instances were graded a moment ago or still wait to be added, so the manager has
        // no position for them yet.
        if ((code & FixedCode) != 0 || pendingInstances.count(id) != 0) {
            continue;
        }
        Ogre::Vector3 position = Ogre::Vector3::ZERO;
        if (manager) {
            const auto placed = manager->getInstances().find(id);
            if (placed != manager->getInstances().end()) {
                position = placed->second.position;
            }
        }
        const uint8_t grade = gradeAt(position);
        // Only a changed grade is queued, which keeps the work in synchronize small while the
        // player stays near the same place.
        if (grade != code) {
            code = grade;
            regradedIds.push_back(id);
        }
    }
}

// Additions go first, so that an id both added and removed since the last call is known to the
// manager when its removal comes. The lists are left as they are for clearPending.
void Terrain3Assets::synchronize() {
    if (!manager || (pendingInstances.empty() && regradedIds.empty() && removedIds.empty())) {
        return;
    }
    // Held during all the changes so that the single buildDirtyBatches call at the end covers them
    // together.
    manager->deferBatchBuild = true;
    AudioManager* audio = AudioManager::getInstance();
    for (const auto& [id, record] : pendingInstances) {
        // Clears the marker bit: 0x84 becomes 4, while a fine grade passes unchanged.
        const int32_t level = codes[id] & ~FixedCode;
        manager->addAsset(id, record.name, record.position, record.rotation, record.scale, level,
                          record.variables);
        if (audio != nullptr) {
            audio->queueAssetEvent(AddAssetPosition, record.name,
                                   Vec3f(record.position.x, record.position.y, record.position.z));
        }
    }
    for (const int32_t id : regradedIds) {
        manager->setAssetLod(id, codes[id] & ~FixedCode);
    }
    for (const int32_t id : removedIds) {
        manager->removeAsset(id);
    }
    manager->deferBatchBuild = false;
    manager->buildDirtyBatches();
}

// A placement whose name, size or text is unusable is skipped on its own, and the rest still
// spawn.
void Terrain3Assets::spawnBlueprints() {
    if (!blueprintSpawner) {
        return;
    }
    const std::filesystem::path folder =
        blueprintFolder.empty() ? userPaths().blueprintsFolder : blueprintFolder;
    for (const TerrainBlueprintPlacement& placement : pendingPlacements) {
        if (!isPlainFileName(placement.name)) {
            continue;
        }
        // The name is taken as UTF-8, whatever the system's narrow encoding is.
        const std::filesystem::path path = folder / std::filesystem::u8path(placement.name);
        // The error_code overload reports a missing file as an error instead of throwing, and the
        // size is tested before the file is read into memory.
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        if (error || size == 0 || size > MaxBlueprintBytes) {
            continue;
        }
        const std::string text = readTextFile(path);
        if (!text.empty()) {
            blueprintSpawner(text, placement.position, placement.rotation);
        }
    }
}

void Terrain3Assets::clearPending() {
    pendingInstances.clear();
    pendingPlacements.clear();
    regradedIds.clear();
    removedIds.clear();
}

// Removes the instances of all held cells as one deferred change. nextId is not reset, so ids
// handed out after a shutdown do not repeat earlier ones.
void Terrain3Assets::shutdown() {
    if (manager) {
        manager->deferBatchBuild = true;
        for (const auto& [key, ids] : cells) {
            for (const int32_t id : ids) {
                manager->removeAsset(id);
                codes.erase(id);
            }
        }
        manager->deferBatchBuild = false;
        manager->buildDirtyBatches();
    }
    cells.clear();
}
