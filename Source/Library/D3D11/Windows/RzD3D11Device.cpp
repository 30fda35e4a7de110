// Device creation: the DXGI factory, the adapter list and choice, the device
// and its immediate context, the main swap chain, the capabilities the
// front-end reads, and the DXGI format of each of the front-end's pixel
// formats with the CPU-side layout of those formats.
#include "D3D11/Windows/RzD3D11Device.h"
#include "D3D11/Windows/RzD3D11Draw.h"

#include "Core/RzCharConvert.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphics.h"
#include "Core/RzLog.h"
#include "Core/RzString.h"
#include "System/RzWindow.h"
#include "System/Windows/RzWindowInternalWin.h"

namespace ReRaz {

// Builds the Direct3D 11 device in one fixed sequence and leaves the results in globals that the
// rest of the renderer reads. Graphics_D3D11_CreateDevice drives it: a DXGI factory is made,
// adapters are listed through it, one is chosen by where the window lies, the device is created on
// that adapter, and the swap chain, capabilities and format table follow. The format table needs a
// live device because it asks the device about candidate formats. The adapter list and the CPU
// layout records are built once and kept when the device is created again. Failures are reported
// as negative results, with progress written to the log.
D3D11FormatTables g_D3D11Formats;

namespace {

// The result of one enumeration. An entry's position is also the index GetAdapterAt takes, so
// entries must not be sorted or removed. chosen starts at 0 and keeps the last choice, which
// ChooseAdapter tries first the next time.
struct AdapterList {
  D3D11AdapterInfo adapters[kD3D11MaxAdapters];
  int32_t count;
  int32_t done;
  int32_t chosen;
};
AdapterList g_Adapters;

// Returns string literals, so the result can be kept and needs no freeing. Formats without a case,
// such as DXGI_FORMAT_UNKNOWN and the typeless depth formats, give "unknown".
const char16_t* FormatName(int format) {
  switch (format) {
    case DXGI_FORMAT_B5G6R5_UNORM: return u"DXGI_FORMAT_B5G6R5_UNORM";
    case DXGI_FORMAT_B5G5R5A1_UNORM: return u"DXGI_FORMAT_B5G5R5A1_UNORM";
    case DXGI_FORMAT_B8G8R8X8_UNORM: return u"DXGI_FORMAT_B8G8R8X8_UNORM";
    case DXGI_FORMAT_B8G8R8A8_UNORM: return u"DXGI_FORMAT_B8G8R8A8_UNORM";
    case DXGI_FORMAT_B4G4R4A4_UNORM: return u"DXGI_FORMAT_B4G4R4A4_UNORM";
    case DXGI_FORMAT_R8G8B8A8_UNORM: return u"DXGI_FORMAT_R8G8B8A8_UNORM";
    case DXGI_FORMAT_R16G16B16A16_UNORM: return u"DXGI_FORMAT_R16G16B16A16_UNORM";
    case DXGI_FORMAT_R16G16B16A16_FLOAT: return u"DXGI_FORMAT_R16G16B16A16_FLOAT";
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return u"DXGI_FORMAT_R32G32B32A32_FLOAT";
    case DXGI_FORMAT_R8_UNORM: return u"DXGI_FORMAT_R8_UNORM";
    case DXGI_FORMAT_R8G8_UNORM: return u"DXGI_FORMAT_R8G8_UNORM";
    case DXGI_FORMAT_R16_UNORM: return u"DXGI_FORMAT_R16_UNORM";
    case DXGI_FORMAT_R16G16_UNORM: return u"DXGI_FORMAT_R16G16_UNORM";
    case DXGI_FORMAT_R16_FLOAT: return u"DXGI_FORMAT_R16_FLOAT";
    case DXGI_FORMAT_R16G16_FLOAT: return u"DXGI_FORMAT_R16G16_FLOAT";
    case DXGI_FORMAT_R32_FLOAT: return u"DXGI_FORMAT_R32_FLOAT";
    case DXGI_FORMAT_R32G32_FLOAT: return u"DXGI_FORMAT_R32G32_FLOAT";
    case DXGI_FORMAT_D16_UNORM: return u"DXGI_FORMAT_D16_UNORM";
    case DXGI_FORMAT_D24_UNORM_S8_UINT: return u"DXGI_FORMAT_D24_UNORM_S8_UINT";
    case DXGI_FORMAT_D32_FLOAT: return u"DXGI_FORMAT_D32_FLOAT";
    case DXGI_FORMAT_BC1_UNORM: return u"DXGI_FORMAT_BC1_UNORM";
    case DXGI_FORMAT_BC2_UNORM: return u"DXGI_FORMAT_BC2_UNORM";
    case DXGI_FORMAT_BC3_UNORM: return u"DXGI_FORMAT_BC3_UNORM";
    case DXGI_FORMAT_BC7_UNORM: return u"DXGI_FORMAT_BC7_UNORM";
    case DXGI_FORMAT_BC7_UNORM_SRGB: return u"DXGI_FORMAT_BC7_UNORM_SRGB";
    default: return u"unknown";
  }
}

// The default case covers 11_1, the highest level D3D11_SetupDevice requests, so a value outside
// the listed ones would also be logged as 11_1.
const char16_t* FeatureLevelName(D3D_FEATURE_LEVEL level) {
  switch (level) {
    case D3D_FEATURE_LEVEL_9_1: return u"D3D_FEATURE_LEVEL_9_1";
    case D3D_FEATURE_LEVEL_9_2: return u"D3D_FEATURE_LEVEL_9_2";
    case D3D_FEATURE_LEVEL_9_3: return u"D3D_FEATURE_LEVEL_9_3";
    case D3D_FEATURE_LEVEL_10_0: return u"D3D_FEATURE_LEVEL_10_0";
    case D3D_FEATURE_LEVEL_10_1: return u"D3D_FEATURE_LEVEL_10_1";
    case D3D_FEATURE_LEVEL_11_0: return u"D3D_FEATURE_LEVEL_11_0";
    default: return u"D3D_FEATURE_LEVEL_11_1";
  }
}

// Makes the rectangle well-formed, then clamps its edges into the area.
void ClipRectangle(RECT* rect, const RECT& area) {
  // An inverted rectangle becomes an empty one here, so width and height cannot be negative once
  // the edges are clamped. A rectangle wholly outside the area ends with two equal edges, and so
  // with area 0.
  if (rect->right < rect->left) rect->right = rect->left;
  if (rect->bottom < rect->top) rect->bottom = rect->top;
  auto clamp = [](LONG v, LONG lo, LONG hi) { return v < lo ? lo : v > hi ? hi : v; };
  rect->left = clamp(rect->left, area.left, area.right);
  rect->right = clamp(rect->right, area.left, area.right);
  rect->top = clamp(rect->top, area.top, area.bottom);
  rect->bottom = clamp(rect->bottom, area.top, area.bottom);
}

// Edges may touch: a client area of (0, 0)-(1920, 1080) is inside a display with the same
// coordinates. Both rectangles must be in desktop coordinates.
bool Contains(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Listing and device creation both go through here, so an index means the same adapter in both.
// The two enumerations may order adapters differently, and which one runs depends on whether the
// factory offers IDXGIFactory6.
HRESULT GetAdapterAt(UINT index, IDXGIAdapter** out) {
  if (g_D3D11.factory6) return IDXGIFactory6_EnumAdapterByGpuPreference(index, out);
  return IDXGIFactory_EnumAdapters(index, out);
}

// Picks an index into g_Adapters in three passes: the previous choice if one of its outputs holds
// the whole window, then the first adapter with such an output, then the largest overlap. Keeping
// the previous choice first avoids changing adapter when several would do. If nothing overlaps, or
// the list is empty, the previous index is returned, so the caller must still check that the
// adapter can be opened.
int ChooseAdapter() {
  const RECT client = GetEngineWindowState().clientRect;
  const int current = g_Adapters.chosen;
  if (current < g_Adapters.count) {
    const D3D11AdapterInfo& a = g_Adapters.adapters[current];
    for (int o = 0; o < a.outputCount; ++o)
      if (Contains(a.outputs[o].DesktopCoordinates, client)) return current;
  }
  for (int i = 0; i < g_Adapters.count; ++i) {
    const D3D11AdapterInfo& a = g_Adapters.adapters[i];
    for (int o = 0; o < a.outputCount; ++o)
      if (Contains(a.outputs[o].DesktopCoordinates, client)) return i;
  }
  // Else the adapter whose last attached output covers most of the window.
  int best = current;
  // Starting at 0 with a strict comparison means an adapter with no overlap cannot win, and a tie
  // goes to the earlier one. For a window spanning x 1800 to 2200 with height 600, a display
  // ending at 1920 covers 120 * 600 = 72000 and its right-hand neighbour 280 * 600 = 168000, so
  // the neighbour's adapter is chosen.
  LONG bestArea = 0;
  for (int i = 0; i < g_Adapters.count; ++i) {
    const D3D11AdapterInfo& a = g_Adapters.adapters[i];
    int last = -1;
    for (int o = 0; o < a.outputCount; ++o)
      if (a.outputs[o].AttachedToDesktop) last = o;
    // An adapter with no attached output has no desktop area to compare, and last would not be a
    // valid index into outputs.
    if (last < 0) continue;
    RECT clipped = client;
    ClipRectangle(&clipped, a.outputs[last].DesktopCoordinates);
    const LONG area = (clipped.right - clipped.left) * (clipped.bottom - clipped.top);
    if (area > bestArea) {
      bestArea = area;
      best = i;
    }
  }
  return best;
}

// ---- The colour format table ----

enum FormatTest { kTestNone, kTestSupported, kTestRenderable };

// One front-end format and how to find a DXGI format for it. Candidates are DXGI_FORMAT values in
// order of preference. Unused places are zero from the initializer, and a zero ends the search; a
// row with four candidates has no zero and ends with the array.
struct FormatRow {
  int index;
  const char16_t* text;
  FormatTest test;
  int candidates[4];
  // The other row is read from the table being filled, so it must stand earlier in kFormatRows or
  // be set before the loop starts.
  int fallbackIndex;        // -1: the fallback is fallbackFormat
  int fallbackFormat;
  // Null in rows whose fallback cannot be 0. A new row that can end with no format needs a text
  // here, because this pointer is what gets logged.
  const char16_t* missing;  // logged when the fallback is 0
  const char16_t* found;    // block-compressed rows: the text for a found format
};

// Order matters: row 7 falls back on 6, row 12 on 10, and rows 13 to 18 on 9, so those must come
// first. Index 26, for example, tries 2 and then 10; if both are refused its entry becomes 0 and
// the missing text is logged. A row's text needs a %s unless its candidate list is empty, in which
// case it is logged as it stands.
const FormatRow kFormatRows[] = {
    {6, u"16bit カラーフォーマットは %s です", kTestSupported, {85, 86}, -1, 28, nullptr, nullptr},
    {7, u"32bit カラーフォーマットは %s です", kTestSupported, {88}, 6, 0, nullptr, nullptr},
    {8, u"アルファ付き 16bit カラーフォーマットは %s です", kTestSupported, {115}, -1, 28, nullptr, nullptr},
    {9, u"アルファ付き 32bit カラーフォーマットは %s です", kTestNone, {28}, -1, 28, nullptr, nullptr},
    {10, u"アルファテスト用 16bit カラーフォーマットは %s です", kTestSupported, {86}, -1, 28, nullptr, nullptr},
    {11, u"アルファテスト用 32bit カラーフォーマットは %s です", kTestNone, {28}, -1, 28, nullptr, nullptr},
    {12, u"ＤＸＴ１テクスチャフォーマットは%s", kTestSupported, {71}, 10, 0, nullptr, u" DXGI_FORMAT_BC1_UNORM です"},
    {13, u"ＤＸＴ２テクスチャフォーマットは使えません", kTestNone, {}, 9, 0, nullptr, nullptr},
    {14, u"ＤＸＴ３テクスチャフォーマットは%s", kTestSupported, {74}, 9, 0, nullptr, u" DXGI_FORMAT_BC2_UNORM です"},
    {15, u"ＤＸＴ４テクスチャフォーマットは使えません", kTestNone, {}, 9, 0, nullptr, nullptr},
    {16, u"ＤＸＴ５テクスチャフォーマットは%s", kTestSupported, {77}, 9, 0, nullptr, u" DXGI_FORMAT_BC3_UNORM です"},
    {17, u"BC7_UNORM テクスチャフォーマットは%s", kTestSupported, {98}, 9, 0, nullptr, u" DXGI_FORMAT_BC7_UNORM です"},
    {18, u"BC7_UNORM_SRGB テクスチャフォーマットは%s", kTestSupported, {99}, 9, 0, nullptr,
     u" DXGI_FORMAT_BC7_UNORM_SRGB です"},
    {24, u"ABGR 整数 16 ビット型カラーフォーマットは %s です", kTestSupported, {11}, -1, 0,
     u"使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n", nullptr},
    {25, u"ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です", kTestSupported, {10}, -1, 0,
     u"使用できる ABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n", nullptr},
    {26, u"ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です", kTestSupported, {2, 10}, -1, 0,
     u"使用できる ABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n", nullptr},
    {27, u"１チャンネル整数 8 ビット型カラーフォーマットは %s です", kTestSupported, {61, 49, 28}, -1, 0,
     u"使用できる１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n", nullptr},
    {28, u"１チャンネル整数 16 ビット型カラーフォーマットは %s です", kTestSupported, {56, 35, 11}, -1, 0,
     u"使用できる１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n", nullptr},
    {29, u"１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です", kTestSupported, {54, 34, 10, 2}, -1, 0,
     u"使用できる１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n", nullptr},
    {30, u"１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です", kTestSupported, {41, 16, 2, 10}, -1, 0,
     u"使用できる１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n", nullptr},
    {31, u"２チャンネル整数 8 ビット型カラーフォーマットは %s です", kTestSupported, {49, 28}, -1, 0,
     u"使用できる２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n", nullptr},
    {32, u"２チャンネル整数 16 ビット型カラーフォーマットは %s です", kTestSupported, {35, 11}, -1, 0,
     u"使用できる２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n", nullptr},
    {33, u"２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です", kTestSupported, {34, 10, 2}, -1, 0,
     u"使用できる２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n", nullptr},
    {34, u"２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です", kTestSupported, {16, 2, 10}, -1, 0,
     u"使用できる２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n", nullptr},
    {35, u"描画用 16bit カラーフォーマットは %s です", kTestRenderable, {85, 88, 28}, -1, 0,
     u"使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした\n", nullptr},
    {36, u"描画用 32bit カラーフォーマットは %s です", kTestRenderable, {88, 28}, -1, 0,
     u"使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした\n", nullptr},
    {37, u"描画用アルファ付き 32bit カラーフォーマットは %s です", kTestRenderable, {28}, -1, 0,
     u"使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした\n", nullptr},
    {38, u"描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です", kTestRenderable, {11}, -1, 0,
     u"使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n", nullptr},
    {39, u"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です", kTestRenderable, {10}, -1, 0,
     u"使用できる描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n", nullptr},
    {40, u"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です", kTestRenderable, {2, 10}, -1, 0,
     u"使用できる描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n", nullptr},
    {41, u"描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です", kTestRenderable, {61, 49, 28}, -1, 0,
     u"使用できる描画用１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n", nullptr},
    {42, u"描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です", kTestRenderable, {56, 35, 11}, -1, 0,
     u"使用できる描画用１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n", nullptr},
    {43, u"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です", kTestRenderable, {54, 34, 10, 2},
     -1, 0, u"使用できる描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n", nullptr},
    {44, u"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です", kTestRenderable, {41, 16, 2, 10},
     -1, 0, u"使用できる描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n", nullptr},
    {45, u"描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です", kTestRenderable, {49, 28}, -1, 0,
     u"使用できる描画用２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n", nullptr},
    {46, u"描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です", kTestRenderable, {35, 11}, -1, 0,
     u"使用できる描画用２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n", nullptr},
    {47, u"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です", kTestRenderable, {34, 10, 2}, -1,
     0, u"使用できる描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n", nullptr},
    {48, u"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です", kTestRenderable, {16, 2, 10}, -1,
     0, u"使用できる描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n", nullptr},
};

// kTestNone accepts the format without asking the device. The other two tests need 2D texture
// support, and kTestRenderable also needs render target support. A failed query counts as
// unsupported, so the caller moves on to the next candidate.
bool PassesTest(int format, FormatTest test) {
  if (test == kTestNone) return true;
  UINT support = 0;
  if (FAILED(D3D11Device_CheckFormatSupport((DXGI_FORMAT)format, &support))) return false;
  if (!(support & D3D11_FORMAT_SUPPORT_TEXTURE2D)) return false;
  return test == kTestSupported || (support & D3D11_FORMAT_SUPPORT_RENDER_TARGET) != 0;
}

// Fills g_D3D11Formats from what the device reports, so the device must exist before this runs.
// Entries are cleared first so that a second run on another device keeps nothing from the first.
// Indices 19 to 23 have no row and stay DXGI_FORMAT_UNKNOWN.
void SetupFormatTable() {
  D3D11FormatTables& t = g_D3D11Formats;
  for (int i = 0; i < kD3D11FormatIndexCount; ++i) t.color[i] = DXGI_FORMAT_UNKNOWN;
  for (int i = 0; i <= 5; ++i) t.color[i] = DXGI_FORMAT_R8G8B8A8_UNORM;
  t.color[50] = DXGI_FORMAT_R8_UNORM;
  t.screen = DXGI_FORMAT_R8G8B8A8_UNORM;
  AddLogFormatUtf16(u"画面のフォーマットは %s です", FormatName(t.screen));

  // Depth: 16-bit always, 24 and 32 where the device takes them for depth.
  t.depthTexture[0] = DXGI_FORMAT_D16_UNORM;
  t.depthView[0] = DXGI_FORMAT_R16_UNORM;
  t.depthStencilView[0] = DXGI_FORMAT_D16_UNORM;
  UINT support = 0;
  // The query can succeed while depth use is still refused, so both the result and the
  // depth-stencil bit are checked.
  if (SUCCEEDED(D3D11Device_CheckFormatSupport(DXGI_FORMAT_D24_UNORM_S8_UINT, &support)) &&
      (support & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)) {
    // A typeless texture can be given both a depth-stencil view and a shader-resource view. The
    // three entries at one index belong together and must change together.
    t.depthTexture[1] = DXGI_FORMAT_R24G8_TYPELESS;
    t.depthView[1] = DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
    t.depthStencilView[1] = DXGI_FORMAT_D24_UNORM_S8_UINT;
  } else {
    t.depthTexture[1] = t.depthTexture[0];
    t.depthView[1] = t.depthView[0];
    t.depthStencilView[1] = t.depthStencilView[0];
  }
  // Cleared again so that the bits of the 24-bit query cannot be taken for the answer to this one.
  support = 0;
  if (SUCCEEDED(D3D11Device_CheckFormatSupport(DXGI_FORMAT_D32_FLOAT, &support)) &&
      (support & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)) {
    t.depthTexture[2] = DXGI_FORMAT_R32_TYPELESS;
    t.depthView[2] = DXGI_FORMAT_R32_FLOAT;
    t.depthStencilView[2] = DXGI_FORMAT_D32_FLOAT;
  } else {
    // Falls back on whatever index 1 holds. If the 24-bit format was refused as well, that is
    // already the 16-bit set, so the fallback passes down from 32 to 24 to 16.
    t.depthTexture[2] = t.depthTexture[1];
    t.depthView[2] = t.depthView[1];
    t.depthStencilView[2] = t.depthStencilView[1];
  }
  // The depth-stencil view formats are logged because FormatName has no case for the typeless
  // texture formats.
  AddLogFormatUtf16(u"16bit Zバッファフォーマットは %s です", FormatName(t.depthStencilView[0]));
  AddLogFormatUtf16(u"24bit Zバッファフォーマットは %s です", FormatName(t.depthStencilView[1]));
  AddLogFormatUtf16(u"32bit Zバッファフォーマットは %s です", FormatName(t.depthStencilView[2]));

  for (const FormatRow& row : kFormatRows) {
    // 0 means nothing found yet. It is also the value of DXGI_FORMAT_UNKNOWN, so storing it
    // unchanged marks the entry as having no usable format.
    int chosen = 0;
    for (int candidate : row.candidates) {
      if (candidate == 0) break;
      if (PassesTest(candidate, row.test)) {
        chosen = candidate;
        break;
      }
    }
    if (row.found) {
      // Block-compressed rows say whether the format is there.
      AddLogFormatUtf16(row.text, chosen ? row.found : u"使えません");
      // The log says the compressed format is unavailable, yet the entry still gets a usable
      // uncompressed format. For index 12, a refused 71 gives the value of entry 10, which is 86
      // or, failing that, 28.
      if (!chosen) chosen = t.color[row.fallbackIndex];
    } else if (row.candidates[0] == 0) {
      // With no candidates the row's text is a complete sentence. It is passed as an argument, not
      // as the format string, and the entry takes the fallback directly.
      AddLogFormatUtf16(u"%s", row.text);
      chosen = t.color[row.fallbackIndex];
    } else {
      if (!chosen) chosen = row.fallbackIndex >= 0 ? (int)t.color[row.fallbackIndex] : row.fallbackFormat;
      if (chosen == 0) {
        AddLogUtf16(row.missing);
      } else {
        AddLogFormatUtf16(row.text, FormatName(chosen));
      }
    }
    t.color[row.index] = (DXGI_FORMAT)chosen;
  }
  // A copy of the 32-bit or 16-bit drawing format, depending on the screen's colour depth. It must
  // follow the loop, which fills entries 35 and 36. The copy does not follow a later change of
  // colour depth unless this function runs again.
  t.color[49] = t.color[ScreenColorBits() == 32 ? 36 : 35];
}

// Two parallel arrays: formats[i] is the key for records[i]. Lookups return pointers into records,
// so the table has to stay in place.
struct ColorDataTable {
  int32_t built;
  int32_t formats[17];
  ColorData records[17];
};
ColorDataTable g_ColorData;

// Turns a constant table into ColorData records. Nothing here depends on the device, so one build
// serves later devices too. The row count of 17 is repeated in both arrays and in the lookup loop,
// so a new format means changing them together.
void BuildColorDataRecords() {
  struct Layout {
    DXGI_FORMAT format;
    int bits;
    uint32_t r, g, b, a;
    int channels, channelBits, isFloat;
  };
  // A row is described in one of two ways. Packed formats give a pixel size and channel masks and
  // leave the last three fields 0. Plain channel formats have 0 bits and masks and give channel
  // count, bits per channel and a float flag. Masks apply to the pixel read as a little-endian
  // integer: R8G8B8A8 has red in its first byte, hence 0x000000FF, while the B8G8R8 formats have
  // red at 0x00FF0000. A format without alpha has an alpha mask of 0.
  static const Layout kLayouts[17] = {
      {DXGI_FORMAT_B5G6R5_UNORM, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
      {DXGI_FORMAT_B5G5R5A1_UNORM, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0},
      {DXGI_FORMAT_B4G4R4A4_UNORM, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0},
      {DXGI_FORMAT_R8G8B8A8_UNORM, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 0, 0, 0},
      {DXGI_FORMAT_B8G8R8X8_UNORM, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0, 0, 0},
      {DXGI_FORMAT_B8G8R8A8_UNORM, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0, 0, 0},
      {DXGI_FORMAT_R16G16B16A16_UNORM, 0, 0, 0, 0, 0, 4, 16, 0},
      {DXGI_FORMAT_R16G16B16A16_FLOAT, 0, 0, 0, 0, 0, 4, 16, 1},
      {DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, 0, 0, 0, 4, 32, 1},
      {DXGI_FORMAT_R8_UNORM, 0, 0, 0, 0, 0, 1, 8, 0},
      {DXGI_FORMAT_R16_UNORM, 0, 0, 0, 0, 0, 1, 16, 0},
      {DXGI_FORMAT_R16_FLOAT, 0, 0, 0, 0, 0, 1, 16, 1},
      {DXGI_FORMAT_R32_FLOAT, 0, 0, 0, 0, 0, 1, 32, 1},
      {DXGI_FORMAT_R8G8_UNORM, 0, 0, 0, 0, 0, 2, 8, 0},
      {DXGI_FORMAT_R16G16_UNORM, 0, 0, 0, 0, 0, 2, 16, 0},
      {DXGI_FORMAT_R16G16_FLOAT, 0, 0, 0, 0, 0, 2, 16, 1},
      {DXGI_FORMAT_R32G32_FLOAT, 0, 0, 0, 0, 0, 2, 32, 1},
  };
  for (int i = 0; i < 17; ++i) {
    const Layout& l = kLayouts[i];
    g_ColorData.formats[i] = l.format;
    SetupColorDataFromMasks(&g_ColorData.records[i], l.bits, l.r, l.g, l.b, l.a, l.channels, l.channelBits,
                            l.isFloat);
  }
  // Set after the records are filled, so the flag does not claim a table that is still being
  // built.
  g_ColorData.built = 1;
}

// Derives the limits from the feature level alone, so D3D11_SetupDevice must have stored that
// level first. D3D11_SetupDevice asks only for 11_1 and 11_0, and both take the first branch:
// 16384 texels a side and 8 render targets.
void FillCaps() {
  GraphicsDeviceCaps& caps = GraphicsCaps();
  const D3D_FEATURE_LEVEL level = g_D3D11.featureLevel;
  int size, targets, primitives, bgra = 0;
  if (level >= D3D_FEATURE_LEVEL_11_0) {
    size = 16384, targets = 8, primitives = 2147483647, bgra = 1;
  } else if (level >= D3D_FEATURE_LEVEL_10_0) {
    size = 8192, targets = 8, primitives = 2147483647, bgra = 1;
  } else if (level >= D3D_FEATURE_LEVEL_9_3) {
    size = 4096, targets = 4, primitives = 1048575;
  } else {
    // Level 9_1 differs from 9_2 only in the primitive count here: 65535 against 1048575.
    size = 2048, targets = 1, primitives = level == D3D_FEATURE_LEVEL_9_1 ? 65535 : 1048575;
  }
  caps.maxTextureWidth = size;
  caps.maxTextureHeight = size;
  caps.maxTextureSize = size;
  caps.renderTargetCount = targets > 8 ? 8 : targets;
  caps.maxPrimitivesPerDraw = primitives;
  caps.vertexColorBgra = bgra;
  caps.nonPow2Conditional = 1;
  // Written only for level 10_0 and above. Below that the field keeps whatever value it had
  // before.
  if (level >= D3D_FEATURE_LEVEL_10_0) caps.pow2Only = 0;
  caps.maxVertexIndex = 65535;
  caps.separateAlphaBlend = 1;
  caps.blendOperations = 1;
  caps.squareOnly = 0;
  caps.noHalfPixelOffset = 1;
  // Marks the draw setup as stale, since settings made for an earlier device do not carry over to
  // a new one.
  g_D3D11DrawMode.setupStale = 1;
}

}  // namespace

const char16_t* Graphics_D3D11_GetDXGIFormatName(int dxgiFormat) { return FormatName(dxgiFormat); }
int Graphics_D3D11_GetAdapterCount() { return g_Adapters.count; }
// Returns a pointer into the global list, so the caller must not free it. An index outside the
// list gives null, as does any index before the adapters have been listed.
const D3D11AdapterInfo* Graphics_D3D11_GetAdapterInfo(int index) {
  return index >= 0 && index < g_Adapters.count ? &g_Adapters.adapters[index] : nullptr;
}

// Tries the newest factory function first and steps down to CreateDXGIFactory2's older forms,
// stopping at the first that yields a factory. The DXGI library must already be loaded: with a
// null handle no function is found and the result is -1. The log argument changes only the
// messages, not the attempts.
int DXGI_CreateFactory(int log) {
  DXGI_ReleaseFactory();
  auto step = [log](const char16_t* text) {
    if (log) AddLogUtf16(text);
  };
  using CreateFactory2 = HRESULT(WINAPI*)(UINT, REFIID, void**);
  using CreateFactory = HRESULT(WINAPI*)(REFIID, void**);
  HMODULE dxgi = g_D3D11.dxgiLibrary;
  step(u"API CreateDXGIFactory2 のアドレスを取得します.... ");
  auto create2 = dxgi ? reinterpret_cast<CreateFactory2>(reinterpret_cast<void*>(::GetProcAddress(dxgi, "CreateDXGIFactory2"))) : nullptr;
  step(create2 ? u"成功\n" : u"失敗\n");
  if (create2) {
    step(u"IDXGIFactory2 を作成します.... ");
    IDXGIFactory2* factory = nullptr;
    if (SUCCEEDED(create2(0, __uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory))) && factory) {
      step(u"成功\n");
      // One object is stored under three types without AddRef, so the three fields share a single
      // reference. The fields for versions that were not obtained are left unset, which is how
      // other code can tell what is available.
      g_D3D11.factory = factory;
      g_D3D11.factory1 = factory;
      g_D3D11.factory2 = factory;
    } else {
      step(u"失敗\n");
    }
  }
  if (!g_D3D11.factory) {
    step(u"API CreateDXGIFactory1 のアドレスを取得します.... ");
    auto create1 = dxgi ? reinterpret_cast<CreateFactory>(reinterpret_cast<void*>(::GetProcAddress(dxgi, "CreateDXGIFactory1"))) : nullptr;
    step(create1 ? u"成功\n" : u"失敗\n");
    if (create1) {
      step(u"IDXGIFactory1 を作成します.... ");
      IDXGIFactory1* factory = nullptr;
      if (SUCCEEDED(create1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory))) && factory) {
        step(u"成功\n");
        g_D3D11.factory = factory;
        g_D3D11.factory1 = factory;
      } else {
        step(u"失敗\n");
      }
    }
  }
  if (!g_D3D11.factory) {
    step(u"API CreateDXGIFactory のアドレスを取得します.... ");
    auto create0 = dxgi ? reinterpret_cast<CreateFactory>(reinterpret_cast<void*>(::GetProcAddress(dxgi, "CreateDXGIFactory"))) : nullptr;
    step(create0 ? u"成功\n" : u"失敗\n");
    // This is the last function to try, so failure here ends the call, whereas the earlier
    // attempts just fall through.
    if (!create0) return -1;
    step(u"IDXGIFactory を作成します.... ");
    IDXGIFactory* factory = nullptr;
    if (FAILED(create0(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory))) || !factory) {
      step(u"失敗\n");
      return -1;
    }
    step(u"成功\n");
    g_D3D11.factory = factory;
  }
  step(u"API CreateDXGIFactory6 のアドレスを取得します.... ");
  IDXGIFactory6* factory6 = nullptr;
  // IDXGIFactory6 is requested from the factory already held and brings its own reference. It is
  // optional: if the system lacks it the pointer stays null, GetAdapterAt uses plain enumeration,
  // and the function still succeeds.
  g_D3D11.factory->QueryInterface(__uuidof(IDXGIFactory6), reinterpret_cast<void**>(&factory6));
  g_D3D11.factory6 = factory6;
  step(factory6 ? u"成功\n" : u"失敗\n");
  return 0;
}

