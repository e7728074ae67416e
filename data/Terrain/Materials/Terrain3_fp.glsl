#version 330

// Ground: the eight ground images (layers 0 to 7 of the ground array) blended by the patch's
// material weights (weights 0 to 3 in MatArrayA's red, green, blue, alpha, 4 to 7 in
// MatArrayB's), tinted by the vertex colour (a mid-grey image leaves the colour as it is), under
// one fixed light from above.
uniform sampler2DArray textureArray;
uniform sampler2DArray matArrayA;
uniform sampler2DArray matArrayB;
uniform vec3 lightDirection;

in vec3 worldNormal;
in vec2 groundUv;
in vec3 materialUv;
in vec4 groundColour;

out vec4 fragColour;

void main()
{
    vec4 weightsA = texture(matArrayA, materialUv);
    vec4 weightsB = texture(matArrayB, materialUv);
    float weights[8] = float[8](weightsA.r, weightsA.g, weightsA.b, weightsA.a, weightsB.r, weightsB.g,
                                weightsB.b, weightsB.a);
    vec3 blended = vec3(0.0);
    float total = 0.0;
    for (int i = 0; i < 8; ++i) {
        if (weights[i] > 0.0) {
            blended += weights[i] * texture(textureArray, vec3(groundUv, float(i))).rgb;
            total += weights[i];
        }
    }
    vec3 image = total > 0.0 ? blended / total : vec3(0.5);
    float light = 0.55 + 0.45 * max(dot(normalize(worldNormal), lightDirection), 0.0);
    fragColour = vec4(groundColour.rgb * image * 2.0 * light, 1.0);
}
