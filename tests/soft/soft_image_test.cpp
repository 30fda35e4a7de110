// Soft image handles: the handle type's registration and removal, and that
// deleting them all gives back each image's pixels.
#include <gtest/gtest.h>

#include "Core/RzASyncLoad.h"
#include "Image/RzBaseImage.h"
#include "Core/RzHandle.h"
#include "Core/RzMemory.h"
#include "Software/RzSoftImage.h"
#include "Core/RzThread.h"

using namespace ReRaz;

namespace {

constexpr int kSoftImageType = 2;

struct Record {
  HandleRecordHeader header;
  BaseImage image;
};

class SoftImage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(0, InitializeASyncLoad(GetCurrentEngineThreadId())); }
  static void TearDownTestSuite() { TerminateASyncLoad(); }
  void TearDown() override { TerminateSoftImageHandle(); }

  // A handle holding a 16 x 16 image with its own pixels.
  static int32_t NewSoftImage() {
    const int32_t handle = AllocTypedHandle(kSoftImageType, 0, -1);
    if (handle < 0) return -1;
    auto* record = reinterpret_cast<Record*>(GetHandleRecord(handle));
    if (!record || CreateArgb32BaseImage(16, 16, &record->image) != 0) return -1;
    return handle;
  }
};

TEST_F(SoftImage, RegistrationIsOncePerStartAndRemovalNeedsIt) {
  EXPECT_EQ(-1, TerminateSoftImageHandle());
  EXPECT_EQ(0, DeleteAllSoftImage());  // no type, no handle: nothing happens
  ASSERT_EQ(0, InitializeSoftImageHandle());
  const HandleTypeEntry* entry = GetHandleTypeEntry(kSoftImageType);
  ASSERT_TRUE(entry && entry->enabled);
  EXPECT_EQ((int32_t)sizeof(Record), entry->recordSize);
  EXPECT_EQ(-1, InitializeSoftImageHandle());
  EXPECT_EQ(0, TerminateSoftImageHandle());
  EXPECT_FALSE(GetHandleTypeEntry(kSoftImageType)->enabled);
  EXPECT_EQ(-1, TerminateSoftImageHandle());
}

TEST_F(SoftImage, ATypeTakenByAnotherOwnerIsRefused) {
  ASSERT_EQ(0, RegisterHandleType(kSoftImageType, sizeof(Record), 4, nullptr, nullptr, nullptr, RZ_W("Other")));
  EXPECT_EQ(-1, InitializeSoftImageHandle());
  EXPECT_EQ(-1, TerminateSoftImageHandle());  // not ours to remove
  EXPECT_TRUE(GetHandleTypeEntry(kSoftImageType)->enabled);
  EXPECT_EQ(0, UnregisterHandleType(kSoftImageType));
}

TEST_F(SoftImage, DeleteAllAndRemovalGiveBackThePixels) {
  const uint32_t blocksBefore = GetAllocCount();
  ASSERT_EQ(0, InitializeSoftImageHandle());
  const uint32_t blocksRegistered = GetAllocCount();
  const int32_t a = NewSoftImage(), b = NewSoftImage();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(0, DeleteAllSoftImage());
  EXPECT_EQ(nullptr, GetHandleRecord(a));
  EXPECT_EQ(nullptr, GetHandleRecord(b));
  EXPECT_EQ(blocksRegistered, GetAllocCount());
  EXPECT_EQ(0, DeleteAllSoftImage());  // none left: nothing happens
  // Removal frees what is still there.
  ASSERT_GE(NewSoftImage(), 0);
  EXPECT_EQ(0, TerminateSoftImageHandle());
  EXPECT_EQ(blocksBefore, GetAllocCount());
}

}  // namespace
