// The Direct3D 9 device set-up: the device with its fall-back ladder of
// screen settings, the capabilities, the format probes that fill the texture
// format table, the adapter's diagnostic log lines in their fixed order, the
// back-buffer read timing, and the colour layouts of the Direct3D formats.
#include <cstring>
#include <initializer_list>

#include "Core/RzCharCode.h"
#include "Core/RzCharConvert.h"
#include "Core/RzClock.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Core/RzLog.h"
#include "System/RzWindow.h"
#include "Graphics/Windows/RzDirectDraw.h"
#include "System/Windows/RzWindowInternalWin.h"
#include "D3D9/Windows/RzD3D9Device.h"
#include "D3D9/Windows/RzD3D9State.h"
#include "Graphics/RzGraphicsView.h"

namespace ReRaz {

// Makes the Direct3D 9 device and records what it can do in two globals, g_D3D9Formats and
// g_D3D9Caps. Graphics_D3D9_SetupDevice drives it all: it creates the device, reads the
// capabilities, stores the back buffer's format as the screen format, and only then runs the
// probes, which all ask about formats relative to that screen format. A probe walks a short list
// in order of preference and stores the first format the device accepts; several table entries are
// then copied from earlier ones, so the order of the probes matters. The back-buffer timing comes
// last and settles one remaining capability. The format name, pixel size and colour layout lookups
// need no device.
D3D9TextureFormatTable g_D3D9Formats;
// Filled by ReadCaps on each set-up, except backBufferLockPreferred, which ReadCaps clears and
// TimeBackBufferReads may set at the end.
D3D9DeviceCaps g_D3D9Caps;

namespace {

// Compared with the low word of a caps version, which has the major number in its high byte and
// the minor one in its low byte: 0x200 is 2.0.
constexpr DWORD kShaderModel20 = 0x200;
constexpr DWORD kShaderModel30 = 0x300;
// Reported as 0 by some drivers: taken as the least a Direct3D 9 device offers.
constexpr int32_t kDefaultMaxTextureSize = 256;
// The device's own count is cut down to this in ReadCaps.
constexpr int kMaxRenderTargets = 8;
// The read timing's block edge and its rounds.
constexpr int kTimingBlock = 256;
constexpr int kTimingRounds = 3;

// Pairs a format with the text the log shows for it; used for logging only.
struct FormatName {
  D3DFORMAT format;
  const char16_t* name;
};
// Searched from the top by Graphics_D3D9_FormatName; a format that is not listed here is logged
// with an empty name.
const FormatName kFormatNames[] = {
    {D3DFMT_R8G8B8, u"D3DFMT_R8G8B8"},
    {D3DFMT_A8R8G8B8, u"D3DFMT_A8R8G8B8"},
    {D3DFMT_X8R8G8B8, u"D3DFMT_X8R8G8B8"},
    {D3DFMT_R5G6B5, u"D3DFMT_R5G6B5"},
    {D3DFMT_X1R5G5B5, u"D3DFMT_X1R5G5B5"},
    {D3DFMT_A1R5G5B5, u"D3DFMT_A1R5G5B5"},
    {D3DFMT_A4R4G4B4, u"D3DFMT_A4R4G4B4"},
    {D3DFMT_R3G3B2, u"D3DFMT_R3G3B2"},
    {D3DFMT_A8R3G3B2, u"D3DFMT_A8R3G3B2"},
    {D3DFMT_X4R4G4B4, u"D3DFMT_X4R4G4B4"},
    {D3DFMT_A2B10G10R10, u"D3DFMT_A2B10G10R10"},
    {D3DFMT_A8B8G8R8, u"D3DFMT_A8B8G8R8"},
    {D3DFMT_X8B8G8R8, u"D3DFMT_X8B8G8R8"},
    {D3DFMT_G16R16, u"D3DFMT_G16R16"},
    {D3DFMT_A2R10G10B10, u"D3DFMT_A2R10G10B10"},
    {D3DFMT_A16B16G16R16, u"D3DFMT_A16B16G16R16"},
    {D3DFMT_L8, u"D3DFMT_L8"},
    {D3DFMT_A8L8, u"D3DFMT_A8L8"},
    {D3DFMT_L16, u"D3DFMT_L16"},
    {D3DFMT_R16F, u"D3DFMT_R16F"},
    {D3DFMT_G16R16F, u"D3DFMT_G16R16F"},
    {D3DFMT_A16B16G16R16F, u"D3DFMT_A16B16G16R16F"},
    {D3DFMT_R32F, u"D3DFMT_R32F"},
    {D3DFMT_G32R32F, u"D3DFMT_G32R32F"},
    {D3DFMT_A32B32G32R32F, u"D3DFMT_A32B32G32R32F"},
    {D3DFMT_D16, u"D3DFMT_D16"},
    {D3DFMT_D24X8, u"D3DFMT_D24X8"},
    {D3DFMT_D32, u"D3DFMT_D32"},
    {D3DFMT_DXT1, u"D3DFMT_DXT1"},
    {D3DFMT_DXT2, u"D3DFMT_DXT2"},
    {D3DFMT_DXT3, u"D3DFMT_DXT3"},
    {D3DFMT_DXT4, u"D3DFMT_DXT4"},
    {D3DFMT_DXT5, u"D3DFMT_DXT5"},
};

HRESULT ProbeTexture(DWORD usage, D3DFORMAT format) {
  // Asks adapter 0's hardware device whether the format works as a texture beside the current
  // screen format, so g_D3D9Formats.screen must be set before the first probe.
  return Direct3D9_CheckDeviceFormat(0, D3DDEVTYPE_HAL, g_D3D9Formats.screen, usage, D3DRTYPE_TEXTURE, format);
}

// One probed entry: the first candidate the device takes as a texture of
// that usage, or D3DFMT_UNKNOWN.
struct Probe {
  DWORD usage;
  // In order of preference. Slots left out are zero, which is D3DFMT_UNKNOWN, and are skipped.
  D3DFORMAT candidates[4];
};

D3DFORMAT FirstUsable(const Probe& probe) {
  for (D3DFORMAT f : probe.candidates) {
    // The first match wins. With G16R16 and A16B16G16R16 listed, a device that refuses the first
    // gets the second, and the two empty slots are never sent to the driver.
    if (f != D3DFMT_UNKNOWN && ProbeTexture(probe.usage, f) == S_OK) return f;
  }
  return D3DFMT_UNKNOWN;
}

// The name in a choice line; two entries log A8R8G8B8 as the layout they stand for.
const char16_t* ChoiceName(D3DFORMAT f, bool abgrName, bool r5g5b5Name) {
  // Only the logged text changes; the format table keeps the real A8R8G8B8.
  if (abgrName && f == D3DFMT_A8R8G8B8) return u"D3DFMT_A8B8G8R8";
  if (r5g5b5Name && f == D3DFMT_X1R5G5B5) return u"D3DFMT_R5G5B5";
  return Graphics_D3D9_FormatName(f);
}

// The probed entries that only log when nothing is usable.
struct OptionalEntry {
  // The place in g_D3D9Formats.formats that receives the result.
  int index;
  Probe probe;
  // A format string whose %s takes the chosen format's name, unlike the plain line used when
  // nothing fits.
  const char16_t* choice;
  const char16_t* none;
  bool abgrName;
};

// A usage of 0 asks for an ordinary texture that is only sampled.
constexpr DWORD kTex = 0;
constexpr DWORD kTarget = D3DUSAGE_RENDERTARGET;

// Entries 24 to 34, for textures that are only read. The lists start with the closest layout and
// go on to ones with more channels, so that a missing format costs memory before it costs data.
// The 32-bit float lists end with a 16-bit float format, which gives up precision rather than
// leave the entry empty.
const OptionalEntry kOtherTextures[] = {
    {24, {kTex, {D3DFMT_A16B16G16R16}}, u"ABGR 整数 16 ビット型カラーフォーマットは %s です",
     u"使用できるABGR整数16ビット型カラーフォーマットがありませんでした\n", false},
    {25, {kTex, {D3DFMT_A16B16G16R16F}}, u"ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できるABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n", false},
    {26, {kTex, {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}}, u"ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できるABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n", false},
    {27, {kTex, {D3DFMT_A8R8G8B8}}, u"１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル整数8ビット型カラーフォーマットがありませんでした\n", false},
    {28, {kTex, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}}, u"１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル整数16ビット型カラーフォーマットがありませんでした\n", false},
    {29, {kTex, {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}},
     u"１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", false},
    {30, {kTex, {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}},
     u"１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", false},
    {31, {kTex, {D3DFMT_A8R8G8B8}}, u"２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル整数8ビット型カラーフォーマットがありませんでした\n", true},
    {32, {kTex, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}}, u"２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル整数16ビット型カラーフォーマットがありませんでした\n", false},
    {33, {kTex, {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}},
     u"２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", false},
    {34, {kTex, {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}},
     u"２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", false},
};

