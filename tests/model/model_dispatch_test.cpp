// The model dispatch and device hooks against the recording back end, and
// the built-in graphs: the stored TGA images and the ramps made from them.
#include <gtest/gtest.h>

#include "FakeGraphics.h"
#include "ModelFixture.h"
#include "Image/RzBaseImage.h"
#include "Graphics/RzGraph.h"
#include "Image/RzImageDecode.h"

using namespace ReRaz;
using namespace rzmodel;
using Calls = std::vector<std::string>;

namespace {

using ModelDispatch = ModelTest;

std::string Handle(const char* name, int32_t handle) { return std::string(name) + "(" + std::to_string(handle) + ")"; }

// A complete table that records nothing (the renderer's own would read the null records).
const ModelBackEndOps* SilentOps() {
  static const ModelBackEndOps ops = [] {
    ModelBackEndOps o{};
    o.name = "silent";
#define RZ_SILENT_MEMBER(Need, Answer, R, Name, Params, Args) o.Name = [] Params { return R(); };
    RZ_MODEL_BACKEND_OPS(RZ_SILENT_MEMBER)
#undef RZ_SILENT_MEMBER
    return o;
  }();
  return &ops;
}

void CallEveryOperation() {
  Model_Hardware_SetupMeshDrawState(nullptr);
  Model_Hardware_DrawMesh(nullptr, -1);
  Model_Hardware_RestoreWorldMatrix();
  Model_Hardware_RefreshModelVertices(1);
  Model_Hardware_SetupModelBaseBuffers(1, 1, 0);
  Model_Hardware_SetupModelBuffers(1, 0);
  Model_Hardware_NoOp(nullptr);
  Model_Hardware_FreeTriangleListWork(nullptr);
  Model_Hardware_ReleaseModelBaseBuffers(1);
  Model_Hardware_ReleaseModelBuffers(1);
  Model_Hardware_FreeCommonBuffer();
}

// Only the active renderer's model back end is called; a renderer without
// one (or a table missing a required operation) answers 0 and draws nothing.
TEST_F(ModelDispatch, ForwardsToTheActiveRenderersBackEndOnly) {
  CallEveryOperation();
  EXPECT_EQ(Log().calls.size(), 11u);

  SetModelBackEndOverride(kGraphicsBackEndD3D11, SilentOps());
  SetModelBackEndOverride(kGraphicsBackEndD3D9, RecordingModelOps());
  Log() = {};
  CallEveryOperation();
  EXPECT_EQ(Log().calls, Calls{});
  SetModelBackEndOverride(kGraphicsBackEndD3D9, nullptr);

  ModelBackEndOps lacking = *RecordingModelOps();
  lacking.name = "lacking";
  lacking.DrawMesh = nullptr;
  lacking.RestoreWorldMatrix = nullptr;  // optional
  SetModelBackEndOverride(kGraphicsBackEndD3D11, &lacking);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(GetModelBackEndOps(kGraphicsBackEndD3D11), nullptr);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("必須の操作 DrawMesh がありません"), std::string::npos) << log;
  EXPECT_EQ(Model_Hardware_SetupMeshDrawState(nullptr), 0);
  EXPECT_EQ(Log().calls, Calls{});
  lacking.DrawMesh = RecordingModelOps()->DrawMesh;
  SetModelBackEndOverride(kGraphicsBackEndD3D11, &lacking);
  EXPECT_EQ(Model_Hardware_RestoreWorldMatrix(), 0);
  EXPECT_EQ(Log().calls, Calls{});
}

