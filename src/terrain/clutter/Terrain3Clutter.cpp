/*
 * Follows the viewer with a square of clutter cells and answers the clutter manager's questions
 * about the ground. update fills new cells through the manager, which calls back into getClutter,
 * and records which cells came and went. synchronize then applies those two lists to the batches,
 * and clearLists must follow before the next round or the same changes are applied twice.
 */
#include "terrain/clutter/Terrain3Clutter.h"
#include "terrain/surface/Terrain3TreeGrid.h"

#include "terrain/clutter/Terrain3ClutterManager.h"
#include "terrain/generation/ITerrainGenerator.h"

#include <cmath>

Terrain3Clutter::Terrain3Clutter(Ogre::SceneManager* scene) : sceneManager(scene) {}

Terrain3Clutter::~Terrain3Clutter() = default;

void Terrain3Clutter::init() {
    auto loaded = std::make_shared<Terrain3ClutterManager>();
    // The callback holds a bare pointer to this object, so the manager must not generate cells
    // after this object is gone.
    loaded->load(sceneManager,
                 [this](ClutterIntPos cell, ClutterFloatPos offset, float& height, uint32_t& colour,
                        Ogre::Vector3& normal) { return getClutter(cell, offset, height, colour, normal); });
    manager = std::move(loaded);
}

void Terrain3Clutter::init(std::shared_ptr<Terrain3ClutterManager> value) {
    manager = std::move(value);
}

// Cells already generated keep their clutter; the new generator answers for cells made from now
// on.
void Terrain3Clutter::setGenerator(std::shared_ptr<ITerrainGenerator> value) {
    generator = std::move(value);
}

int Terrain3Clutter::getClutter(ClutterIntPos cell, ClutterFloatPos offset, float& height, uint32_t& colour,
                                Ogre::Vector3& normal) {
    if (!generator) {
        return -1;
    }
    const float x = float(cell.x * Terrain3ClutterManager::CellSize) + offset.x;
    const float y = float(cell.y * Terrain3ClutterManager::CellSize) + offset.y;
    // Types lie on a half-unit grid: x = 1.3 reads column 2, and x = -0.2 reads column -1 thanks
    // to floor. The cast to a signed byte turns 255 into -1, which means no clutter.
    const int type =
        int(int8_t(generator->getClutterType(int(std::floor(2.0f * x)), int(std::floor(2.0f * y)))));
    if (type < 0) {
        return type;
    }
    height = generator->getHeight(x, y, 0);
    normal = generator->getNormal(x, y, 0);
    colour = generator->getColor(x, y, 0);
    return type;
}

void Terrain3Clutter::update(float x, float y) {
    if (!manager) {
        return;
    }
    x = Terrain3TreeGrid::followedCoordinate(x);
    y = Terrain3TreeGrid::followedCoordinate(y);
    const int size = Terrain3ClutterManager::CellSize;
    // The viewer's cell less two, so cell -1 gives a window from -3 to 1.
    const int firstX = int(std::floor(x / float(size))) - WindowCells / 2;
    const int firstY = int(std::floor(y / float(size))) - WindowCells / 2;
    std::set<ClutterIntPos> stale = activeCells;
    auto& cells = manager->getCells();
    for (int i = 0; i < WindowCells; ++i) {
        for (int j = 0; j < WindowCells; ++j) {
            const ClutterIntPos cell{firstX + j, firstY + i};
            if (activeCells.count(cell) == 0) {
                // The instances go straight into the manager's cell map, but reach the batches
                // only when synchronize calls addCell.
                std::vector<ClutterInstance>& instances = cells[cell];
                manager->generateCell(cell, instances);
                addedCells.push_back(cell);
                activeCells.insert(cell);
            }
            stale.erase(cell);
        }
    }
    for (const ClutterIntPos& cell : stale) {
        // The cell's instances stay in the manager for now, because removeCell needs them to know
        // what to take out.
        removedCells.push_back(cell);
        activeCells.erase(cell);
    }
}

// Removals go before additions, and a cell's data is erased only after removeCell has read it.
void Terrain3Clutter::synchronize() {
    if (!manager) {
        return;
    }
    for (const ClutterIntPos& cell : removedCells) {
        manager->removeCell(cell);
        manager->getCells().erase(cell);
    }
    for (const ClutterIntPos& cell : addedCells) {
        manager->addCell(cell);
    }
}

void Terrain3Clutter::clearLists() {
    addedCells.clear();
    removedCells.clear();
}

// The old instances can still be removed after the pattern is rebuilt, since removal works from
// the stored instances. synchronize has to run before the next update, or it would erase the cells
// that update has just made again.
void Terrain3Clutter::reset() {
    if (!manager) {
        return;
    }
    manager->buildPattern();
    removedCells.insert(removedCells.end(), activeCells.begin(), activeCells.end());
    activeCells.clear();
}

void Terrain3Clutter::shutdown() {
    if (!manager) {
        return;
    }
    for (const ClutterIntPos& cell : activeCells) {
        manager->removeCell(cell);
        manager->getCells().erase(cell);
    }
    activeCells.clear();
    manager->destroy();
}
