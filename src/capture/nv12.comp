#version 450
// RGBA8 intermediate image -> NV12 planes: BT.709 Y'CbCr, 8-bit limited range, 4:2:0 chroma, with a
// fixed colour grade (saturation x1.2 and a slight vignette towards the corners). The channel values are
// used as read, without a transfer function. One invocation per 2x2 block: it reads the block's four
// pixels once, writes their four luma samples and the block's one chroma sample.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba8) uniform readonly image2D srcImage;
layout(set = 0, binding = 1, r8) uniform writeonly image2D yImage;
layout(set = 0, binding = 2, rg8) uniform writeonly image2D uvImage;  // (Cb, Cr), half size rounded up

// Set for a swapchain stored B, G, R, A whose bits were copied into the intermediate image unchanged.
layout(push_constant) uniform Source {
    uint blueFirst;
} source;

const vec3 W709 = vec3(0.2126, 0.7152, 0.0722);
const float SATURATION = 1.2;
const float VIGNETTE_STRENGTH = 0.05;
const vec3 CB_WEIGHTS = vec3(-0.114572, -0.385428, 0.5);
const vec3 CR_WEIGHTS = vec3(0.5, -0.454153, -0.045847);

// Raising the distance from grey keeps the luma: dot(s, W709) == dot(c, W709) before the clamp.
vec3 Grade(vec3 c, float vignette)
{
    float luma = dot(c, W709);
    vec3 saturated = mix(vec3(luma), c, SATURATION);
    return clamp(saturated * vignette, 0.0, 1.0);
}

vec3 Load(ivec2 p)
{
    vec4 texel = imageLoad(srcImage, p);
    return source.blueFirst != 0u ? texel.bgr : texel.rgb;
}

// 1 at the centre, 0.9 at pixel (0, 0); integer coordinates, no half-pixel offset.
float Vignette(ivec2 p, vec2 halfSize)
{
    vec2 d = (vec2(p) - halfSize) / halfSize;
    return 1.0 - dot(d, d) * VIGNETTE_STRENGTH;
}

void StoreLuma(ivec2 p, vec3 c, float vignette)
{
    vec3 g = Grade(c, vignette);
    imageStore(yImage, p, vec4(16.0 / 255.0 + (219.0 / 255.0) * dot(g, W709), 0.0, 0.0, 0.0));
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy) * 2;  // the block's top-left pixel
    ivec2 size = imageSize(srcImage);
    // The dispatch is rounded up to whole 8x8 groups of blocks.
    if (p.x >= size.x || p.y >= size.y)
        return;

    // At an odd right or bottom edge the missing column or row is the block's own first one: it is read
    // again for the chroma average and gets no luma of its own.
    ivec2 q = min(p + ivec2(1, 1), size - ivec2(1, 1));
    vec3 c00 = Load(p);
    vec3 c10 = Load(ivec2(q.x, p.y));
    vec3 c01 = Load(ivec2(p.x, q.y));
    vec3 c11 = Load(q);

    vec2 halfSize = vec2(size) * 0.5;
    float vignette = Vignette(p, halfSize);
    StoreLuma(p, c00, vignette);
    if (q.x != p.x)
        StoreLuma(ivec2(q.x, p.y), c10, Vignette(ivec2(q.x, p.y), halfSize));
    if (q.y != p.y)
        StoreLuma(ivec2(p.x, q.y), c01, Vignette(ivec2(p.x, q.y), halfSize));
    if (q.x != p.x && q.y != p.y)
        StoreLuma(q, c11, Vignette(q, halfSize));

    // Averaging before grading keeps the chroma of fine colour detail instead of grading it away.
    vec3 average = (c00 + c10 + c01 + c11) * 0.25;
    vec3 a = Grade(average, vignette);
    float cb = 128.0 / 255.0 + (224.0 / 255.0) * dot(a, CB_WEIGHTS);
    float cr = 128.0 / 255.0 + (224.0 / 255.0) * dot(a, CR_WEIGHTS);
    imageStore(uvImage, p >> 1, vec4(cb, cr, 0.0, 0.0));
}
