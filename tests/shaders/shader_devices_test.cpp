// The build-time compiled shaders must be accepted and run by real Direct3D 11 and 9
// devices: each draws a full-screen textured quad into a 4x4 target, one pixel per
// texel, and the texels with alpha 0 must be clipped (the clear colour stays).
#include <windows.h>
#include <d3d11.h>
#include <d3d9.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "dxbc_checksum.h"

#include "indexed_cb_ps_4_0.h"
#include "indexed_cb_vs_4_0.h"
#include "quad_ps_2_0.h"
#include "quad_ps_2_0_vector_clip.h"
#include "quad_ps_4_0.h"
#include "quad_ps_5_0.h"
#include "quad_vs_2_0.h"
#include "quad_vs_4_0.h"
#include "quad_vs_5_0.h"

namespace {

// The texture and the render targets share this size, which is what puts one texel on each pixel.
constexpr int k_size = 4;
// Its red, 0x60, differs from the red of every texel (0x10, 0x50, 0x90 or 0xd0), so a pixel left
// clear cannot pass for a drawn one.
constexpr std::uint32_t k_clear = 0xff604020;  // 0xAARRGGBB

// Texel (x, y) as 0xAARRGGBB. Two texels are fully transparent and must be clipped.
std::uint32_t texel_argb(int x, int y)
{
    // The two positions do not mirror each other, so a flipped or transposed image puts the holes
    // in the wrong place.
    const bool clipped = (x == 1 && y == 2) || (x == 3 && y == 0);
    const std::uint32_t a = clipped ? 0x00 : 0xff;
    // Red depends on the column and green on the row, so each texel has its own colour. Texel (2,
    // 1) is 0xff9058b3. The largest values, 0xd0, 0xd8 and 0xe6, fit in a byte, so no channel
    // spills into the next one.
    const std::uint32_t r = 0x10 + 0x40 * x;
    const std::uint32_t g = 0x18 + 0x40 * y;
    const std::uint32_t b = 0x80 + 0x11 * (x + y);
    return a << 24 | r << 16 | g << 8 | b;
}

bool is_clipped(int x, int y) { return (texel_argb(x, y) >> 24) == 0; }

// 0xAARRGGBB -> the bytes R, G, B, A of DXGI_FORMAT_R8G8B8A8_UNORM read as a uint32.
std::uint32_t argb_to_rgba_memory(std::uint32_t argb)
{
    // Alpha and green stay where they are while red and blue change places: 0xff604020 becomes
    // 0xff204060.
    return (argb & 0xff00ff00) | (argb >> 16 & 0xff) | (argb & 0xff) << 16;
}

std::string hex(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof(buf), "0x%08x", static_cast<unsigned>(v));
    return buf;
}

// Compares channel by channel and allows a difference of 1, the rounding that a colour may pick up
// on its way through floating point. Comparing whole words would not allow for that.
bool channels_close(std::uint32_t a, std::uint32_t b)
{
    for (int shift = 0; shift < 32; shift += 8) {
        // Signed values, so that the differences below can be negative.
        const int ca = a >> shift & 0xff, cb = b >> shift & 0xff;
        if (ca - cb > 1 || cb - ca > 1)
            return false;
    }
    return true;
}

// Holds one reference to a COM object and releases it when the scope ends, including when a failed
// ASSERT leaves the test early. Copying is disabled because two holders of one reference would
// release it twice.
template <class T>
struct ComPtr {
    T* p = nullptr;
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { if (p) p->Release(); }
    // Hands a creation function the place to store its new reference. It does not release a
    // pointer already held, so it is meant for an empty ComPtr.
    T** out() { return &p; }
    T* operator->() const { return p; }
    T* get() const { return p; }
};

// The layout has to match the Direct3D 9 vertex declaration: the position at byte 0, the texture
// coordinate at byte 16, 24 bytes in all.
struct Vertex {
    float x, y, z, w;
    float u, v;
};

// Points at a compiled shader array and does not own it. The arrays come from the included headers
// and last as long as the program.
struct Blob {
    const unsigned char* data;
    std::size_t size;
};

