#version 330

// The connect tool's bearing markers, merged into a mesh batch: vertices in the bearing's body
// space with texture coordinates (uv0.xy), the body's transform slot (uv0.z) and the layer of the
// marker image array (uv0.w). A marker whose body has no slot (-1) is drawn nowhere. The marker
// is pulled a little towards the eye so that it shows over the bearing it sits in.
//
// The tool's colours are packed alpha, red, green, blue from the top byte down: the vertex
// colour arrives as (blue, green, red, alpha) and is turned back here.
uniform mat4 worldView;
uniform mat4 projection;
uniform sampler1D transformTex;
uniform float pullTowardsEye;

in vec4 vertex;
in vec3 normal;
in vec4 uv0;
in vec4 colour;

out vec3 viewNormal;
out vec2 texCoord;
out vec4 markerColour;
flat out int layer;

void main()
{
    int slot = int(floor(uv0.z + 0.5));
    texCoord = uv0.xy;
    markerColour = colour.zyxw;
    layer = int(floor(uv0.w + 0.5));
    viewNormal = vec3(0.0, 0.0, 1.0);
    if (slot < 0) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    vec4 row0 = texelFetch(transformTex, slot * 3, 0);
    vec4 row1 = texelFetch(transformTex, slot * 3 + 1, 0);
    vec4 row2 = texelFetch(transformTex, slot * 3 + 2, 0);
    vec4 local = vec4(vertex.xyz, 1.0);
    vec4 placed = worldView * vec4(dot(row0, local), dot(row1, local), dot(row2, local), 1.0);
    float distance = length(placed.xyz);
    if (distance > pullTowardsEye * 2.0) {
        placed.xyz -= placed.xyz / distance * pullTowardsEye;
    }
    gl_Position = projection * placed;
    vec3 turned = vec3(dot(row0.xyz, normal), dot(row1.xyz, normal), dot(row2.xyz, normal));
    viewNormal = mat3(worldView) * turned;
}
