// Text input: the ring of typed units, the IME messages (composition,
// result, candidates) and the text services' UI-element sink, which keeps the
// candidate list in the engine instead of the IME's own window.
#include "Input/Windows/RzInputInternalWin.h"

#include "Image/RzBaseImage.h"
#include "Core/RzClock.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "System/RzSystem.h"
#include "System/RzSystemInfo.h"
#include "System/Windows/RzWindowInternalWin.h"

#include <new>

namespace ReRaz {

// Window messages and text-services callbacks both fill one record, g_Text, while typed units pass
// through g_Ring. An IME result goes unit by unit into the ring through PushInputChar and leaves
// through ReadInputChar. Candidates have two sources: the IMM calls made from HandleIMEMessage,
// and RZ_UIElementSink once StartTextServices has advised it. Either way they end up in one
// CANDIDATELIST block that g_Text owns and DropCandidateList frees. InitializeTextInput clears
// both globals and takes the IME context off the window; TerminateTextInput undoes the
// text-services set-up.
const GUID kIID_ITfCandidateListUIElement = {
    0xea1ea138, 0x19df, 0x11d7, {0xa6, 0xd2, 0x00, 0x06, 0x5b, 0x84, 0x43, 0x5c}};

// The platform interfaces the sink implements, as the engine declares them.
struct D_IUnknown {
  // The text services call the sink through its vtable, so these three must keep COM's order and
  // calling convention, ahead of the sink's own methods.
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interfaceId, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

// Its methods take the vtable slots straight after Release, in the order of the platform's
// ITfUIElementSink; reordering them would send a call to the wrong one.
struct D_ITfUIElementSink : public D_IUnknown {
  virtual HRESULT STDMETHODCALLTYPE BeginUIElement(DWORD id, BOOL* show) = 0;
  virtual HRESULT STDMETHODCALLTYPE UpdateUIElement(DWORD id) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndUIElement(DWORD id) = 0;
};

namespace {

constexpr uint32_t kRingUnits = 1025;  // one slot stays free
constexpr int kResultUnits = 1024;     // the ring takes no more at once
// Candidate lists beyond these come from a broken IME and are not kept.
constexpr UINT kMaxCandidates = 65536;
// The limit covers header, offsets and strings together, so a size that passes it fits the DWORD
// and int32_t fields it is later cast to.
constexpr DWORD kMaxCandidateBytes = 1 << 20;
// ActivateEx flag: the text services report their UI elements to the sink
// (missing from this tool chain's headers).
constexpr DWORD kActivateUIElementEnabledOnly = 0x4;

// Both indices stay below kRingUnits. Equal indices mean empty; write one step behind read means
// full, which is why 1025 slots hold at most 1024 units.
struct Ring {
  uint16_t units[kRingUnits];
  uint32_t read;
  uint32_t write;
};
Ring g_Ring;
// InitializeTextInput resets this with a byte fill, so its members must be plain data for which
// all zero bits is a valid start.
TextInputState g_Text;

// Screen colours the edit fields start with.
constexpr uint8_t kDefaultColors[kTextInputColorSlots][3] = {
    {255, 255, 255}, {0, 0, 0},       {255, 255, 255}, {0, 0, 255},     {255, 255, 255}, {0, 0, 0},
    {255, 255, 255}, {255, 255, 255}, {0, 0, 0},       {255, 255, 255}, {0, 0, 255},     {255, 255, 255},
    {0, 0, 0},       {255, 255, 255}, {0, 0, 0},       {255, 255, 255}, {0, 0, 255},     {255, 255, 255},
    {0, 0, 0},       {255, 255, 255}, {0, 0, 0},       {255, 255, 255}, {0, 0, 0},
};

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

LRESULT DefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return WinAPI_DefWindowProc(window, message, wParam, lParam);
}

// Asks for the byte size, then reads at most capacity bytes; the bytes read.
LONG ReadCompositionPart(HIMC context, DWORD part, void* buffer, LONG capacity) {
  // The entry point is looked up at run time; without it every part reads as empty.
  const auto read = WinAPI().Imm32.ImmGetCompositionStringW;
  if (!read) return 0;
  LONG bytes = read(context, part, nullptr, 0);
  // IMM reports errors as negative values, so they are treated like an empty part.
  if (bytes <= 0) return 0;
  if (bytes > capacity) bytes = capacity;
  LONG got = read(context, part, buffer, (DWORD)bytes);
  if (got < 0) got = 0;
  // Callers index their buffers with this value, so it never exceeds what the second call was
  // allowed to write.
  return got > bytes ? bytes : got;
}

void ReadComposition(HIMC context) {
  // One unit is held back for the terminator: at most 511 of the 512 units are read, and the zero
  // then lands at index 511 at the latest.
  const LONG capacity = (kCompositionUnits - 1) * (LONG)sizeof(WChar);
  const LONG got = ReadCompositionPart(context, GCS_COMPSTR, g_Text.composition, capacity);
  g_Text.composition[got / (LONG)sizeof(WChar)] = 0;
}

void ReadResult(HIMC context) {
  WChar result[kResultUnits];
  const LONG got = ReadCompositionPart(context, GCS_RESULTSTR, result, (LONG)sizeof result);
  for (LONG i = 0; i < got / (LONG)sizeof(WChar); ++i) PushInputChar(result[i]);
}

// Reads just the parts that the message's flags announce. Once the context is obtained there is no
// early return, because it has to be released at the end.
LRESULT HandleComposition(HWND window, LPARAM flags) {
  const auto& imm = WinAPI().Imm32;
  if (!imm.ImmGetContext) return 0;
  HIMC context = imm.ImmGetContext(window);
  if (!context) return 0;
  if (flags & GCS_COMPSTR) ReadComposition(context);
  if (flags & GCS_RESULTSTR) {
    ReadResult(context);
    // The result has left the composition, so the string is read again to hold only what is still
    // being composed; candidates for the finished text go too.
    ReadComposition(context);
    DropCandidateList();
  }
  // The IME gives the cursor in UTF-16 units, while cursorPosition counts characters. With a
  // surrogate pair and one plain character before it, 3 units become 2. The count walks
  // g_Text.composition, so this must come after the string has been read.
  if ((flags & GCS_CURSORPOS) && imm.ImmGetCompositionStringW) {
    LONG units = imm.ImmGetCompositionStringW(context, GCS_CURSORPOS, nullptr, 0);
    if (units < 0) units = 0;
    g_Text.cursorPosition = CountCharsInUnits(g_Text.composition, units);
  }
  // The clause data is an array of 32-bit offsets and the read returns bytes: boundaries 0, 2 and
  // 5 arrive as 12 bytes and give a count of 3.
  if (flags & GCS_COMPCLAUSE)
    g_Text.clauseCount = ReadCompositionPart(context, GCS_COMPCLAUSE, g_Text.clause, kClauseBytes) / 4;
  if (flags & GCS_COMPATTR)
    g_Text.attributeCount = ReadCompositionPart(context, GCS_COMPATTR, g_Text.attributes, kAttributeBytes);
  if (imm.ImmReleaseContext) imm.ImmReleaseContext(window, context);
  return 0;
}

// Count and offsets must stay inside the block for whoever walks it.
bool IsCandidateListSound(const CANDIDATELIST* list, DWORD size) {
  // The 24 bytes are the six DWORDs ahead of dwOffset. Callers must pass a size of at least 24, or
  // the unsigned subtraction wraps. Dividing the room instead of multiplying the count avoids
  // overflow: a size of 100 allows 76 / 4 = 19 offsets.
  if (list->dwCount > (size - 24) / 4) return false;
  const DWORD stringsStart = 24 + 4 * list->dwCount;
  for (DWORD i = 0; i < list->dwCount; ++i) {
    const DWORD offset = list->dwOffset[i];
    // A string has to start behind the offset table and leave two bytes for a terminator. In a
    // block of 100 bytes the last accepted offset is 98, just where the caller writes its closing
    // zeros.
    if (offset < stringsStart || offset >= size - 1) return false;
  }
  return true;
}

void ReadImmCandidates(HWND window) {
  const auto& imm = WinAPI().Imm32;
  if (!imm.ImmGetContext || !imm.ImmGetCandidateListW) return;
  HIMC context = imm.ImmGetContext(window);
  if (!context) return;
  const DWORD size = imm.ImmGetCandidateListW(context, 0, nullptr, 0);
  // A size of zero leaves the present list alone; any other size replaces it, and a failed read
  // then leaves no list rather than a stale one.
  if (size != 0) {
    DropCandidateList();
    bool ok = false;
    CANDIDATELIST* list = nullptr;
    if (size >= 24 && size <= kMaxCandidateBytes) {
      list = static_cast<CANDIDATELIST*>(RZ_ALLOC(size));
      if (!list)
        AbortEngineWithFormat(u"漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )",
                              (int)size);
      const DWORD read = imm.ImmGetCandidateListW(context, 0, list, size);
      // The list may have changed since its size was asked for, so the second result is checked
      // against the block and the contents are checked before anyone walks them.
      ok = read != 0 && read <= size && IsCandidateListSound(list, size);
    }
    if (ok) {
      // Every string ends inside the block.
      reinterpret_cast<uint8_t*>(list)[size - 1] = 0;
      reinterpret_cast<uint8_t*>(list)[size - 2] = 0;
      g_Text.candidates = list;
      g_Text.candidateBytes = (int32_t)size;
    } else {
      // g_Text has not taken the block over yet, so it is still freed here.
      if (list) RZ_FREE(list);
      AddLogFormatUtf16(u"漢字変換候補の取得に失敗しました  BufSize:%d", (int)size);
    }
  }
  if (imm.ImmReleaseContext) imm.ImmReleaseContext(window, context);
}

// Waits up to 2 ms, pumping, for the IME to settle, then reads its state.
LRESULT HandleOpenStatus(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The pump below can dispatch another open-status message into this function; the flag makes
  // that nested call return at once instead of waiting again.
  if (g_Text.settingOpenStatus) return 0;
  g_Text.settingOpenStatus = 1;
  const LRESULT result = DefaultProc(window, message, wParam, lParam);
  const int64_t start = GetRawTimerCount();
  while (TimerCountToMicroseconds(GetRawTimerCount() - start) < 2000) {
    // A nonzero pump result ends only the wait; the status is still read afterwards.
    if (PumpWindowMessages() != 0) break;
  }
  const auto& imm = WinAPI().Imm32;
  if (imm.ImmGetContext && imm.ImmGetOpenStatus) {
    HIMC context = imm.ImmGetContext(window);
    if (context) {
      g_Text.openStatus = imm.ImmGetOpenStatus(context) ? 1 : 0;
      if (imm.ImmReleaseContext) imm.ImmReleaseContext(window, context);
    }
  }
  g_Text.settingOpenStatus = 0;
  return result;
}

// Null means the element is not a candidate list. A returned pointer carries its own reference,
// which the caller releases in addition to the element's.
D_ITfCandidateListUIElement* AsCandidateList(ITfUIElement* element) {
  void* list = nullptr;
  if (FAILED(element->QueryInterface(kIID_ITfCandidateListUIElement, &list))) return nullptr;
  return static_cast<D_ITfCandidateListUIElement*>(list);
}

// Succeeds as a whole or leaves g_Text untouched. After a failure IsTextServicesActive stays 0, so
// candidates keep coming through ReadImmCandidates.
void StartTextServices() {
  ITfThreadMgrEx* manager = nullptr;
  if (FAILED(g_InputSeams.coCreateInstance(CLSID_TF_ThreadMgr, nullptr, CLSCTX_INPROC_SERVER,
                                           __uuidof(ITfThreadMgrEx), reinterpret_cast<void**>(&manager))) ||
      !manager)
    return;
  TfClientId clientId = 0;
  // A failed activation needs only the Release; from here on a failure must also balance it with
  // Deactivate.
  if (FAILED(manager->ActivateEx(&clientId, kActivateUIElementEnabledOnly))) {
    manager->Release();
    return;
  }
  IUnknown* sink = CreateUIElementSink();
  ITfSource* source = nullptr;
  DWORD cookie = 0;
  const bool advised = sink &&
                       SUCCEEDED(manager->QueryInterface(__uuidof(ITfSource), reinterpret_cast<void**>(&source))) &&
                       source && SUCCEEDED(source->AdviseSink(__uuidof(ITfUIElementSink), sink, &cookie));
  // The source serves only the advise call, so its reference is dropped whether or not that
  // worked.
  if (source) source->Release();
  if (!advised) {
    if (sink) sink->Release();
    manager->Deactivate();
    manager->Release();
    return;
  }
  // The record takes over the references to the manager and the sink. Before this,
  // FindUIElementThroughThreadManager has no manager and finds nothing.
  g_Text.threadManager = manager;
  g_Text.clientId = clientId;
  g_Text.sink = sink;
  g_Text.adviseCookie = cookie;
  g_Text.sinkAdvised = 1;
}

}  // namespace

// The text services tell the engine about candidate-list elements, which the
// engine keeps itself instead of letting the IME show them.
class RZ_UIElementSink : public D_ITfUIElementSink {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interfaceId, void** object) override {
    if (!object) return E_INVALIDARG;
    // Single inheritance lets one pointer serve both interfaces; the reference handed out is
    // counted below.
    if (interfaceId == __uuidof(ITfUIElementSink) || interfaceId == __uuidof(IUnknown)) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // The object was built by placement new in an RZ_ALLOC block, so it is destroyed by hand and
  // freed with RZ_FREE, not delete. The count is returned from a local because the member is gone
  // by then.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      this->~RZ_UIElementSink();
      RZ_FREE(this);
    }
    return left;
  }
  // Clearing *show tells the text services not to draw the list. Elements of other kinds leave
  // *show as it came and are not counted.
  HRESULT STDMETHODCALLTYPE BeginUIElement(DWORD id, BOOL* show) override {
    ITfUIElement* element = GetUIElementById(id);
    if (!element) return E_INVALIDARG;
    if (D_ITfCandidateListUIElement* list = AsCandidateList(element)) {
      if (show) *show = FALSE;
      ++g_Text.openCandidateElements;
      ReadCandidateList(list);
      list->Release();
    }
    element->Release();
    return S_OK;
  }
  // Reads the whole list anew on each change; the count of open elements stays as it is.
  HRESULT STDMETHODCALLTYPE UpdateUIElement(DWORD id) override {
    ITfUIElement* element = GetUIElementById(id);
    if (!element) return E_INVALIDARG;
    if (D_ITfCandidateListUIElement* list = AsCandidateList(element)) {
      ReadCandidateList(list);
      list->Release();
    }
    element->Release();
    return S_OK;
  }
  // With two candidate elements open, the first end takes the count from 2 to 1 and keeps the
  // list; the second reaches 0 and drops it. The check above zero keeps an end without a begin
  // from making the count negative.
  HRESULT STDMETHODCALLTYPE EndUIElement(DWORD id) override {
    ITfUIElement* element = GetUIElementById(id);
    if (!element) return E_INVALIDARG;
    if (D_ITfCandidateListUIElement* list = AsCandidateList(element)) {
      if (g_Text.openCandidateElements > 0) --g_Text.openCandidateElements;
      if (g_Text.openCandidateElements == 0) DropCandidateList();
      list->Release();
    }
    element->Release();
    return S_OK;
  }

 private:
  // The first reference belongs to whoever created the sink; StartTextServices passes it on to
  // g_Text.sink.
  ULONG references_ = 1;
};

