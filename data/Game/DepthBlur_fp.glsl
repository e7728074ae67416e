#version 330

// Depth of field: what lies far away (and the sky) is blurred, the more the farther.
uniform sampler2D source;
uniform sampler2D depthTex;

in vec2 uv;
out vec4 fragColour;

const float FocusEnd = 20.0;
const float BlurFull = 80.0;
const float MaxRadius = 3.0;

void main()
{
    float depth = texture(depthTex, uv).r;
    float amount = depth <= 0.0 ? 1.0 : smoothstep(FocusEnd, BlurFull, depth);
    vec4 centre = texture(source, uv);
    if (amount <= 0.0) {
        fragColour = centre;
        return;
    }
    vec2 texel = MaxRadius * amount / vec2(textureSize(source, 0));
    vec3 sum = centre.rgb;
    for (int i = 0; i < 12; ++i) {
        float angle = float(i) * 0.5235988;
        float ring = (i & 1) == 0 ? 1.0 : 0.5;
        sum += texture(source, uv + vec2(cos(angle), sin(angle)) * texel * ring).rgb;
    }
    fragColour = vec4(sum / 13.0, centre.a);
}
