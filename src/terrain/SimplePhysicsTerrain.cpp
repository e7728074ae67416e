/*
 * Builds the ground as a square of static Bullet triangle meshes and keeps them registered with
 * the physics world. build first drops the earlier pieces, lets buildPiece sample the generator
 * for each block of cells, and then adds all the bodies under one world lock. shutdown reverses
 * this: bodies leave the world before their memory is freed. A changed generator has no effect
 * until the next build.
 */
#include "terrain/SimplePhysicsTerrain.h"

#include "objects/physics/PhysicsBase.h"
#include "terrain/generation/ITerrainGenerator.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>

// One piece of ground: its grid of vertices (relative to the piece's lowest corner), two
// triangles per cell, the mesh shape over them with its internal-edge map, and the static body.
// Members are declared in the order they depend on each other, so they are freed in reverse.
struct SimplePhysicsTerrain::Piece {
    // The mesh interface points into these two vectors without copying them, so they must not grow
    // or be freed while the shape exists.
    std::vector<btScalar> vertices;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> mesh;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    std::unique_ptr<btTriangleInfoMap> edgeInfo;
    std::unique_ptr<btRigidBody> body;
};

SimplePhysicsTerrain::SimplePhysicsTerrain(int size) : size(std::max(size, 0)) {}

SimplePhysicsTerrain::~SimplePhysicsTerrain() {
    shutdown();
}

void SimplePhysicsTerrain::init() {
    shutdown();
}

void SimplePhysicsTerrain::setGenerator(std::shared_ptr<ITerrainGenerator> value) {
    generator = std::move(value);
}

void SimplePhysicsTerrain::build() {
    shutdown();
    PhysicsBase* target = PhysicsBase::getInstance();
    if (!generator || target == nullptr || target->getDynamicsWorld() == nullptr || size == 0) {
        return;
    }
    // Whole grid cells cover the square; a last, narrower cell ends at its edge.
    const int cells = int((float(size) + GridSpacing - 1.0f) / GridSpacing);
    for (int y = 0; y < cells; y += CellsPerPiece) {
        for (int x = 0; x < cells; x += CellsPerPiece) {
            buildPiece(x, y, std::min(CellsPerPiece, cells - x), std::min(CellsPerPiece, cells - y));
        }
    }
    // Set only once all pieces are built. If building one throws, physics is still null, and
    // shutdown will not try to remove bodies that were never added.
    physics = target;
    const auto lock = physics->lockWorld();
    for (const auto& piece : pieces) {
        physics->addStaticObject(piece->body.get());
    }
}

void SimplePhysicsTerrain::buildPiece(int firstCellX, int firstCellY, int cellsX, int cellsY) {
    const float half = float(size) * 0.5f;
    // Distance of grid line n from the square's lower edge.
    const auto line = [this](int n) { return std::min(float(n) * GridSpacing, float(size)); };
    const btVector3 corner(-half + line(firstCellX), -half + line(firstCellY), 0.0f);
    auto piece = std::make_unique<Piece>();
    const int columns = cellsX + 1;
    piece->vertices.reserve(std::size_t(columns) * std::size_t(cellsY + 1) * 3);
    for (int j = 0; j <= cellsY; ++j) {
        for (int i = 0; i <= cellsX; ++i) {
            // Vertices are relative to the piece's corner, while the height is asked for at the
            // world position. Neighbouring pieces sample their shared grid line at the same
            // places, so their borders meet.
            const float localX = line(firstCellX + i) - line(firstCellX);
            const float localY = line(firstCellY + j) - line(firstCellY);
            piece->vertices.push_back(localX);
            piece->vertices.push_back(localY);
            piece->vertices.push_back(generator->getHeight(corner.x() + localX, corner.y() + localY, 0));
        }
    }
    // Counter-clockwise seen from above: the faces point up.
    piece->indices.reserve(std::size_t(cellsX) * std::size_t(cellsY) * 6);
    for (int j = 0; j < cellsY; ++j) {
        for (int i = 0; i < cellsX; ++i) {
            // With 16 cells a row has 17 vertices, so the first cell has a = 0, b = 1, c = 17, d =
            // 18 and the triangles 0-1-18 and 0-18-17.
            const int a = j * columns + i;
            const int b = a + 1;
            const int c = a + columns;
            const int d = c + 1;
            piece->indices.insert(piece->indices.end(), {a, b, d, a, d, c});
        }
    }
    piece->mesh = std::make_unique<btTriangleIndexVertexArray>(
        int(piece->indices.size() / 3), piece->indices.data(), int(3 * sizeof(int)),
        int(piece->vertices.size() / 3), piece->vertices.data(), int(3 * sizeof(btScalar)));
    piece->shape = std::make_unique<btBvhTriangleMeshShape>(piece->mesh.get(), true);
    piece->edgeInfo = std::make_unique<btTriangleInfoMap>();
    // Stores a pointer to the map in the shape, so the map has to live as long as the shape is
    // used for collisions.
    btGenerateInternalEdgeInfo(piece->shape.get(), piece->edgeInfo.get());

    // Mass 0 makes the body static in Bullet. Without a motion state its place comes from the
    // start transform set below.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, piece->shape.get(), btVector3(0, 0, 0));
    info.m_startWorldTransform.setIdentity();
    info.m_startWorldTransform.setOrigin(corner);
    piece->body = std::make_unique<btRigidBody>(info);
    pieces.push_back(std::move(piece));
}

void SimplePhysicsTerrain::shutdown() {
    // If the program-wide world has changed since build, the old pointer is only compared and not
    // followed; the pieces are then just freed.
    if (physics != nullptr && physics == PhysicsBase::getInstance()) {
        const auto lock = physics->lockWorld();
        for (const auto& piece : pieces) {
            physics->removeStaticObject(piece->body.get());
        }
    }
    physics = nullptr;
    pieces.clear();
}

std::vector<const btRigidBody*> SimplePhysicsTerrain::getBodies() const {
    std::vector<const btRigidBody*> bodies;
    bodies.reserve(pieces.size());
    for (const auto& piece : pieces) {
        // The pointers stay valid until the next build, init or shutdown.
        bodies.push_back(piece->body.get());
    }
    return bodies;
}
