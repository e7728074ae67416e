#version 330

// Ground clutter: the type's layer of the clutter array, cut out where it is clear, tinted by
// the ground's colour (a mid-grey image keeps it).
uniform sampler2DArray textureArray;
uniform vec3 lightDirection;

in vec3 worldNormal;
in vec3 imageUv;
in vec4 groundColour;

out vec4 fragColour;

void main()
{
    vec4 image = texture(textureArray, imageUv);
    if (image.a < 0.5) {
        discard;
    }
    float light = 0.6 + 0.4 * max(dot(normalize(worldNormal), lightDirection), 0.0);
    fragColour = vec4(groundColour.rgb * image.rgb * 2.0 * light, 1.0);
}
