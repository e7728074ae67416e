#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The engine-free description of one part's mesh as the generator makes it: sub-meshes with
// their own vertices (positions in cells, in the part's own frame with its centre at the
// origin, z up), poses that move vertices of one sub-mesh, and an optional skeleton.
struct PartMeshModel {
    using Vec3 = std::array<float, 3>;

    struct Vertex {
        Vec3 position{};
        Vec3 normal{};
        std::array<float, 2> uv{};
        // Direction of growing u on the surface, and +1 or -1 for the side of growing v.
        std::array<float, 4> tangent{1, 0, 0, 1};
        // Packed colour; only written when the model has vertex colours. Pure white marks a
        // vertex whose texture coordinates the batches shift by the part's own value.
        uint32_t colour = 0xFF000000u;
        // Index of the bone that moves the vertex; only written when the model has bones.
        uint16_t bone = 0;
    };

    struct SubMesh {
        std::string material;
        std::vector<Vertex> vertices;
        // Triangle list, counter-clockwise seen from outside.
        std::vector<uint16_t> indices;
    };

    struct Pose {
        std::string name;
        // Index of the sub-mesh whose vertices the pose moves.
        uint16_t subMesh = 0;
        // Vertex index and offset in cells at full weight.
        std::vector<std::pair<uint16_t, Vec3>> offsets;
    };

    struct Bone {
        std::string name;
        // Index of the parent bone, -1 for a root.
        int parent = -1;
        // Position relative to the parent, in cells.
        Vec3 position{};
    };

    // A skeleton animation: per bone, keys of a move from the bind position (linear between
    // keys).
    struct AnimationKey {
        // Index of the bone the key moves.
        uint16_t bone = 0;
        float time = 0.0f;
        Vec3 translation{};
        Vec3 scale{1, 1, 1};
    };
    struct Animation {
        std::string name;
        float length = 1.0f;
        std::vector<AnimationKey> keys;
    };

    std::vector<SubMesh> subMeshes;
    std::vector<Pose> poses;
    std::vector<Bone> bones;
    std::vector<Animation> animations;
    bool hasColours = false;

    // Smallest and largest corner over every vertex of every sub-mesh (zero for no vertex).
    std::array<Vec3, 2> bounds() const;
};
