#version 330

// Edge smoothing: where the brightness of the four neighbours spreads, the pixel is blended
// with two samples along the edge.
uniform sampler2D source;

in vec2 uv;
out vec4 fragColour;

float luma(vec3 c)
{
    return dot(c, vec3(0.299, 0.587, 0.114));
}

void main()
{
    vec2 texel = 1.0 / vec2(textureSize(source, 0));
    vec4 centre = texture(source, uv);
    float m = luma(centre.rgb);
    float n = luma(texture(source, uv + vec2(0.0, -texel.y)).rgb);
    float s = luma(texture(source, uv + vec2(0.0, texel.y)).rgb);
    float w = luma(texture(source, uv + vec2(-texel.x, 0.0)).rgb);
    float e = luma(texture(source, uv + vec2(texel.x, 0.0)).rgb);
    float lowest = min(m, min(min(n, s), min(w, e)));
    float highest = max(m, max(max(n, s), max(w, e)));
    if (highest - lowest < max(0.0312, highest * 0.125)) {
        fragColour = centre;
        return;
    }
    vec2 across = normalize(vec2(-(n - s), w - e) + 1e-6);
    vec3 a = texture(source, uv + across * texel * 0.5).rgb;
    vec3 b = texture(source, uv - across * texel * 0.5).rgb;
    vec3 c = texture(source, uv + across * texel * 1.5).rgb;
    vec3 d = texture(source, uv - across * texel * 1.5).rgb;
    fragColour = vec4((a + b + c + d + 2.0 * centre.rgb) / 6.0, centre.a);
}