// The render-target entries after the screen-dependent 16-bit one.
const OptionalEntry kRenderTargets[] = {
    {36, {kTarget, {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}}, u"描画用 32bit カラーフォーマットは %s です",
     u"使用できる描画用 32bit カラーフォーマットがありませんでした\n", false},
    {37, {kTarget, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}}, u"描画用アルファ付き 32bit カラーフォーマットは %s です",
     u"使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした\n", false},
    {38, {kTarget, {D3DFMT_A16B16G16R16}}, u"描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用ABGR整数16ビット型カラーフォーマットがありませんでした\n", false},
    {39, {kTarget, {D3DFMT_A16B16G16R16F}}, u"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用ABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n", false},
    {40, {kTarget, {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}},
     u"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用ABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n", false},
    {41, {kTarget, {D3DFMT_L8, D3DFMT_A8L8, D3DFMT_A8R8G8B8}}, u"描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル整数8ビット型カラーフォーマットがありませんでした\n", false},
    {42, {kTarget, {D3DFMT_L16, D3DFMT_G16R16, D3DFMT_A16B16G16R16}},
     u"描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル整数16ビット型カラーフォーマットがありませんでした\n", false},
    {43, {kTarget, {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}},
     u"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", false},
    {44, {kTarget, {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}},
     u"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", false},
    {45, {kTarget, {D3DFMT_A8L8, D3DFMT_A8R8G8B8}}, u"描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル整数8ビット型カラーフォーマットがありませんでした\n", true},
    {46, {kTarget, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}}, u"描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル整数16ビット型カラーフォーマットがありませんでした\n", false},
    {47, {kTarget, {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}},
     u"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", false},
    {48, {kTarget, {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}},
     u"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", false},
};

