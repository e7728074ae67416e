#version 330

// One part drawn on its own as an engine entity (the inventory's preview): the vertices in the
// entity's space, the item's colour and packed texture layers handed in as constants, and the
// same outputs the batches' programs give the part's fragment program.
uniform mat4 worldViewProj;
uniform mat4 world;
uniform vec4 colour;
uniform float texIdx;

in vec4 vertex;
in vec3 normal;
in vec4 uv0;

out vec3 worldNormal;
out vec2 texCoord;
out vec4 surfaceColour;
flat out int layers;

void main()
{
    gl_Position = worldViewProj * vertex;
    worldNormal = mat3(world) * normal;
    texCoord = uv0.xy;
    surfaceColour = colour;
    layers = int(texIdx + 0.5);
}
