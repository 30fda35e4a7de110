// The Live2D facility on a stand-in platform whose "libraries" are sets of
// exported names: the core library's lookup and its log lines, start-up and
// shutdown (twice, leaving no block), the model records, and the framework
// glue (string table, cached conversions at their size boundaries, renderer
// statics).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "Core/RzCharCode.h"
#include "Live2D/RzLive2D.h"
#include "Live2D/RzLive2DFramework.h"
#include "Core/RzMemory.h"

using namespace ReRaz;

namespace {

// The address of a g_Files entry doubles as the module handle. Map nodes do not move when other
// paths are added, so a handle stays valid until its entry is erased or the map is cleared.
struct FakeLibrary {
  std::set<std::string> exports;
};
std::map<std::u16string, FakeLibrary> g_Files;
// g_Loads counts successful loads only, since an unknown path returns before the increment;
// g_Frees counts each call to the free operation.
int g_Loads = 0, g_Frees = 0;

std::u16string Text(const WChar* text) { return std::u16string(reinterpret_cast<const char16_t*>(text)); }

// The lambdas capture nothing, so they can serve as plain function pointers, and their state has
// to live in the globals above. Paths are compared as exact text: nothing folds case or resolves a
// relative path.
const Live2DPlatformOps kFake = {
    [](const WChar* path) -> void* {
      auto it = g_Files.find(Text(path));
      if (it == g_Files.end()) return nullptr;
      ++g_Loads;
      return &it->second;
    },
    [](void* module, const char* name) -> void* {
      // Any non-null pointer means "found". The module's own address serves for that, but it is
      // not a function and must not be called.
      return static_cast<FakeLibrary*>(module)->exports.count(name) ? module : nullptr;
    },
    [](void*) { ++g_Frees; },
    [](WChar* out, size_t) {
      const char16_t folder[] = u"C:\\game\\";
      // The bound includes the terminator: eight characters and the zero make nine units.
      for (size_t i = 0; i < sizeof folder / 2; ++i) out[i] = (WChar)folder[i];
      return true;
    },
};

// Must stay the folder given by kFake followed by the file name, or the default lookup finds
// nothing in g_Files.
const char16_t kDefaultPath[] = u"C:\\game\\Live2DCubismCore.dll";

struct Names {
  std::vector<std::string> plain, decorated;
};
Names AllNames() {
  Names names;
// Each list entry adds one item to both vectors, so entry n of the list is at index n - 1 in
// either form.
#define RZ_TEST_NAME(N, Name, Decorated, P, D) \
  names.plain.push_back(#Name);                \
  names.decorated.push_back(Decorated);
  RZ_LIVE2D_CORE_ENTRIES(RZ_TEST_NAME)
#undef RZ_TEST_NAME
  return names;
}

class Live2DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The override goes in before a test can load anything, so the real platform is not asked for
    // a library.
    SetLive2DPlatformOverride(&kFake);
    g_Files.clear();
    g_Loads = g_Frees = 0;
  }
  void TearDown() override {
    // Terminating comes first, while the fake is still installed, so that a module it releases
    // goes back to the fake. The path is then emptied, because a leftover one would replace the
    // default lookup in the next test.
    TerminateLive2D();
    GetLive2DCoreLibrary().path[0] = 0;
    SetLive2DPlatformOverride(nullptr);
  }
  // Loads the library at the default path with these exports; the log.
  static std::string Load(const std::vector<std::string>& exports, int* result) {
    // Assigning to an existing path replaces its exports, so one test can call Load repeatedly
    // with different sets.
    g_Files[kDefaultPath] = FakeLibrary{{exports.begin(), exports.end()}};
    ::testing::internal::CaptureStderr();
    *result = LoadLive2DCoreLibrary();
    // The capture ends before the unload, so the returned text holds the output of the load alone.
    std::string log = ::testing::internal::GetCapturedStderr();
    // Needed after a failed lookup too: the file itself was opened even when an entry is missing.
    UnloadLive2DCoreLibrary();
    return log;
  }
};

constexpr char kLoaded[] = "Live2DCubismCore.dll の読み込みに成功しました";