void ProbeOptional(const OptionalEntry& e, bool r5g5b5Name) {
  const D3DFORMAT f = FirstUsable(e.probe);
  // Stored even when nothing was found, so the entry then reads D3DFMT_UNKNOWN instead of keeping
  // a format from an earlier set-up.
  g_D3D9Formats.formats[e.index] = f;
  if (f == D3DFMT_UNKNOWN) {
    AddLogUtf16(e.none);
  } else {
    // The flag r5g5b5Name is true only for the render targets, so the same X1R5G5B5 format is
    // logged under its plain name elsewhere.
    AddLogFormatUtf16(e.choice, ChoiceName(f, e.abgrName, r5g5b5Name));
  }
}

// The colour entries a missing format fails the set-up for.
struct RequiredEntry {
  // Place in the format table, as in OptionalEntry; here an empty result ends the whole set-up.
  int index;
  Probe probe;
  const char16_t* choice;
  const char16_t* none;
};
// The 16-bit and 32-bit entries list much the same formats in a different order, so each falls
// back on the other's depth: Alpha16 tries A4R4G4B4 and then A8R8G8B8, Alpha32 the reverse.
const RequiredEntry kRequiredColors[] = {
    {kD3D9FormatAlpha16, {kTex, {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8}}, u"アルファ付き 16bit カラーフォーマットは %s です",
     u"使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n"},
    {kD3D9FormatAlpha32, {kTex, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}}, u"アルファ付き 32bit カラーフォーマットは %s です",
     u"使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n"},
    {kD3D9FormatAlphaTest16, {kTex, {D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}},
     u"アルファテスト用 16bit カラーフォーマットは %s です",
     u"使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n"},
    {kD3D9FormatAlphaTest32, {kTex, {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4}},
     u"アルファテスト用 32bit カラーフォーマットは %s です",
     u"使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n"},
};

bool DepthUsable(D3DFORMAT depth) {
  // The screen format is given both as the adapter's and as the target's format, so a depth format
  // passes only if it can be paired with a target of the back buffer's format.
  return Graphics_D3D9_CheckDepthFormat(0, D3DDEVTYPE_HAL, g_D3D9Formats.screen, g_D3D9Formats.screen, depth) == 0;
}

void ProbeDepthFormats() {
  D3DFORMAT* t = g_D3D9Formats.formats;
  // The 16-bit entry is taken as D16 without asking the device.
  t[kD3D9FormatDepth16] = D3DFMT_D16;
  AddLogFormatUtf16(u"16bit Zバッファフォーマットは %s です", u"D3DFMT_D16");
  // Tries D24X8, then the deeper D32, and settles for D16 without a probe when both are refused.
  t[kD3D9FormatDepth24] = DepthUsable(D3DFMT_D24X8) ? D3DFMT_D24X8 : DepthUsable(D3DFMT_D32) ? D3DFMT_D32 : D3DFMT_D16;
  AddLogFormatUtf16(u"24bit Zバッファフォーマットは %s です", Graphics_D3D9_FormatName(t[kD3D9FormatDepth24]));
  // Goes from the deepest format down and stops at the first usable one, so a device without D32
  // but with D24X8 uses the latter here too.
  for (D3DFORMAT f : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16}) {
    if (DepthUsable(f)) {
      t[kD3D9FormatDepth32] = f;
      AddLogFormatUtf16(u"32bit Zバッファフォーマットは %s です", Graphics_D3D9_FormatName(f));
      return;
    }
  }
  AddLogFormatUtf16(u"32bit Zバッファフォーマットは %s です", Graphics_D3D9_FormatName(t[kD3D9FormatDepth24]));
}

