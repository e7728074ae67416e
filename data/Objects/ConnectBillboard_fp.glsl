#version 330
#extension GL_ARB_shading_language_420pack : require

// A marker or number: the layer's drawing tinted by the colour, blended by the drawing's alpha.
// The image unit is fixed in the program (every driver of OpenGL 4.2 and Mesa's of 3.3 have the
// extension), so that the program is valid from the moment it is linked: before the engine sets
// the samplers' units, the vertex program's transform sampler and this one, of different types,
// would both name unit 0.
layout(binding = 1) uniform sampler2DArray texArray;

in vec2 quadUv;
in vec4 markerColour;
flat in int layer;

out vec4 fragColour;

void main()
{
    vec4 drawing = texture(texArray, vec3(quadUv, float(layer)));
    if (drawing.a < 0.05) {
        discard;
    }
    fragColour = drawing * markerColour;
}
