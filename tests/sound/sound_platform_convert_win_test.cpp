// The platform converters under Wine's real ACM, DirectShow and Media
// Foundation: ADPCM and mu-law WAVE files against sox's decode, one MP3
// through each of the three paths against lame's decode, the pre-roll
// decoder taking over at a loop start, the Media Foundation byte stream's
// own rules, and bad or cut files refused with nothing left behind.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>
#include <mfapi.h>
#include <mfidl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ChainAttempts.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Sound/RzSound.h"
#include "Sound/RzSoundConvert.h"
#include "Sound/RzSoundPlatformParse.h"
#include "RzTestSupport.h"
#include "Core/Windows/RzWinApi.h"
#include "SoundCapture.h"
#include "Sound/Windows/RzMediaFoundation.h"
#include "Sound/Windows/RzSoundCallWin.h"
#include "Sound/Windows/RzSoundMediaFoundationWin.h"

using namespace ReRaz;

namespace {

constexpr uint32_t kOnlyAcm = kSkipDirectShowMp3 | kSkipMediaFoundation;
constexpr uint32_t kOnlyAcmMp3 = kSkipAcmWave | kOnlyAcm;
constexpr uint32_t kOnlyDirectShow = kSkipAcmWave | kSkipAcmMp3 | kSkipMediaFoundation;
// Engine converters and every platform step before Media Foundation skipped.
constexpr uint32_t kOnlyMediaFoundation = 63;

std::vector<uint8_t> Fixture(const char* name) { return rztest::ReadWholeFile(rzsound::FixturePath(name)); }

// 16-bit samples of a PCM WAVE file's data chunk.
std::vector<int16_t> WaveSamples(const std::vector<uint8_t>& file) {
  size_t at = 12;
  while (at + 8 <= file.size()) {
    uint32_t size;
    std::memcpy(&size, &file[at + 4], 4);
    if (std::memcmp(&file[at], "data", 4) == 0) {
      size = (uint32_t)std::min<size_t>(size, file.size() - at - 8);
      std::vector<int16_t> out(size / 2);
      std::memcpy(out.data(), &file[at + 8], out.size() * 2);
      return out;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

struct Conversion {
  std::vector<uint8_t> image;
  MemStream* stream = nullptr;
  SoundConvertRecord record{};
  int setup = -1;
  Conversion(std::vector<uint8_t> bytes, uint32_t skip) : image(std::move(bytes)) {
    stream = CreateMemStream(image.data(), image.size());
    setup = SetupSoundConvert(&record, GetMemStreamFuncSet(), stream, skip, 2, 0);
  }
  ~Conversion() {
    if (setup == 0) TerminateSoundConvert(&record);
    GetMemStreamFuncSet()->close(stream);
  }
  std::vector<int16_t> Whole() {
    SoundFormat f{};
    void* data = nullptr;
    int64_t bytes = 0;
    if (ConvertWholeSoundStream(&record, &f, &data, &bytes) != 0) return {};
    std::vector<int16_t> out((size_t)bytes / 2);
    std::memcpy(out.data(), data, out.size() * 2);
    RZ_FREE(data);
    return out;
  }
};

// Signal-to-noise of test against reference over their common frames, the
// test shifted by offset frames.
double SnrDb(const std::vector<int16_t>& test, const std::vector<int16_t>& ref, int channels, int64_t offset) {
  double signal = 0, noise = 0;
  const int64_t frames = (int64_t)ref.size() / channels;
  for (int64_t f = 0; f < frames; ++f) {
    const int64_t t = f + offset;
    if (t < 0 || t >= (int64_t)test.size() / channels) continue;
    for (int c = 0; c < channels; ++c) {
      const double r = ref[f * channels + c], d = test[t * channels + c] - r;
      signal += r * r;
      noise += d * d;
    }
  }
  return noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
}

// The shift of test against ref (frames, within +-range) that matches best
// over a window in the reference's middle.
int64_t BestOffset(const std::vector<int16_t>& test, const std::vector<int16_t>& ref, int channels, int range) {
  const int64_t from = (int64_t)ref.size() / channels / 3, window = 4096;
  int64_t best = 0;
  double bestError = -1;
  for (int s = -range; s <= range; ++s) {
    double error = 0;
    for (int64_t f = from; f < from + window; ++f) {
      const int64_t t = f + s;
      if (t < 0 || t >= (int64_t)test.size() / channels) {
        error = 1e300;
        break;
      }
      const double d = (double)test[t * channels] - ref[f * channels];
      error += d * d;
    }
    if (bestError < 0 || error < bestError) {
      bestError = error;
      best = s;
    }
  }
  return best;
}

// The ids of this process's threads. Media Foundation and the decoders of
// earlier tests start and end threads of their own at any time, so a test
// follows the ids a step adds, not the count.
std::vector<DWORD> ThreadIds() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  std::vector<DWORD> ids;
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ids.push_back(entry.th32ThreadID);
  ::CloseHandle(snapshot);
  return ids;
}

// Of `ids`, those not in `among`.
std::vector<DWORD> Without(const std::vector<DWORD>& ids, const std::vector<DWORD>& among) {
  std::vector<DWORD> left;
  for (DWORD id : ids)
    if (std::find(among.begin(), among.end(), id) == among.end()) left.push_back(id);
  return left;
}

class PlatformConvert : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitializeSoundConvertPlatform();
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  }
  static void TearDownTestSuite() {
    ShutdownMediaFoundation();
    TerminateSoundConvertPlatform();
    ::CoUninitialize();
  }
  void TearDown() override { Sound_ClearFaults(); }
};

TEST_F(PlatformConvert, AcmWaveFilesMatchSoxDecode) {
  struct Row {
    const char* file;
    const char* reference;
    double minSnr;  // 200: bit-identical
  } rows[] = {
      {"ima.wav", "ima_ref.wav", 200.0},
      {"msadpcm.wav", "msadpcm_ref.wav", 60.0},  // Wine's MS ADPCM decoder rounds unlike sox's (64 dB)
      {"ulaw.wav", "ulaw_ref.wav", 200.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    Conversion c(Fixture(row.file), kOnlyAcm);
    ASSERT_EQ(c.setup, 0);
    EXPECT_EQ(c.record.kind, kConvertAcm);
    const std::vector<int16_t> ref = WaveSamples(Fixture(row.reference));
    const SoundFormat& f = c.record.outFormat;
    EXPECT_EQ(f.formatTag, kFormatPcm);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(GetSoundConvertLength(&c.record), (int64_t)ref.size() * 2);
    const std::vector<int16_t> pcm = c.Whole();
    EXPECT_EQ(pcm.size(), ref.size());
    const double snr = SnrDb(pcm, ref, f.channels, 0);
    std::printf("%s through ACM: %zu samples, SNR %.1f dB against sox\n", row.file, pcm.size(), snr);
    EXPECT_GE(snr, row.minSnr);
  }
}

// One MP3 through ACM, DirectShow and Media Foundation, each against lame's
// decode (which drops the encoder delay): the best alignment, then the SNR.
TEST_F(PlatformConvert, OneMp3ThroughEachPath) {
  const std::vector<int16_t> ref = WaveSamples(Fixture("tone_mp3_ref.wav"));
  ASSERT_EQ(ref.size(), 176400u * 2);
  struct Row {
    const char* path;
    uint32_t skip;
    uint32_t kind;
    const char* attempts;  // the platform chain's record
  } rows[] = {
      {"ACM", 0, kConvertAcm, "ACM WAVE: failed, ACM MP3: opened"},
      {"DirectShow", kSkipAcmWave | kSkipAcmMp3, kConvertPcmMemory,
       "ACM WAVE: not enabled, ACM MP3: not enabled, DirectShow MP3: opened"},
      {"Media Foundation", kSkipAcmWave | kSkipAcmMp3 | kSkipDirectShowMp3, kConvertMediaFoundation,
       "ACM WAVE: not enabled, ACM MP3: not enabled, DirectShow MP3: not enabled, Media Foundation: opened"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    Conversion c(Fixture("tone.mp3"), row.skip);
    ASSERT_EQ(c.setup, 0);
    EXPECT_EQ(c.record.kind, row.kind);
    // Each engine converter looked at the stream first and left it to the platform.
    EXPECT_EQ(rztest::AttemptsText(GetSoundConvertAttempts()), "WAVE: failed, Ogg Vorbis: failed, Opus: failed");
    EXPECT_EQ(rztest::AttemptsText(GetPlatformConvertAttempts()), row.attempts);
    EXPECT_EQ(c.record.outFormat.channels, 2);
    EXPECT_EQ(c.record.outFormat.samplesPerSec, 44100u);
    const int64_t length = GetSoundConvertLength(&c.record);
    const std::vector<int16_t> pcm = c.Whole();
    const int64_t offset = BestOffset(pcm, ref, 2, 3000);
    const double snr = SnrDb(pcm, ref, 2, offset);
    std::printf("MP3 through %s: length %lld bytes, decoded %zu frames, %lld frames ahead of lame, SNR %.1f dB\n",
                row.path, (long long)length, pcm.size() / 2, (long long)offset, snr);
    // Decoders differ in their delay, not in what they decode.
    EXPECT_GE(snr, 40.0);
    if (row.kind == kConvertPcmMemory) {
      // Ten times the file, then one 1 MiB step: 4 s of PCM outgrow 10 x 65 KB.
      EXPECT_EQ(c.record.pcmMemory.capacity, c.image.size() * 10 + (1u << 20));
      // A seek past the end gives nothing and ends the sound.
      ASSERT_EQ(SeekSoundConvert(&c.record, (int64_t)pcm.size() / 2 + 1000), 0);
      int16_t after[64];
      EXPECT_EQ(RunSoundConvert(&c.record, after, sizeof after), 0);
      EXPECT_EQ(GetSoundConvertEndFlag(&c.record), 1);
    }
    // The length each path announces is what it decodes.
    EXPECT_EQ(length, (int64_t)pcm.size() * 2);
    // ACM decodes every frame the walk counts, the encoder's information
    // frame and delays included (the walk's total is its length); the
    // others trim them. Past that lead every path has lame's length within
    // one MP3 frame (ACM keeps the last frame's padding).
    if (row.kind == kConvertAcm) EXPECT_GT(offset, 1152);
    else EXPECT_EQ(offset, 0);
    EXPECT_GE((int64_t)pcm.size() / 2 - offset, (int64_t)ref.size() / 2);
    EXPECT_LT((int64_t)pcm.size() / 2 - offset, (int64_t)ref.size() / 2 + 1152);
  }
}

// A quarter-second mono MP3 through Media Foundation: its duration stands
// for 5512.x frames' worth of bytes, and the length is still whole frames,
// all of them decoded: nothing of lame's decode is left out.
TEST_F(PlatformConvert, ShortMp3ThroughMediaFoundationIsWholeFrames) {
  const std::vector<int16_t> ref = WaveSamples(Fixture("short_mp3_ref.wav"));
  ASSERT_EQ(ref.size(), 5512u);
  Conversion c(Fixture("short.mp3"), kSkipAcmWave | kSkipAcmMp3 | kSkipDirectShowMp3);
  ASSERT_EQ(c.setup, 0);
  ASSERT_EQ(c.record.kind, kConvertMediaFoundation);
  ASSERT_EQ(c.record.outFormat.blockAlign, 2);
  const int64_t length = GetSoundConvertLength(&c.record);
  EXPECT_EQ(0, length % 2) << length;
  const std::vector<int16_t> pcm = c.Whole();
  EXPECT_EQ(length, (int64_t)pcm.size() * 2);
  EXPECT_GE(pcm.size(), ref.size());
  const double snr = SnrDb(pcm, ref, 1, 0);
  std::printf("short MP3 through Media Foundation: length %lld bytes, SNR %.1f dB against lame\n", (long long)length, snr);
  EXPECT_GE(snr, 40.0);
}

// Three seconds of stereo MP3 without the encoder's information frame: the
// platform's duration falls short of what its decoder delivers. The whole
// conversion still holds everything the decoder gives when read in pieces to
// its end, and nothing of the three seconds is lost.
TEST_F(PlatformConvert, Mp3WithoutATagThroughMediaFoundationLosesNoFrame) {
  Conversion c(Fixture("notag.mp3"), kSkipAcmWave | kSkipAcmMp3 | kSkipDirectShowMp3);
  ASSERT_EQ(c.setup, 0);
  ASSERT_EQ(c.record.kind, kConvertMediaFoundation);
  ASSERT_EQ(c.record.outFormat.blockAlign, 4);
  const int64_t length = GetSoundConvertLength(&c.record);
  const std::vector<int16_t> whole = c.Whole();
  ASSERT_EQ(SeekSoundConvert(&c.record, 0), 0);
  std::vector<int16_t> pieces, piece(2048);
  for (int64_t n; (n = RunSoundConvert(&c.record, piece.data(), (int64_t)piece.size() * 2)) > 0;)
    pieces.insert(pieces.end(), piece.begin(), piece.begin() + n / 2);
  std::printf("MP3 without a tag through Media Foundation: length %lld frames, whole %zu, to the end %zu\n",
              (long long)length / 4, whole.size() / 2, pieces.size() / 2);
  EXPECT_EQ(whole.size(), pieces.size());
  EXPECT_TRUE(whole == pieces);
  EXPECT_GE(whole.size() / 2, 3u * 44100);
}

TEST_F(PlatformConvert, Mp3ThroughAcmHasTheWalksLength) {
  const std::vector<uint8_t> file = Fixture("tone.mp3");
  MemStream* s = CreateMemStream(file.data(), file.size());
  MpegFrameWalk walk{};
  ASSERT_EQ(WalkMpegAudioFrames(GetMemStreamFuncSet(), s, &walk), 0);
  GetMemStreamFuncSet()->close(s);
  Conversion c(file, kOnlyAcmMp3);
  ASSERT_EQ(c.setup, 0);
  EXPECT_EQ(GetSoundConvertLength(&c.record), walk.totalSamples * 4);
  // Every frame the walk counts comes out of the decoder, nothing more.
  const std::vector<int16_t> pcm = c.Whole();
  EXPECT_EQ((int64_t)pcm.size() / 2, walk.totalSamples);
}

// With a loop start at 441000 bytes, playing past it and seeking back hands
// the playing role to the pre-roll decoder: a few conversion steps, not a
// decode from the start, and the same bytes as a plain decode.
TEST_F(PlatformConvert, LoopStartResumesFromThePrerollDecoder) {
  const std::vector<uint8_t> file = Fixture("tone.mp3");
  std::vector<int16_t> whole;
  {
    Conversion plain(file, kOnlyAcmMp3);
    ASSERT_EQ(plain.setup, 0);
    whole = plain.Whole();
  }
  constexpr int64_t kLoopByte = 441000, kLoopFrame = kLoopByte / 4;
  ASSERT_GT(whole.size() * 2, (size_t)kLoopByte + 8192);
  Conversion c(file, kOnlyAcmMp3);
  ASSERT_EQ(c.setup, 0);
  SetSoundConvertTargetPosition(&c.record, kLoopFrame);
  std::vector<uint8_t> played(600000);
  ASSERT_EQ(RunSoundConvert(&c.record, played.data(), (int64_t)played.size()), (int64_t)played.size());
  EXPECT_EQ(std::memcmp(played.data(), whole.data(), played.size()), 0);
  EXPECT_LE(c.record.acm.prerollPosition, kLoopByte);
  EXPECT_GT(c.record.acm.prerollPosition, kLoopByte - 10240 - c.record.workBufferSize);

  const uint64_t before = Sound_GetCallCount(kSoundFaultAcmStreamConvert);
  ASSERT_EQ(SeekSoundConvert(&c.record, kLoopFrame), 0);
  std::vector<uint8_t> resumed(8192);
  ASSERT_EQ(RunSoundConvert(&c.record, resumed.data(), (int64_t)resumed.size()), (int64_t)resumed.size());
  const uint64_t steps = Sound_GetCallCount(kSoundFaultAcmStreamConvert) - before;
  std::printf("seek back to the loop start: %llu conversion steps\n", (unsigned long long)steps);
  // From the start it takes about 60 steps of 2048 source bytes.
  EXPECT_LE(steps, 8u);
  EXPECT_EQ(std::memcmp(resumed.data(), reinterpret_cast<const uint8_t*>(whole.data()) + kLoopByte, resumed.size()),
            0);
}

// A short seek forward after a first read lands on the frame asked for,
// whether it falls inside the block the converter decoded last (its last
// frame) or just past it: what follows equals a whole decode from there.
// An MP3 decoder that Media Foundation starts again at the seek settles
// within a few hundred frames; from there on it must match too.
TEST_F(PlatformConvert, AShortSeekAfterAReadLandsOnItsFrame) {
  struct Row {
    const char* file;
    uint32_t skip;
    uint32_t kind;
    int settle;  // frames after the seek left out of the comparison
  } rows[] = {
      {"msadpcm.wav", kOnlyAcm, kConvertAcm, 0},
      {"ima.wav", kOnlyAcm, kConvertAcm, 0},
      {"tone.mp3", kOnlyAcmMp3, kConvertAcm, 0},
      {"ten44.wav", kOnlyMediaFoundation, kConvertMediaFoundation, 0},
      {"tone.mp3", kSkipAcmWave | kSkipAcmMp3 | kSkipDirectShowMp3, kConvertMediaFoundation, 512},
  };
  for (const Row& row : rows) {
    std::vector<int16_t> whole;
    {
      Conversion plain(Fixture(row.file), row.skip);
      ASSERT_EQ(plain.setup, 0);
      whole = plain.Whole();
    }
    for (const bool inside : {true, false}) {
      SCOPED_TRACE(std::string(row.file) + (row.kind == kConvertAcm ? " through ACM" : " through Media Foundation") +
                   (inside ? ", the decoded block's last frame" : ", the first frame past it"));
      Conversion c(Fixture(row.file), row.skip);
      ASSERT_EQ(c.setup, 0);
      ASSERT_EQ(c.record.kind, row.kind);
      const int64_t block = c.record.outFormat.blockAlign;
      std::vector<uint8_t> first(64 * block);
      ASSERT_EQ(RunSoundConvert(&c.record, first.data(), (int64_t)first.size()), (int64_t)first.size());
      const int64_t decodedEnd = c.record.outputPosition + c.record.validBytes;
      ASSERT_GT(decodedEnd, (int64_t)first.size());
      const int64_t frame = decodedEnd / block - (inside ? 1 : 0);
      ASSERT_EQ(SeekSoundConvert(&c.record, frame), 0);
      std::vector<uint8_t> after(4096);
      ASSERT_EQ(RunSoundConvert(&c.record, after.data(), (int64_t)after.size()), (int64_t)after.size());
      ASSERT_LE((size_t)(frame * block) + after.size(), whole.size() * 2);
      const size_t from = (size_t)(row.settle * block);
      EXPECT_EQ(std::memcmp(after.data() + from, reinterpret_cast<const uint8_t*>(whole.data()) + frame * block + from,
                            after.size() - from),
                0)
          << "resumed at frame " << frame;
    }
  }
}

TEST_F(PlatformConvert, MediaFoundationAloneDecodesPcmWaveLikeTheEngine) {
  const std::vector<uint8_t> file = Fixture("ten44.wav");
  std::vector<int16_t> engine;
  {
    Conversion own(file, 0);
    ASSERT_EQ(own.setup, 0);
    ASSERT_EQ(own.record.kind, kConvertWave);
    engine = own.Whole();
  }
  Conversion c(file, kOnlyMediaFoundation);
  ASSERT_EQ(c.setup, 0);
  EXPECT_EQ(c.record.kind, kConvertMediaFoundation);
  EXPECT_EQ(c.record.workBufferSize, 4096);
  EXPECT_EQ(GetSoundConvertLength(&c.record), 1764000);
  const std::vector<int16_t> pcm = c.Whole();
  ASSERT_EQ(pcm.size(), engine.size());
  EXPECT_EQ(std::memcmp(pcm.data(), engine.data(), pcm.size() * 2), 0);

  // A seek lands on the frame asked for (PCM samples start where they say).
  ASSERT_EQ(SeekSoundConvert(&c.record, 44100), 0);
  std::vector<int16_t> after(4096);
  ASSERT_EQ(RunSoundConvert(&c.record, after.data(), 8192), 8192);
  int64_t firstMatch = -1;
  for (int64_t f = 44100; f < 44100 + 20000 && firstMatch < 0; ++f)
    if (std::memcmp(after.data(), engine.data() + f * 2, 8192) == 0) firstMatch = f;
  std::printf("Media Foundation seek to frame 44100 resumed at frame %lld\n", (long long)firstMatch);
  EXPECT_GE(firstMatch, 44100);

  Conversion six(Fixture("six24.wav"), kOnlyMediaFoundation);
  ASSERT_EQ(six.setup, 0);
  EXPECT_EQ(six.record.outFormat.channels, 6);
  EXPECT_EQ(six.record.outFormat.bitsPerSample, 24);
  EXPECT_EQ(six.record.workBufferSize, 4104);
}

// The byte stream's own rules, over a record's memory stream.
TEST_F(PlatformConvert, MediaFoundationByteStreamRules) {
  ASSERT_EQ(StartMediaFoundationOnce(), 0);
  std::vector<uint8_t> bytes(10000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (uint8_t)(i * 7);
  SoundConvertRecord record{};
  record.stream = *GetMemStreamFuncSet();
  record.streamHandle = CreateMemStream(bytes.data(), bytes.size());
  const std::vector<DWORD> before = ThreadIds();
  IMFByteStream* s = CreateSoundConvertMFByteStream(&record, bytes.size());
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(StartSoundConvertMFByteStreamWorker(s), S_OK);
  // The worker is among the threads started since (usually alone).
  const std::vector<DWORD> started = Without(ThreadIds(), before);
  ASSERT_GE(started.size(), 1u);

  void* out = nullptr;
  EXPECT_EQ(s->QueryInterface(IID_IUnknown, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(s->QueryInterface(IID_IMFAttributes, nullptr), E_INVALIDARG);
  ASSERT_EQ(s->QueryInterface(IID_IMFAttributes, &out), S_OK);
  EXPECT_NE(out, static_cast<void*>(s));
  static_cast<IMFAttributes*>(out)->Release();
  DWORD caps = 0;
  EXPECT_EQ(s->GetCapabilities(&caps), S_OK);
  EXPECT_EQ(caps, 5u);
  QWORD length = 0;
  EXPECT_EQ(s->GetLength(&length), S_OK);
  EXPECT_EQ(length, bytes.size());
  EXPECT_EQ(s->SetLength(5), E_NOTIMPL);
  EXPECT_EQ(s->Seek(msoCurrent, 0, 0, nullptr), S_OK);
  EXPECT_EQ(s->Seek(static_cast<MFBYTESTREAM_SEEK_ORIGIN>(2), 0, 0, nullptr), E_INVALIDARG);

  // End of stream exactly at the length.
  QWORD position = 0;
  BOOL end = TRUE;
  ASSERT_EQ(s->Seek(msoBegin, 9999, 0, &position), S_OK);
  EXPECT_EQ(position, 9999u);
  EXPECT_EQ(s->IsEndOfStream(&end), S_OK);
  EXPECT_FALSE(end);
  uint8_t last[4] = {};
  ULONG read = 0;
  EXPECT_EQ(s->Read(last, 4, &read), S_OK);
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(last[0], bytes[9999]);
  EXPECT_EQ(s->IsEndOfStream(&end), S_OK);
  EXPECT_TRUE(end);

  // An asynchronous read: the worker reads, the callback ends it.
  struct Callback : IMFAsyncCallback {
    IMFByteStream* stream;
    HANDLE done = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The read stays pending until EndRead: the callback holds it until the test lets it go.
    HANDLE release = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ULONG read = 0;
    HRESULT endResult = E_FAIL;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** o) override {
      if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMFAsyncCallback)) {
        *o = this;
        return S_OK;
      }
      *o = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* result) override {
      ::WaitForSingleObject(release, 5000);
      endResult = stream->EndRead(result, &read);
      ::SetEvent(done);
      return S_OK;
    }
  } callback;
  callback.stream = s;
  ASSERT_EQ(s->SetCurrentPosition(100), S_OK);
  uint8_t buffer[256] = {}, second[16] = {};
  ASSERT_EQ(s->BeginRead(buffer, sizeof buffer, &callback, nullptr), S_OK);
  // A second read while the first is pending is refused and leaves it alone.
  EXPECT_EQ(s->BeginRead(second, sizeof second, &callback, nullptr), E_FAIL);
  EXPECT_EQ(s->Read(second, sizeof second, &read), E_FAIL);
  ::SetEvent(callback.release);
  ASSERT_EQ(::WaitForSingleObject(callback.done, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(callback.endResult, S_OK);
  EXPECT_EQ(callback.read, sizeof buffer);
  EXPECT_EQ(std::memcmp(buffer, bytes.data() + 100, sizeof buffer), 0);
  // A foreign or repeated EndRead is refused.
  EXPECT_EQ(s->EndRead(nullptr, &read), E_FAIL);
  ::CloseHandle(callback.done);
  ::CloseHandle(callback.release);

  // The last release while the worker waits ends the worker promptly.
  const DWORD start = ::GetTickCount();
  EXPECT_EQ(s->Release(), 0u);
  const DWORD took = ::GetTickCount() - start;
  std::printf("last release ended the worker in %lu ms\n", (unsigned long)took);
  EXPECT_LE(took, 200u);
  EXPECT_FALSE(Without(started, ThreadIds()).empty()) << "the worker still runs";
  GetMemStreamFuncSet()->close(record.streamHandle);
}

// Bad and cut files: -1 (or a shorter sound), never a crash, and nothing
// left: allocations, COM objects and ACM streams counted, threads too.
TEST_F(PlatformConvert, BadAndCutFilesLeaveNothing) {
  // Warm the platform up first: its own threads and caches stay.
  { Conversion warm(Fixture("tone.mp3"), kOnlyDirectShow); }
  { Conversion warm(Fixture("tone.mp3"), kSkipAcmWave | kSkipAcmMp3 | kSkipDirectShowMp3); }
  const uint32_t allocs = GetAllocCount();
  const int32_t objects = Sound_GetLiveObjectCount();

  // Text holds no frame sync (random bytes do: the MP3 walk and the
  // system's splitter take any file with frames in it).
  const std::vector<uint8_t> garbage(4096, 'x');
  for (uint32_t skip : {0u, kOnlyDirectShow, (uint32_t)kOnlyMediaFoundation}) {
    SCOPED_TRACE(skip);
    Conversion c(garbage, skip);
    EXPECT_EQ(c.setup, -1);
  }
  EXPECT_EQ(GetAllocCount(), allocs);
  EXPECT_EQ(Sound_GetLiveObjectCount(), objects);

  // Every cut of the MP3 and ADPCM files through ACM; a few through the
  // whole chain.
  for (const char* name : {"tone.mp3", "ima.wav", "msadpcm.wav"}) {
    const std::vector<uint8_t> file = Fixture(name);
    for (size_t cut = 0; cut < file.size(); cut += cut < 96 ? 1 : 4999) {
      SCOPED_TRACE(testing::Message() << name << " cut at " << cut);
      Conversion c(std::vector<uint8_t>(file.begin(), file.begin() + (long)cut), kOnlyAcm);
      if (c.setup == 0) {
        const std::vector<int16_t> pcm = c.Whole();
        EXPECT_LE((int64_t)pcm.size() * 2, GetSoundConvertLength(&c.record) + 1152 * 4);
      }
    }
    for (size_t cut : {(size_t)0, (size_t)3, (size_t)100, file.size() / 2}) {
      SCOPED_TRACE(testing::Message() << name << " whole chain, cut at " << cut);
      Conversion c(std::vector<uint8_t>(file.begin(), file.begin() + (long)cut), 0);
      if (c.setup == 0) c.Whole();
    }
  }
  EXPECT_EQ(GetAllocCount(), allocs);
  EXPECT_EQ(Sound_GetLiveObjectCount(), objects);
}

// Failures inside the converters release what they made.
TEST_F(PlatformConvert, InjectedFailuresLeaveNothing) {
  const std::vector<uint8_t> mp3 = Fixture("tone.mp3");
  // The system's own threads (COM, Media Foundation's queues) stay once started.
  { Conversion warm(mp3, kSkipAcmWave | kSkipAcmMp3 | kSkipDirectShowMp3); }
  { Conversion warm(mp3, kOnlyDirectShow); }
  const uint32_t allocs = GetAllocCount();
  const int32_t objects = Sound_GetLiveObjectCount();
  struct Row {
    SoundFaultPoint point;
    uint32_t skip;
  } rows[] = {
      {kSoundFaultAcmStreamOpen, kOnlyAcmMp3},
      {kSoundFaultMediaFoundationWorker, kSkipAcmWave | kSkipAcmMp3 | kSkipDirectShowMp3},
      {kSoundFaultMediaFoundationReader, kSkipAcmWave | kSkipAcmMp3 | kSkipDirectShowMp3},
      {kSoundFaultMediaFoundationRead, kSkipAcmWave | kSkipAcmMp3 | kSkipDirectShowMp3},
      {kSoundFaultDirectShowGraph, kOnlyDirectShow},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.point);
    Sound_InjectFault(row.point, E_FAIL, 1);
    Conversion c(mp3, row.skip);
    EXPECT_EQ(c.setup, -1);
    Sound_ClearFaults();
  }
  EXPECT_EQ(GetAllocCount(), allocs);
  // The byte stream is among the counted objects: back to the start means its
  // worker was joined (Wine's own pool threads come and go, so threads are
  // counted exactly only in the byte-stream test).
  EXPECT_EQ(Sound_GetLiveObjectCount(), objects);

  // A read failing mid-way rebuilds the reader at the output position.
  Conversion c(Fixture("ten44.wav"), kOnlyMediaFoundation);
  ASSERT_EQ(c.setup, 0);
  std::vector<uint8_t> first(40000), rest(40000);
  ASSERT_EQ(RunSoundConvert(&c.record, first.data(), (int64_t)first.size()), (int64_t)first.size());
  Sound_InjectFault(kSoundFaultMediaFoundationRead, E_FAIL, 1);
  ASSERT_EQ(RunSoundConvert(&c.record, rest.data(), (int64_t)rest.size()), (int64_t)rest.size());
  const std::vector<int16_t> ref = WaveSamples(Fixture("ten44.wav"));
  EXPECT_EQ(std::memcmp(rest.data(), reinterpret_cast<const uint8_t*>(ref.data()) + 40000, rest.size()), 0);
}

// The DirectShow path names its failing step in the log.
TEST_F(PlatformConvert, DirectShowLogsItsFailingStep) {
  ::DeleteFileW(L"Log.txt");
  SetLogFileOutput(1);
  std::vector<uint8_t> text(3000, 'x');
  Conversion c(text, kOnlyDirectShow);
  EXPECT_EQ(c.setup, -1);
  const std::string log = rztest::StripLogLines(
      [] {
        const std::vector<uint8_t> b = rztest::ReadWholeFile("Log.txt");
        return std::string(b.begin(), b.end());
      }());
  EXPECT_NE(log.find("グラフの構築に失敗しました"), std::string::npos) << log;
}

}  // namespace