// Fills g_Adapters once; later calls return at once with the same list, even after the device is
// created again. It can run before any device exists: with no factory it loads the library and
// makes one, then undoes both. During device creation it uses the factory already there and leaves
// it alone.
int Graphics_D3D11_LogAdapters() {
  if (g_Adapters.done) return 0;
  bool ownFactory = false;
  if (!g_D3D11.factory) {
    if (DXGI_LoadLibrary(1) < 0) return -1;
    if (DXGI_CreateFactory(1) < 0) {
      // The library was loaded just above, so it has to be given back when no factory could be
      // made.
      DXGI_FreeLibrary(1);
      return -1;
    }
    ownFactory = true;
  }
  AddLogUtf16(u"IDXGIAdapter を列挙\n");
  g_Adapters.count = 0;
  for (int i = 0; i < kD3D11MaxAdapters; ++i) {
    IDXGIAdapter* adapter = nullptr;
    // The first index that fails is taken as the end of the list. Entries are therefore
    // contiguous, and count can serve as the upper bound for valid indices.
    if (FAILED(GetAdapterAt((UINT)i, &adapter)) || !adapter) break;
    D3D11AdapterInfo& info = g_Adapters.adapters[i];
    // Clears outputCount along with the rest, so an adapter with no outputs correctly reports 0.
    info = D3D11AdapterInfo{};
    adapter->GetDesc(&info.desc);
    // The shift turns bytes into mebibytes: 8589934592 >> 20 is 8192.
    AddLogFormatUtf16(u"\tAdapter No.%d Desc:%s  VRAM:%dMB", i, (const char16_t*)info.desc.Description,
                      (int)(info.desc.DedicatedVideoMemory >> 20));
    for (int o = 0; o < kD3D11MaxOutputs; ++o) {
      IDXGIOutput* output = nullptr;
      if (FAILED(adapter->EnumOutputs((UINT)o, &output)) || !output) break;
      DXGI_OUTPUT_DESC& desc = info.outputs[o];
      output->GetDesc(&desc);
      const RECT& r = desc.DesktopCoordinates;
      AddLogFormatUtf16(u"\t\tOutput Device No.%d Name:%s ( %d, %d )-( %d, %d )", o, (const char16_t*)desc.DeviceName,
                        (int)r.left, (int)r.top, (int)r.right, (int)r.bottom);
      // The description has been copied into the list, so the interface itself is no longer
      // needed. The adapter is released the same way after its outputs.
      output->Release();
      info.outputCount = o + 1;
    }
    adapter->Release();
    g_Adapters.count = i + 1;
  }
  if (ownFactory) {
    DXGI_ReleaseFactory();
    DXGI_FreeLibrary(1);
  }
  g_Adapters.done = 1;
  return 0;
}