// Each library lacking one entry fails at that entry with its own line; the
// plain set is tried first, the decorated set only without the plain
// csmGetVersion.
TEST_F(Live2DTest, CoreLookupAndItsLogLines) {
  const Names names = AllNames();
  int result = 0;
  std::string log = Load(names.plain, &result);
  EXPECT_EQ(result, 0);
  EXPECT_NE(log.find(kLoaded), std::string::npos);
  EXPECT_EQ(log.find("Error"), std::string::npos);

  log = Load(names.decorated, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(log.find("Error"), std::string::npos);

  struct Case {
    const char* name;
    std::vector<std::string> exports;
    const char* line;
  };
  std::vector<std::string> noIndices = names.plain;
  // Index 34 is entry 35, csmGetDrawableIndices; in the same way index 11 below is entry 12.
  noIndices.erase(noIndices.begin() + 34);
  std::vector<std::string> noParameterIds = names.decorated;
  noParameterIds.erase(noParameterIds.begin() + 11);
  // Both sets lack their first entry. Without the plain csmGetVersion the lookup turns to the
  // decorated set, fails at its first name, and so reports the decorated form.
  std::vector<std::string> neither(names.plain.begin() + 1, names.plain.end());
  neither.insert(neither.end(), names.decorated.begin() + 1, names.decorated.end());
  // The white space belongs to the expected text: the plain name is followed by a blank and three
  // TABs, the decorated names by TABs alone, four and five here.
  const Case cases[] = {
      {"plain without entry 35", noIndices, "Error : Live2D API csmGetDrawableIndices \t\t\tを取得できませんでした"},
      {"decorated without entry 12", noParameterIds,
       "Error : Live2D API _csmGetParameterIds@4\t\t\t\tを取得できませんでした"},
      {"entry 1 in neither form", neither, "Error : Live2D API _csmGetVersion@0\t\t\t\t\tを取得できませんでした"},
  };
  for (const Case& c : cases) {
    log = Load(c.exports, &result);
    EXPECT_EQ(result, -1) << c.name;
    // The success line appears although the result is -1, because it reports the opening of the
    // file, which comes before the lookup of its entries.
    EXPECT_NE(log.find(kLoaded), std::string::npos) << c.name;
    EXPECT_NE(log.find(c.line), std::string::npos) << c.name << "\n" << log;
    EXPECT_EQ(log.find("Error", log.find("Error") + 1), std::string::npos) << c.name;  // one line only
  }
  // Every single missing entry names that entry.
  for (int n = 2; n <= 36; ++n) {
    // The count starts at 2 because a library without entry 1 would switch to the decorated names.
    // For n = 2 index 1 is erased and plain[1] must be named.
    std::vector<std::string> exports = names.plain;
    exports.erase(exports.begin() + (n - 1));
    log = Load(exports, &result);
    EXPECT_EQ(result, -1) << n;
    EXPECT_NE(log.find("API " + names.plain[(size_t)n - 1]), std::string::npos) << n;
  }
}

TEST_F(Live2DTest, LibraryPathAndFailures) {
  int result = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(LoadLive2DCoreLibrary(), -1);  // nothing in the program's folder: silent
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("Live2D"), std::string::npos);

  // A set path: loaded only when absolute; a failure names the default file.
  const Names names = AllNames();
  g_Files[u"D:\\core\\other.dll"] = FakeLibrary{{names.plain.begin(), names.plain.end()}};
  // The same library is also known under the relative name, so the fake would load it if asked.
  // The -1 for that path therefore comes from the check for an absolute path.
  g_Files[u"other.dll"] = g_Files[u"D:\\core\\other.dll"];
  struct Case {
    const char16_t* path;
    int result;
  };
  for (const Case& c : {Case{u"D:\\core\\other.dll", 0}, Case{u"other.dll", -1}, Case{u"D:\\none.dll", -1}}) {
    std::u16string path = c.path;
    // The bound is inclusive in order to copy the terminator, which cuts off the rest of a longer
    // path from the round before.
    for (size_t i = 0; i <= path.size(); ++i) GetLive2DCoreLibrary().path[i] = (WChar)path.c_str()[i];
    ::testing::internal::CaptureStderr();
    result = LoadLive2DCoreLibrary();
    const std::string log = ::testing::internal::GetCapturedStderr();
    UnloadLive2DCoreLibrary();
    EXPECT_EQ(result, c.result);
    if (c.result < 0) {
      EXPECT_NE(log.find("Live2DCubismCore.dll の読み込みに失敗しました"), std::string::npos);
    }
  }
  // Of the three paths only the first reaches a successful load. The single free shows that
  // unloading after a failed load releases nothing.
  EXPECT_EQ(g_Loads, 1);
  EXPECT_EQ(g_Frees, 1);
}

