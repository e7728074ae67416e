#pragma once

#include <memory>
#include <vector>

class ITerrainGenerator;
class PhysicsBase;
class btBvhTriangleMeshShape;
class btRigidBody;
class btTriangleIndexVertexArray;
struct btTriangleInfoMap;

// The ground of the physics world: the square from -size/2 to size/2 (x and y) as static
// triangle-mesh pieces that follow the generator's heights on a regular grid. Each piece
// carries its internal-edge information, so that bodies sliding over the seams between
// triangles are not thrown by their inner edges (the contact-added callback corrects contact
// normals with it). The pieces carry no physics proxy: to the physics queries, a collision
// object without one is terrain.
//
// build adds the pieces to the program-wide physics world (PhysicsBase::addStaticObject);
// shutdown, and the destructor, take them out again (removeStaticObject) and free them. Main
// thread, while no task runs.
class SimplePhysicsTerrain {
public:
    // Spacing of the height grid and the side of one piece, in world units.
    static constexpr float GridSpacing = 8.0f;
    static constexpr int CellsPerPiece = 16;

    explicit SimplePhysicsTerrain(int size);
    ~SimplePhysicsTerrain();
    SimplePhysicsTerrain(const SimplePhysicsTerrain&) = delete;
    SimplePhysicsTerrain& operator=(const SimplePhysicsTerrain&) = delete;

    // Starts empty (removes what an earlier build added).
    void init();
    void setGenerator(std::shared_ptr<ITerrainGenerator> generator);
    // Builds the pieces from the generator and adds them to the program-wide physics world.
    // Replaces an earlier build. Nothing without a generator or a physics world.
    void build();
    // Takes the pieces out of the physics world they were added to and frees them.
    void shutdown();

    int getSize() const { return size; }
    // The rigid bodies of the pieces, as added to the physics world.
    std::vector<const btRigidBody*> getBodies() const;

private:
    struct Piece;
    void buildPiece(int firstCellX, int firstCellY, int cellsX, int cellsY);

    int size;
    std::shared_ptr<ITerrainGenerator> generator;
    // The physics world the pieces were added to (it must still be the program-wide one to
    // take them out again).
    PhysicsBase* physics = nullptr;
    std::vector<std::unique_ptr<Piece>> pieces;
};
