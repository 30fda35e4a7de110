/*
 * Records each call the engine makes on a back end as a line of text in one shared log, so that
 * tests can compare what was asked of the renderer. The Direct3D 11 and Direct3D 9 tables only log
 * and give canned answers, while the software table also keeps real pixels for part of its
 * drawing. Log, canned results, caps and window state live in the single object behind Fake().
 * InstallFakes resets that object and registers the tables, StartGraphicsWithFakes then starts the
 * engine on them, and StopGraphics shuts the engine down before it takes them out again.
 */
#include "FakeGraphics.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Software/RzMemImg.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "Core/RzASyncLoad.h"
#include "Filter/RzFilter.h"
#include "Font/RzFontPlatform.h"
#include "Core/RzThread.h"

using namespace ReRaz;

namespace rzfake {
namespace {
// The software renderer's memory image, as the fake keeps it (handed to the
// engine as an opaque MemImg).
struct FakeImage {
  // The pitch is in bytes. Pixel type 1 takes four bytes a pixel, type 0 two, and other types one.
  int width = 0, height = 0, pitch = 0, pixelType = 0;
  // Empty in a derived image, whose pixels pointer leads into the buffer of its source.
  std::vector<uint8_t> own;
  uint8_t* pixels = nullptr;
  // Stays empty unless CreateImage is asked for a palette; GetImageInfo then reports null.
  std::vector<uint32_t> palette;
  int transparentIndex = 0;
  int alpha = 0;
  // Held in the raw format of the pixels, because drawing compares it with the stored value
  // directly.
  uint32_t transparentColor = 0;
};
// These casts hold only for images made by this fake, since nothing marks a pointer as a
// FakeImage.
FakeImage* Img(MemImg* image) { return reinterpret_cast<FakeImage*>(image); }
const FakeImage* Img(const MemImg* image) { return reinterpret_cast<const FakeImage*>(image); }
MemImg* Mem(FakeImage* image) { return reinterpret_cast<MemImg*>(image); }
}  // namespace

// Being local to the function, the state is built on first use, so it is ready even for callers
// that run during static initialisation.
FakeState& Fake() {
  static FakeState state;
  return state;
}

// The entry is the name as it appears in the log, prefix included: "Initialize" for Direct3D 11,
// "d3d9.Initialize" for Direct3D 9, "sw.BltImage" for software. The result stays in force until
// InstallFakes clears the table.
void SetResult(const std::string& entry, int result) {
  Fake().behaviours[entry] = [result] { return result; };
}

void ClearCalls() { Fake().calls.clear(); }

// Whatever was logged before is lost; the returned list is a copy, so later calls do not change
// it.
std::vector<std::string> Record(const std::function<void()>& action) {
  ClearCalls();
  action();
  return Fake().calls;
}

// Returns the first call that starts with the prefix and all that follow it, matching or not. With
// the log A(), B(1), C() the prefix "B" gives B(1), C(). No match gives an empty list.
std::vector<std::string> CallsSince(const std::string& prefix) {
  const auto& calls = Fake().calls;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].compare(0, prefix.size(), prefix) == 0) return {calls.begin() + (long)i, calls.end()};
  }
  return {};
}

// Walks the log once and moves on in the expected list at each exact match, so other calls may lie
// between. Expected a, b is found in a, c, b but not in b, a. An empty expectation is met by any
// log.
bool ContainsInOrder(const std::vector<std::string>& calls, const std::vector<std::string>& expected) {
  size_t at = 0;
  for (const std::string& call : calls) {
    if (at < expected.size() && call == expected[at]) ++at;
  }
  return at == expected.size();
}

