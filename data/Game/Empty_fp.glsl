#version 330

out vec4 fragColour;

void main()
{
    fragColour = vec4(0.0);
}