// The colour, alpha and alpha-test entries and the block formats; -1 when a
// required one is missing.
int ProbeColorFormats() {
  D3DFORMAT* t = g_D3D9Formats.formats;
  // The first required entry; it must be settled before the 32-bit one, which falls back on it.
  t[kD3D9FormatColor16] = FirstUsable(Probe{kTex, {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}});
  if (t[kD3D9FormatColor16] == D3DFMT_UNKNOWN) {
    AddLogUtf16(u"使用できる 16bit カラーフォーマットが見つかりませんでした\n");
    return -1;
  }
  AddLogFormatUtf16(u"16bit カラーフォーマットは %s です", Graphics_D3D9_FormatName(t[kD3D9FormatColor16]));
  // A device without X8R8G8B8 textures uses the 16-bit choice for 32-bit images as well, so this
  // entry cannot stay empty.
  t[kD3D9FormatColor32] =
      ProbeTexture(kTex, D3DFMT_X8R8G8B8) == S_OK ? D3DFMT_X8R8G8B8 : t[kD3D9FormatColor16];
  AddLogFormatUtf16(u"32bit カラーフォーマットは %s です", Graphics_D3D9_FormatName(t[kD3D9FormatColor32]));
  for (const RequiredEntry& e : kRequiredColors) {
    t[e.index] = FirstUsable(e.probe);
    // Returns at the first gap, which leaves the entries after it unprobed; the caller then gives
    // up the set-up.
    if (t[e.index] == D3DFMT_UNKNOWN) {
      AddLogUtf16(e.none);
      return -1;
    }
    AddLogFormatUtf16(e.choice, Graphics_D3D9_FormatName(t[e.index]));
  }
  // Used as an index step: the 32-bit entry must directly follow the 16-bit one in the table for
  // colour, alpha and alpha test alike. On a 32-bit screen wide is 1 and kD3D9FormatColor16 + 1 is
  // read.
  const int wide = ScreenColorBits() == 32 ? 1 : 0;
  for (int i = 0; i < 2; ++i) {
    // Both screen entries of each kind receive the same format, the one that matches the screen's
    // colour depth.
    t[kD3D9FormatColorScreen0 + i] = t[kD3D9FormatColor16 + wide];
    t[kD3D9FormatAlphaScreen0 + i] = t[kD3D9FormatAlpha16 + wide];
    t[kD3D9FormatAlphaTestScreen0 + i] = t[kD3D9FormatAlphaTest16 + wide];
  }
  static const char16_t* const kDxtLines[5] = {u"ＤＸＴ１テクスチャフォーマットは%s", u"ＤＸＴ２テクスチャフォーマットは%s",
                                               u"ＤＸＴ３テクスチャフォーマットは%s", u"ＤＸＴ４テクスチャフォーマットは%s",
                                               u"ＤＸＴ５テクスチャフォーマットは%s"};
  // These already end with the closing word of the sentence, which is why the line's format has
  // none and the refusal text can take the same place.
  static const char16_t* const kDxtNames[5] = {u"D3DFMT_DXT1 です", u"D3DFMT_DXT2 です", u"D3DFMT_DXT3 です",
                                               u"D3DFMT_DXT4 です", u"D3DFMT_DXT5 です"};
  static const D3DFORMAT kDxt[5] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
  for (int i = 0; i < 5; ++i) {
    // Each block format is tested by itself, as a device may take some of them and not others.
    const bool usable = ProbeTexture(kTex, kDxt[i]) == S_OK;
    // Without the block format a DXT1 image keeps its one-bit alpha, the others their full alpha.
    t[kD3D9FormatDxt1 + i] = usable ? kDxt[i] : t[i == 0 ? kD3D9FormatAlphaTest16 : kD3D9FormatAlpha32];
    AddLogFormatUtf16(kDxtLines[i], usable ? kDxtNames[i] : u"使えません");
  }
  // Needs the 32-bit alpha entry, so it stays after the required loop. Entry 24 is the first one
  // that kOtherTextures fills later.
  t[17] = t[18] = t[kD3D9FormatAlpha32];
  for (int i = 19; i <= 23; ++i) t[i] = D3DFMT_UNKNOWN;
  return 0;
}

void ProbeRenderTargets() {
  D3DFORMAT* t = g_D3D9Formats.formats;
  // The order follows the screen: on an R5G6B5 screen the list is R5G6B5, X1R5G5B5, X8R8G8B8. On
  // other screens, X8R8G8B8 included, X1R5G5B5 comes first.
  const D3DFORMAT own = g_D3D9Formats.screen == D3DFMT_R5G6B5 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
  const D3DFORMAT other = own == D3DFMT_R5G6B5 ? D3DFMT_X1R5G5B5 : D3DFMT_R5G6B5;
  ProbeOptional(OptionalEntry{kD3D9FormatTarget16, {kTarget, {own, other, D3DFMT_X8R8G8B8}},
                              u"描画用 16bit カラーフォーマットは %s です",
                              u"使用できる描画用 16bit カラーフォーマットがありませんでした\n", false},
                true);
  for (const OptionalEntry& e : kRenderTargets) ProbeOptional(e, true);
  const bool wide = ScreenColorBits() == 32;
  // Copies an optional entry, so the screen's target format is D3DFMT_UNKNOWN when that probe
  // found nothing.
  t[kD3D9FormatTargetScreen] = t[wide ? kD3D9FormatTarget32 : kD3D9FormatTarget16];
  // Reads entries that ProbeColorFormats filled, so the render targets have to be probed after the
  // colours.
  t[kD3D9FormatAlphaTestScreen] = t[wide ? kD3D9FormatAlphaTest32 : kD3D9FormatAlphaTest16];
}

