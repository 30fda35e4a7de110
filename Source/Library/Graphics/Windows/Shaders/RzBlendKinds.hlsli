// The draw-mode permutations shared by the built-in pixel shaders of both
// hardware renderers: the dimensions' defaults, and the colour of a draw by
// blend kind. KIND is the blend kind of the blend-mode table (0 plain,
// 1 multiply kept neutral where transparent, 2 inverted, 3 x4, 4 premultiplied,
// 5 premultiplied inverted, 6 premultiplied x4); IGCOLOR and IGALPHA ignore
// the texture's colour and alpha; TEXTABLE, ACH, MASKCHANNEL and REVERSE are
// read by the including shaders. Written without branches so that it compiles
// for ps_2_0.
#ifndef RZ_BLEND_KINDS_HLSLI
#define RZ_BLEND_KINDS_HLSLI

#ifndef TEXTABLE
#define TEXTABLE 0
#endif
#ifndef KIND
#define KIND 0
#endif
#ifndef IGCOLOR
#define IGCOLOR 0
#endif
#ifndef IGALPHA
#define IGALPHA 0
#endif
#ifndef ACH
#define ACH 0
#endif
#ifndef MASKCHANNEL
#define MASKCHANNEL -1
#endif
#ifndef REVERSE
#define REVERSE 0
#endif

// Colour of a textured draw: t the texture colour, d the vertex colour;
// neutral is what a transparent texel of kind 1 fades to.
float4 ApplyKind(float4 t, float4 d, float3 neutral)
{
    float4 c = t * d;
#if KIND == 1
    c.rgb = c.rgb * c.a + neutral * (1.0 - c.a);
#elif KIND == 2 || KIND == 5
    c.rgb = (1.0 - t.rgb) * d.rgb;
#elif KIND == 3 || KIND == 6
    c.rgb = saturate(4.0 * t.rgb * d.rgb);
#endif
#if KIND >= 4
    c.rgb *= d.a;
#endif
    return c;
}

// Colour of an untextured draw.
float4 ApplyKindUntextured(float4 d, float3 neutral)
{
    float4 c = d;
#if KIND == 1
    c.rgb = d.rgb * d.a + neutral * (1.0 - d.a);
#elif KIND == 2 || KIND == 5
    c.rgb = 1.0 - d.rgb;
#elif KIND == 3 || KIND == 6
    c.rgb = saturate(4.0 * d.rgb);
#endif
#if KIND >= 4
    c.rgb *= d.a;
#endif
    return c;
}

// The texture colour and alpha a draw ignores become one.
float4 IgnoreParts(float4 t)
{
#if IGCOLOR
    t.rgb = float3(1.0, 1.0, 1.0);
#endif
#if IGALPHA
    t.a = 1.0;
#endif
    return t;
}

// The draw add colour: premultiplied kinds add it in proportion to alpha.
float3 AddDrawColor(float4 c, float3 add)
{
#if KIND >= 4
    return saturate(c.rgb + add * c.a);
#else
    return saturate(c.rgb + add);
#endif
}

// The mask shaders' coverage of one mask texel: the chosen channel (red by
// default), reversed on request.
#ifdef MASKCHANNEL
float MaskCoverage(float4 mask)
{
#if MASKCHANNEL == 0
    float m = mask.a;
#elif MASKCHANNEL == 1
    float m = mask.r;
#elif MASKCHANNEL == 2
    float m = mask.g;
#elif MASKCHANNEL == 3
    float m = mask.b;
#else
    float m = mask.r;
#endif
#if REVERSE
    m = 1.0 - m;
#endif
    return m;
}
#endif

#endif
