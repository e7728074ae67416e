#version 330

// Terrain assets: vertices baked in world space into the static mesh batches of their cell.
// uv0.xy are the image coordinates; uv0.w packs the texture-array layers as diffuse + 256 x
// normal map + 65536 x third image (a missing normal map is -1). With NORMAL_MAP the vertices
// carry a tangent (xyz, w the side of growing v); with COLOURED a colour.
uniform mat4 worldViewProj;
uniform mat4 world;

in vec4 vertex;
in vec3 normal;
in vec4 uv0;
#ifdef NORMAL_MAP
in vec4 tangent;
#endif
#ifdef COLOURED
in vec4 colour;
#endif

out vec3 worldNormal;
out vec2 imageUv;
out float diffuseLayer;
out float normalLayer;
out vec4 surfaceColour;
#ifdef NORMAL_MAP
out vec3 worldTangent;
out float tangentSide;
#endif

void main()
{
    gl_Position = worldViewProj * vec4(vertex.xyz, 1.0);
    worldNormal = mat3(world) * normal;
    imageUv = uv0.xy;
    float layers = floor(uv0.w + 0.5);
    diffuseLayer = mod(layers, 256.0);
    normalLayer = mod(floor(layers / 256.0), 256.0);
#ifdef COLOURED
    surfaceColour = colour;
#else
    surfaceColour = vec4(1.0);
#endif
#ifdef NORMAL_MAP
    worldTangent = mat3(world) * tangent.xyz;
    tangentSide = tangent.w;
#endif
}
