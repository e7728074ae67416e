#version 330

// Terrain assets: the diffuse layer of the size class's texture array, tinted by the vertex or
// instance colour, under one fixed light from above; with NORMAL_MAP the normal layer bends
// the surface normal.
uniform sampler2DArray textureArray;
uniform vec3 lightDirection;

in vec3 worldNormal;
in vec2 imageUv;
in float diffuseLayer;
in float normalLayer;
in vec4 surfaceColour;
#ifdef NORMAL_MAP
in vec3 worldTangent;
in float tangentSide;
#endif

out vec4 fragColour;

void main()
{
    vec3 n = normalize(worldNormal);
#ifdef NORMAL_MAP
    vec3 t = normalize(worldTangent - n * dot(n, worldTangent));
    vec3 b = cross(n, t) * tangentSide;
    vec3 mapped = texture(textureArray, vec3(imageUv, normalLayer)).xyz * 2.0 - 1.0;
    n = normalize(t * mapped.x - b * mapped.y + n * mapped.z);
#endif
    vec3 image = texture(textureArray, vec3(imageUv, diffuseLayer)).rgb;
    float light = 0.45 + 0.55 * max(dot(n, lightDirection), 0.0);
    fragColour = vec4(image * surfaceColour.rgb * light, 1.0);
}
