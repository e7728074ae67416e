#version 330 core
// GUI vertex program of the toolkit's engine platform: the platform sets worldViewProj and
// feeds position, vertex colour and one texture coordinate set.
uniform mat4 worldViewProj;

in vec4 vertex;
in vec4 colour;
in vec4 uv0;

out vec4 guiColour;
out vec2 guiUv;

void main()
{
    gl_Position = worldViewProj * vertex;
    guiColour = colour;
    guiUv = uv0.xy;
}
