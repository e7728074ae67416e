#version 330

// Copies of a pose-animated mesh: the vertex moved by its three pose offsets weighted by the
// instance's weights (16-bit fractions packed in uv4's bits), then placed by the instance's
// 3 x 4 transform (uv1 to uv3).
uniform mat4 worldViewProj;
uniform mat4 world;

in vec4 vertex;
in vec3 normal;
in vec4 uv0;
in vec4 uv1;
in vec4 uv2;
in vec4 uv3;
in vec4 uv4;
in vec3 uv5;
in vec3 uv6;
in vec3 uv7;
in vec4 colour;

out vec3 worldNormal;
out vec4 surfaceColour;

void main()
{
    uvec2 weightBits = floatBitsToUint(uv4.xy);
    vec3 weights = vec3(float(weightBits.x & 0xFFFFu), float(weightBits.x >> 16), float(weightBits.y & 0xFFFFu)) / 65535.0;
    vec4 posed = vec4(vertex.xyz + weights.x * uv5 + weights.y * uv6 + weights.z * uv7, 1.0);
    vec3 placed = vec3(dot(uv1, posed), dot(uv2, posed), dot(uv3, posed));
    gl_Position = worldViewProj * vec4(placed, 1.0);
    mat3 turn = mat3(uv1.xyz, uv2.xyz, uv3.xyz);
    worldNormal = mat3(world) * (normal * turn);
    surfaceColour = colour;
}
