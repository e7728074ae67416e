#version 330

in vec2 lineUv;
in vec4 lineColour;

out vec4 fragColour;

void main()
{
    fragColour = lineColour;
}
