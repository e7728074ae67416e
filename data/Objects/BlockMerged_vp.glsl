#version 330

// Merged faces of transparent blocks (a box batch in override mode). Each vertex is seven words:
// the body-space corner (vertex.xyz), the slot's bits (vertex.w), the face code's bits in the
// high byte of normal.x, the texture layers as a float (normal.y) and the packed colour's bits
// (normal.z, red in the low byte). The body's transform comes from the transform texture.
uniform mat4 worldViewProj;
uniform sampler1D transformTex;

in vec4 vertex;
in vec3 normal;

out vec3 worldNormal;
out vec2 texCoord;
out vec4 surfaceColour;
flat out int layers;

vec3 faceNormal(uint code)
{
    if (code == 0x20u) return vec3(0.0, -1.0, 0.0);
    if (code == 0x28u) return vec3(0.0, 1.0, 0.0);
    if (code == 0x18u) return vec3(0.0, 0.0, -1.0);
    if (code == 0x10u) return vec3(0.0, 0.0, 1.0);
    if (code == 0x40u) return vec3(-1.0, 0.0, 0.0);
    return vec3(1.0, 0.0, 0.0);
}

void main()
{
    int slot = floatBitsToInt(vertex.w);
    vec4 row0 = texelFetch(transformTex, slot * 3, 0);
    vec4 row1 = texelFetch(transformTex, slot * 3 + 1, 0);
    vec4 row2 = texelFetch(transformTex, slot * 3 + 2, 0);
    vec4 local = vec4(vertex.xyz, 1.0);
    gl_Position = worldViewProj * vec4(dot(row0, local), dot(row1, local), dot(row2, local), 1.0);
    vec3 n = faceNormal(floatBitsToUint(normal.x) >> 24);
    worldNormal = vec3(dot(row0.xyz, n), dot(row1.xyz, n), dot(row2.xyz, n));
    vec3 across = abs(n);
    texCoord = across.x > 0.5 ? local.yz : (across.y > 0.5 ? local.xz : local.xy);
    uint colourBits = floatBitsToUint(normal.z);
    surfaceColour = vec4(uvec4(colourBits, colourBits >> 8, colourBits >> 16, colourBits >> 24) & 0xFFu) / 255.0;
    layers = int(normal.y + 0.5);
}
