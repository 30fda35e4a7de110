// Built-in shaders: the compiled sets are held in the program as text blobs
// (base64 of the engine's LZ stream), unpacked into code tables, and turned
// into shader objects and input layouts. Also the shaders of the front-end's
// Shader handles.
#include "D3D11/Windows/RzD3D11Call.h"
// After the call layer's platform headers.
#include "Graphics/RzGraphicsView.h"
#include "D3D11/Windows/RzD3D11ConstantBuffers.h"
#include "D3D11/Windows/RzD3D11Device.h"
#include "D3D11/Windows/RzD3D11Draw.h"
#include "D3D11/Windows/RzD3D11Resources.h"
#include "D3D11/Windows/RzD3D11State.h"

#include "Files/RzArchive.h"
#include "Core/RzBase.h"
#include "Core/RzCodec.h"
#include "Graphics/RzGraphicsView.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Core/RzThread.h"

#include "RzD3D11ShaderBlobBASE.h"
#include "RzD3D11ShaderBlobBLENDMIX.h"
#include "RzD3D11ShaderBlobFILTER.h"
#include "RzD3D11ShaderBlobMODEL.h"
#include "RzD3D11ShaderBlobNORMAL3D.h"

namespace ReRaz {

// One store for the built-in objects, shared by setup, on-demand creation and release. A null
// pointer means "not made yet": the create functions skip a slot that is filled, so a released
// slot must go back to null.
D3D11ShaderObjects g_D3D11Shaders;
// Filled by Graphics_D3D11_ShaderCode_Base_Setup and read by ChooseNormal3D, so base setup has to
// come before the first lit 3D draw.
LightVariantTables g_D3D11LightCombinations;

namespace {

// Each block owns the unpacked bytes its entry table was indexed from. A block and its entries are
// therefore dropped together, and no entry may be used after its block is freed.
struct CodeTables {
  // Covers the base, blend-mix and filter data together and is set last, so it is 1 only when all
  // three are usable.
  int32_t baseReady;
  uint8_t* baseBlock;
  ShaderCodeEntry base[kBaseShaderSlots];
  uint8_t* blendMixBlock;
  ShaderCodeEntry blendMix[kBlendMixShaderSlots];
  uint8_t* filterBlock;
  ArchiveRecord filterArchive;
  // Set only after the archive has opened. It decides whether the archive must be closed and
  // whether it may be handed out.
  int32_t filterOpen;
  // The lit 3D and model sets, unpacked on first use under the lock (the
  // model code may ask from a loading thread).
  TaggedCriticalSection setLock;
  // Stays set when the tables are freed, since the lock itself is kept; a later base setup then
  // does not initialise it twice.
  int32_t setLockReady;
  int32_t normal3DReady;
  uint8_t* normal3DBlock;
  ShaderCodeEntry normal3D[kNormal3DShaderSlots];
  int32_t modelReady;
  uint8_t* modelBlock;
  ShaderCodeEntry model[kModelShaderSlots];
};
CodeTables g_Code;

// Takes no lock, so it may run only when no other thread can be unpacking or reading a set.
// Clearing the ready flags lets the sets be unpacked again later.
void FreeSetTables() {
  RZ_FREE(g_Code.normal3DBlock);
  RZ_FREE(g_Code.modelBlock);
  g_Code.normal3DBlock = g_Code.modelBlock = nullptr;
  for (ShaderCodeEntry& e : g_Code.normal3D) e = ShaderCodeEntry{};
  for (ShaderCodeEntry& e : g_Code.model) e = ShaderCodeEntry{};
  g_Code.normal3DReady = g_Code.modelReady = 0;
}

// Unpacks one lazily made set once; 1 when it is ready.
int SetupSetTable(const char* blob, size_t blobLength, int32_t* ready, uint8_t** block, ShaderCodeEntry* entries,
                  int slots) {
  // Quick way out once the set is ready, without touching the lock.
  if (*ready) return 1;
  // Before base setup has made the lock there is nothing to enter, and the set is unpacked without
  // it.
  if (g_Code.setLockReady) RZ_ENTER_LOCK(&g_Code.setLock);
  // Tested again inside the lock: another thread may have finished the same set while this one
  // waited, and a second unpacking would overwrite its block pointer.
  if (!*ready) {
    size_t size = 0;
    uint8_t* unpacked = UnpackShaderBlob(blob, blobLength, &size);
    // Block and flag are stored only once indexing has succeeded, with the flag last.
    if (unpacked && IndexShaderCodeTable(unpacked, size, entries, slots)) {
      *block = unpacked;
      *ready = 1;
    } else {
      // On failure every slot is cleared, so no entry refers to the freed bytes. The flag stays 0
      // and the next call tries again.
      RZ_FREE(unpacked);
      for (int i = 0; i < slots; ++i) entries[i] = ShaderCodeEntry{};
    }
  }
  // Read before the lock is left, so the answer belongs to this attempt.
  const int result = *ready;
  if (g_Code.setLockReady) LeaveTaggedCriticalSection(&g_Code.setLock);
  return result;
}

// Turns a group and an entry within it into a slot of the flat table. With first 40 and count 10,
// entry 3 is slot 43, while entry 10 or a negative entry gives null.
const ShaderCodeEntry* GroupEntry(const ShaderCodeEntry* table, const D3D11ShaderGroup* groups, int groupCount,
                                  int group, int entry) {
  if (group < 0 || group >= groupCount || entry < 0 || entry >= groups[group].count) return nullptr;
  return &table[groups[group].first + entry];
}

// The object of one set slot, made from its code when absent.
D3D11SetShader* SetShaderObject(const ShaderCodeEntry* table, D3D11SetShader* objects, const D3D11ShaderGroup& group,
                                int entry) {
  // Code and object share the same slot number. The entry is not checked against the group's count
  // here, so it must already be in range.
  const int slot = group.first + entry;
  // Runs the array creators with a count of one; they return 0 at once when the object exists, so
  // repeated calls give the same object.
  const int r = group.vertex ? Graphics_D3D11_VertexShader_CreateArray(&table[slot], &objects[slot].vertex, 1)
                             : Graphics_D3D11_PixelShader_CreateArray(&table[slot], &objects[slot].pixel, 1);
  return r == 0 ? &objects[slot] : nullptr;
}

// Walks group by group because the vertex flag, which says what kind of object a slot holds, is
// kept per group and not per slot.
void ReleaseSetShaders(D3D11SetShader* objects, const D3D11ShaderGroup* groups, int groupCount) {
  for (int g = 0; g < groupCount; ++g)
    for (int i = groups[g].first; i < groups[g].first + groups[g].count; ++i) {
      if (groups[g].vertex)
        ReleaseAndClear(objects[i].vertex, D3D11VertexShader_Release);
      else
        ReleaseAndClear(objects[i].pixel, D3D11PixelShader_Release);
    }
}

// Also the cleanup for a base setup that failed halfway, so it must cope with any part not yet
// made. The lit 3D and model sets go too.
void FreeCodeTables() {
  // The archive was opened over filterBlock in memory, so it is closed before that block is freed.
  if (g_Code.filterOpen) CloseArchiveRecord(&g_Code.filterArchive);
  g_Code.filterOpen = 0;
  RZ_FREE(g_Code.filterBlock);
  RZ_FREE(g_Code.blendMixBlock);
  RZ_FREE(g_Code.baseBlock);
  g_Code.filterBlock = g_Code.blendMixBlock = g_Code.baseBlock = nullptr;
  for (ShaderCodeEntry& e : g_Code.base) e = ShaderCodeEntry{};
  for (ShaderCodeEntry& e : g_Code.blendMix) e = ShaderCodeEntry{};
  g_Code.baseReady = 0;
  FreeSetTables();
}

// The slots are reset as well as released: one left non-null would be taken as already made by the
// next setup.
template <class T>
void ReleaseShaderArray(T** objects, int count, void (*release)(T*)) {
  for (int i = 0; i < count; ++i) ReleaseAndClear(objects[i], release);
}

// One element of a single interleaved vertex stream: input slot 0, per-vertex data, and the step
// rate of 0 that Direct3D requires for such data.
D3D11_INPUT_ELEMENT_DESC Element(const char* name, UINT index, DXGI_FORMAT format, UINT offset) {
  return D3D11_INPUT_ELEMENT_DESC{name, index, format, 0, offset, D3D11_INPUT_PER_VERTEX_DATA, 0};
}

}  // namespace

// ---- Code tables ----

int Graphics_D3D11_ShaderCode_Base_Setup() {
  if (g_Code.baseReady) return 1;
  // Made here, on the main thread, before any loading thread can want a set.
  if (!g_Code.setLockReady) g_Code.setLockReady = InitTaggedCriticalSection(&g_Code.setLock) == 0;
  // Done before anything that can fail; it needs none of the unpacked data.
  BuildLightVariantTables(&g_D3D11LightCombinations);
  size_t size = 0;
  // The blob is text, and the 1 taken off its size leaves out the closing zero.
  g_Code.baseBlock = UnpackShaderBlob(kD3D11ShaderBlobBase, sizeof kD3D11ShaderBlobBase - 1, &size);
  // A table that unpacks but cannot be indexed counts as a failure too. Each failure below undoes
  // everything made so far, so setup can be called again from the start.
  if (!g_Code.baseBlock || !IndexShaderCodeTable(g_Code.baseBlock, size, g_Code.base, kBaseShaderSlots)) {
    FreeCodeTables();
    return 0;
  }
  g_Code.blendMixBlock = UnpackShaderBlob(kD3D11ShaderBlobBlendMix, sizeof kD3D11ShaderBlobBlendMix - 1, &size);
  if (!g_Code.blendMixBlock || !IndexShaderCodeTable(g_Code.blendMixBlock, size, g_Code.blendMix, kBlendMixShaderSlots)) {
    FreeCodeTables();
    return 0;
  }
  // This blob is not indexed into entries but opened as an archive below. The block has to live as
  // long as the archive is open.
  g_Code.filterBlock = UnpackShaderBlob(kD3D11ShaderBlobFilterArchive, sizeof kD3D11ShaderBlobFilterArchive - 1, &size);
  if (!g_Code.filterBlock) {
    FreeCodeTables();
    return 0;
  }
  ClearArchiveRecord(&g_Code.filterArchive);
  if (OpenArchiveInMemory(&g_Code.filterArchive, g_Code.filterBlock, size, 0, 0, nullptr, nullptr) < 0) {
    FreeCodeTables();
    return 0;
  }
  g_Code.filterOpen = 1;
  g_Code.baseReady = 1;
  return 1;
}

// Ends the life of every entry pointer the getters gave out. Shader objects already created are
// separate and are released by Graphics_D3D11_ReleaseShaders, but input layouts can no longer be
// made, as they need the base code.
int Graphics_D3D11_ShaderCode_Base_Terminate() {
  FreeCodeTables();
  return 1;
}

// Returns 1 when the set is ready and 0 on failure. It can be called before each use, since only
// the first successful call does the work.
int Graphics_D3D11_ShaderCode_Normal3D_Setup() {
  return SetupSetTable(kD3D11ShaderBlobNormal3D, sizeof kD3D11ShaderBlobNormal3D - 1, &g_Code.normal3DReady,
                       &g_Code.normal3DBlock, g_Code.normal3D, kNormal3DShaderSlots);
}

int Graphics_D3D11_ShaderCode_Model_Setup() {
  return SetupSetTable(kD3D11ShaderBlobModel, sizeof kD3D11ShaderBlobModel - 1, &g_Code.modelReady,
                       &g_Code.modelBlock, g_Code.model, kModelShaderSlots);
}

// Does not unpack the set itself: the answer is null until
// Graphics_D3D11_ShaderCode_Normal3D_Setup has succeeded.
const ShaderCodeEntry* Graphics_D3D11_GetNormal3DShaderCode(int group, int entry) {
  if (!g_Code.normal3DReady) return nullptr;
  return GroupEntry(g_Code.normal3D, kNormal3DGroups, kNormal3DGroupCount, group, entry);
}

const ShaderCodeEntry* Graphics_D3D11_GetModelShaderCode(int group, int entry) {
  if (!g_Code.modelReady) return nullptr;
  // Model groups are numbered from 1, so group 11 is kModelGroups[10]. Group 0 becomes -1 here and
  // is refused by GroupEntry.
  return GroupEntry(g_Code.model, kModelGroups, kModelGroupCount, group - 1, entry);
}

// Makes the object on first request. The pointer stays in g_D3D11Shaders.model, which releases it,
// so the caller must not.
ID3D11VertexShader* Graphics_D3D11_GetModelVertexShader(int group, int entry) {
  // The order matters: the set is unpacked first, then the getter checks group and entry, and only
  // then is kModelGroups read with that group. Asking for a pixel group gives null.
  if (!Graphics_D3D11_ShaderCode_Model_Setup() || !Graphics_D3D11_GetModelShaderCode(group, entry) ||
      !kModelGroups[group - 1].vertex)
    return nullptr;
  D3D11SetShader* o = SetShaderObject(g_Code.model, g_D3D11Shaders.model, kModelGroups[group - 1], entry);
  return o ? o->vertex : nullptr;
}

ID3D11PixelShader* Graphics_D3D11_GetModelPixelShader(int group, int entry) {
  // Same checks in the same order as for vertex shaders, with the group's kind tested the other
  // way round.
  if (!Graphics_D3D11_ShaderCode_Model_Setup() || !Graphics_D3D11_GetModelShaderCode(group, entry) ||
      kModelGroups[group - 1].vertex)
    return nullptr;
  D3D11SetShader* o = SetShaderObject(g_Code.model, g_D3D11Shaders.model, kModelGroups[group - 1], entry);
  return o ? o->pixel : nullptr;
}

// A non-null result can still be a slot without code, so the entry's code must be tested before
// use, as the array creators do.
const ShaderCodeEntry* Graphics_D3D11_GetBaseShaderCode(int slot) {
  return g_Code.baseReady && slot >= 0 && slot < kBaseShaderSlots ? &g_Code.base[slot] : nullptr;
}

const ShaderCodeEntry* Graphics_D3D11_GetBlendMixShaderCode(int slot) {
  return g_Code.baseReady && slot >= 0 && slot < kBlendMixShaderSlots ? &g_Code.blendMix[slot] : nullptr;
}

// The record still belongs to the code tables, which close it; callers must not close it
// themselves.
ArchiveRecord* Graphics_D3D11_GetFilterShaderArchive() { return g_Code.filterOpen ? &g_Code.filterArchive : nullptr; }

// ---- Objects ----

int Graphics_D3D11_PixelShader_CreateArray(const ShaderCodeEntry* entries, ID3D11PixelShader** objects, int count) {
  for (int i = 0; i < count; ++i) {
    if (objects[i]) continue;
    if (!entries[i].code || FAILED(D3D11Device_CreatePixelShader(entries[i].code, entries[i].size, &objects[i], 0))) {
      // Reset so that the slot counts as not made and is neither used nor released.
      objects[i] = nullptr;
      return -(i + 1);
    }
  }
  return 0;
}

// Same contract as the pixel shader version: filled slots are skipped and the failing index comes
// back as -(index + 1).
int Graphics_D3D11_VertexShader_CreateArray(const ShaderCodeEntry* entries, ID3D11VertexShader** objects, int count) {
  for (int i = 0; i < count; ++i) {
    if (objects[i]) continue;
    if (!entries[i].code || FAILED(D3D11Device_CreateVertexShader(entries[i].code, entries[i].size, &objects[i], 0))) {
      objects[i] = nullptr;
      return -(i + 1);
    }
  }
  return 0;
}

// Unpacks the base code, then creates the base objects group by group. Returns 0 or -1; on
// failure, objects already made stay in g_D3D11Shaders until they are released. Lit 3D and model
// shaders are not made here but when first asked for.
int Graphics_D3D11_SetupShaders() {
  Graphics_D3D11_SetupSimpleTransferStates();
  AddLogUtf16(u"シェーダーコード関係の初期化.... ");
  g_D3D11Renderer.programmableShaders = 1;
  // Stays 0 until every object below exists, so a failed setup never reports hardware shaders as
  // available.
  GraphicsCaps().hardwareShadersAvailable = 0;
  if (!Graphics_D3D11_ShaderCode_Base_Setup()) {
    AddLogUtf16(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
    g_D3D11Renderer.programmableShaders = 0;
    return -1;
  }
  D3D11ShaderObjects& o = g_D3D11Shaders;
  const ShaderCodeEntry* base = g_Code.base;
  // Turns the creators' result back into an index for the log: -3 becomes 3 - 1 = 2.
  auto fail = [](const char16_t* line, int result) {
    AddLogFormatUtf16(line, -result - 1);
    g_D3D11Renderer.programmableShaders = 0;
    return -1;
  };
  int r;
  if ((r = Graphics_D3D11_VertexShader_CreateArray(base + kBaseSlotFormatVS, o.formatVS, kVertexFormatCount)) < 0)
    return fail(u"標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.%d の作成に失敗しました\n", r);
  // The counts here and below must match those in Graphics_D3D11_ReleaseShaders, or some objects
  // would never be released.
  if ((r = Graphics_D3D11_PixelShader_CreateArray(base + kBaseSlotNoTexturePS, o.noTexturePS, 14)) < 0)
    return fail(u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.%d の作成に失敗しました\n", r);
  if ((r = Graphics_D3D11_PixelShader_CreateArray(base + kBaseSlotTexturePS, o.texturePS, 224)) < 0)
    return fail(u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.%d の作成に失敗しました\n", r);
  // A single object is passed by address as an array of one.
  if ((r = Graphics_D3D11_PixelShader_CreateArray(base + kBaseSlotMaskPS, &o.maskPS, 1)) < 0)
    return fail(u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n", r);
  if ((r = Graphics_D3D11_PixelShader_CreateArray(base + kBaseSlotMaskReversePS, &o.maskReversePS, 1)) < 0)
    return fail(u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n", r);
  if ((r = Graphics_D3D11_PixelShader_CreateArray(base + kBaseSlotMaskChannelPS, o.maskChannelPS, 4)) < 0)
    return fail(u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n", r);
  if ((r = Graphics_D3D11_PixelShader_CreateArray(base + kBaseSlotMaskChannelReversePS, o.maskChannelReversePS, 4)) < 0)
    return fail(u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n", r);
  if ((r = Graphics_D3D11_VertexShader_CreateArray(base + kBaseSlotTransferVS, &o.transferVS, 1)) < 0)
    return fail(u"単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n", r);
  if ((r = Graphics_D3D11_VertexShader_CreateArray(base + kBaseSlotTransferVS8, &o.transferVS8, 1)) < 0)
    return fail(u"テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n", r);
  if ((r = Graphics_D3D11_PixelShader_CreateArray(base + kBaseSlotTransferPS, &o.transferPS, 1)) < 0)
    return fail(u"単純転送用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n", r);
  r = Graphics_D3D11_PixelShader_CreateArray(base + kBaseSlotPlainTexturePS, o.plainTexturePS, kPlainTextureShaders);
  if (r < 0)
    return fail(u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.%d の作成に失敗しました\n", r);
  AddLogUtf16(u"成功\n");
  GraphicsCaps().hardwareShadersAvailable = 1;
  return 0;
}

// Returns -1 and releases nothing when there is no device.
int Graphics_D3D11_ReleaseShaders() {
  if (!g_D3D11.device) return -1;
  D3D11DeviceState& s = g_D3D11State;
  // Nothing may stay bound to what is released.
  if (s.vertexShader) D3D11DeviceContext_VSSetShader(nullptr);
  // The layout is only unbound here; Graphics_D3D11_ReleaseInputLayouts releases it.
  if (s.inputLayout) D3D11DeviceContext_IASetInputLayout(nullptr);
  if (s.pixelShader) D3D11DeviceContext_PSSetShader(nullptr);
  // The recorded state is cleared along with the device's, so a later draw that compares against
  // it sees a difference and binds its shader again.
  s.vertexShader = nullptr;
  s.userVertexShader = 0;
  s.inputLayout = nullptr;
  s.pixelShader = nullptr;
  s.pixelShaderByChoice = 0;
  D3D11ShaderObjects& o = g_D3D11Shaders;
  ReleaseShaderArray(o.formatVS, kVertexFormatCount, D3D11VertexShader_Release);
  ReleaseShaderArray(o.noTexturePS, 14, D3D11PixelShader_Release);
  ReleaseShaderArray(o.texturePS, 224, D3D11PixelShader_Release);
  ReleaseShaderArray(o.plainTexturePS, kPlainTextureShaders, D3D11PixelShader_Release);
  ReleaseShaderArray(&o.maskPS, 1, D3D11PixelShader_Release);
  ReleaseShaderArray(&o.maskReversePS, 1, D3D11PixelShader_Release);
  ReleaseShaderArray(o.maskChannelPS, 4, D3D11PixelShader_Release);
  ReleaseShaderArray(o.maskChannelReversePS, 4, D3D11PixelShader_Release);
  ReleaseShaderArray(&o.transferVS, 1, D3D11VertexShader_Release);
  ReleaseShaderArray(&o.transferVS8, 1, D3D11VertexShader_Release);
  ReleaseShaderArray(&o.transferPS, 1, D3D11PixelShader_Release);
  // The lit 3D and model tables fill up one shader at a time, so many of their slots may never
  // have been made.
  ReleaseSetShaders(o.normal3D, kNormal3DGroups, kNormal3DGroupCount);
  ReleaseSetShaders(o.model, kModelGroups, kModelGroupCount);
  return 0;
}

// ---- Input layouts ----

int Graphics_D3D11_SetupInputLayouts() {
  // Drops any earlier layouts first, so setup can be repeated, also after a run that failed
  // halfway.
  Graphics_D3D11_ReleaseInputLayouts();
  AddLogUtf16(u"各種 ID3D11InputLayout の作成.... ");
  // Decides how vertex colour bytes are read: as B, G, R, A from feature level 10_0 up, and as R,
  // G, B, A below it.
  const DXGI_FORMAT color =
      g_D3D11.featureLevel >= D3D_FEATURE_LEVEL_10_0 ? DXGI_FORMAT_B8G8R8A8_UNORM : DXGI_FORMAT_R8G8B8A8_UNORM;
  const DXGI_FORMAT f2 = DXGI_FORMAT_R32G32_FLOAT, f3 = DXGI_FORMAT_R32G32B32_FLOAT,
                    f4 = DXGI_FORMAT_R32G32B32A32_FLOAT;
  // The last number of each element is its byte offset and must match the vertex data: 16 bytes
  // for four floats, 12 for three, 8 for two, 4 for a colour. Formats 0 to 2 have a four-float
  // position, 3 to 6 a three-float one.
  const D3D11_INPUT_ELEMENT_DESC format0[] = {Element("POSITION", 0, f4, 0), Element("COLOR", 0, color, 16)};
  const D3D11_INPUT_ELEMENT_DESC format1[] = {Element("POSITION", 0, f4, 0), Element("COLOR", 0, color, 16),
                                              Element("TEXCOORD", 0, f2, 20)};
  // Offsets add up as 16 + 4 + 4 + 8 + 8, a vertex of 40 bytes.
  const D3D11_INPUT_ELEMENT_DESC format2[] = {Element("POSITION", 0, f4, 0), Element("COLOR", 0, color, 16),
                                              Element("COLOR", 1, color, 20), Element("TEXCOORD", 0, f2, 24),
                                              Element("TEXCOORD", 1, f2, 32)};
  const D3D11_INPUT_ELEMENT_DESC format3[] = {Element("POSITION", 0, f3, 0), Element("COLOR", 0, color, 12)};
  const D3D11_INPUT_ELEMENT_DESC format4[] = {Element("POSITION", 0, f3, 0), Element("COLOR", 0, color, 12),
                                              Element("TEXCOORD", 0, f2, 16)};
  const D3D11_INPUT_ELEMENT_DESC format5[] = {Element("POSITION", 0, f3, 0), Element("NORMAL", 0, f3, 12),
                                              Element("COLOR", 0, color, 24), Element("COLOR", 1, color, 28),
                                              Element("TEXCOORD", 0, f2, 32), Element("TEXCOORD", 1, f2, 40)};
  const D3D11_INPUT_ELEMENT_DESC format6[] = {
      Element("POSITION", 0, f3, 0),  Element("POSITION", 1, f4, 12), Element("NORMAL", 0, f3, 28),
      Element("TANGENT", 0, f3, 40),  Element("BINORMAL", 0, f3, 52), Element("COLOR", 0, color, 64),
      Element("COLOR", 1, color, 68), Element("TEXCOORD", 0, f2, 72), Element("TEXCOORD", 1, f2, 80)};
  struct Layout {
    const D3D11_INPUT_ELEMENT_DESC* elements;
    UINT count;
  };
  // The order is that of the shaders from kBaseSlotFormatVS on, and each count must equal the
  // length of its array. The last format has the same vertex as format 2 but its own shader.
  const Layout layouts[kVertexFormatCount] = {{format0, 2}, {format1, 3}, {format2, 5}, {format3, 2},
                                               {format4, 3}, {format5, 6}, {format6, 9}, {format2, 5}};
  D3D11ShaderObjects& o = g_D3D11Shaders;
  for (int i = 0; i < kVertexFormatCount; ++i) {
    // Direct3D checks a layout against the input signature in the shader's bytecode, so this needs
    // the code entry and not the shader object. Base code must therefore be unpacked first.
    const ShaderCodeEntry& code = g_Code.base[kBaseSlotFormatVS + i];
    if (!code.code || FAILED(D3D11Device_CreateInputLayout(layouts[i].elements, layouts[i].count, code.code, code.size,
                                                           &o.formatLayout[i]))) {
      AddLogUtf16(u"標準描画用の ID3D11InputLayout の作成に失敗\n");
      return -1;
    }
  }
  // Two floats each for the position and two texture coordinates, 24 bytes per vertex.
  const D3D11_INPUT_ELEMENT_DESC transfer[] = {Element("POSITION", 0, f2, 0), Element("TEXCOORD", 0, f2, 8),
                                               Element("TEXCOORD", 1, f2, 16)};
  const ShaderCodeEntry& transferCode = g_Code.base[kBaseSlotTransferVS];
  if (!transferCode.code || FAILED(D3D11Device_CreateInputLayout(transfer, 3, transferCode.code, transferCode.size,
                                                                 &o.transferLayout))) {
    AddLogUtf16(u"単純転送用の ID3D11InputLayout の作成に失敗\n");
    return -1;
  }
  D3D11_INPUT_ELEMENT_DESC transfer8[9];
  transfer8[0] = Element("POSITION", 0, f2, 0);
  // Coordinates follow the 8-byte position directly: index 0 is at 8 and index 7 at 8 + 56 = 64,
  // which makes a vertex of 72 bytes.
  for (UINT i = 0; i < 8; ++i) transfer8[i + 1] = Element("TEXCOORD", i, f2, 8 + 8 * i);
  const ShaderCodeEntry& transfer8Code = g_Code.base[kBaseSlotTransferVS8];
  if (!transfer8Code.code || FAILED(D3D11Device_CreateInputLayout(transfer8, 9, transfer8Code.code,
                                                                  transfer8Code.size, &o.transferLayout8))) {
    AddLogUtf16(u"テクスチャ座標8個の単純転送用の ID3D11InputLayout の作成に失敗\n");
    return -1;
  }
  AddLogUtf16(u"成功\n");
  return 0;
}

// Covers the standard and transfer layouts only; the model layouts have their own release
// function.
void Graphics_D3D11_ReleaseInputLayouts() {
  D3D11ShaderObjects& o = g_D3D11Shaders;
  for (ID3D11InputLayout*& layout : o.formatLayout) {
    D3D11InputLayout_Release(layout);
    layout = nullptr;
  }
  D3D11InputLayout_Release(o.transferLayout);
  D3D11InputLayout_Release(o.transferLayout8);
  o.transferLayout = o.transferLayout8 = nullptr;
}

// Makes the layout for one model vertex type: bump is 0 or 1, skinning 0 to 2. Returns 0 when it
// exists or was made, -1 otherwise.
int Graphics_D3D11_InputLayout_Model_Create(int bump, int skinning) {
  // Six slots in all: bump 1 with skinning 2 is slot 5. The value is used as an index only after
  // the range check that follows.
  const int slot = bump + skinning * 2;
  if (bump < 0 || bump > 1 || skinning < 0 || skinning > 2) return -1;
  if (g_D3D11Shaders.modelLayout[slot]) return 0;
  // The signature: the per-vertex-lit vertex shader (group 11) without fog,
  // shadow or lights for the same vertex type and normal map.
  constexpr int kVertexLitGroup = 11;
  // Each pairing of bump and skinning takes 80 entries in the group, so bump 1 with skinning 2
  // starts at 80 * 5 = 400.
  const int entry = 20 * 4 * (bump + 2 * skinning);
  // The call also unpacks the model set and checks the entry, so the code entry fetched afterwards
  // cannot be null.
  if (!Graphics_D3D11_GetModelVertexShader(kVertexLitGroup, entry)) {
    AddLogUtf16(u"Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました\n");
    return -1;
  }
  const ShaderCodeEntry* code = Graphics_D3D11_GetModelShaderCode(kVertexLitGroup, entry);
  const DXGI_FORMAT f3 = DXGI_FORMAT_R32G32B32_FLOAT, f4 = DXGI_FORMAT_R32G32B32A32_FLOAT,
                    color = DXGI_FORMAT_R8G8B8A8_UNORM, bones = DXGI_FORMAT_R8G8B8A8_UINT;
  // Room for the largest case: 6 common elements, 2 for the normal map and 2 for each of two
  // skinning sets.
  D3D11_INPUT_ELEMENT_DESC elements[12];
  UINT n = 0;
  elements[n++] = Element("POSITION", 0, f3, 0);
  elements[n++] = Element("NORMAL", 0, f3, 12);
  elements[n++] = Element("COLOR", 0, color, 24);
  elements[n++] = Element("COLOR", 1, color, 28);
  elements[n++] = Element("TEXCOORD", 0, f4, 32);
  elements[n++] = Element("TEXCOORD", 1, f4, 48);
  // End of the common part: the second texture coordinate starts at 48 and takes 16 bytes.
  UINT offset = 64;
  if (bump) {
    elements[n++] = Element("TANGENT", 0, f3, 64);
    elements[n++] = Element("BINORMAL", 0, f3, 76);
    offset = 88;
  }
  // Each set adds four bone indices in 4 bytes and four float weights in 16. With bump and
  // skinning 2, the indices lie at 88 and 108, the weights at 92 and 112, and the vertex ends at
  // 128.
  for (int i = 0; i < skinning; ++i) {
    elements[n++] = Element("BLENDINDICES", (UINT)i, bones, offset);
    elements[n++] = Element("BLENDWEIGHT", (UINT)i, f4, offset + 4);
    offset += 20;
  }
  if (FAILED(D3D11Device_CreateInputLayout(elements, n, code->code, code->size, &g_D3D11Shaders.modelLayout[slot]))) {
    // Back to null, so a later call tries again instead of taking the slot as made.
    g_D3D11Shaders.modelLayout[slot] = nullptr;
    return -1;
  }
  return 0;
}

void Graphics_D3D11_ReleaseModelInputLayouts() {
  for (ID3D11InputLayout*& layout : g_D3D11Shaders.modelLayout) {
    D3D11InputLayout_Release(layout);
    layout = nullptr;
  }
}

namespace {

// The lit 3D pair of the current draw state: group and entry of each shader.
struct Normal3DChoice {
  // Groups index kNormal3DGroups from 0; entries count from the start of their group.
  int vertexGroup, vertexEntry;
  int pixelGroup, pixelEntry;
};

// Blend kind of the draw: blend mode 0 onto a target with alpha takes row
// 14, and a texture with alpha then row 1; blend mode 3 row 16.
int Normal3DBlendKind(const D3D11DrawMode& m) {
  int row = m.blendMode;
  if (row == 0) {
    if (g_D3D11Renderer.alphaTarget) row = kD3D11BlendRowNoneOntoAlpha;
    // Replaces the row just chosen, so it needs the alpha target as well as a texture whose alpha
    // channel is in use.
    if (g_D3D11Renderer.alphaTarget && m.texture && m.alphaChannelFlag == 1) row = kD3D11BlendRowAlpha;
  } else if (row == 3) {
    row = kD3D11BlendRowSubtract;
  }
  // An unknown blend mode is drawn as no blending, which also keeps the table index in range.
  if (row < 0 || row >= kD3D11BlendModeRows) row = kD3D11BlendRowNone;
  // The kind must stay below 7, because ChooseNormal3D counts seven blend kinds per variant when
  // it works out entries.
  return D3D11BlendModeTable[row].kind;
}

// Tries the cases from the simplest up: drawing into a shadow map, unlit, lit per pixel, and lit
// per vertex as the fallback. Entry numbers are mixed-radix: each option is a digit, with alpha
// test as the lowest one of the pixel entry.
Normal3DChoice ChooseNormal3D(const D3D11DeviceState& s, const D3D11DrawMode& m) {
  const int kind = Normal3DBlendKind(m);
  const int alpha = s.alphaTestInShader ? 1 : 0;
  // Must be 0 to 3, with 0 for no fog, since the vertex entries leave four places for it.
  const int fog = s.fogEnable ? s.fogMode : 0;
  const int shadow = FrontView().draw->shadowMapCount > 0 ? 1 : 0;
  // Fog, lights and blending play no part in a shadow map, so only the alpha test picks between
  // two pixel shaders.
  if (FrontView().draw->shadowMapTarget) return {kN3DSingleVS, 0, kN3DSinglePS, alpha};
  // Shares the vertex group with the shadow map case, hence the 2 added to the fog mode. Blend
  // kind 3 with alpha test gives pixel entry 7.
  if (!s.lightingEnable) return {kN3DSingleVS, 2 + fog, kN3DUnlitPS, kind * 2 + alpha};
  int kinds[6], on = 0;
  for (int i = 0; i < 6; ++i) {
    kinds[i] = s.lightEnable[i] ? s.lights[i].type : 0;
    // A light type outside 1 to 3 counts as switched off, so each kind fits one base-4 digit
    // below.
    if (kinds[i] < 0 || kinds[i] > 3) kinds[i] = 0;
    on += kinds[i] != 0;
  }
  const LightVariantTables& v = g_D3D11LightCombinations;
  // Below feature level 10_0 this is tried only with four or more lights on, because the
  // vertex-lit shaders take just the first three.
  if (g_D3D11.featureLevel >= D3D_FEATURE_LEVEL_10_0 || on >= 4) {
    // The six kinds are read as a six-digit base-4 number, light 0 highest: type 1 on light 0
    // alone is index 1024. The table turns it into one of 84 variants, or a negative number for
    // none.
    const int six = v.six[((((kinds[0] * 4 + kinds[1]) * 4 + kinds[2]) * 4 + kinds[3]) * 4 + kinds[4]) * 4 + kinds[5]];
    // With shadow 1, fog 2, variant 5, blend kind 2 and alpha test on, the vertex entry is 6 and
    // the pixel entry ((84 + 5) * 7 + 2) * 2 + 1 = 1251.
    const Normal3DChoice perPixel{kN3DPixelLitVS, shadow * 4 + fog, kN3DPixelLitPS,
                                  ((shadow * 84 + six) * 7 + kind) * 2 + alpha};
    const ShaderCodeEntry* vs = Graphics_D3D11_GetNormal3DShaderCode(perPixel.vertexGroup, perPixel.vertexEntry);
    const ShaderCodeEntry* ps = Graphics_D3D11_GetNormal3DShaderCode(perPixel.pixelGroup, perPixel.pixelEntry);
    // A negative variant needs its own test: with shadow on, the entry worked out from it would
    // still be in range but belong to another variant. If either shader has no code, the
    // vertex-lit pair is used.
    if (six >= 0 && vs && vs->code && ps && ps->code) return perPixel;
  }
  // The vertex-lit pixel shaders tell only three classes apart: off, type 3, and types 1 and 2
  // together. The vertex shader still uses the exact kinds.
  auto cls = [](int k) { return k == 0 ? 0 : k == 3 ? 2 : 1; };
  const int three = v.three[(kinds[0] * 4 + kinds[1]) * 4 + kinds[2]];
  const int ten = v.threeClass[(cls(kinds[0]) * 3 + cls(kinds[1])) * 3 + cls(kinds[2])];
  // A negative table result falls back to variant 0. With shadow 1, fog 2 and variant 7 the vertex
  // entry is (4 + 2) * 20 + 7 = 127; class variant 4, blend kind 2 and no alpha test give pixel
  // entry ((4 + 10) * 7 + 2) * 2 = 200.
  return {kN3DVertexLitVS, (shadow * 4 + fog) * 20 + (three < 0 ? 0 : three), kN3DVertexLitPS,
          (((ten < 0 ? 0 : ten) + shadow * 10) * 7 + kind) * 2 + alpha};
}

}  // namespace

// Returns 1 on success and 0 on failure, unlike the setup functions that return 0 or -1. It reads
// the current draw mode and device state, so those must be set before the call.
int Graphics_D3D11_Shader_Normal3DDraw_Setup() {
  if (!Graphics_D3D11_ShaderCode_Normal3D_Setup()) return 0;
  // Constant switch A: on when alpha test, alpha channel and depth are all off.
  const D3D11DrawMode& m = g_D3D11DrawMode;
  D3D11DeviceState& s = g_D3D11State;
  Graphics_D3D11_DrawMode_SetConstantSwitchA(!m.alphaTestFlag && !m.alphaChannelFlag && !s.depthStencilDesc.DepthEnable);
  // The shaders sample slot 0 only for a textured draw: an untextured one
  // leaves there whatever view an earlier draw bound.
  const float textured = m.texture ? 1.0f : 0.0f;
  // The present value is compared first, so the constants are edited only on a change or when the
  // state is forced.
  const D3D11CbPsBase* pixel = Constants<D3D11CbPsBase>();
  if (pixel && (pixel->DrawTextured != textured || s.force))
    EditConstants<D3D11CbPsBase>()->DrawTextured = textured;
  const Normal3DChoice c = ChooseNormal3D(s, m);
  const D3D11ShaderGroup& vg = kNormal3DGroups[c.vertexGroup];
  const D3D11ShaderGroup& pg = kNormal3DGroups[c.pixelGroup];
  // The first draw with a new combination creates its shaders; later ones find them in the table.
  // Both are fetched before either is bound, so a failure leaves the bound shaders as they were.
  D3D11SetShader* vs = SetShaderObject(g_Code.normal3D, g_D3D11Shaders.normal3D, vg, c.vertexEntry);
  if (!vs) {
    AddLogUtf16(u"Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\n");
    return 0;
  }
  D3D11SetShader* ps = SetShaderObject(g_Code.normal3D, g_D3D11Shaders.normal3D, pg, c.pixelEntry);
  if (!ps) {
    AddLogUtf16(u"Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\n");
    return 0;
  }
  if (s.vertexShader != vs->vertex || s.force) Graphics_D3D11_DeviceState_SetVertexShader(vs->vertex, 0);
  // The built-in pair works without a geometry shader; one left bound by an earlier draw would
  // still run between the two.
  if (s.geometryShader) Graphics_D3D11_DeviceState_ResetGeometryShader();
  if (s.pixelShader != ps->pixel || s.force) Graphics_D3D11_DeviceState_SetPixelShader(ps->pixel, 0);
  return 1;
}

// ---- User shaders ----

int Graphics_D3D11_Shader_Create(int32_t shaderHandle, int kind, const void* code, int size, int freeCode,
                                 int fromLoadingThread) {
  // With freeCode set, this function takes over the buffer and frees it on every way out, failures
  // included. The caller must not use or free it afterwards.
  auto freeGiven = [&] {
    if (freeCode && code) RZ_FREE(const_cast<void*>(code));
  };
  // The check waits for the handle's loading to end, so it is left out when the call comes from
  // the loading thread itself.
  if (!fromLoadingThread) {
    if (ValidateHandleWaitLoad(shaderHandle) < 0) {
      freeGiven();
      return -1;
    }
  }
  auto* record = reinterpret_cast<ShaderHandleRecord*>(GetHandleRecord(shaderHandle));
  // The size is signed, so zero and negative values are refused before the casts to an unsigned
  // type, where -1 would become huge.
  if (!record || !code || size <= 0) {
    freeGiven();
    return -1;
  }
  void* object = nullptr;
  HRESULT hr = E_FAIL;
  const char16_t* failure = nullptr;
  // Kind 0 is a vertex, 1 a pixel and 2 a geometry shader; anything else is refused before an
  // object is made.
  switch (kind) {
    case 0:
      hr = D3D11Device_CreateVertexShader(code, (SIZE_T)size, reinterpret_cast<ID3D11VertexShader**>(&object),
                                          fromLoadingThread);
      failure = u"頂点シェーダーの作成に失敗しました\n";
      break;
    case 1:
      hr = D3D11Device_CreatePixelShader(code, (SIZE_T)size, reinterpret_cast<ID3D11PixelShader**>(&object),
                                         fromLoadingThread);
      failure = u"ピクセルシェーダーの作成に失敗しました\n";
      break;
    case 2:
      hr = D3D11Device_CreateGeometryShader(code, (SIZE_T)size, reinterpret_cast<ID3D11GeometryShader**>(&object),
                                            fromLoadingThread);
      failure = u"ジオメトリシェーダーの作成に失敗しました\n";
      break;
    default:
      freeGiven();
      return -1;
  }
  if (FAILED(hr) || !object) {
    AddLogUtf16(failure);
    freeGiven();
    return -1;
  }
  // The record keeps its own copy of the bytecode, so it does not depend on how long the caller's
  // buffer lives.
  void* copy = RZ_CALLOC((size_t)size);
  if (!copy) {
    AddLogUtf16(u"メモリの確保に失敗しました");
    // The new object is not in the record yet, so it has to be released here, by the function for
    // its kind.
    if (kind == 0) D3D11VertexShader_Release_ASync(static_cast<ID3D11VertexShader*>(object), fromLoadingThread);
    if (kind == 1) D3D11PixelShader_Release_ASync(static_cast<ID3D11PixelShader*>(object), fromLoadingThread);
    if (kind == 2) D3D11GeometryShader_Release(static_cast<ID3D11GeometryShader*>(object));
    freeGiven();
    return -1;
  }
  CopyBytes(copy, code, (size_t)size);
  // The record is written only after every step that can fail, so a failed call leaves it
  // unchanged.
  record->code = copy;
  record->codeSize = size;
  record->kind = kind;
  record->d3d11Object = object;
  freeGiven();
  return 0;
}

// Unbinds the shader if it is in use, then releases it. A record without an object is not an error
// and gives 0.
int Graphics_D3D11_Shader_Release(void* handleRecord) {
  auto* record = static_cast<ShaderHandleRecord*>(handleRecord);
  if (!record || !record->d3d11Object) return 0;
  D3D11DeviceState& s = g_D3D11State;
  switch (record->kind) {
    case 0:
      // Unbound first, so that the recorded state does not go on pointing at a released object and
      // match a new one at the same address.
      if (s.vertexShader == record->d3d11Object) Graphics_D3D11_DeviceState_SetVertexShader(nullptr, 0);
      D3D11VertexShader_Release(static_cast<ID3D11VertexShader*>(record->d3d11Object));
      break;
    case 1:
      if (s.pixelShader == record->d3d11Object) Graphics_D3D11_DeviceState_SetPixelShader(nullptr, 0);
      D3D11PixelShader_Release(static_cast<ID3D11PixelShader*>(record->d3d11Object));
      break;
    // Geometry shaders, as creation lets only kinds 0 to 2 into a record.
    default:
      if (s.geometryShader == record->d3d11Object) Graphics_D3D11_DeviceState_SetGeometryShader(nullptr);
      D3D11GeometryShader_Release(static_cast<ID3D11GeometryShader*>(record->d3d11Object));
      break;
  }
  // Makes a second call return at the first test instead of releasing twice.
  record->d3d11Object = nullptr;
  return 0;
}

// Gives the shader model of the device's feature level times 100. Level 10_1 reports 400 just like
// 10_0, and a level not listed gives 0.
int Graphics_D3D11_GetShaderVersionLevel() {
  switch (g_D3D11.featureLevel) {
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1: return 500;
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1: return 400;
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
    case D3D_FEATURE_LEVEL_9_3: return 200;
    default: return 0;
  }
}

}  // namespace ReRaz
