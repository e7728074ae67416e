#version 330

// A batch's surface colour under one fixed light from above.
uniform vec3 lightDirection;

in vec3 worldNormal;
in vec4 surfaceColour;

out vec4 fragColour;

void main()
{
    float light = 0.55 + 0.45 * max(dot(normalize(worldNormal), lightDirection), 0.0);
    fragColour = vec4(surfaceColour.rgb * light, surfaceColour.a);
}