namespace {

// ---- Argument formatting ----
void Put(std::ostream& out, int v) { out << v; }
// Unsigned values are written in hexadecimal, so an unsigned 255 reads 0xff where a signed one
// reads 255. Expected strings have to follow the parameter's type.
void Put(std::ostream& out, uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", (unsigned)v);
  out << text;
}
// The stream's default precision keeps six significant digits and drops trailing zeros: 1.0f reads
// 1.
void Put(std::ostream& out, float v) { out << v; }
void Put(std::ostream& out, double v) { out << v; }
void Put(std::ostream& out, const PixelRect* r) {
  if (!r) {
    out << "null";
    return;
  }
  out << "[" << r->left << "," << r->top << "," << r->right << "," << r->bottom << "]";
}
// Records and images are logged by size rather than by address, which keeps the text the same from
// run to run.
void Put(std::ostream& out, GraphRecord* g) {
  if (!g) {
    out << "null";
    return;
  }
  out << "graph(" << g->width << "x" << g->height << ")";
}
void Put(std::ostream& out, GraphImageInfo* image) {
  if (!image) {
    out << "null";
    return;
  }
  out << "image(" << image->width << "x" << image->height << ")";
}
void Put(std::ostream& out, const BaseImage* image) {
  if (!image) {
    out << "null";
    return;
  }
  out << "img(" << image->Width << "x" << image->Height << ")";
}
void Put(std::ostream& out, const LightParams* light) { out << "light(" << (light ? light->type : -1) << ")"; }
// Reads two values, so a non-null pointer must lead to at least two.
void Put(std::ostream& out, const int32_t* values) {
  if (!values) {
    out << "null";
    return;
  }
  out << "[" << values[0] << "," << values[1] << "]";
}
// Reads three vertices without a null test, so the pointer must lead to a whole triangle.
void Put(std::ostream& out, const MemImgVertex* v) {
  out << "[";
  for (int i = 0; i < 3; ++i) out << (i ? " " : "") << v[i].x << "," << v[i].y << "," << v[i].u << "," << v[i].v;
  out << "]";
}
void Put(std::ostream& out, const std::string& text) { out << text; }
// A filter run record: mode, type, source -> dest, the clipped rectangle at
// the destination position, and the pass.
void Put(std::ostream& out, GraphFilterInfo* i) {
  out << "run(" << i->mode << "," << i->type << "," << i->source << "->" << i->dest << ",[" << i->srcX1 << ","
      << i->srcY1 << "," << i->srcX2 << "," << i->srcY2 << "]@" << i->destX << "," << i->destY << ",pass "
      << i->passIndex;
  // Printed only for a mode other than 0. A mode 0 run ends at its pass, as in
  // run(0,1,5->6,[0,0,8,8]@0,0,pass 0).
  if (i->mode) out << ",ratio " << i->blendRatio << ",linear " << i->linearSampling;
  out << ")";
}
void Put(std::ostream& out, GraphFilterParams*) { out << "params"; }
void Put(std::ostream& out, YuvRange range) { out << (range == YuvRange::Limited ? "limited" : "full"); }
// The target is not read, so a result slot may still be unset when the call is logged. A pointer
// to const goes to the overload that prints two values.
void Put(std::ostream& out, int*) { out << "out"; }
void Put(std::ostream& out, const Mat44F* m) { out << (m ? "mat" : "null"); }
// Catches the pointer types without an overload of their own, such as MemImg. It also wins for a
// non-const pointer where the overload takes a const one, because an exact match beats adding
// const; such an argument is logged as ptr.
template <typename T>
void Put(std::ostream& out, T* p) {
  out << (p ? "ptr" : "null");
}

// An entry without a canned result answers with the zero value of its type: 0 or a null pointer.
// The cast lets one table serve the different return types.
template <typename R>
R ResultOf(const std::string& name) {
  auto it = Fake().behaviours.find(name);
  return it == Fake().behaviours.end() ? R() : (R)it->second();
}

// The call is logged before its canned behaviour runs, so a behaviour that looks at the log finds
// its own call there already.
template <typename R>
struct Recorder {
  std::string name;
  template <typename... A>
  R operator()(A... args) const {
    std::ostringstream out;
    out << name << "(";
    // The counter puts a comma before each argument but the first, and the fold runs from left to
    // right: arguments 1 and 255u give Name(1,0xff).
    int i = 0;
    ((out << (i++ ? "," : ""), Put(out, args)), ...);
    out << ")";
    Fake().calls.push_back(out.str());
    return ResultOf<R>(name);
  }
};

template <>
struct Recorder<void> {
  std::string name;
  template <typename... A>
  void operator()(A... args) const {
    // Goes through the int recorder, so a behaviour set for a void entry still runs and only its
    // result is dropped.
    Recorder<int>{name}(args...);
  }
};

// Indexed by the Tag of HardwareFake: 1 marks Direct3D 9 calls, while 2 leaves Direct3D 11 names
// bare.
constexpr const char* kPrefix[3] = {"", "d3d9.", ""};

// The entries are static functions with no object to tell them which back end they serve. The Tag
// gives each back end its own set and picks the log prefix at compile time.
template <int Tag>
struct HardwareFake {
// Expands the engine's operation lists into one recording function per entry, logged under the
// entry's own name, so an operation added to a list is faked without a change here.
#define RZ_FAKE_OP(Need, Answer, R, Name, Params, Args) \
  static R Name Params { return Recorder<R>{std::string(kPrefix[Tag]) + #Name} Args; }
  RZ_GRAPHICS_HARDWARE_OPS(RZ_FAKE_OP)
  RZ_GRAPHICS_FILTER_OPS(RZ_FAKE_OP)
#undef RZ_FAKE_OP
  // The filter framing also frames: one pass (two for the blur) into the
  // caller's destination, as the door does without a renderer's framing.
  static int FilterBegin(GraphFilterInfo* info, GraphFilterParams* params) {
    info->passCount = info->mode == 0 && info->type == 1 ? 2 : 1;
    info->workFlag = 1;
    return Filter_Begin(info, params);
  }
  static int FilterPassBegin(GraphFilterInfo* info, int32_t* input, int32_t* output) {
    *output = info->dest;
    return Filter_PassBegin(info, input, output);
  }

  static std::string N(const char* name) { return std::string(kPrefix[Tag]) + name; }
  // A negative canned result returns before the hardware flag and the caps are touched, which is
  // how a test plays a failed start. On success the engine receives a copy of Fake().caps, so
  // changes to them must be made before this runs.
  static int Initialize() {
    const int result = Recorder<int>{N("Initialize")}();
    if (result >= 0) {
      SetHardwareInUse(1);
      GraphicsCaps() = Fake().caps;
    }
    return result;
  }
  static int AfterDeviceSetup() { return Recorder<int>{N("AfterDeviceSetup")}(); }
  static int Reinitialize(int changeSize, int width, int height, int bits, int refresh) {
    return Recorder<int>{N("Reinitialize")}(changeSize, width, height, bits, refresh);
  }
  static int Terminate() { return Recorder<int>{N("Terminate")}(); }
  static int FlushVertexBatch(int kind, int handOver) { return Recorder<int>{N("FlushVertexBatch")}(kind, handOver); }
  static int AfterSetDrawTarget(int32_t target) { return Recorder<int>{N("AfterSetDrawTarget")}(target); }
  static int SetDialogBoxMode(int flag) { return Recorder<int>{N("SetDialogBoxMode")}(flag); }
  static int DeviceSetDialogBoxMode(int flag) { return Recorder<int>{N("DeviceSetDialogBoxMode")}(flag); }
  static int ReleaseIdleMemTextures() { return Recorder<int>{N("ReleaseIdleMemTextures")}(); }
  static int ReleaseIdleMemSurfaces() { return Recorder<int>{N("ReleaseIdleMemSurfaces")}(); }
  static int VBlankSetup() { return Recorder<int>{N("VBlankSetup")}(); }
  static void VBlankRelease() { Recorder<void>{N("VBlankRelease")}(); }
  // Gives null unless a nonzero result is set; the address of the fake state then serves as a
  // non-null object.
  static void* VBlankGetObject() { return Recorder<int>{N("VBlankGetObject")}() ? (void*)&Fake() : nullptr; }
  static void VBlankMeasureRefreshPeriod() { Recorder<void>{N("VBlankMeasureRefreshPeriod")}(); }
  static void VBlankWait() { Recorder<void>{N("VBlankWait")}(); }

  static GraphicsBackEndOps Make(bool direct3D9) {
    GraphicsBackEndOps ops{};
    ops.name = direct3D9 ? "fake d3d9" : "fake d3d11";
    ops.textureRecordSize = 48;
    ops.Initialize = Initialize;
    ops.AfterDeviceSetup = AfterDeviceSetup;
    ops.Reinitialize = Reinitialize;
    ops.Terminate = Terminate;
    ops.FlushVertexBatch = FlushVertexBatch;
    ops.AfterSetDrawTarget = AfterSetDrawTarget;
    // Direct3D 11 keeps null in these entries, from the value initialisation of ops.
    if (direct3D9) {
      ops.SetDialogBoxMode = SetDialogBoxMode;
      ops.DeviceSetDialogBoxMode = DeviceSetDialogBoxMode;
      ops.ReleaseIdleMemTextures = ReleaseIdleMemTextures;
      ops.ReleaseIdleMemSurfaces = ReleaseIdleMemSurfaces;
      ops.VBlankSetup = VBlankSetup;
      ops.VBlankRelease = VBlankRelease;
      ops.VBlankGetObject = VBlankGetObject;
      ops.VBlankMeasureRefreshPeriod = VBlankMeasureRefreshPeriod;
      ops.VBlankWait = VBlankWait;
    }
// Fills in every listed entry, so it has to run before the lines below that put in the two framing
// functions and clear the entries a back end lacks.
#define RZ_FAKE_MEMBER(Need, Answer, R, Name, Params, Args) ops.Name = Name;
    RZ_GRAPHICS_HARDWARE_OPS(RZ_FAKE_MEMBER)
    RZ_GRAPHICS_FILTER_OPS(RZ_FAKE_MEMBER)
#undef RZ_FAKE_MEMBER
    ops.Filter_Begin = FilterBegin;
    ops.Filter_PassBegin = FilterPassBegin;
    if (!direct3D9) {
      // What the Direct3D 11 renderer does not have.
      ops.ReleaseSysMemCaches = nullptr;
      ops.CheckDepthBufferGraph = nullptr;
      ops.SetMaxAnisotropy = nullptr;
      ops.MovieCopyYUVSurface = nullptr;
      ops.CheckDeviceLost = nullptr;
      ops.Filter_End = nullptr;
    } else {
      ops.Filter_SSAO = nullptr;
      ops.Filter_FloatColorScale = nullptr;
    }
    return ops;
  }
};

// ---- Software renderer ----
Recorder<int> Sw(const char* name) { return Recorder<int>{std::string("sw.") + name}; }

// Rows are packed without padding, so a type 1 image 10 pixels wide has a pitch of 40. The pixels
// start at zero, and the caller owns the image until TerminateImage.
MemImg* NewImage(int width, int height, int pixelType) {
  auto* image = new FakeImage;
  image->width = width;
  image->height = height;
  image->pixelType = pixelType;
  const int bytes = pixelType == 1 ? 4 : pixelType == 0 ? 2 : 1;
  image->pitch = width * bytes;
  image->own.assign((size_t)image->pitch * (size_t)height, 0);
  image->pixels = image->own.data();
  return Mem(image);
}

// Kept in static storage because GetColorData hands out pointers to these entries.
ColorData g_Formats[2][2];  // [32-bit][alpha]

// The software fake's own draw area (set through SetDrawArea); null: none.
PixelRect g_SoftwareArea{0, 0, 1 << 30, 1 << 30};

// Every type but 1 is read as 16 bits, so this serves types 0 and 1 only. The position is not
// checked; callers keep it inside the image.
uint32_t ReadPixel(const FakeImage* image, int x, int y) {
  const uint8_t* p = image->pixels + (size_t)image->pitch * y;
  if (image->pixelType == 1) {
    uint32_t v;
    std::memcpy(&v, p + 4 * (size_t)x, 4);
    return v;
  }
  uint16_t v;
  std::memcpy(&v, p + 2 * (size_t)x, 2);
  return v;
}

// A 16-bit image keeps the low half of the value.
void WritePixel(FakeImage* image, int x, int y, uint32_t v) {
  uint8_t* p = image->pixels + (size_t)image->pitch * y;
  if (image->pixelType == 1) {
    std::memcpy(p + 4 * (size_t)x, &v, 4);
  } else {
    const uint16_t w = (uint16_t)v;
    std::memcpy(p + 2 * (size_t)x, &w, 2);
  }
}

// Nearest-neighbour stretch of the whole source over rect, clipped to the
// destination and the draw area: the colour key is skipped, an alpha source
// is drawn over the destination (32-bit).
void DrawScaledPixels(FakeImage* dest, const FakeImage* source, const PixelRect& rect, int transparent) {
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  // Also keeps the divisions by w and h below from meeting zero.
  if (w <= 0 || h <= 0) return;
  for (int y = rect.top; y < rect.bottom; ++y) {
    if (y < 0 || y >= dest->height || y < g_SoftwareArea.top || y >= g_SoftwareArea.bottom) continue;
    // Counted from the top of the rectangle even when that is clipped, so a picture partly outside
    // keeps its scale. Two source rows over four give 0, 0, 1, 1. The 64-bit product cannot
    // overflow for large rectangles.
    const int sy = (int)((int64_t)(y - rect.top) * source->height / h);
    for (int x = rect.left; x < rect.right; ++x) {
      if (x < 0 || x >= dest->width || x < g_SoftwareArea.left || x >= g_SoftwareArea.right) continue;
      const int sx = (int)((int64_t)(x - rect.left) * source->width / w);
      const uint32_t v = ReadPixel(source, sx, sy);
      // An alpha source takes this branch whatever the transparent flag says, so its colour key is
      // not tested.
      if (source->alpha && source->pixelType == 1) {
        const uint32_t a = v >> 24, d = ReadPixel(dest, x, y);
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          // Weights source and destination by alpha in whole numbers: source 200 over 100 at alpha
          // 128 gives (25600 + 12700) / 255 = 150. Alpha 0 keeps the destination and 255 the
          // source.
          const uint32_t c = ((v >> shift & 0xFF) * a + (d >> shift & 0xFF) * (255 - a)) / 255;
          out |= c << shift;
        }
        // The loop covers the three colour channels only; the result is made opaque.
        WritePixel(dest, x, y, out | 0xFF000000u);
      } else if (!transparent || v != source->transparentColor) {
        // The raw value is copied without conversion, so both images need the same pixel type.
        WritePixel(dest, x, y, v);
      }
    }
  }
}

// Entries that return the recorder's answer, such as BltImage, can be made to fail with SetResult.
// Those that work on pixels log the call but ignore a canned result. TerminateImage, GetImageInfo
// and GetColorData leave no trace in the log.
SoftwareRendererOps MakeSoftware() {
  SoftwareRendererOps ops{};
  ops.name = "fake software";
  ops.SetBlendMode = [](int mode, int param) { Sw("SetBlendMode")(mode, param); };
  ops.SetDrawBright = [](uint32_t rgb) { Sw("SetDrawBright")(rgb); };
  // A null area is logged but leaves the current one in force.
  ops.SetDrawArea = [](const PixelRect* area) {
    Sw("SetDrawArea")(area);
    if (area) g_SoftwareArea = *area;
  };
  ops.SetDefaultColorType = [](int is32) { Sw("SetDefaultColorType")(is32); };
  ops.InitializeBlendTables = [] { Sw("InitializeBlendTables")(); };
  ops.MakeBlendGraphRampTable = [](int position, int width) { Sw("MakeBlendGraphRampTable")(position, width); };
  ops.SetDrawImage = [](MemImg* image) { Sw("SetDrawImage")(image); };
  ops.SetBlendImage = [](MemImg* image) { Sw("SetBlendImage")(image); };
  // The pitch asked for is only logged; NewImage works out its own from width and type.
  ops.CreateImage = [](int w, int h, int pitch, uint32_t transparent, int type, int palette, int alpha) -> MemImg* {
    Sw("CreateImage")(w, h, pitch, transparent, type, palette, alpha);
    MemImg* image = NewImage(w, h, type);
    if (palette) Img(image)->palette.assign(256, 0);
    Img(image)->alpha = alpha;
    Img(image)->transparentColor = transparent;
    return image;
  };
  ops.CreateImageDefaultType = [](int w, int h, int is32) -> MemImg* {
    Sw("CreateImageDefaultType")(w, h, is32);
    return NewImage(w, h, is32 ? 1 : 0);
  };
  // The view shares the pixels of its source, so drawing into one shows in the other, and the
  // source must outlive it. The palette is not carried over.
  ops.MakeDerivedImage = [](MemImg* sourceImage, int x, int y, int w, int h) -> MemImg* {
    Sw("MakeDerivedImage")(x, y, w, h);
    const FakeImage* source = Img(sourceImage);
    auto* view = new FakeImage;
    view->width = w;
    view->height = h;
    view->pitch = source->pitch;
    view->pixelType = source->pixelType;
    view->alpha = source->alpha;
    view->transparentColor = source->transparentColor;
    const int bytes = source->pixelType == 1 ? 4 : source->pixelType == 0 ? 2 : 1;
    // Uses the source's pitch to step down rows: with pitch 400 and type 1, position (3, 2) starts
    // 2 * 400 + 3 * 4 = 812 bytes in.
    view->pixels = source->pixels + (size_t)source->pitch * y + (size_t)bytes * x;
    return Mem(view);
  };
  // Deleting a view leaves the shared pixels alone because its own buffer is empty; deleting the
  // source frees them for its views too.
  ops.TerminateImage = [](MemImg* image) { delete Img(image); };
  // The pixel and palette pointers lead into the image itself and are good only until it is
  // terminated.
  ops.GetImageInfo = [](const MemImg* memImg, MemImgInfo* info) -> int {
    const FakeImage* image = Img(memImg);
    *info = MemImgInfo{image->width,     image->height, image->pitch,
                       image->pixelType, image->pixels, image->palette.empty() ? nullptr : image->palette.data(),
                       image->transparentColor, image->alpha};
    return 0;
  };
  ops.SetTransparentIndex = [](MemImg* image, int index) {
    Sw("SetTransparentIndex")(index);
    Img(image)->transparentIndex = index;
  };
  ops.GetColorData = [](int is32, int alpha, int) -> const ColorData* {
    ColorData& c = g_Formats[is32 ? 1 : 0][alpha ? 1 : 0];
    if (is32) {
      SetupColorDataFromMasks(&c, 32, 0xFF0000, 0xFF00, 0xFF, alpha ? 0xFF000000 : 0);
    } else {
      // The 16-bit format is 5-6-5 with no alpha bits, whatever the alpha argument says.
      SetupColorDataFromMasks(&c, 16, 0xF800, 0x07E0, 0x001F, 0);
    }
    return &c;
  };
  ops.BltBaseImage = [](const BaseImage* image, const BaseImage*, MemImg* destImage, int sx, int sy, int w, int h,
                        int dx, int dy, int transparent) -> int {
    Sw("BltBaseImage")(image, sx, sy, w, h, dx, dy, transparent);
    FakeImage* dest = Img(destImage);
    // Only 32-bit destinations receive pixels; for others the log entry is the whole effect. The
    // transparent flag is logged too, but every pixel of the block is copied.
    if (dest->pixelType != 1) return 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint32_t pixel = GetBaseImagePixelArgb32(const_cast<BaseImage*>(image), sx + x, sy + y);
        std::memcpy(dest->pixels + (size_t)dest->pitch * (dy + y) + 4 * (size_t)(dx + x), &pixel, 4);
      }
    }
    return 0;
  };
  ops.BltImage = [](MemImg*, MemImg*, const PixelRect* rect, int x, int y) -> int {
    return Sw("BltImage")(rect, x, y);
  };
  // Logs only and changes no pixels, unlike FillBox below.
  ops.DrawFillBox = [](MemImg*, const PixelRect* rect, uint32_t color) -> int {
    return Sw("DrawFillBox")(rect, color);
  };
  ops.FillBox = [](MemImg* memImg, const PixelRect* rect, uint32_t value) -> int {
    Sw("FillBox")(rect, value);
    FakeImage* image = Img(memImg);
    const PixelRect whole{0, 0, image->width, image->height};
    // A null rectangle fills the whole image. The draw area does not limit this fill.
    const PixelRect r = rect ? *rect : whole;
    if (image->pixelType == 0 || image->pixelType == 1) {
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) WritePixel(image, x, y, value);
    }
    return 0;
  };
  ops.SetTransparentColor = [](MemImg* image, uint32_t color) {
    Sw("SetTransparentColor")(color);
    Img(image)->transparentColor = color;
  };
  ops.DrawMemImgAt = [](MemImg* dest, MemImg* source, int x, int y, int transparent, MemImg*) -> int {
    Sw("DrawMemImgAt")(x, y, transparent);
    const FakeImage* s = Img(source);
    // A rectangle of the source's own size makes the stretch one to one, while clipping to
    // destination and draw area still applies.
    const PixelRect to{x, y, x + s->width, y + s->height};
    DrawScaledPixels(Img(dest), s, to, transparent);
    return 0;
  };
  ops.DrawMemImgScaled = [](MemImg* dest, MemImg* source, const PixelRect* rect, int transparent, MemImg*) -> int {
    Sw("DrawMemImgScaled")(rect, transparent);
    DrawScaledPixels(Img(dest), Img(source), *rect, transparent);
    return 0;
  };
  ops.DrawMemImgRotated = [](MemImg*, MemImg*, int x, int y, float angle, float scaleX, float scaleY, int transparent,
                             int reverseX, int reverseY, MemImg* blend) -> int {
    // The blend image is logged as 1 or 0 for present or not.
    return Sw("DrawMemImgRotated")(x, y, angle, scaleX, scaleY, transparent, reverseX, reverseY, blend != nullptr);
  };
  ops.DrawMemImgLine = [](MemImg*, int x1, int y1, int x2, int y2, uint32_t colour) -> int {
    return Sw("DrawMemImgLine")(x1, y1, x2, y2, colour);
  };
  ops.DrawMemImgLineList = [](MemImg*, const MemImgLineRecord* lines, int count) -> int {
    // Joins the lines into one text argument after the count, so a single line from (0, 0) to (5,
    // 5) with param 7 is logged as sw.DrawMemImgLineList(1,0,0,5,5,7).
    std::ostringstream list;
    for (int i = 0; i < count; ++i) {
      list << (i ? " " : "") << lines[i].x1 << "," << lines[i].y1 << "," << lines[i].x2 << "," << lines[i].y2 << ","
           << lines[i].param;
    }
    return Sw("DrawMemImgLineList")(count, list.str());
  };
  ops.DrawMemImgCircle = [](MemImg*, int x, int y, int radius, uint32_t colour, int fill) -> int {
    return Sw("DrawMemImgCircle")(x, y, radius, colour, fill);
  };
  ops.DrawMemImgTriangle = [](MemImg*, MemImg* source, const MemImgVertex* v, int transparent, MemImg* blend,
                              uint32_t colour) -> int {
    return Sw("DrawMemImgTriangle")(v, source != nullptr, transparent, blend != nullptr, colour);
  };
  return ops;
}

