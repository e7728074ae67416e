#version 330

// Blocks of a box batch: the shared unit cube scaled by the instance's size (uv1.xyz), moved to
// its corner (uv0.xyz) in body space, then placed in the world by the body's transform, which is
// fetched from the transform texture by the instance's slot (uv0.w): texels 3 slot to 3 slot + 2
// hold the rows of the body's 3 x 4 matrix. The texture layers (uv1.w) go to the fragment
// program; texture coordinates run one repeat per world unit over each face.
uniform mat4 worldViewProj;
uniform sampler1D transformTex;

in vec4 vertex;
in vec3 normal;
in vec4 uv0;
in vec4 uv1;
in vec4 colour;

out vec3 worldNormal;
out vec2 texCoord;
out vec4 surfaceColour;
flat out int layers;

void main()
{
    int slot = int(uv0.w + 0.5);
    vec4 row0 = texelFetch(transformTex, slot * 3, 0);
    vec4 row1 = texelFetch(transformTex, slot * 3 + 1, 0);
    vec4 row2 = texelFetch(transformTex, slot * 3 + 2, 0);
    vec4 local = vec4(uv0.xyz + vertex.xyz * uv1.xyz, 1.0);
    gl_Position = worldViewProj * vec4(dot(row0, local), dot(row1, local), dot(row2, local), 1.0);
    worldNormal = vec3(dot(row0.xyz, normal), dot(row1.xyz, normal), dot(row2.xyz, normal));
    vec3 across = abs(normal);
    texCoord = across.x > 0.5 ? local.yz : (across.y > 0.5 ? local.xz : local.xy);
    surfaceColour = colour;
    layers = int(uv1.w + 0.5);
}