IUnknown* CreateUIElementSink() {
  void* block = RZ_ALLOC(sizeof(RZ_UIElementSink));
  if (!block) return nullptr;
  // Same layout as the platform's IUnknown.
  return reinterpret_cast<IUnknown*>(static_cast<D_IUnknown*>(new (block) RZ_UIElementSink));
}

const TextInputState& GetTextInputState() { return g_Text; }

int IsTextServicesActive() { return g_Text.threadManager && g_Text.sinkAdvised ? 1 : 0; }

// May be called with no list present. Clearing the pointer makes repeated calls harmless, and
// callers rely on that before every new read.
void DropCandidateList() {
  if (g_Text.candidates) RZ_FREE(g_Text.candidates);
  g_Text.candidates = nullptr;
  g_Text.candidateBytes = 0;
}

ITfUIElement* FindUIElementThroughThreadManager(DWORD id) {
  if (!g_Text.threadManager) return nullptr;
  ITfUIElementMgr* manager = nullptr;
  if (FAILED(g_Text.threadManager->QueryInterface(__uuidof(ITfUIElementMgr), reinterpret_cast<void**>(&manager))) ||
      !manager)
    return nullptr;
  ITfUIElement* element = nullptr;
  if (FAILED(manager->GetUIElement(id, &element))) element = nullptr;
  // The element holds its own reference, so the manager is not needed beyond the lookup.
  manager->Release();
  return element;
}

