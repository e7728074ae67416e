#version 330

// Ambient occlusion from the G-buffer: SAMPLES points on a disc around each solid pixel, a
// fixed view-space radius wide; each one that rises above the pixel's surface within the
// radius occludes it.
uniform sampler2D depthTex;
uniform sampler2D normalTex;
uniform mat4 frustumCorners;
uniform mat4 invView;

in vec2 uv;
out vec4 fragColour;

#include "ViewRay.glsl"

const float Radius = 0.6;
const float Strength = 1.6;

void main()
{
    float depth = texture(depthTex, uv).r;
    if (depth <= 0.0) {
        fragColour = vec4(1.0);
        return;
    }
    vec3 here = viewRay(frustumCorners, uv) * depth;
    vec3 normal = transpose(mat3(invView)) * normalize(texture(normalTex, uv).xyz * 2.0 - 1.0);
    // The radius in screen units at this depth.
    vec2 reach = vec2(Radius / (depth * (frustumCorners[0][1] - frustumCorners[0][0])),
                      Radius / (depth * (frustumCorners[1][0] - frustumCorners[1][2])));
    float occlusion = 0.0;
    for (int i = 0; i < SAMPLES; ++i) {
        float angle = float(i) * 2.3999632;
        float distance = sqrt((float(i) + 0.5) / float(SAMPLES));
        vec2 at = uv + vec2(cos(angle), sin(angle)) * reach * distance;
        float sampleDepth = texture(depthTex, at).r;
        if (sampleDepth <= 0.0) {
            continue;
        }
        vec3 toSample = viewRay(frustumCorners, at) * sampleDepth - here;
        float apart = max(length(toSample), 1e-4);
        float rise = dot(normal, toSample / apart);
        occlusion += max(rise - 0.1, 0.0) * (1.0 - smoothstep(Radius, 2.0 * Radius, apart));
    }
    fragColour = vec4(vec3(clamp(1.0 - Strength * occlusion / float(SAMPLES), 0.0, 1.0)), 1.0);
}
