#version 330

uniform vec3 horizonColour;
uniform vec3 zenithColour;

in vec3 direction;

out vec4 fragColour;

void main()
{
    float up = clamp(normalize(direction).z, 0.0, 1.0);
    fragColour = vec4(mix(horizonColour, zenithColour, sqrt(up)), 1.0);
}
