#version 330

uniform sampler2D source;

in vec2 uv;
out vec4 fragColour;

void main()
{
    fragColour = texture(source, uv);
}