void LogVertexTextureFetch() {
  struct Line {
    D3DFORMAT format;
    const char16_t* yes;
    const char16_t* no;
  };
  static const Line kLines[] = {
      {D3DFMT_A8R8G8B8, u"A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_X8R8G8B8, u"X8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"X8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_R5G6B5, u"R5G6B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"R5G6B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_A1R5G5B5, u"A1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"A1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_X1R5G5B5, u"X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
  };
  // The answers go to the log only; nothing is stored, and a refusal has no effect on the set-up.
  for (const Line& l : kLines) AddLogUtf16(ProbeTexture(D3DUSAGE_QUERY_VERTEXTEXTURE, l.format) == S_OK ? l.yes : l.no);
}

void ReadCaps() {
  D3D9DeviceCaps& c = g_D3D9Caps;
  D3DCAPS9& caps = c.caps;
  // Cleared first, so that a field the query does not fill reads as 0 and meets the fall-backs
  // below: 256 for a texture edge, 1 for anisotropy.
  caps = D3DCAPS9{};
  Direct3DDevice9_GetDeviceCaps(&caps);
  c.maxTextureBlendStages = (int32_t)caps.MaxTextureBlendStages;
  // Compared as unsigned before the cast, so a device that reports more targets than the limit
  // gets exactly 8.
  c.simultaneousRenderTargets = caps.NumSimultaneousRTs > kMaxRenderTargets ? kMaxRenderTargets : (int32_t)caps.NumSimultaneousRTs;
  c.tssArgTemp = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP) != 0;
  c.blendOpNative = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0;
  c.separateAlphaBlend = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_SEPARATEALPHABLEND) != 0;
  c.pow2Textures = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
  c.squareTexturesOnly = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
  c.nonPow2Conditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
  c.maxTextureWidth = caps.MaxTextureWidth ? (int32_t)caps.MaxTextureWidth : kDefaultMaxTextureSize;
  c.maxTextureHeight = caps.MaxTextureHeight ? (int32_t)caps.MaxTextureHeight : kDefaultMaxTextureSize;
  // The edge that fits both ways: a limit of 8192 by 4096 gives 4096.
  c.maxTextureSize = c.maxTextureWidth < c.maxTextureHeight ? c.maxTextureWidth : c.maxTextureHeight;
  c.maxPrimitiveCount = (int32_t)caps.MaxPrimitiveCount;
  c.maxVertexIndex = (int32_t)caps.MaxVertexIndex;
  // The high word only marks the kind of shader, so it is cut off: 0xFFFE0300 becomes 0x300, which
  // passes the 2.0 test.
  c.vertexShader20 = LOWORD(caps.VertexShaderVersion) >= kShaderModel20;
  c.pixelShader20 = LOWORD(caps.PixelShaderVersion) >= kShaderModel20;
  // Set only when both kinds reach 3.0. The two flags above are judged separately, so one of them
  // can be set alone.
  c.shaderModel30 = LOWORD(caps.VertexShaderVersion) >= kShaderModel30 && LOWORD(caps.PixelShaderVersion) >= kShaderModel30;
  c.maxAnisotropy = caps.MaxAnisotropy ? (int32_t)caps.MaxAnisotropy : 1;
  // The safe default until the timing has run; it also remains when either way of reading fails.
  c.backBufferLockPreferred = 0;

  // The rest of the engine reads its limits from this renderer-neutral record, so a value
  // corrected above has to be copied here as well.
  GraphicsDeviceCaps& front = GraphicsCaps();
  front.maxTextureWidth = c.maxTextureWidth;
  front.maxTextureHeight = c.maxTextureHeight;
  front.maxTextureSize = c.maxTextureSize;
  // The front-end is told of at least one target, while the renderer's own count keeps the
  // reported value.
  front.renderTargetCount = c.simultaneousRenderTargets > 0 ? c.simultaneousRenderTargets : 1;
  front.maxPrimitivesPerDraw = c.maxPrimitiveCount;
  front.maxVertexIndex = c.maxVertexIndex;
  front.nonPow2Conditional = c.nonPow2Conditional;
  // Passed on beside nonPow2Conditional, as Direct3D 9 uses the two bits together: both set means
  // that other sizes work under restrictions.
  front.pow2Only = c.pow2Textures;
  front.squareOnly = c.squareTexturesOnly;
  front.separateAlphaBlend = c.separateAlphaBlend;
  front.blendOperations = c.blendOpNative;
  // Direct3D 9 places pixel centres on whole coordinates, so the half-pixel shift is needed here.
  front.noHalfPixelOffset = 0;
  front.vertexColorBgra = 0;
}

void LogCaps() {
  const D3D9DeviceCaps& c = g_D3D9Caps;
  AddLogFormatUtf16(u"一度に描画できるプリミティブの最大数:%d", (int)c.maxPrimitiveCount);
  AddLogFormatUtf16(u"対応している最大頂点インデックス:%d", (int)c.maxVertexIndex);
  AddLogFormatUtf16(u"同時にレンダリングできるバッファの数:%d", (int)c.simultaneousRenderTargets);
  AddLogFormatUtf16(u"最大テクスチャサイズ　幅:%d 高さ:%d", (int)c.maxTextureWidth, (int)c.maxTextureHeight);
  AddLogFormatUtf16(u"テクスチャステージテンポラリレジスタ：%s", c.tssArgTemp ? u"使用可" : u"使用不可");
  AddLogFormatUtf16(u"減算合成のハードウェア対応：%s", c.blendOpNative ? u"ネイティブ" : u"エミュレート");
  const int deviceVs = LOWORD(c.caps.VertexShaderVersion);
  // Under mixed processing the device's version is the hardware's. Otherwise the device's version
  // is logged as the emulated one, and the hardware's comes from the value saved from the adapter.
  if (g_D3D9Renderer.mixedVertexProcessing) {
    AddLogFormatUtf16(u"ハードウェア頂点シェーダーバージョンコード：%x", deviceVs);
    AddLogUtf16(u"エミュレーション頂点シェーダーバージョンコード：エミュレーション無し\n");
  } else {
    AddLogFormatUtf16(u"ハードウェア頂点シェーダーバージョンコード：%x",
                      (int)LOWORD(g_D3D9Renderer.adapterVertexShaderVersion));
    AddLogFormatUtf16(u"エミュレーション頂点シェーダーバージョンコード：%x", deviceVs);
  }
  // Printed in hexadecimal, so version 3.0 reads as 300.
  AddLogFormatUtf16(u"ピクセルシェーダーバージョンコード：%x", (int)LOWORD(c.caps.PixelShaderVersion));
}

