#version 330

// The sun's shadows on the lit picture: each solid pixel's world position comes from the
// G-buffer's view depth; the split its depth falls in picks the shadow texture (window depth of
// the nearest caster), TAPS x TAPS samples a texel apart soften the edge.
uniform sampler2D scene;
uniform sampler2D depthTex;
uniform sampler2D normalTex;
uniform sampler2D shadow0;
uniform sampler2D shadow1;
uniform sampler2D shadow2;
uniform sampler2D shadow3;
uniform mat4 frustumCorners;
uniform mat4 invView;
uniform vec3 viewSpaceLight0;
uniform mat4 shadowMatrix0;
uniform mat4 shadowMatrix1;
uniform mat4 shadowMatrix2;
uniform mat4 shadowMatrix3;
// View depths where the four splits end.
uniform vec4 splitEnds;
// x: one texel of the shadow textures, y: how dark a shadow is, z: 1 while the textures hold
// this frame's shadows.
uniform vec4 shadowParams;

in vec2 uv;
out vec4 fragColour;

#include "ViewRay.glsl"

float sunlit(sampler2D map, mat4 toLight, vec3 world)
{
    vec4 clip = toLight * vec4(world, 1.0);
    vec3 p = clip.xyz / clip.w;
    vec2 st = vec2(0.5 + 0.5 * p.x, 0.5 - 0.5 * p.y);
    float z = 0.5 + 0.5 * p.z;
    if (st.x < 0.0 || st.x > 1.0 || st.y < 0.0 || st.y > 1.0 || z > 1.0) {
        return 1.0;
    }
    float bias = 0.0005;
    float sum = 0.0;
    for (int i = 0; i < TAPS; ++i) {
        for (int j = 0; j < TAPS; ++j) {
            vec2 offset = (vec2(i, j) - 0.5 * float(TAPS - 1)) * shadowParams.x;
            sum += z - bias > texture(map, st + offset).r ? 0.0 : 1.0;
        }
    }
    return sum / float(TAPS * TAPS);
}

void main()
{
    vec4 colour = texture(scene, uv);
    float depth = texture(depthTex, uv).r;
    if (depth <= 0.0 || shadowParams.z < 0.5) {
        fragColour = colour;
        return;
    }
    vec3 world = (invView * vec4(viewRay(frustumCorners, uv) * depth, 1.0)).xyz;
    vec3 normal = normalize(texture(normalTex, uv).xyz * 2.0 - 1.0);
    vec3 toSun = -normalize(mat3(invView) * viewSpaceLight0);
    // Surfaces turned from the sun lie in their own shade already.
    if (dot(normal, toSun) <= 0.05) {
        fragColour = colour;
        return;
    }
    vec3 start = world + normal * 0.02;
    float lit;
    if (depth < splitEnds.x) {
        lit = sunlit(shadow0, shadowMatrix0, start);
    } else if (depth < splitEnds.y) {
        lit = sunlit(shadow1, shadowMatrix1, start);
    } else if (depth < splitEnds.z) {
        lit = sunlit(shadow2, shadowMatrix2, start);
    } else if (depth < splitEnds.w) {
        lit = sunlit(shadow3, shadowMatrix3, start);
    } else {
        lit = 1.0;
    }
    fragColour = vec4(colour.rgb * mix(1.0 - shadowParams.y, 1.0, lit), colour.a);
}
