#version 330

// Nine taps of a Gaussian, across (ACROSS 1) or down.
uniform sampler2D source;

in vec2 uv;
out vec4 fragColour;

void main()
{
    vec2 texel = (ACROSS == 1 ? vec2(1.0, 0.0) : vec2(0.0, 1.0)) / vec2(textureSize(source, 0));
    const float weights[5] = float[](0.227, 0.194, 0.122, 0.054, 0.016);
    vec3 sum = texture(source, uv).rgb * weights[0];
    for (int i = 1; i < 5; ++i) {
        sum += texture(source, uv + texel * float(i) * 1.5).rgb * weights[i];
        sum += texture(source, uv - texel * float(i) * 1.5).rgb * weights[i];
    }
    fragColour = vec4(sum, 1.0);
}
