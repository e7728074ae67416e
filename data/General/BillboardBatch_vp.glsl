#version 330

// Quads of a billboard batch turned towards the camera: the corner's offset (uv0.zw) is
// added to the centre in view space. The two parameters (uv1) are carried along.
uniform mat4 worldView;
uniform mat4 projection;

in vec4 vertex;
in vec4 uv0;
in vec2 uv1;
in vec4 colour;

out vec2 quadUv;
out vec4 markerColour;

void main()
{
    vec4 centre = worldView * vec4(vertex.xyz, 1.0);
    gl_Position = projection * (centre + vec4(uv0.zw, 0.0, 0.0));
    quadUv = uv0.xy;
    markerColour = colour;
}