ITfUIElement* GetUIElementById(DWORD id) { return g_InputSeams.findUIElement(id); }

// Measures all strings first, then allocates one block and copies them in a second pass. An
// unreadable or oversized list becomes an empty 24-byte one; only a failed allocation leaves none.
void ReadCandidateList(D_ITfCandidateListUIElement* element) {
  const auto& api = WinAPI();
  DropCandidateList();
  UINT count = 0;
  UINT selection = 0;
  bool readable = SUCCEEDED(element->GetCount(&count)) && SUCCEEDED(element->GetSelection(&selection)) &&
                  count <= kMaxCandidates;
  // Candidates of 1 and 3 units take 24 + 2 * 4 + 2 * 2 + 2 * 4 = 44 bytes, with strings at
  // offsets 32 and 36. The sum is 64-bit so that long strings cannot wrap it before the limit is
  // checked.
  uint64_t size = 24;
  if (readable) {
    size += 4ull * count;
    for (UINT i = 0; i < count; ++i) {
      BSTR text = nullptr;
      if (SUCCEEDED(element->GetString(i, &text)) && text) {
        size += 2ull * ((uint64_t)api.Kernel32.lstrlenW(text) + 1);
        api.OleAut32.SysFreeString(text);
      } else {
        // A string that cannot be read still gets room for a terminator and shows up as empty, so
        // the indices keep matching the element's.
        size += 2;
      }
    }
    if (size > kMaxCandidateBytes) readable = false;
  }
  if (!readable) {
    count = 0;
    selection = 0;
    size = 24;
  }
  uint8_t* block = static_cast<uint8_t*>(RZ_ALLOC((size_t)size));
  if (!block) {
    AddLogFormatUtf16(u"漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )", (int)size);
    return;
  }
  // The copy below leaves out terminators, so the strings end in zeros written here.
  FillBytes(block, 0, (size_t)size);
  CANDIDATELIST* list = reinterpret_cast<CANDIDATELIST*>(block);
  list->dwSize = (DWORD)size;
  list->dwCount = count;
  list->dwSelection = selection;
  // The page size equals the count, which puts the whole list on one page.
  list->dwPageSize = count;
  uint32_t offset = 24 + 4 * count;
  for (UINT i = 0; i < count; ++i) {
    list->dwOffset[i] = offset;
    // The strings are read again: copy no more than the room measured for them.
    const uint32_t room = (uint32_t)size - offset;
    // One unit, the terminator, is the least a string takes, also when it cannot be read this
    // time.
    uint32_t units = 1;
    BSTR text = nullptr;
    if (room >= 2 && SUCCEEDED(element->GetString(i, &text)) && text) {
      const uint32_t length = (uint32_t)api.Kernel32.lstrlenW(text);
      // If a string grew from 3 to 10 units and 8 bytes remain, units becomes 4: three are copied
      // and the fourth stays zero.
      units = length + 1 <= room / 2 ? length + 1 : room / 2;
      CopyBytes(block + offset, text, (size_t)(units - 1) * 2);
      api.OleAut32.SysFreeString(text);
    }
    offset += units * 2;
    // Without this cap the next unsigned subtraction for room could wrap to a huge value.
    if (offset > size) offset = (uint32_t)size;
  }
  g_Text.candidates = list;
  g_Text.candidateBytes = (int32_t)size;
}

