#version 330

// Merged meshes of a mesh batch: vertices already placed in the batch's space, each with its
// colour. The slot value (uv0.z: body slot in the low 12 bits, bone slot above) and the texture
// layer (uv0.w) are carried along for the shaders that place bodies and texture parts.
uniform mat4 worldViewProj;
uniform mat4 world;

in vec4 vertex;
in vec3 normal;
in vec4 uv0;
in vec4 colour;

out vec3 worldNormal;
out vec4 surfaceColour;

void main()
{
    gl_Position = worldViewProj * vec4(vertex.xyz, 1.0);
    worldNormal = mat3(world) * normal;
    surfaceColour = colour;
}
