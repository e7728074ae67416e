#version 330

// A link: its colour, a little darker along its edges so that crossing links read apart.
in vec2 lineUv;
in vec4 lineColour;

out vec4 fragColour;

void main()
{
    float edge = 1.0 - 0.35 * abs(lineUv.y * 2.0 - 1.0);
    fragColour = vec4(lineColour.rgb * edge, lineColour.a);
}
