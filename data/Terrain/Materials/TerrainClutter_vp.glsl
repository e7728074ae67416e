#version 330

// Ground clutter: patch vertices already placed in world space by the grass batch; uv0 holds
// the image coordinates, the wind weight and the clutter type, which is the layer of the
// clutter texture array. The colour is the ground's colour where the plant stands.
uniform mat4 worldViewProj;

in vec4 vertex;
in vec3 normal;
in vec4 uv0;
in vec4 colour;

out vec3 worldNormal;
out vec3 imageUv;
out vec4 groundColour;

void main()
{
    gl_Position = worldViewProj * vec4(vertex.xyz, 1.0);
    worldNormal = normal;
    imageUv = vec3(uv0.xy, uv0.w);
    groundColour = colour;
}
