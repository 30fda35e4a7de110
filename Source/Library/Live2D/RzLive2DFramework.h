// The least of the Live2D framework kit the engine relies on (the D_ string,
// vector and JSON value classes, allocated through the engine allocator),
// and the engine's own code inside it: the Live2D string table, the release
// of the Live2D renderer statics, the cached conversion of a JSON value's
// UTF-8 text into the engine's narrow and wide char codes, and the delete of
// a framework object. The Live2D facility (RzLive2D.cpp) calls in here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "Core/RzBase.h"
#include "Core/RzMemory.h"
#include "Core/RzThread.h"

namespace ReRaz {

// Every polymorphic object of the kit: deleted through its virtual
// destructor, its memory from the engine allocator.
struct D_FrameworkObject {
  virtual ~D_FrameworkObject() = default;
};

// Made with the engine allocator (null when it has no memory).
template <class T, class... Args>
T* NewLive2DObject(Args&&... args) {
  void* memory = RZ_ALLOC(sizeof(T));
  return memory ? new (memory) T(static_cast<Args&&>(args)...) : nullptr;
}
// Runs the destructor, then frees; null is allowed.
void DeleteLive2DFrameworkObject(D_FrameworkObject* object);

// The framework string: UTF-8 text (inline below 63 bytes) with the two
// conversion caches, each dropped when the text changes.
class D_csmString : public D_FrameworkObject {
 public:
  D_csmString() = default;
  explicit D_csmString(const char* text) { SetText(text); }
  ~D_csmString() override;
  D_csmString(const D_csmString&) = delete;
  D_csmString& operator=(const D_csmString&) = delete;
  // False when the text's heap block cannot be allocated (the string is then empty).
  bool SetText(const char* text);
  const char* Raw() const { return block_ ? block_ : inline_; }
  int32_t Length() const { return length_; }

  struct Cache {
    uint8_t converted = 0;
    void* block = nullptr;
    int32_t length = 0;
  };
  Cache narrow, wide;
  char narrowInline[64] = {};
  char wideInline[256] = {};
  void DropCaches();

 private:
  char inline_[64] = {};
  char* block_ = nullptr;
  int32_t length_ = 0;
};

// A growable array of T (trivially copyable), storage from the engine allocator.
template <class T>
class D_csmVector : public D_FrameworkObject {
 public:
  ~D_csmVector() override { Clear(); }
  bool PushBack(const T& value) {
    if (count_ == capacity_) {
      const int32_t grown = capacity_ ? capacity_ * 2 : 8;
      T* storage = static_cast<T*>(RZ_REALLOC(storage_, sizeof(T) * (size_t)grown));
      if (!storage) return false;
      storage_ = storage;
      capacity_ = grown;
    }
    storage_[count_++] = value;
    return true;
  }
  void Clear() {
    FreeTagged(storage_);
    storage_ = nullptr;
    count_ = capacity_ = 0;
  }
  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  T& operator[](int32_t i) { return storage_[i]; }

 private:
  T* storage_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

// A JSON value: its text as a framework string, and that text converted
// into the engine's char codes (cached in the string).
class D_JsonValue : public D_FrameworkObject {
 public:
  virtual D_csmString& GetString() = 0;
  virtual const char* GetRawString() { return GetString().Raw(); }
  // Terminated text in the engine's narrow (wide) code; null when its heap
  // block cannot be allocated, and the next call tries again.
  virtual const char* GetLive2DStringNarrow();
  virtual const WChar* GetLive2DStringWide();
};

class D_JsonString : public D_JsonValue {
 public:
  explicit D_JsonString(const char* text) : text_(text) {}
  D_csmString& GetString() override { return text_; }
  void SetText(const char* text) { text_.SetText(text); }

 private:
  D_csmString text_;
};

class D_JsonError : public D_JsonString {
 public:
  explicit D_JsonError(const char* message) : D_JsonString(message) {}
};

class D_JsonBoolean : public D_JsonValue {
 public:
  explicit D_JsonBoolean(bool value) : text_(value ? "true" : "false") {}
  D_csmString& GetString() override { return text_; }

 private:
  D_csmString text_;
};

class D_JsonNullValue : public D_JsonValue {
 public:
  D_JsonNullValue() : text_("NullValue") {}
  D_csmString& GetString() override { return text_; }

 private:
  D_csmString text_;
};

// The kit's shared values (true, false, error, null) and its empty string
// list: made at Live2D start-up, deleted at its end.
struct Live2DFrameworkStatics {
  D_JsonBoolean* trueValue;
  D_JsonBoolean* falseValue;
  D_JsonError* errorValue;
  D_JsonNullValue* nullValue;
  D_csmVector<D_csmString*>* emptyStrings;
};
Live2DFrameworkStatics& GetLive2DFrameworkStatics();
void SetupLive2DFrameworkStatics();
void ReleaseLive2DFrameworkStatics();

constexpr int32_t kLive2DStringTableEntries = 65536;
struct Live2DStringTable {
  D_csmString* entries[kLive2DStringTableEntries];  // each owned
  int32_t count;
  TaggedCriticalSection lock;
};
Live2DStringTable* CreateLive2DStringTable();
void DestroyLive2DStringTable(Live2DStringTable* table);
void ReleaseLive2DStringTable(Live2DStringTable* table);

// The renderer statics: the render-state object with its store of saved
// states, and a second renderer-wide object. Released at Live2D shutdown.
class D_CubismRenderState_ReRaz : public D_FrameworkObject {
 public:
  struct Stored {
    int32_t values[8];
  };
  D_csmVector<Stored> stored;
};
struct Live2DRendererStatics {
  D_CubismRenderState_ReRaz* renderState;
  D_FrameworkObject* second;
};
Live2DRendererStatics& GetLive2DRendererStatics();
void DeleteLive2DRenderState();
void ReleaseLive2DRendererState();

}  // namespace ReRaz
