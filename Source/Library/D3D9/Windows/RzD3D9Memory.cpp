// The Direct3D 9 renderer's device memory helpers: the default depth buffer,
// the full-brightness volume texture, and the two caches of system-memory
// surfaces and textures that image transfers borrow by size and format.
#include "Core/RzASyncLoad.h"
#include "Core/RzClock.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "D3D9/Windows/RzD3D9Device.h"
#include "D3D9/Windows/RzD3D9State.h"
#include "Graphics/RzGraphicsView.h"

namespace ReRaz {

D3D9MemCaches g_D3D9MemCaches;

namespace {

// The volume texture: 128 texels a side for colours 0..254 in steps of 2.
constexpr UINT kVolumeEdge = 128;
// Dark colours (all channels below 16) have no useful hue: white.
constexpr UINT kVolumeDarkEdge = 8;

int32_t (*g_CacheClock)() = nullptr;
// Release times and idle checks both read this clock, so their difference stays meaningful when
// the clock is replaced.
int32_t Now() { return g_CacheClock ? g_CacheClock() : GetMillisecondClock(); }

// 640 gives 1024, 512 stays 512, and zero or a negative number gives 1.
int PowerOfTwoAtLeast(int n) {
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

// ---- Cache policies: what differs between the surface and the texture cache ----

struct SurfaceKey {
  int width, height;
  D3DFORMAT format;
};

// A policy supplies the entry storage, the key match and the creation and release of the object;
// the templates below hold the shared lending logic and touch entries only through it.
struct SurfaceCache {
  using Entry = D3D9MemSurfaceEntry;
  using Key = SurfaceKey;
  static Entry* Entries() { return g_D3D9MemCaches.surfaces; }
  static int32_t& Count() { return g_D3D9MemCaches.surfaceCount; }
  static bool Matches(const Entry& e, const Key& k) {
    return e.width == k.width && e.height == k.height && e.format == k.format;
  }
  static void Store(Entry& e, const Key& k) {
    // Sizes are narrowed to 16 bits here while Matches compares them with the full integers, so a
    // key has to fit in 65535 to be found again.
    e.width = (uint16_t)k.width, e.height = (uint16_t)k.height, e.format = k.format;
  }
  static void ReleaseObject(Entry& e) {
    Direct3D9_ReleaseSurface(e.surface);
    e.surface = nullptr;
  }
  static int Create(Entry& e) { return Graphics_D3D9_CreateMemSurface(&e); }
};

struct TextureKey {
  int cubeMap, width, height, levels;
  D3DFORMAT format;
};

struct TextureCache {
  using Entry = D3D9MemTextureEntry;
  using Key = TextureKey;
  static Entry* Entries() { return g_D3D9MemCaches.textures; }
  static int32_t& Count() { return g_D3D9MemCaches.textureCount; }
  static bool Matches(const Entry& e, const Key& k) {
    return e.cubeMap == k.cubeMap && e.width == k.width && e.height == k.height && e.levels == k.levels &&
           e.format == k.format;
  }
  static void Store(Entry& e, const Key& k) {
    // The cube flag and level count are kept in 8 bits, so the level count must not exceed 255.
    e.cubeMap = (uint8_t)k.cubeMap, e.width = (uint16_t)k.width, e.height = (uint16_t)k.height;
    e.levels = (uint8_t)k.levels, e.format = k.format;
  }
  static void ReleaseObject(Entry& e) {
    // The flag decides which interface the stored pointer is cast to, so it must still describe
    // the object when the release runs.
    if (e.cubeMap) {
      Direct3D9_ReleaseCubeTexture(static_cast<IDirect3DCubeTexture9*>(e.texture));
    } else {
      Direct3D9_ReleaseTexture(static_cast<IDirect3DTexture9*>(e.texture));
    }
    e.texture = nullptr;
  }
  static int Create(Entry& e) { return Graphics_D3D9_CreateMemTexture(&e); }
};

// Frees the object before wiping the record, because the wipe loses the pointer and the cube flag.
// The entry must have been counted, as the count drops by one.
template <class Cache>
void ClearEntry(typename Cache::Entry& e) {
  Cache::ReleaseObject(e);
  e = typename Cache::Entry{};
  --Cache::Count();
}

// Releases every used entry that is not lent out; the number released.
template <class Cache>
int DropIdle(bool onlyOld) {
  typename Cache::Entry* entries = Cache::Entries();
  const int32_t now = Now();
  int dropped = 0;
  for (int i = 0; i < kD3D9MemCacheEntries; ++i) {
    typename Cache::Entry& e = entries[i];
    // A lent entry is still in its borrower's hands, so it stays whatever its age.
    if (!e.used || e.inUse) continue;
    if (onlyOld && MillisecondClockDiff(now, e.releaseTime) < kD3D9MemCacheIdleMs) continue;
    ClearEntry<Cache>(e);
    ++dropped;
  }
  return dropped;
}

// Lends an entry for the key and returns its index, or -1. It tries an idle match first, then a
// free slot, then the slot of a recycled idle entry. Each successful call needs a matching
// GiveBack, or the entry can never be reused or dropped as idle.
template <class Cache>
int Take(const typename Cache::Key& key) {
  typename Cache::Entry* entries = Cache::Entries();
  int lent = 0, freeSlot = -1;
  for (int i = 0; i < kD3D9MemCacheEntries; ++i) {
    typename Cache::Entry& e = entries[i];
    if (!e.used) {
      // The scan goes on past the first free slot, since an idle match may sit further along and
      // saves a creation.
      if (freeSlot < 0) freeSlot = i;
      continue;
    }
    if (!Cache::Matches(e, key)) continue;
    if (!e.inUse) {
      ++e.useCount;
      e.inUse = 1;
      return i;
    }
    // Too many loans of the same key end the request, even when free slots remain.
    if (++lent == kD3D9MemCacheSameKeyLimit) return -1;
  }
  if (Cache::Count() >= kD3D9MemCacheEntries) {
    // Full: recycle the least-used idle entry (the later of equals).
    int victim = -1;
    // Use counts of 3, 1 and 1 pick the third entry, because the comparison accepts equals.
    for (int i = 0; i < kD3D9MemCacheEntries; ++i) {
      const typename Cache::Entry& e = entries[i];
      if (e.used && !e.inUse && (victim < 0 || e.useCount <= entries[victim].useCount)) victim = i;
    }
    // Every entry is lent out, so nothing can be recycled.
    if (victim < 0) return -1;
    ClearEntry<Cache>(entries[victim]);
    freeSlot = victim;
  }
  if (freeSlot < 0) return -1;
  typename Cache::Entry& e = entries[freeSlot];
  // The key goes in before creation because Create reads size and format from the entry. The used
  // flag stays 0 until creation succeeds, so the DropIdle call below passes over this half-built
  // slot.
  e = typename Cache::Entry{};
  Cache::Store(e, key);
  e.useCount = 1;
  if (Cache::Create(e) < 0) {
    // Memory may be held by idle entries: drop them and try once more.
    DropIdle<Cache>(false);
    if (Cache::Create(e) < 0) {
      // The slot goes back to empty; the count was not yet raised, so it needs no correction.
      e = typename Cache::Entry{};
      return -1;
    }
  }
  e.used = 1;
  e.inUse = 1;
  ++Cache::Count();
  return freeSlot;
}

// Ends a loan but keeps the object for the next request with the same key. An index out of range,
// such as the -1 of a failed Take, and an entry not on loan are ignored.
template <class Cache>
int GiveBack(int index) {
  if (index < 0 || index >= kD3D9MemCacheEntries) return 0;
  typename Cache::Entry& e = Cache::Entries()[index];
  if (e.used && e.inUse) {
    e.inUse = 0;
    // The idle time that DropIdle measures starts here, not at creation.
    e.releaseTime = Now();
  }
  return 0;
}

// The format must take seven integers in this order: error code, width, height, format, allocation
// count, bytes and kilobytes.
void LogCreationFailure(const char16_t* format, HRESULT hr, int width, int height, D3DFORMAT format2) {
  const uint64_t bytes = GetAllocTotalSize();
  AddLogFormatUtf16(format, (unsigned)hr, width, height, (int)format2, (int)GetAllocCount(), (int)bytes,
                    (int)(bytes / 1024));
}

}  // namespace

// ---- Depth buffer and volume texture ----

int Graphics_D3D9_SetupDepthBuffer() {
  if (!g_D3D9.device) return -1;
  D3D9Renderer& r = g_D3D9Renderer;
  Direct3D9_ReleaseSurface(r.depthSurface);
  r.depthSurface = nullptr;
  AddLogUtf16(u"Ｚバッファを作成します.... ");
  // Each side is rounded up separately, so a 1920 by 1080 screen gets a 2048 by 2048 buffer.
  const int width = PowerOfTwoAtLeast(FrontView().screen->width);
  const int height = PowerOfTwoAtLeast(FrontView().screen->height);
  if (FAILED(Direct3DDevice9_CreateDepthStencilSurface((UINT)width, (UINT)height,
                                                       g_D3D9Formats.formats[kD3D9FormatDepth16],
                                                       D3DMULTISAMPLE_NONE, 0, TRUE, &r.depthSurface, nullptr))) {
    r.depthSurface = nullptr;
    AddLogUtf16(u"Ｚバッファの作成に失敗しました\n");
    return -1;
  }
  r.depthWidth = width;
  r.depthHeight = height;
  // Clear acts on the bound depth surface, so the new one is bound first. It is then filled with
  // 1.0, the farthest depth.
  Direct3DDevice9_SetDepthStencilSurface(r.depthSurface);
  Direct3DDevice9_Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  AddLogUtf16(u"成功\n");
  return 0;
}

// Builds a lookup table indexed by colour, with red along x, green along y and blue along z. A
// default-pool volume without dynamic usage cannot be locked, so the texels are written to a
// system-memory copy and transferred with UpdateTexture.
int Graphics_D3D9_SetupRGBToMaxBrightnessVolumeTexture() {
  if (!g_D3D9.device) return -1;
  D3D9Renderer& r = g_D3D9Renderer;
  Direct3D9_ReleaseVolumeTexture(r.volumeTexture);
  r.volumeTexture = nullptr;
  if (FAILED(Direct3DDevice9_CreateVolumeTexture(kVolumeEdge, kVolumeEdge, kVolumeEdge, 1, 0, D3DFMT_X8R8G8B8,
                                                 D3DPOOL_DEFAULT, &r.volumeTexture, nullptr))) {
    r.volumeTexture = nullptr;
    AddLogUtf16(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
    return -1;
  }
  IDirect3DVolumeTexture9* source = nullptr;
  // Each later failure leaves through here, so neither the staging copy nor a half-made table
  // survives. The source is captured by reference because it is created after this point.
  auto fail = [&](const char16_t* line) {
    AddLogUtf16(line);
    Direct3D9_ReleaseVolumeTexture(source);
    Direct3D9_ReleaseVolumeTexture(r.volumeTexture);
    r.volumeTexture = nullptr;
    return -1;
  };
  if (FAILED(Direct3DDevice9_CreateVolumeTexture(kVolumeEdge, kVolumeEdge, kVolumeEdge, 1, 0, D3DFMT_X8R8G8B8,
                                                 D3DPOOL_SYSTEMMEM, &source, nullptr))) {
    source = nullptr;
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗しました\n");
  }
  D3DLOCKED_BOX box{};
  if (FAILED(Direct3DVolumeTexture9_LockBox(source, 0, &box, nullptr, 0))) {
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャのロックに失敗しました\n");
  }
  for (UINT z = 0; z < kVolumeEdge; ++z)
    for (UINT y = 0; y < kVolumeEdge; ++y) {
      // Rows and slices are located by the pitches the lock returned, which may be larger than the
      // 512 bytes of a row's texels.
      uint8_t* p = static_cast<uint8_t*>(box.pBits) + (size_t)z * box.SlicePitch + (size_t)y * box.RowPitch;
      for (UINT x = 0; x < kVolumeEdge; ++x, p += 4) {
        // Texel 127 stands for 254. X8R8G8B8 lies in memory as blue, green, red, unused, hence the
        // reversed byte indices.
        Graphics_FillRGBToMaxBrightnessVolume((int)(2 * x), (int)(2 * y), (int)(2 * z), &p[2], &p[1], &p[0]);
        // This must follow the fill, whose result it replaces for colours with all channels at 14
        // or less.
        if (x < kVolumeDarkEdge && y < kVolumeDarkEdge && z < kVolumeDarkEdge) p[0] = p[1] = p[2] = 255;
        p[3] = 255;
      }
    }
  // The lock has to end before the device may copy from the source.
  Direct3DVolumeTexture9_UnlockBox(source, 0);
  Direct3DDevice9_UpdateTexture(source, r.volumeTexture);
  Direct3D9_ReleaseVolumeTexture(source);
  return 0;
}

// ---- System-memory caches ----

int Graphics_D3D9_CreateMemSurface(D3D9MemSurfaceEntry* e) {
  // Everything needed comes from the entry and only its surface pointer is written, so the same
  // function serves a first creation and the rebuild after a device loss.
  const HRESULT hr = Direct3DDevice9_CreateOffscreenPlainSurface(e->width, e->height, e->format, D3DPOOL_SYSTEMMEM,
                                                                 &e->surface, nullptr);
  if (SUCCEEDED(hr)) return 0;
  e->surface = nullptr;
  LogCreationFailure(u"メモリサーフェスの作成に失敗しました PosNo.1  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
                     u"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                     hr, e->width, e->height, e->format);
  D3D9MemCaches& c = g_D3D9MemCaches;
  // The listing of the whole cache is written only on the first failure, so repeated failures do
  // not flood the log.
  if (!c.surfaceDumpDone) {
    c.surfaceDumpDone = 1;
    LogCreationFailure(u"メモリサーフェスの作成に失敗しました PosNo.2  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
                       u"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                       hr, e->width, e->height, e->format);
    AddLogFormatUtf16(u"非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：%d", (int)c.surfaceCount);
    for (int i = 0; i < kD3D9MemCacheEntries; ++i) {
      const D3D9MemSurfaceEntry& u = c.surfaces[i];
      if (u.used)
        AddLogFormatUtf16(u"No%d. UseFlag:%d UseCount:%d SizeX:%d SizeY:%d Format:%d", i, (int)u.inUse,
                          (int)u.useCount, (int)u.width, (int)u.height, (int)u.format);
    }
  }
  return -1;
}

// Works from the entry alone, like the surface version. Cube faces are square, so a cube map uses
// the width and ignores the height.
int Graphics_D3D9_CreateMemTexture(D3D9MemTextureEntry* e) {
  HRESULT hr;
  if (e->cubeMap) {
    IDirect3DCubeTexture9* cube = nullptr;
    hr = Direct3DDevice9_CreateCubeTexture(e->width, e->levels, D3DUSAGE_DYNAMIC, e->format, D3DPOOL_SYSTEMMEM, &cube,
                                           nullptr);
    e->texture = cube;
  } else {
    IDirect3DTexture9* texture = nullptr;
    hr = Direct3DDevice9_CreateTexture(e->width, e->height, e->levels, D3DUSAGE_DYNAMIC, e->format, D3DPOOL_SYSTEMMEM,
                                       &texture, nullptr);
    e->texture = texture;
  }
  if (SUCCEEDED(hr)) return 0;
  // Cleared on failure so that the entry never keeps a pointer to an object that was not made.
  e->texture = nullptr;
  if (e->cubeMap) {
    LogCreationFailure(u"メモリキューブマップテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d "
                       u"Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                       hr, e->width, e->height, e->format);
    return -1;
  }
  const char16_t* line = u"メモリテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
                         u"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)";
  LogCreationFailure(line, hr, e->width, e->height, e->format);
  D3D9MemCaches& c = g_D3D9MemCaches;
  if (!c.textureDumpDone) {
    c.textureDumpDone = 1;
    LogCreationFailure(line, hr, e->width, e->height, e->format);
    AddLogFormatUtf16(u"非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：%d", (int)c.textureCount);
    for (int i = 0; i < kD3D9MemCacheEntries; ++i) {
      const D3D9MemTextureEntry& u = c.textures[i];
      if (u.used)
        AddLogFormatUtf16(u"No%d. UseFlag:%d UseCount:%d CubeMap:%d SizeX:%d SizeY:%d MipMapCount:%d Format:%d", i,
                          (int)u.inUse, (int)u.useCount, (int)u.cubeMap, (int)u.width, (int)u.height, (int)u.levels,
                          (int)u.format);
    }
  }
  return -1;
}

// Returns a cache index, not a surface; the caller passes it to Graphics_D3D9_ReleaseMemSurface
// when done. The caches have no lock of their own, so the work goes through RunOnMainThread.
int Graphics_D3D9_GetMemSurface(int width, int height, D3DFORMAT format, int handOver) {
  return RunOnMainThread(handOver, [&] { return Take<SurfaceCache>(SurfaceKey{width, height, format}); });
}

int Graphics_D3D9_ReleaseMemSurface(int index, int handOver) {
  return RunOnMainThread(handOver, [&] { return GiveBack<SurfaceCache>(index); });
}

// Any nonzero cubeMap becomes 1, so that a request with 4 and one with 1 match the same entry.
int Graphics_D3D9_GetMemTexture(int cubeMap, int width, int height, int levels, D3DFORMAT format, int handOver) {
  return RunOnMainThread(handOver,
                         [&] { return Take<TextureCache>(TextureKey{cubeMap ? 1 : 0, width, height, levels, format}); });
}

int Graphics_D3D9_ReleaseMemTexture(int index, int handOver) {
  return RunOnMainThread(handOver, [&] { return GiveBack<TextureCache>(index); });
}

// Drops only surfaces unused for at least the idle limit. It takes no handOver and simply refuses
// other threads with -1.
int Graphics_D3D9_ReleaseIdleMemSurfaces() {
  if (!IsMainThread()) return -1;
  DropIdle<SurfaceCache>(true);
  return 0;
}

int Graphics_D3D9_ReleaseIdleMemTextures() {
  if (!IsMainThread()) return -1;
  DropIdle<TextureCache>(true);
  return 0;
}

// Empties both caches, lent entries included, so no borrower may still be using one.
int Graphics_D3D9_ReleaseSysMemCaches() {
  for (D3D9MemSurfaceEntry& e : g_D3D9MemCaches.surfaces) {
    if (e.used) ClearEntry<SurfaceCache>(e);
  }
  for (D3D9MemTextureEntry& e : g_D3D9MemCaches.textures) {
    if (e.used) ClearEntry<TextureCache>(e);
  }
  return 0;
}

// Releases only the device objects. The records keep their key, loan state and use count, from
// which Graphics_D3D9_RecreateMemCacheObjects builds them again, so an index held by a borrower
// still names the same entry.
void Graphics_D3D9_ReleaseMemCacheObjects() {
  for (D3D9MemSurfaceEntry& e : g_D3D9MemCaches.surfaces) SurfaceCache::ReleaseObject(e);
  for (D3D9MemTextureEntry& e : g_D3D9MemCaches.textures) TextureCache::ReleaseObject(e);
}

// Only used entries have a valid key to build from. The new objects have the old size and format
// but not the old contents.
void Graphics_D3D9_RecreateMemCacheObjects() {
  for (D3D9MemTextureEntry& e : g_D3D9MemCaches.textures) {
    if (e.used) Graphics_D3D9_CreateMemTexture(&e);
  }
  for (D3D9MemSurfaceEntry& e : g_D3D9MemCaches.surfaces) {
    if (e.used) Graphics_D3D9_CreateMemSurface(&e);
  }
}

// A null clock restores the millisecond clock. Release times already stored are not converted, so
// ages mix both clocks until those entries are lent and returned again.
void Graphics_D3D9_SetMemCacheClock(int32_t (*clock)()) { g_CacheClock = clock; }

}  // namespace ReRaz
