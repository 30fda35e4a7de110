// The model renderer dispatch: each Model_Hardware_ operation forwards to the
// model back end of the active renderer (0 without one); the two device hooks
// the renderers run around a device change; the built-in graphs (white,
// black, two grey ramps) the back ends bind as default textures.
#include <cassert>
#include <cstring>

#include "Image/RzBaseImage.h"
#include "Graphics/RzGraphLoad.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Core/RzLog.h"
#include "Model/RzModel.h"
#include "Model/RzModelBackEnd.h"

namespace ReRaz {

namespace {

const ModelBackEndOps* g_ModelOverride[3];

struct InstalledModelOps {
  const ModelBackEndOps* given = nullptr;
  bool complete = false;
  ModelBackEndOps ops{};
};
InstalledModelOps g_ModelInstalled[3];

bool InstallModelBackEndOps(const ModelBackEndOps& given, ModelBackEndOps* installed) {
  ModelBackEndOps& table = *installed;
  table = given;
  bool complete = true;
  auto missing = [&](const char* member) {
    AddLogFormatUtf16(u"描画バックエンド %S の操作表に必須の操作 %S がありません", given.name ? given.name : "?",
                      member);
    assert(!"a model back-end table lacks a required operation");
    complete = false;
  };
  RZ_MODEL_BACKEND_OPS(RZ_BACKEND_INSTALL_ROW)
  return complete;
}

const ModelBackEndOps* ActiveModelOps() { return GetModelBackEndOps(GetGraphicsBackEnd()); }

ModelBuiltinGraphs g_Builtin = {-1, -1, -1, -1};

// The stored images, made in memory: run-length true-colour TGA files with
// the origin at the bottom left and the version-2 footer.
struct TgaImage {
  uint8_t bytes[172];
  int32_t size = 0;
};

void Put16(uint8_t* at, int value) {
  at[0] = (uint8_t)(value & 0xFF);
  at[1] = (uint8_t)(value >> 8);
}

// Rows of runs: each run is (pixel count, grey); bytesPerPixel 3 or 4 (4:
// alpha 255 and eight alpha bits in the descriptor).
TgaImage MakeTga(int width, int height, int bytesPerPixel, const int (*runs)[2], int runCount) {
  TgaImage image;
  uint8_t* at = image.bytes;
  std::memset(at, 0, 18);
  at[2] = 10;  // run-length true colour
  Put16(at + 12, width);
  Put16(at + 14, height);
  at[16] = (uint8_t)(bytesPerPixel * 8);
  at[17] = bytesPerPixel == 4 ? 8 : 0;
  at += 18;
  for (int row = 0; row < height; ++row) {
    for (int r = 0; r < runCount; ++r) {
      *at++ = (uint8_t)(0x80 | (runs[r][0] - 1));
      for (int c = 0; c < bytesPerPixel; ++c) *at++ = (uint8_t)(c == 3 ? 255 : runs[r][1]);
    }
  }
  std::memset(at, 0, 8);  // no extension area, no developer directory
  std::memcpy(at + 8, "TRUEVISION-XFILE.", 18);
  at += 26;
  image.size = (int32_t)(at - image.bytes);
  return image;
}

const TgaImage& BuiltinImage(ModelBuiltinImage which) {
  static const int kWhite[1][2] = {{8, 255}};
  static const int kBlack[1][2] = {{8, 0}};
  // Four grey steps of 64 pixels each.
  static const int kSteps[4][2] = {{64, 0}, {64, 0x55}, {64, 0xAA}, {64, 0xFF}};
  static const TgaImage images[3] = {MakeTga(8, 8, 4, kWhite, 1), MakeTga(8, 8, 3, kBlack, 1),
                                     MakeTga(256, 8, 3, kSteps, 4)};
  return images[(int)which];
}

void InitBuiltinParams(GraphLoadParams* params) {
  LoadGraphParamInit(params);
  InitGraphCreateParams(&params->create, 32, 1, 0);
  params->create.transparentColor = 0xFF00FF;
}

// Keeps the handle where the graph layer writes -1 when the graph goes, and
// lets a device loss delete the graph (the next use makes it again).
void KeepBuiltin(int32_t graph, int32_t* slot) {
  *slot = graph;
  if (graph < 0) return;
  SetHandleDeleteNotice(graph, slot);
  SetDeleteGraphOnDeviceLost(graph, 1);
}

int32_t LoadStored(ModelBuiltinImage which) {
  GraphLoadParams params;
  InitBuiltinParams(&params);
  const TgaImage& image = BuiltinImage(which);
  return LoadGraphFromImageRequestB(&params, 0, -1, image.bytes, image.size, nullptr, 0, 0);
}

// Walks a type's records lowest to highest index, re-reading the highest
// after every call (a call may make or free handles).
template <class Visit>
void WalkRecords(HandleTypeEntry* entry, Visit visit) {
  for (int32_t i = entry->lowestIndex; i <= entry->highestIndex && i < entry->maxCount; ++i) {
    if (HandleRecordHeader* record = entry->records[i]) visit(record->handle);
  }
}

HandleTypeEntry* Registered(int type) {
  HandleTypeEntry* entry = GetHandleTypeEntry(type);
  return entry && entry->enabled && entry->records ? entry : nullptr;
}

void FlushBatchAndPendingModel() {
  Graphics_Hardware_FlushVertexBatch(0);
  FlushPendingModelDrawIfAny();
}

}  // namespace

void SetModelBackEndOverride(int backEnd, const ModelBackEndOps* ops) {
  if (backEnd != kGraphicsBackEndD3D9 && backEnd != kGraphicsBackEndD3D11) return;
  g_ModelOverride[backEnd] = ops;
  g_ModelInstalled[backEnd] = {};
}

const ModelBackEndOps* GetModelBackEndOps(int backEnd) {
  if (backEnd != kGraphicsBackEndD3D9 && backEnd != kGraphicsBackEndD3D11) return nullptr;
  const ModelBackEndOps* given = g_ModelOverride[backEnd];
  if (!given) given = backEnd == kGraphicsBackEndD3D11 ? GetD3D11ModelBackEndOps() : GetD3D9ModelBackEndOps();
  InstalledModelOps& installed = g_ModelInstalled[backEnd];
  if (!given) return nullptr;
  if (given != installed.given) {
    installed.given = given;
    installed.complete = InstallModelBackEndOps(*given, &installed.ops);
  }
  return installed.complete ? &installed.ops : nullptr;
}

#define RZ_MODEL_OP_DEFINE(Need, Answer, R, Name, Params, Args) \
  R Model_Hardware_##Name Params {                               \
    const ModelBackEndOps* ops = ActiveModelOps();               \
    return ops ? ops->Name Args : R();                           \
  }