struct D3d11Case {
    const char* name;
    Blob vs, ps;
};

// A k_size square RGBA8 render target with its view, and a staging copy to read it back.
struct D3d11Target {
    ComPtr<ID3D11Texture2D> target;
    ComPtr<ID3D11RenderTargetView> rtv;
    ComPtr<ID3D11Texture2D> staging;
};

// Returns void because the ASSERT macros need it. A failure here ends only this function, so
// callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
void MakeD3d11Target(ID3D11Device* device, D3d11Target* out)
{
    D3D11_TEXTURE2D_DESC td = {};
    td.Width = td.Height = k_size;
    td.MipLevels = td.ArraySize = 1;
    td.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    td.SampleDesc.Count = 1;
    td.Usage = D3D11_USAGE_DEFAULT;
    td.BindFlags = D3D11_BIND_RENDER_TARGET;
    ASSERT_EQ(device->CreateTexture2D(&td, nullptr, out->target.out()), S_OK);
    ASSERT_EQ(device->CreateRenderTargetView(out->target.get(), nullptr, out->rtv.out()), S_OK);
    // The CPU cannot map a render target, so the same description is used again for a staging
    // texture. CopyResource needs both to have the same size and format.
    td.Usage = D3D11_USAGE_STAGING;
    td.BindFlags = 0;
    td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ASSERT_EQ(device->CreateTexture2D(&td, nullptr, out->staging.out()), S_OK);
}