int InitializeTextInput() {
  const auto& api = WinAPI();
  AddLogUtf16(u"文字コードバッファの初期化を行います... ");
  // Anything left from an earlier start must be released before the byte fill erases its pointers.
  if (g_Text.threadManager || g_Text.sink || g_Text.candidates) TerminateTextInput();
  FillBytes(&g_Text, 0, sizeof g_Text);
  g_Ring.read = g_Ring.write = 0;

  // Without a context the IME stays off for the window.
  HWND window = GetEngineWindowState().mainWindow;
  if (window && api.Imm32.ImmAssociateContext) g_Text.previousContext = api.Imm32.ImmAssociateContext(window, nullptr);

  // The fill above zeroed the colours too, so the defaults have to come after it.
  for (int slot = 0; slot < kTextInputColorSlots; ++slot) SetTextInputDefaultColors(slot);
  if (GetSystemInformation().osCode >= 265) StartTextServices();  // Windows 7
  g_Text.activeHandle = -1;
  AddLogUtf16(u"完了しました\n");
  return 0;
}

// Goes in reverse order of the start: the sink is unadvised while the thread manager is still
// held, then the manager is deactivated and released, then our own sink reference goes. Each field
// is cleared, so a second call finds nothing to do.
int TerminateTextInput() {
  WinAPI();
  if (g_Text.sinkAdvised && g_Text.threadManager) {
    ITfSource* source = nullptr;
    if (SUCCEEDED(g_Text.threadManager->QueryInterface(__uuidof(ITfSource), reinterpret_cast<void**>(&source))) &&
        source) {
      source->UnadviseSink(g_Text.adviseCookie);
      source->Release();
    }
    g_Text.sinkAdvised = 0;
  }
  if (g_Text.threadManager) {
    g_Text.threadManager->Deactivate();
    g_Text.threadManager->Release();
    g_Text.threadManager = nullptr;
  }
  if (g_Text.sink) {
    g_Text.sink->Release();
    g_Text.sink = nullptr;
  }
  DropCandidateList();
  return 0;
}

