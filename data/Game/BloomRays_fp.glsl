#version 330

// Light shafts: the open sky (no depth in the G-buffer) smeared toward the sun's place on the
// screen, fading with each step.
uniform sampler2D source;
uniform sampler2D depthTex;
uniform mat4 frustumCorners;
uniform vec3 viewSpaceLight0;

in vec2 uv;
out vec4 fragColour;

const int Steps = 24;

void main()
{
    vec3 toSun = -viewSpaceLight0;
    if (toSun.z >= -0.05) {
        fragColour = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    vec2 onDepth1 = toSun.xy / -toSun.z;
    vec2 sun = vec2((onDepth1.x - frustumCorners[0][0]) / (frustumCorners[0][1] - frustumCorners[0][0]),
                    (onDepth1.y - frustumCorners[1][0]) / (frustumCorners[1][2] - frustumCorners[1][0]));
    vec2 step = (sun - uv) / float(Steps) * 0.8;
    vec2 at = uv;
    float weight = 1.0;
    vec3 sum = vec3(0.0);
    for (int i = 0; i < Steps; ++i) {
        at += step;
        if (texture(depthTex, at).r <= 0.0) {
            sum += texture(source, at).rgb * weight;
        }
        weight *= 0.94;
    }
    fragColour = vec4(sum / float(Steps) * 0.6, 1.0);
}
