#version 330

// The compositors' screen quad: uv runs from (0, 0) at the top left to (1, 1).
uniform mat4 worldViewProj;

in vec4 vertex;
in vec2 uv0;

out vec2 uv;

void main()
{
    gl_Position = worldViewProj * vertex;
    uv = uv0;
}
