#version 330

// The picture with the glow (GLOW) and the light shafts (RAYS) added.
uniform sampler2D scene;
uniform sampler2D glow;
uniform sampler2D rays;

in vec2 uv;
out vec4 fragColour;

void main()
{
    vec4 colour = texture(scene, uv);
    vec3 added = vec3(0.0);
#if GLOW
    added += texture(glow, uv).rgb * 0.6;
#endif
#if RAYS
    added += texture(rays, uv).rgb;
#endif
    fragColour = vec4(colour.rgb + added, colour.a);
}