// Creates the device and immediate context on the adapter ChooseAdapter picks. The factory, the
// adapter list and the loaded d3d11 library must be in place. Returns 0, or -1 after releasing
// what it obtained.
int D3D11_SetupDevice() {
  if (IsWindowedMode() || GetFullScreenResolutionMode() == 0) SetDesktopCompositionEnabled(1);
  AddLogUtf16(u"API D3D11CreateDevice のアドレスを取得します.... ");
  using CreateDevice = HRESULT(WINAPI*)(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*,
                                        UINT, UINT, ID3D11Device**, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**);
  auto create = g_D3D11.d3d11Library
                    ? reinterpret_cast<CreateDevice>(reinterpret_cast<void*>(::GetProcAddress(g_D3D11.d3d11Library, "D3D11CreateDevice")))
                    : nullptr;
  if (!create) {
    AddLogUtf16(u"失敗\n");
    return -1;
  }
  AddLogUtf16(u"成功\n");
  AddLogUtf16(u"IDXGIAdapter を取得します.... ");
  g_Adapters.chosen = ChooseAdapter();
  // Shared exit for failures once an adapter has been requested. It releases the device objects
  // before the adapters and returns -1, so callers can simply return its result. A new interface
  // acquired in this function needs a line here.
  auto fail = [] {
    AddLogUtf16(u"失敗\n");
    ReleaseAndClear(g_D3D11.context);
    ReleaseAndClear(g_D3D11.device);
    ReleaseAndClear(g_D3D11.dxgiDevice);
    ReleaseAndClear(g_D3D11.adapter4);
    ReleaseAndClear(g_D3D11.adapter3);
    ReleaseAndClear(g_D3D11.adapter2);
    ReleaseAndClear(g_D3D11.adapter1);
    ReleaseAndClear(g_D3D11.adapter);
    return -1;
  };
  if (FAILED(GetAdapterAt((UINT)g_Adapters.chosen, &g_D3D11.adapter)) || !g_D3D11.adapter) return fail();
  AddLogUtf16(u"成功\n");
  AddLogUtf16(u"IDXGIAdapter1 を取得します.... ");
  // The newer adapter interfaces are optional. Each is asked for from the one before, so the first
  // that is missing ends the chain and leaves the later pointers unset, without stopping device
  // creation.
  g_D3D11.adapter->QueryInterface(__uuidof(IDXGIAdapter1), reinterpret_cast<void**>(&g_D3D11.adapter1));
  AddLogUtf16(g_D3D11.adapter1 ? u"成功\n" : u"失敗\n");
  if (g_D3D11.adapter1) {
    AddLogUtf16(u"IDXGIAdapter2 を取得します.... ");
    g_D3D11.adapter1->QueryInterface(__uuidof(IDXGIAdapter2), reinterpret_cast<void**>(&g_D3D11.adapter2));
    AddLogUtf16(g_D3D11.adapter2 ? u"成功\n" : u"失敗\n");
  }
  if (g_D3D11.adapter2) {
    AddLogUtf16(u"IDXGIAdapter3 を取得します.... ");
    g_D3D11.adapter2->QueryInterface(__uuidof(IDXGIAdapter3), reinterpret_cast<void**>(&g_D3D11.adapter3));
    AddLogUtf16(g_D3D11.adapter3 ? u"成功\n" : u"失敗\n");
  }
  if (g_D3D11.adapter3) {
    AddLogUtf16(u"IDXGIAdapter4 を取得します.... ");
    g_D3D11.adapter3->QueryInterface(__uuidof(IDXGIAdapter4), reinterpret_cast<void**>(&g_D3D11.adapter4));
    AddLogUtf16(g_D3D11.adapter4 ? u"成功\n" : u"失敗\n");
  }
  AddLogUtf16(u"Direct3D 11 FeatureLevel 11_0 以上を対象とします\n");
  static const D3D_FEATURE_LEVEL kLevels[2] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  AddLogUtf16(u"ID3D11Device オブジェクトを取得します.... ");
  // D3D11CreateDevice requires D3D_DRIVER_TYPE_UNKNOWN when an adapter is given; naming a hardware
  // type as well is rejected. The single-threaded flag turns off the runtime's own locking, so
  // calls on this device must not overlap between threads.
  HRESULT hr = create(g_D3D11.adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, kLevels,
                      2, D3D11_SDK_VERSION, &g_D3D11.device, &g_D3D11.featureLevel, &g_D3D11.context);
  if (hr == E_INVALIDARG) {
    // Runtimes without 11_1 refuse the list that names it.
    hr = create(g_D3D11.adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, kLevels + 1, 1,
                D3D11_SDK_VERSION, &g_D3D11.device, &g_D3D11.featureLevel, &g_D3D11.context);
  }
  if (FAILED(hr) || !g_D3D11.device || !g_D3D11.context) return fail();
  AddLogUtf16(u"成功\n");
  AddLogUtf16(u"IDXGIDevice1 を取得します.... ");
  g_D3D11.device->QueryInterface(__uuidof(IDXGIDevice1), reinterpret_cast<void**>(&g_D3D11.dxgiDevice));
  AddLogUtf16(g_D3D11.dxgiDevice ? u"成功\n" : u"失敗\n");
  if (g_D3D11.dxgiDevice) {
    // Lets at most one frame wait in the queue, which shortens the delay between input and
    // display. It is skipped when IDXGIDevice1 is unavailable, and the device is still usable.
    g_D3D11.dxgiDevice->SetMaximumFrameLatency(1);
    AddLogUtf16(u"IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\n");
  }
  return 0;
}