int ReleaseTextInputHandles() {
  DropCandidateList();
  g_Text.activeHandle = -1;
  return 0;
}

int ProcessTextInput() { return 0; }

// Returning 0 marks a message as dealt with here; what the engine does not handle itself goes to
// default processing.
intptr_t HandleIMEMessage(void* windowPointer, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WinAPI();
  HWND window = static_cast<HWND>(windowPointer);
  switch (message) {
    case WM_IME_SETCONTEXT:
      // lParam 0: the IME shows none of its own windows.
      return DefaultProc(window, message, wParam, 0);
    case WM_IME_STARTCOMPOSITION:
      g_Text.composing = 1;
      return 0;
    case WM_IME_ENDCOMPOSITION:
      g_Text.composing = 0;
      // Emptied here because no further composition message need arrive to clear the old string.
      g_Text.composition[0] = 0;
      return 0;
    case WM_IME_COMPOSITION:
      // Handled here: default processing would send the result again as characters.
      return HandleComposition(window, lParam);
    case WM_IME_NOTIFY:
      switch (wParam) {
        case IMN_CLOSECANDIDATE:
          DropCandidateList();
          return 0;
        case IMN_SETOPENSTATUS:
          return HandleOpenStatus(window, message, wParam, lParam);
        case IMN_CHANGECANDIDATE:
        case IMN_OPENCANDIDATE:
        case IMN_SETCANDIDATEPOS:
          // While the sink is active it supplies the list, and an IMM read would replace it.
          if (!IsTextServicesActive()) ReadImmCandidates(window);
          return 0;
        default:
          return DefaultProc(window, message, wParam, lParam);
      }
    default:
      return DefaultProc(window, message, wParam, lParam);
  }
}