RZ_MODEL_BACKEND_OPS(RZ_MODEL_OP_DEFINE)
#undef RZ_MODEL_OP_DEFINE

int SetupAllModelBaseVertexBuffers(int loadingThread) {
  HandleTypeEntry* bases = Registered(kModelBaseHandleType);
  if (!bases) return -1;
  FlushBatchAndPendingModel();
  WalkRecords(bases, [&](int32_t handle) { Model_Hardware_SetupModelBaseBuffers(handle, 1, loadingThread); });
  return 0;
}

int ReleaseAllModelVertexBuffers() {
  FlushBatchAndPendingModel();
  if (HandleTypeEntry* bases = Registered(kModelBaseHandleType)) {
    WalkRecords(bases, [](int32_t handle) {
      ValidateHandleWaitLoad(handle);
      Model_Hardware_ReleaseModelBaseBuffers(handle);
    });
  }
  if (HandleTypeEntry* models = Registered(kModelHandleType)) {
    WalkRecords(models, [](int32_t handle) {
      ValidateHandleWaitLoad(handle);
      Model_Hardware_ReleaseModelBuffers(handle);
    });
  }
  return 0;
}

ModelBuiltinGraphs& GetModelBuiltinGraphs() { return g_Builtin; }

const uint8_t* ModelBuiltinImageBytes(ModelBuiltinImage which, int32_t* size) {
  const TgaImage& image = BuiltinImage(which);
  *size = image.size;
  return image.bytes;
}

void CreateModelDefaultGraphs() {
  KeepBuiltin(LoadStored(ModelBuiltinImage::White), &g_Builtin.white);
  KeepBuiltin(LoadStored(ModelBuiltinImage::Black), &g_Builtin.black);
}

int32_t GetModelGreyRampTexture(int code) {
  if (code == -2) {
    if (g_Builtin.smoothRamp < 0) KeepBuiltin(CreateModelGreyRampTexture(), &g_Builtin.smoothRamp);
    return g_Builtin.smoothRamp;
  }
  if (code == -1) {
    if (g_Builtin.steppedRamp < 0) KeepBuiltin(LoadStored(ModelBuiltinImage::SteppedRamp), &g_Builtin.steppedRamp);
    return g_Builtin.steppedRamp;
  }
  return -1;
}

int32_t CreateModelGreyRampTexture() {
  BaseImage image;
  if (CreateXrgb32BaseImage(256, 8, &image) < 0) return -1;
  for (int y = 0; y < 8; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(image.Pixels + (size_t)y * image.Pitch);
    for (uint32_t x = 0; x < 256; ++x) row[x] = x | x << 8 | x << 16;
  }
  GraphLoadParams params;
  InitBuiltinParams(&params);
  const int32_t graph = LoadGraphFromImageRequest(&params, 0, -1, &image, nullptr, 0, 0);
  DisposeBaseImage(&image);
  return graph;
}

}  // namespace ReRaz