void LogAdapter() {
  // Zeroed so that both strings are empty, not random, if the query fails.
  D3DADAPTER_IDENTIFIER9 id{};
  Direct3D9_GetAdapterIdentifier(0, 0, &id);
  // The identifier holds 8-bit strings, which is why this line uses the narrow log call, and why
  // the front-end's copies below are converted to UTF-16.
  AddLogFormatShiftJis("Driver:%s  Description:%s", id.Driver, id.Description);
  GraphicsDeviceCaps& front = GraphicsCaps();
  ConvertCharCodeStringEx(id.Driver, -1, kCharCodeAscii, front.adapterDriver, sizeof front.adapterDriver,
                          kCharCodeUtf16Le);
  ConvertCharCodeStringEx(id.Description, -1, kCharCodeAscii, front.deviceName, sizeof front.deviceName,
                          kCharCodeUtf16Le);
}

// Copies the rows of a locked block into another locked block.
void CopyRows(const D3DLOCKED_RECT& from, const D3DLOCKED_RECT& to, int rowBytes, int rows) {
  // Each side advances by its own Pitch, which may be wider than the row: 256 pixels of 4 bytes
  // copy 1024 bytes a row, whatever padding follows them.
  for (int y = 0; y < rows; ++y) {
    std::memcpy(static_cast<uint8_t*>(to.pBits) + (size_t)y * to.Pitch,
                static_cast<const uint8_t*>(from.pBits) + (size_t)y * from.Pitch, (size_t)rowBytes);
  }
}

// One timing round: the elapsed nanoseconds of each way, -1 for a way that failed.
void TimeOneRound(int block, int64_t* lockTime, int64_t* targetTime) {
  *lockTime = *targetTime = -1;
  const D3DFORMAT format = g_D3D9Formats.screen;
  // For a 256-pixel block on a 32-bit screen this is 4 * 256 = 1024 bytes.
  const int rowBytes = Graphics_D3D9_FormatPixelBytes(format) * block;
  const RECT rect{0, 0, block, block};
  IDirect3DSurface9* sink = nullptr;
  // Both ways copy into this one system-memory surface, so they differ only in how the pixels
  // leave the back buffer. If it cannot be made, both times stay -1.
  if (FAILED(Direct3DDevice9_CreateOffscreenPlainSurface((UINT)block, (UINT)block, format, D3DPOOL_SYSTEMMEM, &sink,
                                                         nullptr))) {
    return;
  }
  D3DLOCKED_RECT sinkLock{};
  if (FAILED(Direct3DSurface9_LockRect(sink, &sinkLock, &rect, D3DLOCK_READONLY))) {
    Direct3D9_ReleaseSurface(sink);
    return;
  }
  IDirect3DSurface9* back = g_D3D9Renderer.backBuffer;
  int64_t start = GetRawTimerCount();
  D3DLOCKED_RECT backLock{};
  // A back buffer that cannot be locked leaves lockTime at -1, and the second way is still tried.
  if (SUCCEEDED(Direct3DSurface9_LockRect(back, &backLock, &rect, D3DLOCK_READONLY))) {
    CopyRows(backLock, sinkLock, rowBytes, block);
    Direct3DSurface9_UnlockRect(back);
    *lockTime = TimerCountToNanoseconds(GetRawTimerCount() - start);
  }
  // Restarted before the two surfaces are made, so the cost of creating them counts against the
  // second way.
  start = GetRawTimerCount();
  // Null until created, as the chain below stops at its first failure and the releases after it
  // run in either case.
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* copy = nullptr;
  // The block is first stretched into a plain target because GetRenderTargetData needs a source
  // that is not multisampled and has the same size as its destination.
  if (SUCCEEDED(Direct3DDevice9_CreateRenderTarget((UINT)block, (UINT)block, format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                   &target, nullptr)) &&
      SUCCEEDED(Direct3DDevice9_CreateOffscreenPlainSurface((UINT)block, (UINT)block, format, D3DPOOL_SYSTEMMEM, &copy,
                                                            nullptr)) &&
      SUCCEEDED(Direct3DDevice9_StretchRect(back, &rect, target, nullptr, D3DTEXF_NONE)) &&
      SUCCEEDED(Direct3DDevice9_GetRenderTargetData(target, copy))) {
    D3DLOCKED_RECT copyLock{};
    if (SUCCEEDED(Direct3DSurface9_LockRect(copy, &copyLock, nullptr, D3DLOCK_READONLY))) {
      CopyRows(copyLock, sinkLock, rowBytes, block);
      Direct3DSurface9_UnlockRect(copy);
      *targetTime = TimerCountToNanoseconds(GetRawTimerCount() - start);
    }
  }
  Direct3D9_ReleaseSurface(copy);
  Direct3D9_ReleaseSurface(target);
  // The sink stays locked through both measurements and is unlocked before its release.
  Direct3DSurface9_UnlockRect(sink);
  Direct3D9_ReleaseSurface(sink);
}

