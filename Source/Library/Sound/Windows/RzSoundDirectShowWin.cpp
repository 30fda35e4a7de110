// MP3 through a DirectShow graph (kind 4): an MPEG audio file the ACM
// converters did not take is decoded whole at set-up — memory reader ->
// the system's splitter and decoder -> our sample grabber -> the Null
// Renderer in place of the audio renderer Render chose — and held as PCM.
// Called by the platform chain (RzSoundPlatformWin.cpp).
#include "Sound/Windows/RzDirectShowBaseWin.h"  // first: RzWinApi.h before dshow.h

#include "Core/RzASyncLoad.h"
#include "Core/RzBase.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Sound/RzSoundConvert.h"
#include "Sound/RzSoundInternal.h"
#include "Core/Windows/RzWinApi.h"
#include "Sound/Windows/RzSoundCallWin.h"
#include "Sound/Windows/RzSoundPlatformWin.h"

namespace ReRaz {

namespace {

// The system's Null Renderer (qedit.h declares its interfaces only).
const CLSID kClsidNullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

// The PCM buffer starts at this many times the file size (most MP3 files fit),
// but no larger than the cap; it grows in steps of kPcmGrowStep.
constexpr uint64_t kPcmFirstCapacityFactor = 10;
// 256 MiB. A 4000000-byte file starts with 40000000 bytes of PCM space; from about 27 MB of MP3
// on, the cap applies.
constexpr uint64_t kPcmFirstCapacityCap = 256u << 20;
// 1 MiB, added as often as needed by CollectMp3PcmSamples.
constexpr uint64_t kPcmGrowStep = 1u << 20;
// The record's PCM sizes are read as 32-bit values by the stream code.
constexpr uint64_t kPcmSizeLimit = 0xFFFFFFFFu;
// Waiting in short slices lets the main thread handle its window messages in between.
constexpr long kCompletionWaitMs = 100;

// Everything the set-up holds; released together on every path.
struct Graph {
  // A local of ConvertMP3ToPCM, so every return there runs the destructor. The decoded PCM is not
  // held here: it belongs to the record and has to outlive the graph.
  uint8_t* file = nullptr;
  D_CMemStream* memStream = nullptr;
  D_CMemReader* reader = nullptr;
  D_CSampleGrabber* grabber = nullptr;
  IBaseFilter* nullRenderer = nullptr;
  IGraphBuilder* builder = nullptr;
  IMediaFilter* mediaFilter = nullptr;
  IMediaControl* control = nullptr;
  IMediaEvent* events = nullptr;
  bool running = false;

  // The order follows who uses what: the graph stops first, its interfaces go before the filters,
  // the reader before the memory stream it reads, and the file bytes last.
  ~Graph() {
    if (running && control) control->Stop();
    SoundRelease(events);
    SoundRelease(mediaFilter);
    SoundRelease(control);
    SoundRelease(builder);
    // The grabber and the reader come from our own factory functions and are counted by hand after
    // creation, so they are also uncounted by hand.
    if (grabber) Sound_CountObject(-1);
    ReleaseSoundConvertGraphFilter(grabber);
    SoundRelease(nullRenderer);
    if (reader) {
      // Cuts the link to the memory stream, so that a reader something else still referenced would
      // not reach it after its release below.
      reader->DetachStream();
      Sound_CountObject(-1);
    }
    ReleaseSoundConvertGraphFilter(reader);
    ReleaseSoundConvertMemStream(memStream);
    RZ_FREE(file);
  }
};

// Logs the text with a line end, cut to 126 characters so that the newline and terminator fit in
// 128. It also drops the record's PCM and always returns -1, so callers can return its result
// directly.
int Fail(SoundConvertRecord* r, const char16_t* text) {
  char16_t line[128];
  size_t n = 0;
  for (; text[n] && n + 2 < sizeof line / sizeof line[0]; ++n) line[n] = text[n];
  line[n++] = u'\n';
  line[n] = 0;
  AddLogUtf16(line);
  RZ_FREE(r->pcmMemory.pcm);
  FillBytes(&r->pcmMemory, 0, sizeof r->pcmMemory);
  return -1;
}

template <class T>
HRESULT Query(IUnknown* object, REFIID iid, T** out) {
  // SoundHold takes the pointer by reference and so sees the value QueryInterface has just
  // written; the matching SoundRelease is in ~Graph.
  return SoundHold(object->QueryInterface(iid, reinterpret_cast<void**>(out)), *out);
}

HRESULT CreateNullRenderer(IBaseFilter** filter) {
  const auto create = [filter] {
    return WinAPI_CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(filter), 0);
  };
  HRESULT hr = create();
  if (FAILED(hr)) {
    // The calling thread may not have set up COM yet, which makes the first creation fail, so a
    // second attempt follows the initialization.
    WinAPI().Ole32.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    hr = create();
  }
  return SoundHold(hr, *filter);
}

// The renderer Render put after the grabber gives way to the Null Renderer:
// the first filter with a connected input pin and no output pin.
bool SwapRenderer(Graph& g) {
  IEnumFilters* filters = nullptr;
  if (FAILED(g.builder->EnumFilters(&filters)) || !filters) return false;
  IPin* upstream = nullptr;
  IBaseFilter* filter = nullptr;
  // The grabber has an output pin, and the Null Renderer, already in the graph, is not connected
  // yet, so neither is mistaken for the renderer. A match sets upstream, which ends the loop after
  // the references of that round are released.
  while (!upstream && filters->Next(1, &filter, nullptr) == S_OK) {
    IPin* in = FindPinByDirection(filter, 0);
    IPin* out = FindPinByDirection(filter, 1);
    if (in && !out && SUCCEEDED(in->ConnectedTo(&upstream)) && upstream) {
      // A connection is held at both ends, so each pin is disconnected on its own; otherwise the
      // upstream pin could not be connected again.
      upstream->Disconnect();
      in->Disconnect();
    }
    if (in) in->Release();
    if (out) out->Release();
    filter->Release();
  }
  filters->Release();
  if (!upstream) return false;
  IPin* nullInput = FindPinByDirection(g.nullRenderer, 0);
  const bool connected = nullInput && SUCCEEDED(g.builder->Connect(upstream, nullInput));
  if (nullInput) nullInput->Release();
  upstream->Release();
  return connected;
}

int CollectMp3PcmSamplesThunk(IMediaSample* sample, REFERENCE_TIME start, REFERENCE_TIME stop, int typeChanged,
                              void* user) {
  return CollectMp3PcmSamples(sample, start, stop, typeChanged, static_cast<SoundConvertRecord*>(user));
}

}  // namespace

