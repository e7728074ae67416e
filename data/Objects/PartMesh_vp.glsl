#version 330

// Parts merged into a mesh batch: vertices in body space with texture coordinates (uv0.xy), the
// slot value (uv0.z: the body's slot in the low 12 bits, above them the slot of a turned bone,
// whose transform places the vertex, kept in its part's frame, in the body first) and the
// texture layers (uv0.w).
uniform mat4 worldViewProj;
uniform sampler1D transformTex;

in vec4 vertex;
in vec3 normal;
in vec4 uv0;
in vec4 colour;

out vec3 worldNormal;
out vec2 texCoord;
out vec4 surfaceColour;
flat out int layers;

mat3x4 slotRows(int slot)
{
    return mat3x4(texelFetch(transformTex, slot * 3, 0), texelFetch(transformTex, slot * 3 + 1, 0),
                  texelFetch(transformTex, slot * 3 + 2, 0));
}

vec3 place(mat3x4 rows, vec3 p)
{
    vec4 local = vec4(p, 1.0);
    return vec3(dot(rows[0], local), dot(rows[1], local), dot(rows[2], local));
}

vec3 turn(mat3x4 rows, vec3 n)
{
    return vec3(dot(rows[0].xyz, n), dot(rows[1].xyz, n), dot(rows[2].xyz, n));
}

void main()
{
    int slotValue = int(uv0.z + 0.5);
    int bone = slotValue / 4096;
    vec3 p = vertex.xyz;
    vec3 n = normal;
    if (bone > 0) {
        mat3x4 boneRows = slotRows(bone);
        p = place(boneRows, p);
        n = turn(boneRows, n);
    }
    mat3x4 body = slotRows(slotValue - bone * 4096);
    gl_Position = worldViewProj * vec4(place(body, p), 1.0);
    worldNormal = turn(body, n);
    texCoord = uv0.xy;
    surfaceColour = colour;
    layers = int(uv0.w + 0.5);
}
