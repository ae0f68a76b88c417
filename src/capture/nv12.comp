#version 450
// RGBA8 intermediate image -> NV12 planes: BT.709 Y'CbCr, 8-bit limited range, 4:2:0 chroma, with a
// fixed colour grade (saturation x1.2 and a slight vignette towards the corners). The channel values are
// used as read, without a transfer function. One invocation per pixel; the invocation of the top-left
// pixel of each 2x2 block also writes that block's chroma, so every chroma sample is written once.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba8) uniform readonly image2D srcImage;
layout(set = 0, binding = 1, r8) uniform writeonly image2D yImage;
layout(set = 0, binding = 2, rg8) uniform writeonly image2D uvImage;  // (Cb, Cr), half size rounded up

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

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(srcImage);
    // The dispatch is rounded up to whole 8x8 groups.
    if (p.x >= size.x || p.y >= size.y)
        return;

    vec3 c = imageLoad(srcImage, p).rgb;

    // 1 at the centre, 0.9 at pixel (0, 0); integer coordinates, no half-pixel offset.
    vec2 half_size = vec2(size) * 0.5;
    vec2 d = (vec2(p) - half_size) / half_size;
    float vignette = 1.0 - dot(d, d) * VIGNETTE_STRENGTH;

    vec3 g = Grade(c, vignette);
    float y = 16.0 / 255.0 + (219.0 / 255.0) * dot(g, W709);
    imageStore(yImage, p, vec4(y, 0.0, 0.0, 0.0));

    if (((p.x | p.y) & 1) != 0)
        return;

    // At an odd right or bottom edge the missing column or row is this pixel's own.
    ivec2 q = min(p + ivec2(1, 1), size - ivec2(1, 1));
    // Averaging before grading keeps the chroma of fine colour detail instead of grading it away.
    vec3 average = (c + imageLoad(srcImage, ivec2(q.x, p.y)).rgb + imageLoad(srcImage, ivec2(p.x, q.y)).rgb +
                    imageLoad(srcImage, q).rgb) * 0.25;
    vec3 a = Grade(average, vignette);
    float cb = 128.0 / 255.0 + (224.0 / 255.0) * dot(a, CB_WEIGHTS);
    float cr = 128.0 / 255.0 + (224.0 / 255.0) * dot(a, CR_WEIGHTS);
    imageStore(uvImage, p >> 1, vec4(cb, cr, 0.0, 0.0));
}