// Both shader models on one feature level 11_0 hardware device.
TEST(ShaderDevices, Direct3D11DrawsTexturedQuadWithClip)
{
    const D3d11Case cases[] = {
        {"sm4.0", {k_quad_vs_4_0, sizeof(k_quad_vs_4_0)}, {k_quad_ps_4_0, sizeof(k_quad_ps_4_0)}},
        {"sm5.0", {k_quad_vs_5_0, sizeof(k_quad_vs_5_0)}, {k_quad_ps_5_0, sizeof(k_quad_ps_5_0)}},
    };

    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    // Only this level is offered, so creation fails instead of falling back to a device that
    // cannot run shader model 5.0.
    const D3D_FEATURE_LEVEL wanted = D3D_FEATURE_LEVEL_11_0;
    D3D_FEATURE_LEVEL got = {};
    HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &wanted, 1,
                                   D3D11_SDK_VERSION, device.out(), &got, context.out());
    ASSERT_EQ(hr, S_OK) << "D3D11CreateDevice " << hex(hr);
    ASSERT_EQ(got, D3D_FEATURE_LEVEL_11_0);

    std::uint32_t texels[k_size * k_size];
    for (int y = 0; y < k_size; ++y)
        for (int x = 0; x < k_size; ++x)
            texels[y * k_size + x] = argb_to_rgba_memory(texel_argb(x, y));

    D3D11_TEXTURE2D_DESC td = {};
    td.Width = td.Height = k_size;
    td.MipLevels = td.ArraySize = 1;
    td.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    td.SampleDesc.Count = 1;
    td.Usage = D3D11_USAGE_IMMUTABLE;
    td.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // The row pitch is in bytes: 4 texels of 4 bytes are 16.
    const D3D11_SUBRESOURCE_DATA init = {texels, k_size * 4, 0};
    ComPtr<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&td, &init, texture.out()), S_OK);
    ComPtr<ID3D11ShaderResourceView> srv;
    ASSERT_EQ(device->CreateShaderResourceView(texture.get(), nullptr, srv.out()), S_OK);

    D3d11Target t;
    ASSERT_NO_FATAL_FAILURE(MakeD3d11Target(device.get(), &t));

    D3D11_SAMPLER_DESC sd = {};
    // Point sampling returns a texel's colour without mixing in its neighbours, so the drawn
    // pixels can be compared with the source values.
    sd.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sd.ComparisonFunc = D3D11_COMPARISON_NEVER;
    sd.MaxLOD = D3D11_FLOAT32_MAX;
    ComPtr<ID3D11SamplerState> sampler;
    ASSERT_EQ(device->CreateSamplerState(&sd, sampler.out()), S_OK);

    // Full-screen strip; UV (0,0) is the top-left texel.
    const float quad[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
    // The corners run top left, top right, bottom left, bottom right. This makes the strip
    // clockwise, which the default rasterizer state treats as front-facing; another order would be
    // culled.
    D3D11_BUFFER_DESC bd = {};
    bd.ByteWidth = sizeof(quad);
    bd.Usage = D3D11_USAGE_IMMUTABLE;
    bd.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    const D3D11_SUBRESOURCE_DATA vb_init = {quad, 0, 0};
    ComPtr<ID3D11Buffer> vb;
    ASSERT_EQ(device->CreateBuffer(&bd, &vb_init, vb.out()), S_OK);

    // The device, texture, sampler and target are shared. The shaders and the input layout are
    // made anew for each shader model.
    for (const D3d11Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rz_dxbc_validate(c.vs.data, c.vs.size), nullptr);
        EXPECT_EQ(rz_dxbc_validate(c.ps.data, c.ps.size), nullptr);

        ComPtr<ID3D11VertexShader> vs;
        ComPtr<ID3D11PixelShader> ps;
        ComPtr<ID3D11InputLayout> layout;
        ASSERT_EQ(device->CreateVertexShader(c.vs.data, c.vs.size, nullptr, vs.out()), S_OK);
        ASSERT_EQ(device->CreatePixelShader(c.ps.data, c.ps.size, nullptr, ps.out()), S_OK);
        // Two floats of position, then two of texture coordinate at byte 8, which gives the stride
        // of 16 used below. The layout is checked against the vertex shader's input signature, so
        // it is created from that shader's bytes.
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
        };
        ASSERT_EQ(device->CreateInputLayout(elements, 2, c.vs.data, c.vs.size, layout.out()), S_OK);

        // The clear takes floats in the order R, G, B, A: 0x60 becomes 96 / 255 and is stored as
        // 0x60 again.
        const float clear[4] = {(k_clear >> 16 & 0xff) / 255.0f, (k_clear >> 8 & 0xff) / 255.0f,
                                (k_clear & 0xff) / 255.0f, (k_clear >> 24) / 255.0f};
        ID3D11RenderTargetView* rtvs[] = {t.rtv.get()};
        // Cleared for each case; otherwise the picture of the case before could hide a draw that
        // did nothing.
        context->ClearRenderTargetView(t.rtv.get(), clear);
        context->OMSetRenderTargets(1, rtvs, nullptr);
        const D3D11_VIEWPORT vp = {0, 0, k_size, k_size, 0, 1};
        context->RSSetViewports(1, &vp);
        context->IASetInputLayout(layout.get());
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        ID3D11Buffer* vbs[] = {vb.get()};
        const UINT stride = sizeof(quad[0]), offset = 0;
        context->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
        context->VSSetShader(vs.get(), nullptr, 0);
        context->PSSetShader(ps.get(), nullptr, 0);
        ID3D11ShaderResourceView* srvs[] = {srv.get()};
        context->PSSetShaderResources(0, 1, srvs);
        ID3D11SamplerState* samplers[] = {sampler.get()};
        context->PSSetSamplers(0, 1, samplers);
        context->Draw(4, 0);
        context->CopyResource(t.staging.get(), t.target.get());

        D3D11_MAPPED_SUBRESOURCE mapped = {};
        // Without the do-not-wait flag, Map returns only when the GPU has finished the draw and
        // the copy, so no separate wait is needed.
        ASSERT_EQ(context->Map(t.staging.get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        for (int y = 0; y < k_size; ++y) {
            // The driver chooses RowPitch, and it may exceed the 16 bytes of pixels, so each row
            // is found through it.
            const auto* row = reinterpret_cast<const std::uint32_t*>(
                static_cast<const unsigned char*>(mapped.pData) + y * mapped.RowPitch);
            for (int x = 0; x < k_size; ++x) {
                // The target stores its bytes as R, G, B, A, so the expected colour is put in that
                // order first.
                const std::uint32_t want =
                    is_clipped(x, y) ? argb_to_rgba_memory(k_clear) : argb_to_rgba_memory(texel_argb(x, y));
                EXPECT_PRED2(channels_close, row[x], want) << "pixel " << x << "," << y;
            }
        }
        // The staging texture must be unmapped before the next case copies into it.
        context->Unmap(t.staging.get(), 0);
    }
}