// Tag and flag must agree: the Tag chooses the log prefix and the flag chooses which entries
// exist.
const GraphicsBackEndOps g_D3D11 = HardwareFake<2>::Make(false);
const GraphicsBackEndOps g_D3D9 = HardwareFake<1>::Make(true);
const SoftwareRendererOps g_Software = MakeSoftware();

// The entries are matched by position, so their order must follow the struct. Window, activity and
// run state are read from Fake() at each call, so a test can change them while the engine runs.
const GraphicsWindowServices g_Window = {
    [] { return Fake().window; },
    [] { return Fake().active; },
    [] { return 0; },
    [] { return Fake().runState; },
    [] { return 0; },
    [](int) { return 0; },
    [] { return 0; },
    [] { return 0; },
};

}  // namespace

const GraphicsBackEndOps* FakeD3D11() { return &g_D3D11; }
const GraphicsBackEndOps* FakeD3D9() { return &g_D3D9; }
const SoftwareRendererOps* FakeSoftware() { return &g_Software; }
const GraphicsWindowServices* FakeWindow() { return &g_Window; }

// Wipes canned results and caps, so a test sets its own after this call and before
// StartGraphicsWithFakes.
void InstallFakes() {
  FakeState& f = Fake();
  f.calls.clear();
  f.behaviours.clear();
  f.caps = GraphicsDeviceCaps{};
  f.caps.maxTextureWidth = f.caps.maxTextureHeight = f.caps.maxTextureSize = 2048;
  f.caps.renderTargetCount = 4;
  f.window = nullptr;
  f.active = 1;
  f.runState = 2;
  SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, &g_D3D11);
  SetGraphicsBackEndOverride(kGraphicsBackEndD3D9, &g_D3D9);
  SetGraphicsBackEndOverride(kGraphicsBackEndSoftware, nullptr);
  SetSoftwareRendererOverride(&g_Software);
  SetGraphicsWindowServices(&g_Window);
  // No platform fonts: the fonts a test wants come from its own font table.
  g_SoftwareArea = PixelRect{0, 0, 1 << 30, 1 << 30};
  // Static, so the address handed over stays good after this function returns.
  static const FontPlatformOps noFonts{};
  SetFontPlatformOverride(&noFonts);
  // This flag belongs to the engine and would otherwise carry over from an earlier test.
  g_DrawAside.hardwareRefused = 0;
}

