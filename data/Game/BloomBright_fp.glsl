#version 330

// What shines: the part of each colour above the threshold.
uniform sampler2D source;

in vec2 uv;
out vec4 fragColour;

void main()
{
    vec3 colour = texture(source, uv).rgb;
    fragColour = vec4(max(colour - vec3(0.75), vec3(0.0)) * 1.5, 1.0);
}
