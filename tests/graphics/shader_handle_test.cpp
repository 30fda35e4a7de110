// Shader handles, the user shader selection and texture slots, and the buffer
// data checks, against the recording fakes.
#include <gtest/gtest.h>

#include "FakeGraphics.h"
#include "Core/RzASyncLoad.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzShaderHandle.h"
#include "Core/RzThread.h"

using namespace ReRaz;
using rzfake::Record;
using Calls = std::vector<std::string>;

namespace {

// Shaders, graphs and a buffer are made against a fake renderer, and each test checks return codes
// together with what is left behind: recorded calls, handle counts, selections, slots or bytes.
// The 16 bytes serve both as shader code and, in the buffer test, as four 4-byte elements.
const uint8_t kCode[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Compared before and after a failed creation, so a handle that was allocated but not freed shows
// as a difference.
int ShaderCount() { return GetHandleTypeEntry(kShaderHandleType)->count; }

class ShaderHandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rzfake::InstallFakes();
    rzfake::StartGraphicsWithFakes();
    // Creation asks for both of these, so every test starts with a device that accepts shaders and
    // changes one answer to provoke a refusal.
    rzfake::SetResult("IsDeviceValid", 1);
    rzfake::SetResult("GetShaderVersionLevel", 500);
  }
  void TearDown() override {
    // The loading threads must end before the graphics they call into is stopped.
    if (threads) {
      SetASyncLoadEnabled(0);
      EXPECT_EQ(0, StopASyncLoadThreads());
    }
    rzfake::StopGraphics();
  }
  bool threads = false;
};

TEST_F(ShaderHandleTest, CreatesShadersOnlyWhereTheDeviceHasThem) {
  int32_t vertex = -1;
  const Calls calls = Record([&] { vertex = CreateShaderFromMemory(0, kCode, 16, 0, 0, 0); });
  ASSERT_GT(vertex, 0);
  // The new handle is already an argument of Shader_Create, so it exists before the renderer's
  // answer is known and has to be freed when that answer is -1.
  EXPECT_EQ((Calls{"IsDeviceValid()", "GetShaderVersionLevel()",
                   "Shader_Create(" + std::to_string(vertex) + ",0,ptr,16,0,0)"}),
            calls);
  EXPECT_EQ(vertex, GetShaderRecord(vertex, 0)->header.handle);

  rzfake::SetResult("Shader_Create", -1);
  const int before = ShaderCount();
  EXPECT_EQ(-1, CreatePixelShaderFromMemory(kCode, 16));
  EXPECT_EQ(before, ShaderCount());
  // Each earlier failure is undone first, so the next refusal has a single cause.
  rzfake::SetResult("Shader_Create", 0);
  rzfake::SetResult("GetShaderVersionLevel", 0);
  EXPECT_EQ(-1, CreatePixelShaderFromMemory(kCode, 16));
  rzfake::SetResult("GetShaderVersionLevel", 500);
  rzfake::SetResult("IsDeviceValid", 0);
  EXPECT_EQ(-1, CreatePixelShaderFromMemory(kCode, 16));
  EXPECT_EQ(before, ShaderCount());
}

TEST_F(ShaderHandleTest, SelectionTakesOnlyShadersOfItsKindAndForgetsDeletedOnes) {
  const int32_t vertex = CreateShaderFromMemory(0, kCode, 16, 0, 0, 0);
  const int32_t pixel = CreatePixelShaderFromMemory(kCode, 16);
  ASSERT_TRUE(vertex > 0 && pixel > 0);
  EXPECT_EQ(0, SelectUserPixelShader(pixel));
  EXPECT_EQ(-1, SelectUserPixelShader(vertex));
  EXPECT_EQ(pixel, g_UserShaders.pixelShader);  // kept
  EXPECT_EQ(-1, SelectUserVertexShader(pixel));
  EXPECT_EQ(0, SelectUserVertexShader(vertex));
  EXPECT_EQ(-1, SelectUserVertexShader(vertex + 1));
  EXPECT_EQ(vertex, g_UserShaders.vertexShader);

  // Deleting a selected shader clears its own selection to 0 and leaves the other kind's alone.
  const Calls calls = Record([&] { DeleteEngineHandle(pixel); });
  EXPECT_EQ((Calls{"Shader_Release(ptr)"}), calls);
  EXPECT_EQ(0, g_UserShaders.pixelShader);
  EXPECT_EQ(vertex, g_UserShaders.vertexShader);
  EXPECT_EQ(0, SelectUserVertexShader(0));
  EXPECT_EQ(0, g_UserShaders.vertexShader);
}