// Runs the whole creation sequence, and the order is part of it: the list needs the factory, the
// device needs the list, and the swap chain needs the device. A failed step returns -1 at once
// without undoing the earlier ones; the release at the top of the next call precedes any new
// attempt.
int Graphics_D3D11_CreateDevice() {
  D3D11_ReleaseDevice();
  if (DXGI_CreateFactory(1) < 0) return -1;
  if (Graphics_D3D11_LogAdapters() < 0) return -1;
  if (D3D11_SetupDevice() < 0) return -1;
  const int index = Graphics_D3D11_SetupSwapChain(static_cast<HWND>(GetOutputWindow()), 1);
  if (index < 0) return -1;
  g_D3D11Renderer.mainSwapChain = 0;
  if (!IsWindowedMode() && GetFullScreenResolutionMode() != 0) EnsureDisplayInfo();
  FillCaps();
  // A reference taken after FillCaps, so the limits logged below are those of the new device.
  const GraphicsDeviceCaps& caps = GraphicsCaps();

  const DXGI_ADAPTER_DESC& adapter = g_Adapters.adapters[g_Adapters.chosen].desc;
  AddLogFormatUtf16(u"Graphics Device:%s", (const char16_t*)adapter.Description);
  // The size is passed in bytes, not characters, because sizeof is applied to the whole array.
  CopyWideStringSized(g_D3D11Renderer.deviceName, sizeof g_D3D11Renderer.deviceName,
                      reinterpret_cast<const WChar*>(adapter.Description));

  SetupFormatTable();
  AddLogFormatUtf16(u"使用する機能レベル:%s", FeatureLevelName(g_D3D11.featureLevel));
  AddLogFormatUtf16(u"同時にレンダリングできるバッファの数:%d", (int)caps.renderTargetCount);
  AddLogFormatUtf16(u"最大テクスチャサイズ　幅:%d 高さ:%d", (int)caps.maxTextureWidth, (int)caps.maxTextureHeight);
  if (!g_ColorData.built) BuildColorDataRecords();
  return 0;
}

// Can be called before a device exists, because it builds the records on first use. The result
// points into the global table and must not be freed. Formats without a record, such as the
// block-compressed and depth formats, give null, so callers have to check.
const ColorData* Graphics_D3D11_GetDXGIFormatColorData(int dxgiFormat) {
  if (!g_ColorData.built) BuildColorDataRecords();
  for (int i = 0; i < 17; ++i)
    if (g_ColorData.formats[i] == dxgiFormat) return &g_ColorData.records[i];
  return nullptr;
}

}  // namespace ReRaz