// Constant-buffer arrays indexed by a register: point i lands on the pixel that matrix
// (i * 7) mod 16 translates to and takes colour i. A wrong row, a lost immediate offset
// or a copy through temporaries that overflows shows as a misplaced or missing colour.
TEST(ShaderDevices, Direct3D11ReadsConstantArraysByRegisterIndex)
{
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    const D3D_FEATURE_LEVEL wanted = D3D_FEATURE_LEVEL_11_0;
    HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &wanted, 1,
                                   D3D11_SDK_VERSION, device.out(), nullptr, context.out());
    ASSERT_EQ(hr, S_OK) << "D3D11CreateDevice " << hex(hr);

    // Both shaders stay small: the arrays are read in place, not copied.
    EXPECT_LT(sizeof(k_indexed_cb_vs_4_0), 2048u);
    EXPECT_LT(sizeof(k_indexed_cb_ps_4_0), 1024u);

    constexpr int k_points = k_size * k_size;
    // Each of the 16 matrices takes three rows of four floats, 48 rows in all.
    float rows[k_points * 3][4] = {};
    for (int m = 0; m < k_points; ++m) {
        // The centre of pixel m in clip space. For m = 7, column 3 and row 1, x is 3.5 / 4 * 2 - 1
        // = 0.75 and y is 1 - 1.5 / 4 * 2 = 0.25.
        const float x = ((m % k_size) + 0.5f) / k_size * 2.0f - 1.0f;
        const float y = 1.0f - ((m / k_size) + 0.5f) / k_size * 2.0f;
        // Only the last column holds the position. The other numbers run from 2 to 10, outside the
        // visible range, so a coordinate taken from one of them loses the point.
        const float r[3][4] = {{2, 3, 4, x}, {5, 6, 7, y}, {8, 9, 10, 0.5f}};
        std::memcpy(rows[m * 3], r, sizeof(r));
    }
    // The first element is a filler, so colour i sits at 1 + i. A lookup that drops the offset of
    // 1 takes the neighbouring colour, and for point 0 the filler.
    float colours[1 + k_points][4] = {{9, 9, 9, 9}};
    for (int i = 0; i < k_points; ++i) {
        // For i up to 15 the three channels stay within 8 to 248, 15 to 255 and 40 to 115, and
        // each is a whole number of 255ths, which an 8-bit target can hold.
        colours[1 + i][0] = (i * 16 + 8) / 255.0f;
        colours[1 + i][1] = (255 - i * 16) / 255.0f;
        colours[1 + i][2] = (i * 5 + 40) / 255.0f;
        colours[1 + i][3] = 1.0f;
    }
    // Constant buffers need a size that is a multiple of 16 bytes. Both arrays consist of float4
    // rows: 48 * 16 = 768 and 17 * 16 = 272.
    auto make_cb = [&](const void* data, UINT size, ComPtr<ID3D11Buffer>& out) {
        D3D11_BUFFER_DESC bd = {};
        bd.ByteWidth = size;
        bd.Usage = D3D11_USAGE_IMMUTABLE;
        bd.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
        const D3D11_SUBRESOURCE_DATA init = {data, 0, 0};
        return device->CreateBuffer(&bd, &init, out.out());
    };
    ComPtr<ID3D11Buffer> row_cb, colour_cb;
    ASSERT_EQ(make_cb(rows, sizeof(rows), row_cb), S_OK);
    ASSERT_EQ(make_cb(colours, sizeof(colours), colour_cb), S_OK);

    D3d11Target t;
    ASSERT_NO_FATAL_FAILURE(MakeD3d11Target(device.get(), &t));

    ComPtr<ID3D11VertexShader> vs;
    ComPtr<ID3D11PixelShader> ps;
    ASSERT_EQ(device->CreateVertexShader(k_indexed_cb_vs_4_0, sizeof(k_indexed_cb_vs_4_0), nullptr, vs.out()),
              S_OK);
    ASSERT_EQ(device->CreatePixelShader(k_indexed_cb_ps_4_0, sizeof(k_indexed_cb_ps_4_0), nullptr, ps.out()),
              S_OK);

    // The clear has alpha 0 while each point has alpha 1, so a pixel that no point reached fails
    // the comparison.
    const float clear[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(t.rtv.get(), clear);
    ID3D11RenderTargetView* rtvs[] = {t.rtv.get()};
    context->OMSetRenderTargets(1, rtvs, nullptr);
    const D3D11_VIEWPORT vp = {0, 0, k_size, k_size, 0, 1};
    context->RSSetViewports(1, &vp);
    // No vertex buffer is read: the positions come from the constant buffer, and the draw supplies
    // only the number of points.
    context->IASetInputLayout(nullptr);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    ID3D11Buffer* vs_cbs[] = {row_cb.get()};
    ID3D11Buffer* ps_cbs[] = {colour_cb.get()};
    // The slots, 3 for the vertex shader and 1 for the pixel shader, have to match the registers
    // the shaders declare.
    context->VSSetConstantBuffers(3, 1, vs_cbs);
    context->PSSetConstantBuffers(1, 1, ps_cbs);
    context->VSSetShader(vs.get(), nullptr, 0);
    context->PSSetShader(ps.get(), nullptr, 0);
    context->Draw(k_points, 0);
    context->CopyResource(t.staging.get(), t.target.get());

    D3D11_MAPPED_SUBRESOURCE mapped = {};
    ASSERT_EQ(context->Map(t.staging.get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    for (int i = 0; i < k_points; ++i) {
        // 7 and 16 share no factor, so the 16 points reach 16 different pixels. Point 3 goes to 21
        // mod 16 = 5, which is column 1 of row 1.
        const int m = i * 7 % k_points;
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            static_cast<const unsigned char*>(mapped.pData) + (m / k_size) * mapped.RowPitch);
        // Built with red in the lowest byte: point 3 has red 56, green 207 and blue 55, giving
        // 0xff37cf38.
        const std::uint32_t want =
            0xff000000u | (i * 5 + 40) << 16 | (255 - i * 16) << 8 | (i * 16 + 8);  // R, G, B, A bytes
        EXPECT_PRED2(channels_close, row[m % k_size], want) << "point " << i << " at pixel " << m;
    }
    context->Unmap(t.staging.get(), 0);
}

// Only the pixel shader varies; both cases draw with the same vertex shader.
struct D3d9Case {
    const char* name;
    Blob ps;
};

// vs_2_0 with a ps_2_0 clipping on a scalar and on a four-component value.
TEST(ShaderDevices, Direct3D9DrawsTexturedQuadWithClip)
{
    const D3d9Case cases[] = {
        {"scalar clip", {k_quad_ps_2_0, sizeof(k_quad_ps_2_0)}},
        {"vector clip", {k_quad_ps_2_0_vector_clip, sizeof(k_quad_ps_2_0_vector_clip)}},
    };

    ComPtr<IDirect3D9> d3d;
    // Direct3DCreate9 returns its reference instead of writing it through a pointer, so it is
    // stored directly and the ComPtr releases it.
    d3d.p = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d.get(), nullptr);

    const HWND window = CreateWindowExW(0, L"STATIC", L"shader_devices_test", WS_OVERLAPPEDWINDOW,
                                        0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // Destroys the window on every way out, also after a failed ASSERT. Locals are destroyed in
    // reverse order, so the device declared below is released while its window still exists.
    struct WindowGuard {
        HWND w;
        ~WindowGuard() { DestroyWindow(w); }
    } window_guard{window};

    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = pp.BackBufferHeight = k_size;
    // In windowed mode this takes the desktop's format. The drawing goes to a render target of its
    // own, so the back buffer's format does not affect the result.
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    ComPtr<IDirect3DDevice9> device;
    HRESULT hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                   D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, device.out());
    ASSERT_EQ(hr, D3D_OK) << "CreateDevice " << hex(hr);

    ComPtr<IDirect3DTexture9> texture;
    // The managed pool lets the texture be locked and filled directly. Read as a 32-bit word,
    // A8R8G8B8 is 0xAARRGGBB, so the texels need no conversion here.
    ASSERT_EQ(device->CreateTexture(k_size, k_size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                    texture.out(), nullptr), D3D_OK);
    D3DLOCKED_RECT lr = {};
    ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < k_size; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(lr.pBits) + y * lr.Pitch);
        for (int x = 0; x < k_size; ++x)
            row[x] = texel_argb(x, y);
    }
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

    ComPtr<IDirect3DSurface9> target, readback;
    ASSERT_EQ(device->CreateRenderTarget(k_size, k_size, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0,
                                         FALSE, target.out(), nullptr), D3D_OK);
    // GetRenderTargetData copies only into a system-memory surface of the same size and format as
    // the target.
    ASSERT_EQ(device->CreateOffscreenPlainSurface(k_size, k_size, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                  readback.out(), nullptr), D3D_OK);

    ComPtr<IDirect3DVertexShader9> vs;
    // Direct3D 9 takes no length: it reads the shader's tokens up to their end marker.
    ASSERT_EQ(device->CreateVertexShader(reinterpret_cast<const DWORD*>(k_quad_vs_2_0), vs.out()), D3D_OK);
    // The offsets follow Vertex: four floats of position, then the texture coordinate at byte 16.
    // The list has to end with D3DDECL_END.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END(),
    };
    ComPtr<IDirect3DVertexDeclaration9> decl;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, decl.out()), D3D_OK);

    // Pixel centres sit on integer coordinates: shift by half a pixel so each pixel
    // samples the middle of its texel.
    const float h = 1.0f / k_size;
    // Clip space is 2 wide over 4 pixels, so a pixel is 0.5 and half a pixel is 0.25, the value of
    // h. The left edge moves to -1.25 and the top edge to 1.25.
    const Vertex quad[4] = {
        {-1 - h, 1 + h, 0, 1, 0, 0},
        {1 - h, 1 + h, 0, 1, 1, 0},
        {-1 - h, -1 + h, 0, 1, 0, 1},
        {1 - h, -1 + h, 0, 1, 1, 1},
    };

    for (const D3d9Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IDirect3DPixelShader9> ps;
        ASSERT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(c.ps.data), ps.out()), D3D_OK);

        ASSERT_EQ(device->SetRenderTarget(0, target.get()), D3D_OK);
        // D3DCOLOR has the form 0xAARRGGBB, so k_clear goes in unchanged. Clearing for each case
        // removes the picture of the one before.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, k_clear, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // The device was created without a depth buffer, so depth testing is turned off.
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetTexture(0, texture.get());
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        device->SetVertexDeclaration(decl.get());
        device->SetVertexShader(vs.get());
        device->SetPixelShader(ps.get());
        // Two triangles from four vertices, read directly from the array, so there is no vertex
        // buffer to manage. The stride is the 24 bytes of Vertex.
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        // Brings the finished picture into system memory, where it can be locked; the target
        // itself was created as not lockable.
        ASSERT_EQ(device->GetRenderTargetData(target.get(), readback.get()), D3D_OK);

        ASSERT_EQ(readback->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (int y = 0; y < k_size; ++y) {
            const auto* row =
                reinterpret_cast<const std::uint32_t*>(static_cast<const unsigned char*>(lr.pBits) + y * lr.Pitch);
            for (int x = 0; x < k_size; ++x) {
                // Both surfaces hold 0xAARRGGBB words, so the expected colours are compared
                // without reordering.
                const std::uint32_t want = is_clipped(x, y) ? k_clear : texel_argb(x, y);
                EXPECT_PRED2(channels_close, row[x], want) << "pixel " << x << "," << y;
            }
        }
        // The surface has to be unlocked before the next case copies into it.
        readback->UnlockRect();
    }
}

}  // namespace
