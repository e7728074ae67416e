#version 330

// Boxes of a box batch in override mode: caller-made triangles, already placed, in one colour.
uniform mat4 worldViewProj;
uniform mat4 world;
uniform vec4 mergedColour;

in vec4 vertex;
in vec3 normal;

out vec3 worldNormal;
out vec4 surfaceColour;

void main()
{
    gl_Position = worldViewProj * vec4(vertex.xyz, 1.0);
    worldNormal = mat3(world) * normal;
    surfaceColour = mergedColour;
}
