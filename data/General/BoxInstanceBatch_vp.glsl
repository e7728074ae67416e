#version 330

// Boxes of a box batch: the shared unit cube scaled by the instance's size and moved to its
// corner. The instance's transform slot (uv0.w) and texture layer (uv1.w) are carried along
// for the shaders that place bodies and texture parts.
uniform mat4 worldViewProj;
uniform mat4 world;

in vec4 vertex;
in vec3 normal;
in vec4 uv0;
in vec4 uv1;
in vec4 colour;

out vec3 worldNormal;
out vec4 surfaceColour;

void main()
{
    vec3 local = uv0.xyz + vertex.xyz * uv1.xyz;
    gl_Position = worldViewProj * vec4(local, 1.0);
    worldNormal = mat3(world) * normal;
    surfaceColour = colour;
}
