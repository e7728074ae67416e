#version 330

// Ground patches: 17 x 17 vertices in patch-local grid units (x, y = column, row), placed and
// scaled by the patch's node. Each vertex carries its height and normal at the patch's level
// (vertex.z, normal.xy) and at the next coarser level (vertex.w, normal.zw). Towards the far
// end of its level's range a patch morphs into the coarser shape (morphRange: start, end,
// 1 / (end - start), 1; distances from the camera in world units), and on a side whose
// neighbour is coarser (seams: east, north, west, south) the edge takes the coarser shape
// outright, so that neighbouring levels meet without cracks.
uniform mat4 worldViewProj;
uniform mat4 world;
uniform vec4 cameraPosition;
uniform vec4 morphRange;
uniform vec4 seams;

in vec4 vertex;
in vec4 normal;
in vec4 uv0;
in vec4 colour;

out vec3 worldNormal;
out vec2 groundUv;
out vec3 materialUv;
out vec4 groundColour;

void main()
{
    float edge = 0.0;
    if (vertex.x > 15.5) {
        edge = max(edge, seams.x);
    }
    if (vertex.y > 15.5) {
        edge = max(edge, seams.y);
    }
    if (vertex.x < 0.5) {
        edge = max(edge, seams.z);
    }
    if (vertex.y < 0.5) {
        edge = max(edge, seams.w);
    }
    vec4 placed = world * vec4(vertex.xy, 0.0, 1.0);
    float distanceToCamera = distance(placed.xy, cameraPosition.xy);
    float morph = clamp((distanceToCamera - morphRange.x) * morphRange.z, 0.0, 1.0);
    float t = max(morph, edge);

    float height = mix(vertex.z, vertex.w, t);
    vec2 slope = mix(normal.xy, normal.zw, t);
    worldNormal = vec3(slope, sqrt(max(1.0 - dot(slope, slope), 0.0)));
    gl_Position = worldViewProj * vec4(vertex.xy, height, 1.0);

    // Ground images repeat every 8 units; the 33 x 33 material words of the patch lie on its
    // half-grid, in the texture-array slice of its tile (uv0.z).
    groundUv = placed.xy / 8.0;
    materialUv = vec3((vertex.xy * 2.0 + 0.5) / 33.0, uv0.z);
    groundColour = colour;
}
