#version 330

// A 4 x 4 box around each texel of the occlusion.
uniform sampler2D source;

in vec2 uv;
out vec4 fragColour;

void main()
{
    vec2 texel = 1.0 / vec2(textureSize(source, 0));
    float sum = 0.0;
    for (int i = -2; i < 2; ++i) {
        for (int j = -2; j < 2; ++j) {
            sum += texture(source, uv + (vec2(i, j) + 0.5) * texel).r;
        }
    }
    fragColour = vec4(vec3(sum / 16.0), 1.0);
}
