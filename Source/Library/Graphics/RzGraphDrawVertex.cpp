// The caller-built vertex draw, the bracket every 2D draw runs in, blend mode
// 3 for back-ends without it, and drawing a base image through a temporary
// graph.
#include "Graphics/RzGraphDraw.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Core/RzMemory.h"

namespace ReRaz {
namespace {

// The vertex copy that carries the scaled colours; grows, never shrinks.
Vertex2D* g_VertexScratch = nullptr;
// Capacity of the scratch copy in bytes, not vertices; it is 0 whenever the pointer is null, so
// the next scaled draw allocates afresh.
size_t g_VertexScratchBytes = 0;

// Row p holds each byte c scaled by p / 255 and rounded down: value[128][200] is 25600 / 255 =
// 100. Row 255 leaves c unchanged, row 0 gives 0.
struct ProductTable {
  uint8_t value[256][256];
  ProductTable() {
    for (int p = 0; p < 256; ++p)
      for (int c = 0; c < 256; ++c) value[p][c] = (uint8_t)(p * c / 255);
  }
};
const ProductTable& Products() {
  static const ProductTable table;
  return table;
}

void TellDrawBright(uint32_t rgb) { DrawOps(IsHardwareInUse()).UpdateDrawColorPacked(rgb); }

// The white box of the emulation; only the last step differs.
void DrawBlendMode3Box(const PixelRect* rect, int endMode) {
  DrawState& s = g_DrawState;
  const uint32_t white = MakeScreenColorValue(255, 255, 255);
  // The box needs full brightness and parameter 255, so the caller's values are kept here and put
  // back at the end, while the mode becomes endMode.
  const uint32_t keptBright = s.drawBright;
  const int keptParam = s.blendParam;
  if (s.drawBright != 0xFFFFFF) {
    s.drawBright = 0xFFFFFF;
    TellDrawBright(0xFFFFFF);
  }
  if (s.blendMode != kDrawBlendSubtract || s.blendParam != 255) {
    WaitWhileInactive();
    if (s.blendMode != kDrawBlendSubtract) s.stateDirty = 1;
    s.blendMode = kDrawBlendSubtract;
    s.blendParam = 255;
    DrawOps(0).SetMemoryBlendMode(kDrawBlendSubtract, 255);
    if (IsHardwareInUse()) Graphics_Hardware_UpdateDrawColorForBlend(kDrawBlendSubtract, 255);
  }
  // Only a hardware renderer's draws are emulated.
  DrawOps(1).DrawFilledRectangle(rect->left, rect->top, rect->right, rect->bottom, white);
  if (keptBright != s.drawBright) {
    s.drawBright = keptBright;
    TellDrawBright(keptBright);
  }
  SetBlendModeParam(endMode, keptParam);
}

}  // namespace

uint8_t ScaleColorByte(int p, int c) { return Products().value[p & 0xFF][c & 0xFF]; }

// Clamps each edge on its own, so a rectangle wholly outside collapses to zero size on the border:
// with an area of 0 to 640, left -50 and right -10 both become 0.
void ClipRectToDrawArea(PixelRect* r) {
  const PixelRect& a = g_DrawState.drawArea;
  if (r->left >= a.left && r->top >= a.top && r->right <= a.right && r->bottom <= a.bottom) return;
  auto clamp = [](int v, int low, int high) { return v < low ? low : v > high ? high : v; };
  r->left = clamp(r->left, a.left, a.right);
  r->right = clamp(r->right, a.left, a.right);
  r->top = clamp(r->top, a.top, a.bottom);
  r->bottom = clamp(r->bottom, a.top, a.bottom);
}

// Leaves the add-onto-inverted mode set for the draw that follows; EndBlendMode3Emulation draws
// the closing box and leaves the subtract mode set.
int BeginBlendMode3Emulation(const PixelRect* rect) {
  DrawBlendMode3Box(rect, kDrawBlendAddOntoInverted);
  return 0;
}

int EndBlendMode3Emulation(const PixelRect* rect) {
  DrawBlendMode3Box(rect, kDrawBlendSubtract);
  return 0;
}

// Vertices arrive unscaled, so brightness and blend parameter are multiplied into a copy and the
// caller's array stays untouched. Returns -1 for an invalid graph or when the copy cannot be
// allocated.
int DrawVertexArray2D(const Vertex2D* vertices, int count, int primitiveType, int32_t graph, int transparent) {
  WaitWhileInactive();
  GraphRecord* record = nullptr;
  int hardware;
  if (graph != kNoGraph) {
    record = GetGraphRecord(graph, 0);
    if (!record) return -1;
    hardware = record->image && record->image->format.hardware ? 1 : 0;
    if (record->image && record->image->movieHandle != -1) UpdateMovieFrame(record->image->movieHandle, 0);
  } else {
    hardware = IsHardwareInUse();
  }

  const DrawState& s = g_DrawState;
  const Vertex2D* drawn = vertices;
  // The blend parameter counts only while a blend mode is set; at full brightness with no mode the
  // caller's vertices are drawn directly.
  const bool scale = s.drawBright != 0xFFFFFF || (s.blendMode != kDrawBlendNone && s.blendParam != 255);
  if (scale && count > 0) {
    const size_t bytes = (size_t)count * sizeof(Vertex2D);
    if (g_VertexScratchBytes < bytes) {
      // The old contents need no copying, because the loop below rewrites each vertex that is
      // drawn.
      RZ_FREE(g_VertexScratch);
      g_VertexScratch = static_cast<Vertex2D*>(RZ_ALLOC(bytes));
      g_VertexScratchBytes = g_VertexScratch ? bytes : 0;
      if (!g_VertexScratch) return -1;
    }
    const uint8_t(*t)[256] = Products().value;
    const uint8_t* red = t[s.drawBright >> 16 & 0xFF];
    const uint8_t* green = t[s.drawBright >> 8 & 0xFF];
    const uint8_t* blue = t[s.drawBright & 0xFF];
    // Without a blend mode, row 255 passes the vertex alpha through unchanged.
    const uint8_t* alpha = s.blendMode != kDrawBlendNone ? t[s.blendParam & 0xFF] : t[255];
    for (int i = 0; i < count; ++i) {
      Vertex2D v = vertices[i];
      v.b = blue[v.b];
      v.g = green[v.g];
      v.r = red[v.r];
      v.a = alpha[v.a];
      g_VertexScratch[i] = v;
    }
    drawn = g_VertexScratch;
  }

  return RunDrawBracket(
      hardware, [] { return g_DrawState.drawArea; },
      [&] { return DrawOps(hardware).DrawVertexArray2D(drawn, count, primitiveType, record, transparent); });
}

int FreeVertexArrayWorkBuffer() {
  RZ_FREE(g_VertexScratch);
  g_VertexScratch = nullptr;
  g_VertexScratchBytes = 0;
  return 0;
}

// The temporary graph lives only for this draw. Returns 0 even when it could not be created, so
// callers cannot tell that nothing was drawn.
int DrawBaseImageAtPoint(int x, int y, const BaseImage* image) {
  const int32_t graph = CreateGraphFromBaseImage(image, nullptr, 0);
  if (graph < 0) return 0;
  DrawGraphAtPoint(x, y, graph, image->Color.AlphaWidth != 0 ? 1 : 0);
  FreeTypedHandle(graph, 0, 0);
  return 0;
}

}  // namespace ReRaz
