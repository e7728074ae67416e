#version 330

// Posed parts (instances of a pose batch): the vertex moved by its three pose offsets weighted
// by the instance's weights (16-bit fractions packed in uv4's bits), then placed by the
// instance's world transform (rows in uv1 to uv3); the texture layers are in uv4.w.
uniform mat4 worldViewProj;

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
out vec2 texCoord;
out vec4 surfaceColour;
flat out int layers;

void main()
{
    uvec2 weightBits = floatBitsToUint(uv4.xy);
    vec3 weights = vec3(float(weightBits.x & 0xFFFFu), float(weightBits.x >> 16), float(weightBits.y & 0xFFFFu)) / 65535.0;
    vec4 posed = vec4(vertex.xyz + weights.x * uv5 + weights.y * uv6 + weights.z * uv7, 1.0);
    gl_Position = worldViewProj * vec4(dot(uv1, posed), dot(uv2, posed), dot(uv3, posed), 1.0);
    worldNormal = normalize(vec3(dot(uv1.xyz, normal), dot(uv2.xyz, normal), dot(uv3.xyz, normal)));
    texCoord = uv0.xy;
    surfaceColour = colour;
    layers = int(uv4.w + 0.5);
}