// Without a renderer's archive the start loads the library, then releases
// everything again: twice in a row, leaving no block.
TEST_F(Live2DTest, StartWithoutArchiveReleasesEverything) {
  const Names names = AllNames();
  g_Files[kDefaultPath] = FakeLibrary{{names.plain.begin(), names.plain.end()}};
  const uint32_t before = GetAllocCount();
  // The second round would expose state left by the first, such as a module still held or a start
  // flag still set.
  for (int cycle = 0; cycle < 2; ++cycle) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(InitializeLive2D(), -1);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(kLoaded), std::string::npos);
    EXPECT_EQ(log.find("Error"), std::string::npos);
    EXPECT_EQ(GetLive2DSystemState().started, 0);
    EXPECT_EQ(GetLive2DCoreLibrary().module, nullptr);
    EXPECT_EQ(GetLive2DSystemState().strings, nullptr);
    EXPECT_EQ(GetLive2DFrameworkStatics().trueValue, nullptr);
    // With the start undone this answers -1; in ModelRecords, where the test registers the handle
    // type itself, the same call gives 0.
    EXPECT_EQ(DeleteAllLive2DModels(), -1);
    EXPECT_EQ(TerminateLive2D(), 0);  // a second release does nothing
  }
  // One free per round: the failed start has already released the module, and TerminateLive2D does
  // not release it again.
  EXPECT_EQ(g_Frees, 2);
  EXPECT_EQ(GetAllocCount(), before);
}

TEST_F(Live2DTest, ModelRecords) {
  // The facility is not started in this test, so the handle type is registered by hand and
  // unregistered at the end.
  RegisterHandleType(kLive2DModelHandleType, (int32_t)sizeof(Live2DModelRecord), kLive2DModelMaxCount,
                     InitLive2DModelRecord, ReleaseLive2DModelRecord, nullptr, RZ_W("Live2DModel"));
  const int32_t handle = AllocTypedHandle(kLive2DModelHandleType, 0, -1);
  auto* record = reinterpret_cast<Live2DModelRecord*>(GetHandleRecord(handle));
  ASSERT_NE(record, nullptr);
  // These are the values a new record has before anything is set: scale 1 in both directions,
  // index -1 and no model.
  EXPECT_EQ(record->reserved, 0u);
  EXPECT_EQ(record->scaleX, 1.0f);
  EXPECT_EQ(record->scaleY, 1.0f);
  EXPECT_EQ(record->state, 0);
  EXPECT_EQ(record->index, -1);
  EXPECT_EQ(record->model, nullptr);
  const int32_t owning = AllocTypedHandle(kLive2DModelHandleType, 0, -1);
  // The record takes over this object. The test does not delete it and leaves that to the release
  // of the record.
  reinterpret_cast<Live2DModelRecord*>(GetHandleRecord(owning))->model = NewLive2DObject<D_JsonString>("model");
  // One record is freed singly, so that DeleteAllLive2DModels meets only the remaining one.
  EXPECT_EQ(FreeTypedHandle(handle, 0, 0), 0);
  EXPECT_EQ(DeleteAllLive2DModels(), 0);
  EXPECT_EQ(GetHandleRecord(owning), nullptr);
  UnregisterHandleType(kLive2DModelHandleType);
}