// Called for every decoded block through the thunk and appends it to the record's PCM. It always
// returns 0; a failed enlargement shows as a null pcm pointer, which skips all later blocks and is
// checked by ConvertMP3ToPCM after completion.
int CollectMp3PcmSamples(IMediaSample* sample, int64_t, int64_t, int, SoundConvertRecord* r) {
  PcmMemoryConvertState& p = r->pcmMemory;
  if (!p.pcm) return 0;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return 0;
  const LONG length = sample->GetActualDataLength();
  if (length <= 0) return 0;
  // With a capacity of 1000000, 999000 bytes used and a block of 4608, 1003608 are needed and one
  // step gives 2048576. Beyond the 32-bit limit no new block is requested and the conversion
  // counts as failed.
  if (p.size + (uint64_t)length > p.capacity) {
    uint64_t capacity = p.capacity;
    while (p.size + (uint64_t)length > capacity) capacity += kPcmGrowStep;
    uint8_t* bigger = capacity <= kPcmSizeLimit ? static_cast<uint8_t*>(RZ_ALLOC((size_t)capacity)) : nullptr;
    if (!bigger) {
      RZ_FREE(p.pcm);
      p.pcm = nullptr;
      return 0;
    }
    // Only the bytes in use are copied, and the old block is freed after that.
    CopyBytes(bigger, p.pcm, (size_t)p.size);
    RZ_FREE(p.pcm);
    p.pcm = bigger;
    p.capacity = capacity;
  }
  CopyBytes(p.pcm + p.size, data, (size_t)length);
  p.size += (uint64_t)length;
  return 0;
}

