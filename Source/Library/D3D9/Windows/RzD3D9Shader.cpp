// The Direct3D 9 renderer's built-in shaders: the three packed blobs held in
// the program, the 2D base and mask shaders made from the base-shader archive
// by file name, the vertex declarations, the lighting-variant choice and the
// model-shader hook.
#include "D3D9/Windows/RzD3D9Shader.h"

#include <cstdio>

#include "Files/RzArchive.h"
#include "Core/RzCharCode.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Graphics/RzGraphicsState.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "D3D9/Windows/RzD3D9Call.h"
#include "D3D9/Windows/RzD3D9Device.h"
#include "D3D9/Windows/RzD3D9State.h"

#include "RzD3D9ShaderBlobBASE.h"
#include "RzD3D9ShaderBlobFILTER.h"
#include "RzD3D9ShaderBlobRGBAMIX.h"
#include "Graphics/RzGraphicsView.h"

namespace ReRaz {

// Shared by the whole renderer side: the base shader slots, the vertex declarations, the used flag
// and the indices set by Graphics_D3D9_SelectLightingShader. A null slot means that no object was
// made for it, and the release and count functions rely on that.
D3D9ShaderObjects g_D3D9Shaders;

namespace {

constexpr int kRGBAMixEntries = 512;

// The unpacked code and what is opened over it. Each archive is opened on its own memory block, so
// the block has to stay allocated while the matching open flag is set.
struct CodeState {
  int32_t ready;
  uint8_t* baseBlock;
  ArchiveRecord baseArchive;
  int32_t baseOpen;
  uint8_t* mixBlock;
  ShaderCodeEntry mix[kRGBAMixEntries];
  uint8_t* filterBlock;
  ArchiveRecord filterArchive;
  int32_t filterOpen;
  LightVariantTables lights;
};
CodeState g_Code;

// Also undoes a half-finished setup: the open flags decide which archives get closed, so a record
// that was never opened is left alone. The archives are closed before the blocks beneath them are
// freed. The light tables are kept, since they own nothing that is released here.
void FreeCode() {
  if (g_Code.baseOpen) CloseArchiveRecord(&g_Code.baseArchive);
  if (g_Code.filterOpen) CloseArchiveRecord(&g_Code.filterArchive);
  g_Code.baseOpen = g_Code.filterOpen = 0;
  RZ_FREE(g_Code.baseBlock);
  RZ_FREE(g_Code.mixBlock);
  RZ_FREE(g_Code.filterBlock);
  g_Code.baseBlock = g_Code.mixBlock = g_Code.filterBlock = nullptr;
  for (ShaderCodeEntry& e : g_Code.mix) e = ShaderCodeEntry{};
  g_Code.ready = 0;
}

// On failure the block may already be allocated. It stays in *block for the caller to release
// through FreeCode, while *open keeps its old value so the record is not closed.
bool OpenBlobArchive(const char* text, size_t length, uint8_t** block, ArchiveRecord* archive, int32_t* open) {
  size_t size = 0;
  *block = UnpackShaderBlob(text, length, &size);
  if (!*block) return false;
  ClearArchiveRecord(archive);
  if (OpenArchiveInMemory(archive, *block, size, 0, 0, nullptr, nullptr) < 0) return false;
  *open = 1;
  return true;
}

// A file of the base archive, read whole into a new block (null when absent).
uint32_t* ReadBaseFile(const char* name) {
  // The caller owns the returned block and must free it with RZ_FREE. Null also covers an empty
  // file, a size that is not a multiple of 4, a failed allocation and a short read.
  ArchiveFileState file{};
  if (OpenArchiveFile(&file, &g_Code.baseArchive, name, 0) < 0) return nullptr;
  const uint64_t size = file.entry.dataSize;
  // Shader code is whole 32-bit tokens.
  auto* code = size && size % 4 == 0 ? static_cast<uint32_t*>(RZ_ALLOC((size_t)size)) : nullptr;
  if (code && ReadInArchiveFile(&file, code, size) != size) {
    RZ_FREE(code);
    code = nullptr;
  }
  // Reached on each path after a successful open, so the file handle is closed even when no code
  // is returned.
  CloseArchiveFile(&file);
  return code;
}

// Creates a shader from a base-archive file: 1 made, 0 no such file, -1 failed.
template <class Shader, class Create>
int CreateFromFile(const char* name, Shader** out, Create create) {
  // With a result of 0, *out is left untouched. Callers test only for a negative value, so a file
  // that yields no code leaves its slot null without ending the setup.
  uint32_t* code = ReadBaseFile(name);
  if (!code) return 0;
  const HRESULT hr = create(reinterpret_cast<const DWORD*>(code), out);
  RZ_FREE(code);
  // A success code with a null object still counts as a failure, so 1 guarantees a usable pointer
  // in *out.
  return SUCCEEDED(hr) && *out ? 1 : -1;
}

int CreatePixel(const char* name, IDirect3DPixelShader9** out) {
  return CreateFromFile(name, out, [](const DWORD* code, IDirect3DPixelShader9** shader) {
    return Direct3DDevice9_CreatePixelShader(code, shader);
  });
}

// Calls visit(shader) for every pixel shader slot of the base set.
template <class Visit>
void ForEachPixelSlot(D3D9ShaderObjects& o, Visit visit) {
  // The slots are passed by reference so that a visitor can clear them. Release and count share
  // this walk, so a new pixel shader slot has to be added here to be seen by both.
  for (auto& type : o.noTexture)
    for (auto& shader : type) visit(shader);
  for (auto& blend : o.texture)
    for (auto& type : blend)
      for (auto& igcolor : type)
        for (auto& igtalpha : igcolor)
          for (auto& shader : igtalpha) visit(shader);
  visit(o.maskBlend);
  for (auto& channel : o.maskChannel)
    for (auto& shader : channel) visit(shader);
}

// Nulling each slot after its release lets this run again, or after a partial setup, without
// releasing an object twice. The vertex declarations and the used flag are not touched.
void ReleaseAll() {
  D3D9ShaderObjects& o = g_D3D9Shaders;
  Direct3D9_ReleaseVertexShader(o.base2DVertex);
  o.base2DVertex = nullptr;
  ForEachPixelSlot(o, [](IDirect3DPixelShader9*& shader) {
    Direct3D9_ReleasePixelShader(shader);
    shader = nullptr;
  });
}

// A short form of D3DVERTEXELEMENT9 without stream and method, which are the same for every
// element here. The member order differs from the Direct3D struct, with the offset last.
struct Element {
  BYTE usage, usageIndex, type;
  WORD offset;
};

// A stream-0 declaration of the elements, in order.
int CreateDeclaration(const Element* elements, int count, IDirect3DVertexDeclaration9** out) {
  // One entry is needed for the end marker, so count may be at most 31. The largest model layout
  // has 18 elements: position, 2 index sets, 2 weight sets, tangent, binormal, normal, 2 colors
  // and 8 texture sets.
  D3DVERTEXELEMENT9 list[32];
  for (int i = 0; i < count; ++i) {
    list[i] = D3DVERTEXELEMENT9{0, elements[i].offset, elements[i].type, D3DDECLMETHOD_DEFAULT, elements[i].usage,
                                elements[i].usageIndex};
  }
  list[count] = D3DVERTEXELEMENT9 D3DDECL_END();
  return SUCCEEDED(Direct3DDevice9_CreateVertexDeclaration(list, out)) ? 0 : -1;
}

constexpr BYTE kPos = D3DDECLUSAGE_POSITION, kColor = D3DDECLUSAGE_COLOR, kTex = D3DDECLUSAGE_TEXCOORD;
constexpr BYTE kNormal = D3DDECLUSAGE_NORMAL, kTangent = D3DDECLUSAGE_TANGENT, kBinormal = D3DDECLUSAGE_BINORMAL;
constexpr BYTE kF2 = D3DDECLTYPE_FLOAT2, kF3 = D3DDECLTYPE_FLOAT3, kF4 = D3DDECLTYPE_FLOAT4;
constexpr BYTE kRgba = D3DDECLTYPE_D3DCOLOR, kUbyte4 = D3DDECLTYPE_UBYTE4;

// The layout of each fixed vertex type (types sharing a layout share a row).
struct FixedLayout {
  int count;
  Element elements[10];
};
// Offsets are written by hand and must follow the element sizes: FLOAT4 takes 16 bytes, FLOAT3 12,
// FLOAT2 8, D3DCOLOR 4. Here the color sits at 16 and the texture coordinates at 16 + 4 = 20.
const FixedLayout kTex2D = {3, {{kPos, 0, kF4, 0}, {kColor, 0, kRgba, 16}, {kTex, 0, kF2, 20}}};
const FixedLayout kColor2D = {2, {{kPos, 0, kF4, 0}, {kColor, 0, kRgba, 16}}};
const FixedLayout kBlend2D = {
    5, {{kPos, 0, kF4, 0}, {kColor, 0, kRgba, 16}, {kColor, 1, kRgba, 20}, {kTex, 0, kF2, 24}, {kTex, 1, kF2, 32}}};
const FixedLayout kColor3D = {2, {{kPos, 0, kF3, 0}, {kColor, 0, kRgba, 12}}};
const FixedLayout kTex3D = {3, {{kPos, 0, kF3, 0}, {kColor, 0, kRgba, 12}, {kTex, 0, kF2, 16}}};
const FixedLayout kLit3D = {6,
                            {{kPos, 0, kF3, 0},
                             {kNormal, 0, kF3, 12},
                             {kColor, 0, kRgba, 24},
                             {kColor, 1, kRgba, 28},
                             {kTex, 0, kF2, 32},
                             {kTex, 1, kF2, 40}}};
const FixedLayout kBump3D = {9,
                             {{kPos, 0, kF3, 0},
                              {kPos, 1, kF4, 12},
                              {kNormal, 0, kF3, 28},
                              {kTangent, 0, kF3, 40},
                              {kBinormal, 0, kF3, 52},
                              {kColor, 0, kRgba, 64},
                              {kColor, 1, kRgba, 68},
                              {kTex, 0, kF2, 72},
                              {kTex, 1, kF2, 80}}};
// These ten elements fill the FixedLayout array completely; a longer layout needs a larger array.
const FixedLayout kTex8 = {10,
                           {{kPos, 0, kF4, 0},
                            {kColor, 0, kRgba, 16},
                            {kTex, 0, kF2, 20},
                            {kTex, 1, kF2, 28},
                            {kTex, 2, kF2, 36},
                            {kTex, 3, kF2, 44},
                            {kTex, 4, kF2, 52},
                            {kTex, 5, kF2, 60},
                            {kTex, 6, kF2, 68},
                            {kTex, 7, kF2, 76}}};
// The position in this table is the index into declarations, so the order must not change. Each
// entry must be non-null because the setup dereferences it. Shared rows still get a declaration
// object each.
const FixedLayout* const kFixedLayouts[kD3D9FixedDeclarations] = {
    &kTex2D, &kColor2D, &kTex2D, &kBlend2D, &kBlend2D, &kColor3D, &kTex3D, &kLit3D, &kBump3D, &kTex8, &kLit3D, &kBump3D};

// The model declaration (bump a, skinning b, c texture coordinate sets).
int CreateModelDeclaration(int a, int b, int c, IDirect3DVertexDeclaration9** out) {
  // Elements are packed without gaps in the order they are added, so reordering the calls moves
  // the offsets. For a = 1, b = 1, c = 1 they are position 0, indices 12, weights 16, tangent 32,
  // binormal 44, normal 56, colors 68 and 72, texture 76.
  Element e[32];
  int n = 0;
  WORD offset = 0;
  auto add = [&](BYTE usage, BYTE index, BYTE type, WORD size) {
    e[n++] = Element{usage, index, type, offset};
    offset = (WORD)(offset + size);
  };
  add(kPos, 0, kF3, 12);
  for (int i = 0; i < b; ++i) add(D3DDECLUSAGE_BLENDINDICES, (BYTE)i, kUbyte4, 4);
  for (int i = 0; i < b; ++i) add(D3DDECLUSAGE_BLENDWEIGHT, (BYTE)i, kF4, 16);
  if (a == 1) {
    add(kTangent, 0, kF3, 12);
    add(kBinormal, 0, kF3, 12);
  }
  add(kNormal, 0, kF3, 12);
  add(kColor, 0, kRgba, 4);
  add(kColor, 1, kRgba, 4);
  // Model texture coordinates take four floats per set, unlike the two-float sets of the fixed
  // layouts.
  for (int i = 0; i < c; ++i) add(kTex, (BYTE)i, kF4, 16);
  return CreateDeclaration(e, n, out);
}

}  // namespace

// ---- Code ----

int Graphics_D3D9_ShaderCode_Setup() {
  // Repeated calls cost nothing once everything is unpacked. Setup is all or nothing: a failure at
  // a later blob also frees the earlier ones, and ready is set only at the end.
  if (g_Code.ready) return 1;
  BuildLightVariantTables(&g_Code.lights);
  if (!OpenBlobArchive(kD3D9ShaderBlobBaseArchive, sizeof kD3D9ShaderBlobBaseArchive - 1, &g_Code.baseBlock,
                       &g_Code.baseArchive, &g_Code.baseOpen)) {
    FreeCode();
    return 0;
  }
  size_t size = 0;
  g_Code.mixBlock = UnpackShaderBlob(kD3D9ShaderBlobRGBAMix, sizeof kD3D9ShaderBlobRGBAMix - 1, &size);
  if (!g_Code.mixBlock || !IndexShaderCodeTable(g_Code.mixBlock, size, g_Code.mix, kRGBAMixEntries)) {
    FreeCode();
    return 0;
  }
  if (!OpenBlobArchive(kD3D9ShaderBlobFilterArchive, sizeof kD3D9ShaderBlobFilterArchive - 1, &g_Code.filterBlock,
                       &g_Code.filterArchive, &g_Code.filterOpen)) {
    FreeCode();
    return 0;
  }
  g_Code.ready = 1;
  return 1;
}

int Graphics_D3D9_ShaderCode_Terminate() {
  FreeCode();
  return 1;
}

// The pointer refers to the shared record, so it must not be used after
// Graphics_D3D9_ShaderCode_Terminate.
ArchiveRecord* Graphics_D3D9_GetBaseShaderArchive() { return g_Code.baseOpen ? &g_Code.baseArchive : nullptr; }
ArchiveRecord* Graphics_D3D9_GetFilterShaderArchive() { return g_Code.filterOpen ? &g_Code.filterArchive : nullptr; }

// Valid indices are 0 to 511; others, and calls before the setup has finished, give null.
const ShaderCodeEntry* Graphics_D3D9_GetRGBAMixShaderCode(int index) {
  return g_Code.ready && index >= 0 && index < kRGBAMixEntries ? &g_Code.mix[index] : nullptr;
}

// ---- Base shaders ----

int Graphics_D3D9_ReleaseBaseShaders() {
  // The state reset comes before the release so that the device state is not left on shaders about
  // to go. It is skipped without a device.
  if (g_D3D9.device) {
    Graphics_D3D9_DeviceState_ResetVertexShader(0);
    Graphics_D3D9_DeviceState_ResetPixelShader(0);
  }
  ReleaseAll();
  return 0;
}

int Graphics_D3D9_SetupBaseShaders() {
  Graphics_D3D9_ReleaseBaseShaders();
  D3D9ShaderObjects& o = g_D3D9Shaders;
  // Shared exit for failures after used was raised to 1: it drops the shaders made so far and
  // clears used, so a partial set is never offered for drawing.
  auto fail = [&o](const char16_t* line) {
    if (line) AddLogUtf16(line);
    ReleaseAll();
    o.used = 0;
    AddLogUtf16(u"プログラマブルシェーダーを使用しません\n");
    return 1;
  };
  const D3D9DeviceCaps& c = g_D3D9Caps;
  // Shader model 3.0 is enough alone; otherwise both the vertex and the pixel side must support
  // 2.0.
  const bool modelOk = c.shaderModel30 || (c.vertexShader20 && c.pixelShader20);
  int result = 1;
  if (!modelOk) {
    o.used = 0;
    AddLogUtf16(u"プログラマブルシェーダーを使用しません\n");
  } else if ((o.used = 1, !Graphics_D3D9_ShaderCode_Setup())) {
    result = fail(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
  } else if (CreateFromFile("Base2DVertexShader.vso", &o.base2DVertex, [](const DWORD* code, IDirect3DVertexShader9** s) {
               return Direct3DDevice9_CreateVertexShader(code, s);
             }) < 0) {
    result = fail(u"２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました\n");
  } else {
    char name[64];
    bool ok = true;
    for (int type = 0; type < kD3D9BlendTypes && ok; ++type)
      for (int ach = 0; ach < 2 && ok; ++ach) {
        // The array indices and the file name use the same numbers: noTexture[0][1] comes from
        // ps_nonetex_type0_ach1.pso. The ok test in each loop header stops all levels at the first
        // failed creation.
        std::snprintf(name, sizeof name, "ps_nonetex_type%d_ach%d.pso", type, ach);
        ok = CreatePixel(name, &o.noTexture[type][ach]) >= 0;
      }
    for (int blend = 0; blend < kD3D9BlendKinds && ok; ++blend)
      for (int type = 0; type < kD3D9BlendTypes && ok; ++type)
        for (int igcolor = 0; igcolor < 2 && ok; ++igcolor)
          for (int igtalpha = 0; igtalpha < 2 && ok; ++igtalpha)
            for (int ach = 0; ach < 2 && ok; ++ach) {
              std::snprintf(name, sizeof name, "ps_blend%d_type%d_igcolor%d_igtalpha%d_ach%d.pso", blend, type,
                            igcolor, igtalpha, ach);
              ok = CreatePixel(name, &o.texture[blend][type][igcolor][igtalpha][ach]) >= 0;
            }
    if (!ok) {
      result = fail(u"基本シェーダーオブジェクトの作成に失敗しました\n");
    } else {
      // The letter order fixes the first index of maskChannel: maskChannel[1][1] comes from
      // ps_mask_blend_use_grhandle_chr_reverse.pso.
      static const char kChannels[4] = {'a', 'r', 'g', 'b'};
      ok = CreatePixel("ps_mask_blend.pso", &o.maskBlend) >= 0;
      for (int ch = 0; ch < 4 && ok; ++ch)
        for (int reverse = 0; reverse < 2 && ok; ++reverse) {
          std::snprintf(name, sizeof name, "ps_mask_blend_use_grhandle_ch%c%s.pso", kChannels[ch],
                        reverse ? "_reverse" : "");
          ok = CreatePixel(name, &o.maskChannel[ch][reverse]) >= 0;
        }
      if (!ok) {
        result = fail(u"マスク処理用シェーダーオブジェクトの作成に失敗しました\n");
      } else {
        AddLogUtf16(u"プログラマブルシェーダーを使用します\n");
      }
    }
  }
  // From here on the steps run on success and failure alike, so the capability flag is also
  // lowered when a later setup fails.
  GraphicsCaps().hardwareShadersAvailable = o.used;
  // The constants every built-in shader relies on.
  static const float kVsZeroOne[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  static const float kPsSteps[4] = {0.0f, 0.5f, 1.0f, 2.0f};
  Graphics_D3D9_SetEngineConstantF(kShaderConstantVertexFloat, 0, kVsZeroOne, 1);
  Graphics_D3D9_SetEngineConstantF(kShaderConstantPixelFloat, 0, kPsSteps, 1);
  Graphics_D3D9_RefreshLightShaderState();
  Graphics_D3D9_RefreshShadowMapState();
  return result;
}

int Graphics_D3D9_CountBaseShaderObjects() {
  D3D9ShaderObjects& o = g_D3D9Shaders;
  int n = o.base2DVertex ? 1 : 0;
  // Slots whose file gave no code stay null and are not counted, so the total can be lower than
  // the number of slots.
  ForEachPixelSlot(o, [&n](IDirect3DPixelShader9*& shader) { n += shader != nullptr; });
  return n;
}

// ---- Declarations ----

int Graphics_D3D9_ReleaseVertexDeclarations() {
  D3D9ShaderObjects& o = g_D3D9Shaders;
  // The current declaration is detached first, so that the device state does not refer to one that
  // is being released.
  if (g_D3D9.device && g_D3D9State.declaration) Graphics_D3D9_DeviceState_SetVertexDeclaration(nullptr);
  for (auto& d : o.declarations) {
    Direct3D9_ReleaseVertexDeclaration(d);
    d = nullptr;
  }
  for (auto& d : o.modelDeclarations) {
    Direct3D9_ReleaseVertexDeclaration(d);
    d = nullptr;
  }
  return 0;
}

int Graphics_D3D9_SetupVertexDeclarations() {
  Graphics_D3D9_ReleaseVertexDeclarations();
  D3D9ShaderObjects& o = g_D3D9Shaders;
  for (int i = 0; i < kD3D9FixedDeclarations; ++i) {
    CreateDeclaration(kFixedLayouts[i]->elements, kFixedLayouts[i]->count, &o.declarations[i]);
  }
  // The three numbers form one flat index: a = 1, b = 2, c = 4 gives (1 * 3 + 2) * 9 + 4 = 49. The
  // highest is 53, so modelDeclarations needs 54 slots.
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 3; ++b)
      for (int c = 0; c < 9; ++c) CreateModelDeclaration(a, b, c, &o.modelDeclarations[(a * 3 + b) * 9 + c]);
  return 0;
}

// ---- Lighting variants and the model hook ----

void Graphics_D3D9_SelectLightingShader() {
  // Only computes the variant indices from the current state and binds nothing. When shaders are
  // not in use, the previous indices stay as they are.
  D3D9ShaderObjects& o = g_D3D9Shaders;
  if (!o.used) return;
  const D3D9DeviceState& s = g_D3D9State;
  // Zero stands for a light that is off. Direct3D numbers point, spot and directional lights 1, 2
  // and 3, so each entry is one base-4 digit.
  int t[6] = {};
  for (int i = 0; i < 6; ++i) {
    if (s.lighting && s.lightEnable[i]) t[i] = (int)s.lights[i].Type;
  }
  const int w = FrontView().draw->shadowMapTarget ? 1 : 0;
  const int f = s.fogEnable ? s.fogMode : 0;
  const LightVariantTables& v = g_Code.lights;
  // Directional lights are class 2, points and spots class 1.
  auto lightClass = [](int type) { return type == D3DLIGHT_DIRECTIONAL ? 2 : type ? 1 : 0; };
  // Uses the first three lights. One directional light in slot 0 reads three[(3 * 4 + 0) * 4 + 0]
  // = three[48]. Fog mode 1 then adds 20 and a shadow map target 96 * 20 = 1920, before the final
  // doubling.
  o.vertexLightingIndex = (v.three[(t[0] * 4 + t[1]) * 4 + t[2]] + (f + 96 * w) * 20) * 2;
  // Uses base 3, because spots and points share a class: directional, point, off reads
  // threeClass[(2 * 3 + 1) * 3 + 0] = threeClass[21]. Fog is not part of this index and is kept
  // separately in fogIndex.
  o.classIndex =
      (v.threeClass[(lightClass(t[0]) * 3 + lightClass(t[1])) * 3 + lightClass(t[2])] + 38400 * w) * 2;
  o.fogIndex = f;
  // Covers all six lights, so the table is indexed from 0 to 4095. A single directional light in
  // slot 0 reads six[3 * 1024] = six[3072]. Neither fog nor shadow enters this index.
  o.perPixelIndex = v.six[((((t[0] * 4 + t[1]) * 4 + t[2]) * 4 + t[3]) * 4 + t[4]) * 4 + t[5]] * 2;
}

// Returns 1 only when shaders are in use and both indices are negative. Zero counts as a real
// index, so 0 with -1 returns 0.
int Graphics_D3D9_Shader_ModelSetup(int vertexIndex, int, int pixelIndex, int) {
  if (!g_D3D9Shaders.used) return 0;
  return vertexIndex < 0 && pixelIndex < 0 ? 1 : 0;
}

}  // namespace ReRaz
