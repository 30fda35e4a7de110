// Soft image handles: handle type 2 "SoftImage", whose record is the handle
// header followed by one BaseImage. Start-up registers the type, shutdown and
// the screen-mode change release every soft image, shutdown removes the type.
// Nothing in the engine creates one; the type is there with its release.
#include "Software/RzSoftImage.h"

#include "Image/RzBaseImage.h"
#include "Core/RzHandle.h"

namespace ReRaz {

namespace {

constexpr int kSoftImageType = 2;
constexpr int32_t kMaxSoftImages = 8192;

struct SoftImageHandle {
  HandleRecordHeader header;
  BaseImage image;
};

int g_SoftImageRegistered = 0;

int ReleaseSoftImageHandleRecord(HandleRecordHeader* record) {
  DisposeBaseImage(&reinterpret_cast<SoftImageHandle*>(record)->image);
  return 0;
}

}  // namespace

int InitializeSoftImageHandle() {
  if (g_SoftImageRegistered) return -1;
  if (RegisterHandleType(kSoftImageType, (int32_t)sizeof(SoftImageHandle), kMaxSoftImages,
                         [](HandleRecordHeader*) { return 0; }, ReleaseSoftImageHandleRecord, nullptr,
                         RZ_W("SoftImage")) < 0)
    return -1;
  g_SoftImageRegistered = 1;
  return 0;
}

int DeleteAllSoftImage() {
  if (g_SoftImageRegistered) FreeAllTypedHandles(kSoftImageType, nullptr);
  return 0;
}

int TerminateSoftImageHandle() {
  if (!g_SoftImageRegistered) return -1;
  g_SoftImageRegistered = 0;
  UnregisterHandleType(kSoftImageType);
  return 0;
}

}  // namespace ReRaz