int ConvertMP3ToPCM(SoundConvertRecord* r) {
  FillBytes(&r->pcmMemory, 0, sizeof r->pcmMemory);
  Graph g;
  r->stream.seek(r->streamHandle, 0, kSeekEnd);
  const int64_t size = r->stream.tell(r->streamHandle);
  r->stream.seek(r->streamHandle, 0, kSeekSet);
  // Covers both an empty file and a failed tell.
  if (size <= 0) return -1;
  g.file = static_cast<uint8_t*>(RZ_ALLOC((size_t)size));
  if (!g.file) return -1;
  const int64_t got = (int64_t)r->stream.read(g.file, 1, (size_t)size, r->streamHandle);

  g.memStream = CreateMemStreamObject(g.file, got, -1);
  if (!g.memStream) return Fail(r, u"MP3変換用 D_CMemStream の作成に失敗しました");
  AM_MEDIA_TYPE streamType = {};
  // The reader announces MPEG-1 audio itself, which guides Render to a fitting splitter.
  streamType.majortype = MEDIATYPE_Stream;
  streamType.subtype = MEDIASUBTYPE_MPEG1Audio;
  HRESULT hr = S_OK;
  g.reader = CreateMemReaderFilter(g.memStream, &streamType, &hr);
  if (!g.reader) return Fail(r, u"MP3変換用 D_CMemReader の作成に失敗しました");
  Sound_CountObject(1);
  if (FAILED(CreateNullRenderer(&g.nullRenderer))) return Fail(r, u"MP3変換用 NullRender の作成に失敗しました");
  hr = SoundCall(kSoundFaultDirectShowGraph, [&] {
    return WinAPI_CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&g.builder), 0);
  });
  if (FAILED(SoundHold(hr, g.builder))) return Fail(r, u"MP3変換用 IGraphBuilder の作成に失敗しました");
  g.grabber = CreateSampleGrabberFilter(nullptr, &hr);
  if (!g.grabber) return Fail(r, u"MP3変換用 D_CSampleGrabber の作成に失敗しました");
  Sound_CountObject(1);
  // Accepting nothing but PCM forces Render to put a decoder before the grabber, so this has to be
  // set before the graph is built.
  AM_MEDIA_TYPE pcmType = {};
  pcmType.majortype = MEDIATYPE_Audio;
  pcmType.subtype = MEDIASUBTYPE_PCM;
  if (FAILED(g.grabber->SetAcceptedMediaType(&pcmType)))
    return Fail(r, u"サンプルグラバフィルタのメディアタイプの設定に失敗しました");

  // Render tries filters already in the graph first, so the grabber must be added before it to end
  // up in the chain.
  if (FAILED(g.builder->AddFilter(g.grabber, L"SampleGrabber")))
    return Fail(r, u"サンプルグラバフィルタのグラフへの追加に失敗しました");
  if (FAILED(g.builder->AddFilter(g.reader, L"MemFile")))
    return Fail(r, u"メモリファイルフィルタのグラフへの追加に失敗しました");
  if (FAILED(g.builder->Render(g.reader->OutputPin()))) return Fail(r, u"グラフの構築に失敗しました");
  // The Null Renderer has to be in the graph before SwapRenderer can connect to it.
  if (FAILED(g.builder->AddFilter(g.nullRenderer, L"File Renderer")))
    return Fail(r, u"ヌルレンダラーフィルタのグラフへの追加に失敗しました");
  if (!SwapRenderer(g)) return Fail(r, u"既存レンダラーをNullレンダラーと交換する処理が失敗しました");

  AM_MEDIA_TYPE connected = {};
  if (FAILED(g.grabber->GetConnectedMediaType(&connected)))
    return Fail(r, u"音声が含まれていないか、オーディオフォーマットの取得に失敗しました。");
  const bool waveFormat = IsEqualGUID(connected.formattype, FORMAT_WaveFormatEx) && connected.pbFormat &&
                          connected.cbFormat >= sizeof(PCMWAVEFORMAT);
  WAVEFORMATEX wave = {};
  // Copies the 16 bytes of PCMWAVEFORMAT, leaving cbSize at 0, before DS_FreeMediaType frees the
  // format block they come from.
  if (waveFormat) CopyBytes(&wave, connected.pbFormat, sizeof(PCMWAVEFORMAT));
  DS_FreeMediaType(&connected);
  if (!waveFormat) return Fail(r, u"サポート外のストリームフォーマットです。");
  // Zero channels would divide by zero in the bit depth below, and a zero block size would make
  // every seek position 0.
  if (wave.wFormatTag != WAVE_FORMAT_PCM || wave.nChannels == 0 || wave.nBlockAlign == 0)
    return Fail(r, u"サポート外のオーディオフォーマットです。");
  FillBytes(&r->outFormat, 0, sizeof r->outFormat);
  r->outFormat.formatTag = kFormatPcm;
  r->outFormat.channels = wave.nChannels;
  r->outFormat.samplesPerSec = wave.nSamplesPerSec;
  r->outFormat.blockAlign = wave.nBlockAlign;
  // Derived instead of taken from the decoder: 4-byte blocks at 44100 Hz give 176400 bytes per
  // second, and 4 * 8 / 2 channels gives 16 bits.
  r->outFormat.avgBytesPerSec = (uint32_t)wave.nBlockAlign * wave.nSamplesPerSec;
  r->outFormat.bitsPerSample = (uint16_t)(wave.nBlockAlign * 8 / wave.nChannels);

  if (FAILED(g.grabber->SetCallback(CollectMp3PcmSamplesThunk, r))) return Fail(r, u"コールバック関数を設定できません");
  uint64_t capacity = (uint64_t)got * kPcmFirstCapacityFactor;
  if (capacity > kPcmFirstCapacityCap) capacity = kPcmFirstCapacityCap;
  // The buffer must exist before Run, since the callback ignores samples while pcm is null.
  r->pcmMemory.pcm = static_cast<uint8_t*>(RZ_ALLOC((size_t)capacity));
  if (!r->pcmMemory.pcm) return Fail(r, u"PCMデータを格納するメモリ領域の確保に失敗しました");
  r->pcmMemory.capacity = capacity;
  r->pcmMemory.size = 0;

  if (FAILED(Query(g.builder, IID_IMediaFilter, &g.mediaFilter))) return Fail(r, u"IMediaFilter の取得に失敗しました");
  g.mediaFilter->SetSyncSource(nullptr);  // no clock: decode at full speed
  if (FAILED(Query(g.builder, IID_IMediaControl, &g.control))) return Fail(r, u"IMediaControl の取得に失敗しました");
  if (FAILED(Query(g.builder, IID_IMediaEvent, &g.events))) return Fail(r, u"IMediaEvent の取得に失敗しました");

  if (FAILED(g.control->Run())) return Fail(r, u"MP3変換の途中でエラーが発生しました");
  g.running = true;
  // Only the main thread's window messages are ours to pump.
  const bool pump = IsMainThread() != 0;
  for (;;) {
    // A non-zero result means that the program is closing, so the conversion is given up.
    if (pump && SoundPumpMessages() != 0) return Fail(r, u"MP3変換の途中でソフトが終了しました");
    long code = 0;
    hr = g.events->WaitForCompletion(kCompletionWaitMs, &code);
    // E_ABORT only says that the 100 ms ran out, and the wrong-state code that the graph is not
    // running yet; both mean waiting again.
    if (hr == E_ABORT || hr == VFW_E_WRONG_STATE) continue;
    if (FAILED(hr) || code == EC_ERRORABORT) return Fail(r, u"MP3変換の途中でエラーが発生しました");
    if (code == EC_COMPLETE) break;
  }
  // After Stop no more samples arrive, so the PCM pointer and size can be read; clearing running
  // keeps the destructor from stopping the graph again.
  g.control->Stop();
  g.running = false;
  if (!r->pcmMemory.pcm) return Fail(r, u"PCMデータを格納するメモリ領域の再確保に失敗しました");
  // One second of PCM per block. From here on dataSize is the decoded size, not that of the MP3
  // file.
  r->workBufferSize = r->outFormat.avgBytesPerSec;
  r->dataSize = (int64_t)r->pcmMemory.size;
  r->pcmMemory.readOffset = 0;
  // Set as the last step, so a failed conversion leaves the record's kind unchanged.
  r->kind = kConvertPcmMemory;
  return 0;
}

