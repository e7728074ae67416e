#version 330

// The tools' ghosts of blocks and parts: one flat colour, a little darker on faces turned away
// from the fixed light so that the shape reads, blended with its own alpha.
uniform vec4 ghostColour;
uniform vec3 lightDirection;

in vec3 worldNormal;

out vec4 fragColour;

void main()
{
    float light = 0.75 + 0.25 * max(dot(normalize(worldNormal), lightDirection), 0.0);
    fragColour = vec4(ghostColour.rgb * light, ghostColour.a);
}
