#version 330

// Blocks and parts: the diffuse image of the part type (layer in the low byte of the packed
// layers, in the texture array of its size class) times the part's colour (when useColour is
// 1), under one fixed light from above; opacity scales the alpha of transparent kinds.
uniform sampler2DArray textureArray;
uniform vec3 lightDirection;
uniform float useColour;
uniform float opacity;

in vec3 worldNormal;
in vec2 texCoord;
in vec4 surfaceColour;
flat in int layers;

out vec4 fragColour;

void main()
{
    vec4 diffuse = texture(textureArray, vec3(texCoord, float(layers & 255)));
    vec4 tint = mix(vec4(1.0), surfaceColour, useColour);
    float light = 0.55 + 0.45 * max(dot(normalize(worldNormal), lightDirection), 0.0);
    fragColour = vec4(diffuse.rgb * tint.rgb * light, diffuse.a * tint.a * opacity);
}
