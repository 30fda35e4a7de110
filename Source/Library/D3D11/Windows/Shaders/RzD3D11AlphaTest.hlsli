// The alpha test of the built-in pixel shaders, in 0..255 steps: the reference
// -1 lets every pixel pass. ACH 0 compares "greater than" only; ACH 1 takes the
// comparison from AlphaTestCmpMode (a D3D11_COMPARISON_FUNC).
#ifndef RZ_D3D11_ALPHA_TEST_HLSLI
#define RZ_D3D11_ALPHA_TEST_HLSLI

#ifndef ACH
#define ACH 0
#endif

bool AlphaTestPasses(float alpha)
{
    float a = floor(alpha * 255.0 + 0.5);
    float r = floor(AlphaTestRef * 255.0 + 0.5);
#if ACH
    int mode = AlphaTestCmpMode;
    if (mode == 1) return false;
    if (mode == 2) return a < r;
    if (mode == 3) return a == r;
    if (mode == 4) return a <= r;
    if (mode == 6) return a != r;
    if (mode == 7) return a >= r;
    if (mode == 8) return true;
#endif
    return a > r;
}

#endif
