#version 330

in vec2 quadUv;
in vec4 markerColour;

out vec4 fragColour;

void main()
{
    fragColour = markerColour;
}