// The cached conversions: inline up to 62 units, a heap block from 63 on;
// converted once until the text changes.
TEST_F(Live2DTest, CachedConversionsAtTheirBoundaries) {
  InitCharCodes();
  const CharCodeId narrow = GetNarrowCharCode();
  // The narrow code is shared by the whole process: it is fixed here so the result does not depend
  // on the machine, and put back at the end.
  SetNarrowCharCode(kCharCodeUtf8);
  struct Case {
    size_t length;
    bool inlineNarrow, inlineWide;
  };
  // The letter 'a' takes one unit in either form, so both conversions cross the limit at the same
  // length: 62 still fits inline, 63 does not.
  for (const Case& c : {Case{0, true, true}, Case{62, true, true}, Case{63, false, false}}) {
    const std::string text(c.length, 'a');
    D_JsonString* value = NewLive2DObject<D_JsonString>(text.c_str());
    D_csmString& string = value->GetString();
    const char* n = value->GetLive2DStringNarrow();
    const WChar* w = value->GetLive2DStringWide();
    ASSERT_NE(n, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::string(n), text) << c.length;
    EXPECT_EQ(Text(w), std::u16string(c.length, u'a')) << c.length;
    // Comparing the returned pointer with the inline buffer tells where the text is stored.
    EXPECT_EQ(n == string.narrowInline, c.inlineNarrow) << c.length;
    EXPECT_EQ((const void*)w == string.wideInline, c.inlineWide) << c.length;
    EXPECT_EQ(value->GetLive2DStringNarrow(), n);  // cached
    // New text makes the cached result stale, so n and w must not be read after this. At length 63
    // the text also goes from a heap block back to a short one.
    value->SetText("b");
    EXPECT_EQ(std::string(value->GetLive2DStringNarrow()), "b");
    DeleteLive2DFrameworkObject(value);
  }
  SetNarrowCharCode(narrow);
}

// A code nothing converts into gives an empty text, not the one an earlier
// text left in the buffer, and fills no cache: under a known code the next
// call converts.
TEST_F(Live2DTest, FailedConversionStaysUnconverted) {
  InitCharCodes();
  const CharCodeId narrow = GetNarrowCharCode(), wide = GetWideCharCode();
  SetNarrowCharCode(kCharCodeUtf8);
  SetWideCharCode(kCharCodeUtf16Le);
  D_JsonString* value = NewLive2DObject<D_JsonString>("abc");
  EXPECT_EQ(std::string(value->GetLive2DStringNarrow()), "abc");
  EXPECT_EQ(Text(value->GetLive2DStringWide()), u"abc");
  constexpr CharCodeId kUnknown = (CharCodeId)1250;
  SetNarrowCharCode(kUnknown);
  SetWideCharCode(kUnknown);
  // Without new text the cached "abc" could be returned and the unknown code would not be tried.
  value->SetText("xyz");
  EXPECT_EQ(std::string(value->GetLive2DStringNarrow()), "");
  EXPECT_EQ(Text(value->GetLive2DStringWide()), u"");
  EXPECT_EQ(value->GetString().narrow.converted, 0);
  EXPECT_EQ(value->GetString().wide.converted, 0);
  SetNarrowCharCode(kCharCodeUtf8);
  SetWideCharCode(kCharCodeUtf16Le);
  // The text was not set again: "xyz" comes out because the failed attempts left both converted
  // flags at 0.
  EXPECT_EQ(std::string(value->GetLive2DStringNarrow()), "xyz");
  EXPECT_EQ(Text(value->GetLive2DStringWide()), u"xyz");
  DeleteLive2DFrameworkObject(value);
  SetNarrowCharCode(narrow);
  SetWideCharCode(wide);
}

TEST_F(Live2DTest, StringTableAndRendererStatics) {
  const uint32_t before = GetAllocCount();
  Live2DStringTable* table = CreateLive2DStringTable();
  ASSERT_NE(table, nullptr);
  // Entry 1 is left as the table was created, so the release has to get past a gap within the
  // count of 3.
  table->entries[0] = NewLive2DObject<D_csmString>("first");
  table->entries[2] = NewLive2DObject<D_csmString>(std::string(100, 'x').c_str());
  table->count = 3;
  ReleaseLive2DStringTable(table);
  ReleaseLive2DStringTable(nullptr);
  DeleteLive2DFrameworkObject(nullptr);

  ReleaseLive2DRendererState();  // neither object: nothing
  Live2DRendererStatics& statics = GetLive2DRendererStatics();
  statics.renderState = NewLive2DObject<D_CubismRenderState_ReRaz>();
  // A stored element gives the render state memory of its own, which must be freed along with the
  // object.
  statics.renderState->stored.PushBack({});
  statics.second = NewLive2DObject<D_JsonNullValue>();
  ReleaseLive2DRendererState();
  EXPECT_EQ(statics.renderState, nullptr);
  EXPECT_EQ(statics.second, nullptr);
  // This one count covers the table, its strings, both renderer objects and the stored element.
  EXPECT_EQ(GetAllocCount(), before);
}

}  // namespace
