#version 330

uniform mat4 worldViewProj;
uniform mat4 worldView;

in vec4 vertex;
in vec4 colour;
in vec2 uv0;

out vec4 particleColour;
out vec2 spriteUv;
out float viewDepth;

void main()
{
    gl_Position = worldViewProj * vertex;
    particleColour = colour;
    spriteUv = uv0;
    viewDepth = -(worldView * vertex).z;
}