// Copies the next block of at most workBufferSize bytes: 200000 bytes with a 176400-byte buffer
// come out as 176400, then 23600, then -1. The offset used here counts within the whole PCM,
// unlike the record's own readOffset.
int FillPcmMemoryBlock(SoundConvertRecord* r) {
  PcmMemoryConvertState& p = r->pcmMemory;
  if (p.readOffset >= p.size) return -1;
  uint64_t n = p.size - p.readOffset;
  if (n > (uint64_t)r->workBufferSize) n = (uint64_t)r->workBufferSize;
  CopyBytes(r->workBuffer, p.pcm + p.readOffset, (size_t)n);
  r->validBytes = (int64_t)n;
  p.readOffset += n;
  return 0;
}

// No decoding is needed: the position is the frame times the block size, so frame 1000 with 4-byte
// blocks is byte 4000. Dropping the valid bytes makes the next read refill from there.
int SeekPcmMemoryConvert(SoundConvertRecord* r, int64_t frame) {
  PcmMemoryConvertState& p = r->pcmMemory;
  r->outputPosition = frame * r->outFormat.blockAlign;
  r->validBytes = 0;
  r->readOffset = 0;
  const uint64_t position = r->outputPosition < 0 ? 0 : (uint64_t)r->outputPosition;
  // A negative position reads from the start, and one past the end is held at the size, so the
  // next FillPcmMemoryBlock returns -1.
  p.readOffset = position < p.size ? position : p.size;
  return 0;
}

// Zeroing the state also sets size and readOffset to 0, so a later fill returns -1 instead of
// reading freed memory.
int ReleasePcmMemoryConvert(SoundConvertRecord* r) {
  RZ_FREE(r->pcmMemory.pcm);
  FillBytes(&r->pcmMemory, 0, sizeof r->pcmMemory);
  return 0;
}

}  // namespace ReRaz