void TimeBackBufferReads() {
  // Halved until it fits the screen, so that the rectangle never reaches past the back buffer: on
  // a screen 200 lines high, 256 becomes 128.
  int block = kTimingBlock;
  while (block > FrontView().screen->width || block > FrontView().screen->height) block /= 2;
  int64_t lockTime = -1, targetTime = -1;
  // Every round overwrites both times, so the figures of the last one decide and the earlier
  // rounds serve as a warm-up.
  for (int round = 0; round < kTimingRounds; ++round) TimeOneRound(block, &lockTime, &targetTime);
  // A comparison needs both times. One failure is enough to leave the preference at the 0 that
  // ReadCaps set.
  if (lockTime < 0 || targetTime < 0) {
    AddLogUtf16(u"バックバッファはロックできません\n");
    return;
  }
  AddLogFormatUtf16(u"バックバッファロック転送の時間:%dnsec  一時的な描画可能バッファを使用した転送の時間:%dnsec",
                    (int)lockTime, (int)targetTime);
  // The lock has to be strictly faster; equal times choose the temporary target.
  g_D3D9Caps.backBufferLockPreferred = lockTime < targetTime;
  AddLogUtf16(lockTime < targetTime ? u"バックバッファロックを使用します\n" : u"バックバッファロックを使用しません\n");
}

// The device, walking the ladder of screen settings on failure; -2 passes up.
int CreateDeviceWithLadder() {
  // The first attempt uses the settings as they stand. With the three steps below, at most four
  // attempts are made.
  int result = Graphics_D3D9_CreateDevice();
  // This result ends the ladder at once, here and after each step, and the caller receives it
  // unchanged instead of -1.
  if (result == -2) return -2;
  if (result == 0) return 0;
  for (int step = 0; step < 3; ++step) {
    if (step == 0) {
      const ScreenSettings& screen = *FrontView().screen;
      // The first step keeps the requested size and refresh rate and changes only the colour
      // depth, to 32 bits.
      StoreScreenMode(screen.requestedWidth, screen.requestedHeight, 32, screen.refreshRate);
      DrawOps(0).SetMemoryColorType(1);
    } else if (step == 1) {
      // The later steps replace the size alone. Nothing is put back after a failure, so the stored
      // mode is the last one tried, and after a success the one in use.
      StoreScreenSize(800, 600);
    } else {
      StoreScreenSize(1024, 768);
    }
    result = Graphics_D3D9_CreateDevice();
    if (result == -2) return -2;
    if (result == 0) return 0;
  }
  return -1;
}

}  // namespace

const char16_t* Graphics_D3D9_FormatName(D3DFORMAT format) {
  for (const FormatName& n : kFormatNames) {
    if (n.format == format) return n.name;
  }
  // Empty rather than null, so the result can go straight into a %s.
  return u"";
}

// Counts whole bytes for one pixel, for example 16 + 16 bits = 4 bytes for G16R16.
// Block-compressed and depth formats have no entry and give 0, so a caller must be ready for a row
// size of 0.
int Graphics_D3D9_FormatPixelBytes(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_A2B10G10R10: case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: case D3DFMT_G16R16: case D3DFMT_A2R10G10B10: case D3DFMT_G16R16F: case D3DFMT_R32F:
      return 4;
    case D3DFMT_R8G8B8:
      return 3;
    case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4: case D3DFMT_A8L8: case D3DFMT_V8U8: case D3DFMT_L16: case D3DFMT_R16F:
      return 2;
    case D3DFMT_R3G3B2: case D3DFMT_L8:
      return 1;
    case D3DFMT_A16B16G16R16: case D3DFMT_A16B16G16R16F: case D3DFMT_G32R32F:
      return 8;
    case D3DFMT_A32B32G32R32F:
      return 16;
    default:
      return 0;
  }
}

int Graphics_D3D9_CheckDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                                   D3DFORMAT depthFormat) {
  // The format must first exist as a depth-stencil surface on this adapter; only then does the
  // second call ask whether it matches the colour target. Both kinds of refusal give -1.
  if (FAILED(Direct3D9_CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                         depthFormat))) {
    return -1;
  }
  return FAILED(Direct3D9_CheckDepthStencilMatch(adapter, type, adapterFormat, targetFormat, depthFormat)) ? -1 : 0;
}