TEST_F(ShaderHandleTest, TextureSlotsTakeGraphsInRange) {
  const int32_t graph = CreateDrawableGraph(8, 8, 0);
  ASSERT_GT(graph, 0);
  struct Case {
    int slot;
    int32_t handle;
    int result;
  };
  // Slots run from 0 to 15, and a refused bind leaves its slot at -1, which reads as empty.
  const Case cases[] = {{16, graph, -1}, {-1, graph, -1}, {3, graph, 0}, {15, graph, 0}, {4, graph + 1, -1},
                        {5, 12345, -1}};
  for (const Case& c : cases) EXPECT_EQ(c.result, BindUserShaderTexture(c.slot, c.handle)) << c.slot;
  EXPECT_EQ(graph, GetUserShaderTextureSlot(3));
  EXPECT_EQ(graph, GetUserShaderTextureSlot(15));
  EXPECT_EQ(-1, GetUserShaderTextureSlot(4));
  // Unlike an unknown handle, -1 is accepted and empties the slot.
  EXPECT_EQ(0, BindUserShaderTexture(3, -1));
  EXPECT_EQ(-1, GetUserShaderTextureSlot(3));
}

TEST_F(ShaderHandleTest, FailedQueuedCreationFreesTheHandle) {
  ASSERT_EQ(0, StartASyncLoadThreads(2));
  threads = true;
  const int before = ShaderCount();
  rzfake::SetResult("Shader_Create", -1);
  // Queued creation returns a positive handle even though the renderer will refuse it; the failure
  // shows only in the lookups that follow.
  const int32_t shader = CreateShaderFromMemory(1, kCode, 16, 0, 1, 0);
  ASSERT_GT(shader, 0);
  EXPECT_EQ(nullptr, GetShaderRecord(shader, 0));
  EXPECT_EQ(-1, SelectUserPixelShader(shader));
  EXPECT_EQ(before, ShaderCount());
  // Changed only after the failure has been seen, since the queued creation could otherwise pick
  // up the new answer.
  rzfake::SetResult("Shader_Create", 0);
  const int32_t good = CreateShaderFromMemory(1, kCode, 16, 0, 1, 0);
  ASSERT_GT(good, 0);
  EXPECT_NE(nullptr, GetShaderRecord(good, 0));
  EXPECT_EQ(0, GetShaderRecord(good, 0)->header.asyncCount);
}

TEST_F(ShaderHandleTest, BufferDataMustFitTheBuffer) {
  const int32_t buffer = AllocTypedHandle(kVertexBufferHandleType, 0, -1);
  ASSERT_GT(buffer, 0);
  auto* record = reinterpret_cast<BufferRecord*>(GetHandleRecord(buffer));
  uint8_t kept[40] = {};
  record->elementSize = 4;
  record->elementCount = 10;
  // This is a stack array, so it is detached again before the handle is freed.
  record->keptData = kept;
  struct Case {
    int start, count, result;
  };
  // Start plus count may reach 10 but not pass it: 6 + 4 fits, 7 + 4 does not, and an empty copy
  // at 10 succeeds.
  for (const Case& c : {Case{0, 4, 0}, Case{6, 4, 0}, Case{7, 4, -1}, Case{-1, 2, -1}, Case{10, 0, 0}}) {
    EXPECT_EQ(c.result, CopyVertexBufferContents(c.start, kCode, c.count, buffer)) << c.start << "+" << c.count;
  }
  // Element 6 begins at byte 6 * 4 = 24, and four elements end at byte 39. Had the refused copy at
  // 7 written anything, byte 39 would hold kCode[11].
  EXPECT_EQ(kCode[0], kept[24]);
  EXPECT_EQ(kCode[15], kept[39]);
  EXPECT_EQ(-1, SetIndexBufferData(0, kCode, 1, buffer));  // not an index buffer
  record->keptData = nullptr;
  EXPECT_EQ((Calls{"ReleaseBufferHandle(ptr)"}), Record([&] { FreeTypedHandle(buffer, 0, 0); }));
}

}  // namespace
