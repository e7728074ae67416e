#version 330

// A character's skinned vertex: up to four bones per vertex, their weights summing to one. The
// engine hands over the bones' world transforms as rows of 3x4 matrices; custom parameter 1
// says how many weights the vertices carry.
uniform vec4 boneMatrices[240];
uniform mat4 viewProj;
uniform vec4 weightCount;

in vec4 vertex;
in vec3 normal;
in vec4 blendIndices;
in vec4 blendWeights;

out vec3 worldNormal;

void main()
{
    int count = clamp(int(weightCount.x + 0.5), 1, 4);
    vec3 position = vec3(0.0);
    vec3 turned = vec3(0.0);
    for (int i = 0; i < count; ++i) {
        int bone = int(blendIndices[i]);
        float weight = count == 1 ? 1.0 : blendWeights[i];
        mat3x4 rows = mat3x4(boneMatrices[bone * 3], boneMatrices[bone * 3 + 1], boneMatrices[bone * 3 + 2]);
        position += weight * (vertex * rows);
        turned += weight * (vec4(normal, 0.0) * rows);
    }
    gl_Position = viewProj * vec4(position, 1.0);
    worldNormal = turned;
}
