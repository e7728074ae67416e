#version 330

uniform sampler2D sprite;
#if SOFT
// View depth of the solid scene (0 where there is none) and the target's size.
uniform sampler2D sceneDepth;
uniform vec4 viewportSize;
#endif

in vec4 particleColour;
in vec2 spriteUv;
in float viewDepth;

out vec4 fragColour;

void main()
{
    vec4 colour = texture(sprite, spriteUv) * particleColour;
#if SOFT
    float behind = texture(sceneDepth, gl_FragCoord.xy * viewportSize.zw).r;
    float fade = behind <= 0.0 ? 1.0 : clamp((behind - viewDepth) / 0.5, 0.0, 1.0);
#if ADDITIVE
    colour.rgb *= fade;
#else
    colour.a *= fade;
#endif
#endif
    fragColour = colour;
}