int Graphics_D3D9_SetupDevice() {
  if (!g_D3D9.d3d) return -1;
  // Releases the previous device first, so the function serves for the start and for a re-creation
  // alike.
  Graphics_D3D9_ReleaseDevice();
  // The new device has no scene open, so a flag left from the old one would be wrong.
  g_D3D9Renderer.sceneOpen = 0;
  const int created = CreateDeviceWithLadder();
  // Hands on -1 or -2 as it came, so the caller can still tell them apart.
  if (created < 0) return created;
  DirectDraw_MeasureRefreshPeriod();
  // The cached bindings describe the old device; if kept, a new binding could be taken for one
  // already made.
  Graphics_D3D9_DeviceState_ForgetBindings();
  Direct3DDevice9_GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &g_D3D9Renderer.backBuffer);
  AddLogUtf16(u"成功\n");
  // Asked only once the device exists, as exclusive full screen may have changed the monitor's
  // mode and with it the rectangle.
  if (g_D3D9Renderer.exclusiveFullScreen) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (WinAPI_GetMonitorInfo(Direct3D9_GetAdapterMonitor(0), &info)) {
      GetEngineWindowState().fullScreenMonitorRect = info.rcMonitor;
    }
  }
  ReadCaps();
  LogAdapter();

  // Zeroed, so without a back buffer the format reads D3DFMT_UNKNOWN.
  D3DSURFACE_DESC desc{};
  if (g_D3D9Renderer.backBuffer) Direct3DSurface9_GetDesc(g_D3D9Renderer.backBuffer, &desc);
  // All the probes below, and the block timing, read this value, so it has to be set before them.
  g_D3D9Formats.screen = desc.Format;
  // Affects the log only: a screen format outside these three is reported, and the set-up goes on.
  const bool known = desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_R5G6B5 || desc.Format == D3DFMT_X1R5G5B5;
  if (!known) AddLogFormatUtf16(u"バックバッファが対応していないフォーマット %d です", (int)desc.Format);
  AddLogFormatUtf16(u"画面のフォーマットは %s です", known ? Graphics_D3D9_FormatName(desc.Format) : u"");

  ProbeDepthFormats();
  // The one probe whose failure ends the set-up; the others only log a gap.
  if (ProbeColorFormats() < 0) return -1;
  for (const OptionalEntry& e : kOtherTextures) ProbeOptional(e, false);
  ProbeRenderTargets();
  LogVertexTextureFetch();
  LogCaps();
  // Stays after ReadCaps, which would clear the preference found here, and after the screen format
  // is known.
  TimeBackBufferReads();
  return 0;
}

// ---- Colour layouts ----

const ColorData* Graphics_D3D9_GetD3DFormatColorData(D3DFORMAT format) {
  // A row describes its format in one of two ways: by total bits and colour masks with the channel
  // fields 0, or by channel count, bits per channel and a float flag with the masks 0.
  struct Layout {
    D3DFORMAT format;
    int bits;
    // Masks apply to the whole pixel value: R5G6B5 has red 0xF800, green 0x7E0 and blue 0x1F,
    // which together fill its 16 bits.
    uint32_t r, g, b, a;
    int channels, channelBits, isFloat;
  };
  static const Layout kLayouts[] = {
      {D3DFMT_R8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
      {D3DFMT_A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0},
      {D3DFMT_X8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
      {D3DFMT_R5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0},
      {D3DFMT_X1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0},
      {D3DFMT_A1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0},
      {D3DFMT_A4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0},
      {D3DFMT_R3G3B2, 8, 0xE0, 0x1C, 0x3, 0, 0, 0, 0},
      {D3DFMT_A8R3G3B2, 16, 0xE0, 0x1C, 0x3, 0xFF00, 0, 0, 0},
      {D3DFMT_X4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0, 0, 0, 0},
      {D3DFMT_A2B10G10R10, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 0, 0, 0},
      {D3DFMT_A8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 0, 0},
      {D3DFMT_X8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},
      {D3DFMT_G16R16, 0, 0, 0, 0, 0, 2, 16, 0},
      {D3DFMT_A2R10G10B10, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 0, 0, 0},
      {D3DFMT_A16B16G16R16, 0, 0, 0, 0, 0, 4, 16, 0},
      {D3DFMT_L8, 0, 0, 0, 0, 0, 1, 8, 0},
      {D3DFMT_A8L8, 0, 0, 0, 0, 0, 2, 8, 0},
      {D3DFMT_V8U8, 0, 0, 0, 0, 0, 2, 8, 0},
      {D3DFMT_L16, 0, 0, 0, 0, 0, 1, 16, 0},
      {D3DFMT_R16F, 0, 0, 0, 0, 0, 1, 16, 1},
      {D3DFMT_G16R16F, 0, 0, 0, 0, 0, 2, 16, 1},
      {D3DFMT_A16B16G16R16F, 0, 0, 0, 0, 0, 4, 16, 1},
      {D3DFMT_R32F, 0, 0, 0, 0, 0, 1, 32, 1},
      {D3DFMT_G32R32F, 0, 0, 0, 0, 0, 2, 32, 1},
      {D3DFMT_A32B32G32R32F, 0, 0, 0, 0, 0, 4, 32, 1},
  };
  constexpr int kCount = (int)(sizeof kLayouts / sizeof kLayouts[0]);
  static ColorData records[kCount];
  static bool built = false;
  // All records are built on the first call; later calls only search.
  if (!built) {
    for (int i = 0; i < kCount; ++i) {
      const Layout& l = kLayouts[i];
      // Record i belongs to row i of kLayouts, and the search below depends on that pairing.
      SetupColorDataFromMasks(&records[i], l.bits, l.r, l.g, l.b, l.a, l.channels, l.channelBits, l.isFloat);
    }
    built = true;
  }
  for (int i = 0; i < kCount; ++i) {
    // Points into the static array, so the address stays valid and is the same for each call with
    // this format; the caller must not free it.
    if (kLayouts[i].format == format) return &records[i];
  }
  // Formats without a row, such as the block-compressed and depth ones, give null, which the
  // caller has to check.
  return nullptr;
}

}  // namespace ReRaz