// Leaves Fake() as it is, so the log can still be read afterwards.
void RemoveFakes() {
  SetGraphicsBackEndOverride(kGraphicsBackEndD3D11, nullptr);
  SetGraphicsBackEndOverride(kGraphicsBackEndD3D9, nullptr);
  SetGraphicsBackEndOverride(kGraphicsBackEndSoftware, nullptr);
  SetSoftwareRendererOverride(nullptr);
  SetGraphicsWindowServices(nullptr);
  SetFontPlatformOverride(nullptr);
}

// Does not install the fakes itself; InstallFakes has to come first.
void StartGraphicsWithFakes() {
  InitializeASyncLoad(GetCurrentEngineThreadId());  // the main thread validates handles
  // Keeps a size the test has already requested.
  if (g_Screen.requestedWidth == 0) StoreScreenSize(640, 480);
  InitializeGraphicsSystem();
  // Drops the calls made during start-up, so a test's log begins with its own actions.
  ClearCalls();
}

// The engine shuts down while the fakes are still in place, so its last calls reach them and not a
// real renderer.
void StopGraphics() {
  TerminateGraphicsSystem();
  RemoveFakes();
}

// Red grows to 255 across the width, green down the height, and blue is x + y wrapped at 256. In a
// 3x3 image, (1, 2) gives red 127, green 255, blue 3: 0xFF7FFF03. A side of one pixel divides by 1
// instead of 0.
uint32_t GradientPixel(int width, int height, int x, int y) {
  const uint32_t r = (uint32_t)(x * 255 / (width > 1 ? width - 1 : 1));
  const uint32_t g = (uint32_t)(y * 255 / (height > 1 ? height - 1 : 1));
  const uint32_t b = (uint32_t)((x + y) & 255);
  return 0xFF000000u | r << 16 | g << 8 | b;
}

// The pixels allocated here are not freed here; they pass to the caller with the returned struct.
BaseImage MakeGradient(int width, int height) {
  BaseImage image{};
  CreateArgb32BaseImage(width, height, &image);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t pixel = GradientPixel(width, height, x, y);
      // Steps by the image's own pitch, which need not equal four times the width.
      std::memcpy(image.Pixels + (size_t)image.Pitch * y + 4 * (size_t)x, &pixel, 4);
    }
  }
  return image;
}

}  // namespace rzfake