// Returns -1 and stores nothing when the ring is full, so unread units are never overwritten. From
// slot 1024 the write index wraps to 0.
int PushInputChar(uint32_t unit) {
  const uint32_t next = (g_Ring.write + 1) % kRingUnits;
  if (next == g_Ring.read) return -1;
  g_Ring.units[g_Ring.write] = (uint16_t)unit;
  g_Ring.write = next;
  return 0;
}

// Returns the number of units delivered: 0, 1, or 2 for a pair, and out[1] is written only for 2.
// With take at 0 the units stay in the ring for the next call.
int ReadInputChar(uint16_t out[2], int take) {
  if (g_Ring.read == g_Ring.write) return 0;
  const uint16_t first = g_Ring.units[g_Ring.read];
  int units = 1;
  if (IsHighSurrogate(first)) {
    const uint32_t second = (g_Ring.read + 1) % kRingUnits;
    if (second == g_Ring.write) return 0;  // the pair is not complete yet
    out[1] = g_Ring.units[second];
    units = 2;
  }
  out[0] = first;
  if (take) g_Ring.read = (g_Ring.read + units) % kRingUnits;
  return units;
}

int IsInputCharRingFull() { return (g_Ring.write + 1) % kRingUnits == g_Ring.read ? 1 : 0; }
int IsIMEComposing() { return g_Text.composing; }

