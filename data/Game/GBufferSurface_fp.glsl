#version 330

// A solid surface in the G-buffer: its view depth (index 0) and its world normal (index 1).
// The depth comes from the window depth through the projection, so any vertex program that
// hands on worldNormal serves.
uniform mat4 proj;

in vec3 worldNormal;

layout(location = 0) out vec4 depthOut;
layout(location = 1) out vec4 normalOut;

void main()
{
    float ndc = gl_FragCoord.z * 2.0 - 1.0;
    depthOut = vec4(proj[3][2] / (ndc + proj[2][2]), 0.0, 0.0, 1.0);
    normalOut = vec4(normalize(worldNormal) * 0.5 + 0.5, 1.0);
}
