#version 330

// Tool ghosts over batches: one see-through colour, brighter on faces turned to the light.
uniform vec4 ghostColour;

in vec3 worldNormal;

out vec4 fragColour;

void main()
{
    float light = 0.75 + 0.25 * abs(normalize(worldNormal).z);
    fragColour = vec4(ghostColour.rgb * light, ghostColour.a);
}