// Stops at the terminator or after the given units, whichever comes first. A pair counts once, and
// a pair cut by the limit still counts: one unit of it gives 1.
int CountCharsInUnits(const WChar* text, int units) {
  if (!text) return 0;
  int chars = 0;
  for (int i = 0; i < units && text[i]; ++i) {
    ++chars;
    if (IsHighSurrogate(text[i]) && i + 1 < units && IsLowSurrogate(text[i + 1])) ++i;
  }
  return chars;
}

// Returns 1 for the first half of a pair, 2 for the second, 0 for any other unit and -1 outside
// the text.
int GetSurrogatePosition(const WChar* text, int index) {
  if (!text || index < 0) return -1;
  // Walking from the start finds a terminator at or before index; past this loop text[index + 1]
  // is at worst the terminator and may be read.
  for (int i = 0; i <= index; ++i)
    if (text[i] == 0) return -1;
  if (IsHighSurrogate(text[index]) && IsLowSurrogate(text[index + 1])) return 1;
  if (IsLowSurrogate(text[index]) && index > 0 && IsHighSurrogate(text[index - 1])) return 2;
  return 0;
}

int SetTextInputDefaultColors(int slot) {
  if (slot < 0 || slot >= kTextInputColorSlots) return -1;
  const uint8_t* c = kDefaultColors[slot];
  g_Text.defaultColors[slot] = MakeScreenColorValue(c[0], c[1], c[2]);
  return 0;
}

}  // namespace ReRaz
