// The Live2D framework kit's least and the engine's glue inside it
// (RzLive2DFramework.h).
#include "Live2D/RzLive2DFramework.h"

#include <cstring>
#include <initializer_list>

#include "Core/RzCharCode.h"
#include "Core/RzCharConvert.h"

namespace ReRaz {

namespace {

Live2DFrameworkStatics g_Statics;
Live2DRendererStatics g_Renderer;

template <class T>
void DeleteAndClear(T*& object) {
  DeleteLive2DFrameworkObject(object);
  object = nullptr;
}

// Converts the string's UTF-8 text into code, once: inline below inlineLimit
// (the inline buffer then takes inlineBytes), else into a heap block of the
// whole converted size. A block that cannot be allocated, or a code that
// cannot be converted into, leaves the cache unfilled, so a later call tries
// again.
const void* Convert(D_csmString& string, D_csmString::Cache& cache, char* inlineBuffer, size_t inlineBytes,
                    int32_t inlineLimit, CharCodeId code) {
  if (!cache.converted) {
    const int size = ConvertCharCodeStringEx(string.Raw(), -1, kCharCodeUtf8, nullptr, 0, code);
    if (size <= 0) {
      // An empty text, not what an earlier text left there: 4 zero bytes
      // terminate in every code.
      std::memset(inlineBuffer, 0, 4);
      return inlineBuffer;
    }
    const int32_t length = size - 1;
    if (length < inlineLimit) {
      cache.block = nullptr;
      ConvertCharCodeStringEx(string.Raw(), -1, kCharCodeUtf8, inlineBuffer, inlineBytes, code);
    } else {
      void* block = RZ_ALLOC((size_t)length + 1);
      if (!block) return nullptr;
      ConvertCharCodeStringEx(string.Raw(), -1, kCharCodeUtf8, block, (size_t)length + 1, code);
      cache.block = block;
    }
    cache.length = length;
    cache.converted = 1;
  }
  return cache.length < inlineLimit ? inlineBuffer : cache.block;
}

}  // namespace

void DeleteLive2DFrameworkObject(D_FrameworkObject* object) {
  if (!object) return;
  object->~D_FrameworkObject();
  FreeTagged(object);
}

D_csmString::~D_csmString() {
  FreeTagged(block_);
  DropCaches();
}

void D_csmString::DropCaches() {
  for (Cache* cache : {&narrow, &wide}) {
    FreeTagged(cache->block);
    *cache = Cache{};
  }
}

bool D_csmString::SetText(const char* text) {
  DropCaches();
  FreeTagged(block_);
  block_ = nullptr;
  const size_t length = text ? std::strlen(text) : 0;
  length_ = 0;
  inline_[0] = 0;
  if (length < 63) {
    std::memcpy(inline_, text ? text : "", length + 1);
  } else {
    block_ = static_cast<char*>(RZ_ALLOC(length + 1));
    if (!block_) return false;
    std::memcpy(block_, text, length + 1);
  }
  length_ = (int32_t)length;
  return true;
}

const char* D_JsonValue::GetLive2DStringNarrow() {
  D_csmString& string = GetString();
  InitCharCodes();
  // 63: the inline buffer's 64 bytes hold 63 units and the terminator.
  return static_cast<const char*>(
      Convert(string, string.narrow, string.narrowInline, sizeof string.narrowInline, 63, GetNarrowCharCode()));
}

const WChar* D_JsonValue::GetLive2DStringWide() {
  D_csmString& string = GetString();
  InitCharCodes();
  // 127 bytes: 62 UTF-16 units and their terminator fit the 256-byte buffer's rule.
  return static_cast<const WChar*>(
      Convert(string, string.wide, string.wideInline, sizeof string.wideInline, 127, GetWideCharCode()));
}

Live2DFrameworkStatics& GetLive2DFrameworkStatics() { return g_Statics; }

void SetupLive2DFrameworkStatics() {
  if (!g_Statics.trueValue) g_Statics.trueValue = NewLive2DObject<D_JsonBoolean>(true);
  if (!g_Statics.falseValue) g_Statics.falseValue = NewLive2DObject<D_JsonBoolean>(false);
  if (!g_Statics.errorValue) g_Statics.errorValue = NewLive2DObject<D_JsonError>("Error is occurred");
  if (!g_Statics.nullValue) g_Statics.nullValue = NewLive2DObject<D_JsonNullValue>();
  if (!g_Statics.emptyStrings) g_Statics.emptyStrings = NewLive2DObject<D_csmVector<D_csmString*>>();
}

void ReleaseLive2DFrameworkStatics() {
  DeleteAndClear(g_Statics.trueValue);
  DeleteAndClear(g_Statics.falseValue);
  DeleteAndClear(g_Statics.errorValue);
  DeleteAndClear(g_Statics.nullValue);
  DeleteAndClear(g_Statics.emptyStrings);
}

Live2DStringTable* CreateLive2DStringTable() {
  auto* table = static_cast<Live2DStringTable*>(RZ_ALLOC(sizeof(Live2DStringTable)));
  if (!table) return nullptr;
  InitTaggedCriticalSection(&table->lock);
  std::memset(table->entries, 0, sizeof table->entries);
  table->count = 0;
  return table;
}

void DestroyLive2DStringTable(Live2DStringTable* table) {
  DeleteTaggedCriticalSection(&table->lock);
  for (int32_t i = 0; i < table->count; ++i) DeleteAndClear(table->entries[i]);
  table->count = 0;
}

void ReleaseLive2DStringTable(Live2DStringTable* table) {
  if (!table) return;
  DestroyLive2DStringTable(table);
  FreeTagged(table);
}

Live2DRendererStatics& GetLive2DRendererStatics() { return g_Renderer; }

void DeleteLive2DRenderState() { DeleteAndClear(g_Renderer.renderState); }

void ReleaseLive2DRendererState() {
  DeleteLive2DRenderState();
  DeleteAndClear(g_Renderer.second);
}

}  // namespace ReRaz
