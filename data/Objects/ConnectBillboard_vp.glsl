#version 330

// The connect tool's part markers and numbers: quads of a billboard batch turned towards the
// eye around a centre in its body's space. uv0.xy are the quad's texture coordinates, uv0.zw its
// corner's offset; uv1 holds the body's transform slot and the layer of the image array. A quad
// without a slot (below 0) is drawn nowhere; the others are pulled a little towards the eye so
// that they show over the part they mark, and shrunk by as much, so that a marker covers on the
// screen what it covers where it stands: the disc about its centre within which the aim picks
// it. Colours as in ConnectJoint_vp.glsl.
uniform mat4 worldView;
uniform mat4 projection;
uniform sampler1D transformTex;
uniform float pullTowardsEye;

in vec4 vertex;
in vec4 uv0;
in vec2 uv1;
in vec4 colour;

out vec2 quadUv;
out vec4 markerColour;
flat out int layer;

void main()
{
    int slot = int(floor(uv1.x + 0.5));
    quadUv = uv0.xy;
    markerColour = colour.zyxw;
    layer = int(floor(uv1.y + 0.5));
    if (slot < 0) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    vec4 row0 = texelFetch(transformTex, slot * 3, 0);
    vec4 row1 = texelFetch(transformTex, slot * 3 + 1, 0);
    vec4 row2 = texelFetch(transformTex, slot * 3 + 2, 0);
    vec4 local = vec4(vertex.xyz, 1.0);
    vec4 centre = worldView * vec4(dot(row0, local), dot(row1, local), dot(row2, local), 1.0);
    float distance = length(centre.xyz);
    float scale = 1.0;
    if (distance > pullTowardsEye * 2.0) {
        centre.xyz -= centre.xyz / distance * pullTowardsEye;
        scale = (distance - pullTowardsEye) / distance;
    }
    gl_Position = projection * (centre + vec4(uv0.zw * scale, 0.0, 0.0));
}
