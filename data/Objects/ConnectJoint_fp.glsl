#version 330
#extension GL_ARB_shading_language_420pack : require

// A bearing marker: its colour, lit from the eye, with the layer's drawing laid over it.
// The image unit is fixed in the program (every driver of OpenGL 4.2 and Mesa's of 3.3 have the
// extension), so that the program is valid from the moment it is linked: before the engine sets
// the samplers' units, the vertex program's transform sampler and this one, of different types,
// would both name unit 0.
layout(binding = 1) uniform sampler2DArray texArray;

in vec3 viewNormal;
in vec2 texCoord;
in vec4 markerColour;
flat in int layer;

out vec4 fragColour;

void main()
{
    vec4 drawing = texture(texArray, vec3(texCoord, float(layer)));
    float light = 0.6 + 0.4 * abs(normalize(viewNormal).z);
    fragColour = vec4(mix(markerColour.rgb * light, drawing.rgb, drawing.a), markerColour.a);
}
