// The per-pixel rules of the image filters and blends as both renderers'
// filter shaders compute them: on byte values (0..255 held in floats) with
// the software kernels' integer steps (shifts as floor of a division by a
// power of two, divisions truncated), so that a hardware result stays within
// a step or two of the software one. Colours are float4 (r, g, b, a).
#ifndef RZ_FILTER_RULES_HLSLI
#define RZ_FILTER_RULES_HLSLI

float4 ToBytes(float4 c) { return floor(c * 255.0 + 0.5); }
// A product, not a quotient: k / 255 within an ulp still writes byte k.
float4 FromBytes(float4 v) { return v * (1.0 / 255.0); }

// Truncating division of whole values; the guard keeps an exact quotient
// from falling a step short through the division's rounding.
float IDiv(float a, float b)
{
    float q = a / b;
    return q >= 0.0 ? floor(q + 1e-4) : -floor(1e-4 - q);
}
// The same for a quotient known not to be negative.
float IDivUp(float a, float b) { return floor(a / b + 1e-4); }
float3 IDiv3(float3 a, float3 b)
{
    return float3(IDiv(a.x, b.x), IDiv(a.y, b.y), IDiv(a.z, b.z));
}

// The base-image alpha tables: Div[c][a] and Mul[c][a].
// One reciprocal for the three channels: its error stays below the guard.
float3 AlphaDiv(float3 c, float a) { return a > 0.0 ? min(255.0, floor(c * (255.0 / max(a, 1.0)) + 1e-4)) : 0.0; }
float3 AlphaMul(float3 c, float a) { return floor(c * a / 255.0 + 1e-4); }

#if PMA
float3 Undo(float3 c, float a) { return AlphaDiv(c, a); }
float3 Redo(float3 v, float a) { return AlphaMul(v, a); }
#else
float3 Undo(float3 c, float a) { return c; }
float3 Redo(float3 v, float a) { return v; }
#endif

// 4096 times the brightness (the weights sum to 4094).
float Luma4096(float3 c) { return 1224.0 * c.r + 2404.0 * c.g + 466.0 * c.b; }

// ---- Blend rules: X from the source value s and the blend value b ----
float3 OverlayCurve(float3 s, float3 b, float3 condition)
{
    float3 low = floor(b * s * 2.0 / 256.0);
    float3 high = floor((((256.0 - b) * s + b * 256.0) * 2.0) / 256.0) - 255.0;
    return min(255.0, condition < 128.0 ? low : high);
}

float3 SoftLightRule(float3 s, float3 b)
{
    float3 bf = b / 255.0;
    float3 e = b < 128.0 ? 2.0 * (1.0 - bf) : 0.5 / max(bf, 1e-6);
    float3 x = pow(s / 255.0, e) * 255.0;
    return clamp(floor(x), 0.0, 255.0);
}

float3 BlendRule(float3 s, float3 b, int rule)
{
    if (rule == 0) return b;                                           // Normal
    if (rule == 2) return floor(b * s / 256.0);                        // Multiple
    if (rule == 3) return max(0.0, s - b);                             // Difference (clamped)
    if (rule == 4) return min(255.0, s + b);                           // Add
    if (rule == 5) return 255.0 - floor((255.0 - b) * (255.0 - s) / 256.0);  // Screen
    if (rule == 6) return OverlayCurve(s, b, s);                       // Overlay
    if (rule == 7)                                                     // Dodge
        return b < 255.0 ? min(255.0, IDiv3(s * 256.0, max(255.0 - b, 1.0))) : 255.0;
    if (rule == 8) return max(0.0, IDiv3((s - 255.0) * 256.0, b + 1.0) + 255.0);  // Burn
    if (rule == 9) return min(s, b);                                   // Darken
    if (rule == 10) return max(s, b);                                  // Lighten
    if (rule == 11) return SoftLightRule(s, b);
    if (rule == 12) return OverlayCurve(s, b, b);                      // HardLight
    return min(255.0, floor((((128.0 - b) * s + b * 128.0) * 2.0) / 256.0));  // Exclusion
}

// One blend of straight or premultiplied bytes S and B with the ratio r
// (0..1); rule is the blend type with the premultiplied forms folded onto
// theirs (0..16 and 34).
float4 BlendBytes(float4 S, float4 B, float r, int rule)
{
    float r256 = floor(r * 256.0);
    float3 sc = Undo(S.rgb, S.a);
    float3 bc = Undo(B.rgb, B.a);
    float4 O = float4(0.0, 0.0, 0.0, S.a);
    if (rule == 14 || rule == 15) {
        float a = floor(B.a * r256 / 256.0);
        float D = S.a * (256.0 - a) + a * 256.0;
        if (rule == 14) {
            // Normal_AlphaCh; a zero denominator leaves transparent black.
            if (D == 0.0) return 0.0;
            O.a = floor(D / 256.0);
            float3 v = floor((sc * S.a * (256.0 - a) + bc * a * 256.0) / D + 1e-4);
            O.rgb = Redo(min(v, 255.0), O.a);
        } else {
            float d = floor(D / 256.0);
            if (d == 0.0) return 0.0;
            O.a = d;
            O.rgb = Redo(min(255.0, floor((bc * a + sc * S.a) / d + 1e-4)), d);
        }
        return O;
    }
    if (rule == 16) {
        // Multiple_AOnly: only the alpha changes.
        O.a = floor((S.a * 65536.0 + (floor(B.a * S.a / 256.0) - S.a) * r256 * 255.0) / 65536.0);
        O.rgb = Redo(sc, O.a);
        return O;
    }
    if (rule == 34) {
        float3 t = floor(((bc - sc) * B.a + sc * 256.0) / 256.0);
        O.rgb = Redo(floor(((t - sc) * r256 + sc * 256.0) / 256.0), S.a);
        return O;
    }
    float w = B.a * r256;
    float3 x = BlendRule(sc, bc, rule);
    O.rgb = Redo(floor((sc * 65536.0 + (x - sc) * w) / 65536.0), S.a);
    return O;
}


// ---- RGBA mix: codes 0..3 the source's R, G, B, A, 4..7 the blend's,
// 8..15 one minus the channel of code - 8 ----
float MixChannel(float4 S, float4 B, float code)
{
    float c = floor(code);
    float k = c >= 8.0 ? c - 8.0 : c;
    float4 from = k >= 4.0 ? B : S;
    float j = k >= 4.0 ? k - 4.0 : k;
    float v = j < 1.0 ? from.r : j < 2.0 ? from.g : j < 3.0 ? from.b : from.a;
    return c >= 8.0 ? 255.0 - v : v;
}

// ---- The hue-saturation-lightness steps of BrightnessScale and Hsb ----
// Grey (mx == mn) has no saturation and no hue; the divisors are kept
// from zero so that the selects need no branch.
float SaturationOf(float mx, float mn)
{
    float s = floor((mx + mn) / 2.0) > 128.0 ? 512.0 - mn - mx : mx + mn;
    return mx == mn ? 0.0 : IDivUp((mx - mn) * 256.0, max(s, 1.0));
}

float3 HueOf(float3 c, float mx, float mn)
{
    return floor((mx - c) * 256.0 / max(mx - mn, 1.0) + 1e-4);
}

float3 RebuildChannels(float3 pure, float saturation, float lightness)
{
    float3 q = pure + floor((128.0 - pure) * (256.0 - saturation) / 256.0);
    float3 v = lightness <= 128.0 ? floor(2.0 * lightness * q / 256.0)
                                  : q + floor((255.0 - q) * (lightness - 128.0) * 2.0 / 256.0);
    return min(v, 255.0);
}

#endif