// Both hooks flush the pending draw first, then walk the bases (and the
// models) in index order.
TEST_F(ModelDispatch, DeviceHooksWalkEveryHandle) {
  FixturePlan plan;
  const int32_t first = BuildModelBase(plan);
  const int32_t second = BuildModelBase(plan);
  const int32_t model = BuildModel(first, plan);
  PendingModelDraw = Model(model);

  EXPECT_EQ(SetupAllModelBaseVertexBuffers(0), 0);
  EXPECT_EQ(PendingModelDraw, nullptr);
  EXPECT_EQ(Log().drawn.size(), 1u);
  const Calls setup = {"SetupModelBaseBuffers(" + std::to_string(first) + ",1,0)",
                       "SetupModelBaseBuffers(" + std::to_string(second) + ",1,0)"};
  EXPECT_EQ(Calls(Log().calls.end() - 2, Log().calls.end()), setup);

  Log() = {};
  EXPECT_EQ(ReleaseAllModelVertexBuffers(), 0);
  EXPECT_EQ(Log().calls, (Calls{Handle("ReleaseModelBaseBuffers", first), Handle("ReleaseModelBaseBuffers", second),
                                Handle("ReleaseModelBuffers", model)}));
}

// The stored images are complete run-length TGA files of the documented
// sizes, and decode to the documented pixels.
TEST(ModelBuiltinImages, StoredTgaFiles) {
  struct Case {
    ModelBuiltinImage image;
    int32_t size, width;
    std::vector<std::pair<int, uint32_t>> pixels;  // column of row 0 -> ARGB
  };
  const Case cases[] = {
      {ModelBuiltinImage::White, 84, 8, {{0, 0xFFFFFFFF}, {7, 0xFFFFFFFF}}},
      {ModelBuiltinImage::Black, 76, 8, {{0, 0xFF000000}}},
      {ModelBuiltinImage::SteppedRamp, 172, 256,
       {{63, 0xFF000000}, {64, 0xFF555555}, {191, 0xFFAAAAAA}, {192, 0xFFFFFFFF}}},
  };
  for (const Case& c : cases) {
    int32_t size = 0;
    const uint8_t* bytes = ModelBuiltinImageBytes(c.image, &size);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(bytes[2], 10);  // run-length true colour
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + size - 18), "TRUEVISION-XFILE.");
    ImageLoadParams params;
    FillImageLoadParams(&params, 0);
    BaseImage image{};
    ASSERT_EQ(DecodeImageToBaseImage(&params, nullptr, bytes, (uint64_t)size, 1, 0, 0, 0, &image, nullptr, nullptr),
              0);
    EXPECT_EQ(image.Width, c.width);
    EXPECT_EQ(image.Height, 8);
    for (const auto& [x, argb] : c.pixels) {
      EXPECT_EQ(GetBaseImagePixelArgb32(&image, x, 7) | (image.Color.AlphaWidth ? 0 : 0xFF000000u), argb) << x;
    }
    DisposeBaseImage(&image);
  }
}

TEST_F(ModelDispatch, BuiltinGraphsMadeOnDemandAndAgainAfterDeletion) {
  for (int code : {0, 5, -3}) EXPECT_EQ(GetModelGreyRampTexture(code), -1) << code;
  EXPECT_EQ(GetModelBuiltinGraphs().smoothRamp, -1);

  const int32_t smooth = GetModelGreyRampTexture(-2);
  ASSERT_GT(smooth, 0);
  EXPECT_EQ(GetModelGreyRampTexture(-2), smooth);
  const int32_t stepped = GetModelGreyRampTexture(-1);
  EXPECT_GT(stepped, 0);
  CreateModelDefaultGraphs();
  EXPECT_GT(GetModelBuiltinGraphs().white, 0);
  EXPECT_GT(GetModelBuiltinGraphs().black, 0);

  // A deleted graph (as a device loss deletes it) reads -1 and is made anew.
  FreeTypedHandle(smooth, 0, 0);
  EXPECT_EQ(GetModelBuiltinGraphs().smoothRamp, -1);
  const int32_t again = GetModelGreyRampTexture(-2);
  EXPECT_GT(again, 0);
  EXPECT_EQ(GetModelBuiltinGraphs().smoothRamp, again);
}

}  // namespace
