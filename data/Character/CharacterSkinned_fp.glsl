#version 330

// Flat-shaded character surface: the material's base colour times the colour the player chose
// (custom parameter 0), lit from one fixed direction with a floor of ambient light.
uniform vec4 tint;
uniform vec4 baseColour;
uniform vec3 lightDirection;

in vec3 worldNormal;

out vec4 fragColour;

void main()
{
    float light = 0.45 + 0.55 * max(dot(normalize(worldNormal), lightDirection), 0.0);
    fragColour = vec4(baseColour.rgb * tint.rgb * light, 1.0);
}
