// The Media Foundation converter's byte stream: the engine's IMFByteStream
// over the stream of a SoundConvertRecord (which must outlive it), with a
// worker thread serving asynchronous reads. The converter makes one per
// reader; tests drive it directly.
#pragma once

#include <windows.h>
#include <mfidl.h>

#include <cstdint>

#include "Sound/RzSoundConvert.h"

namespace ReRaz {

// A new byte stream with count 1 over the record's stream, or null.
IMFByteStream* CreateSoundConvertMFByteStream(SoundConvertRecord* record, uint64_t length);
// S_OK, or E_FAIL when the wake event or the thread cannot be made.
HRESULT StartSoundConvertMFByteStreamWorker(IMFByteStream* stream);

}  // namespace ReRaz
