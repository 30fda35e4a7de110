// The software renderer's GraphicsBackEndOps: the front-end's operations
// adapted to its memory-image layer (SoftwareRendererOps), drawing into the
// draw target's memory image. The dispatch installs it as back end 0 and the
// draws reach it through DrawOps; the operations it leaves out are those that
// need a device, and answer 0.
#include <cstring>

#include "Image/RzBaseImage.h"
#include "Graphics/RzCircleStep.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsView.h"
#include "Software/RzMemImg.h"
#include "Core/RzMemory.h"
#include "Graphics/RzScreenFlip.h"
#include "Software/RzSoftwareBackEnd.h"

namespace ReRaz {
namespace {

// The memory-image layer and the draw target's image; false when there is
// nothing to draw into.
bool SoftwareDraw(const SoftwareRendererOps** software, MemImg** target) {
  *software = SoftwareRenderer();
  *target = SoftwareTargetImage();
  return *software && *target;
}

MemImg* BlendImage(GraphRecord* blendGraph) { return blendGraph ? blendGraph->memImg : nullptr; }

// Runs draw(memory-image layer, target image) when both exist; 0.
template <typename Draw>
int SoftwareDraw(Draw draw) {
  const SoftwareRendererOps* software;
  MemImg* target;
  if (SoftwareDraw(&software, &target)) draw(*software, target);
  return 0;
}

// The ring's row spans; grows, never shrinks.
CircleSpan* g_RingSpans = nullptr;
size_t g_RingSpanBytes = 0;

int DrawGraphAtPoint(int x, int y, float, float, GraphRecord* graph, GraphRecord* blendGraph, int transparent, int) {
  const SoftwareRendererOps* software;
  MemImg* target;
  if (SoftwareDraw(&software, &target)) software->DrawMemImgAt(target, graph->memImg, x, y, transparent, BlendImage(blendGraph));
  return 0;
}

int DrawGraphStretched(int x1, int y1, int x2, int y2, float, float, float, float, GraphRecord* graph,
                       GraphRecord* blendGraph, int transparent, int) {
  const SoftwareRendererOps* software;
  MemImg* target;
  const PixelRect corners{x1, y1, x2, y2};  // unsorted: the order mirrors
  if (SoftwareDraw(&software, &target)) {
    software->DrawMemImgScaled(target, graph->memImg, &corners, transparent, BlendImage(blendGraph));
  }
  return 0;
}

int DrawGraphRotated(int x, int y, float, float, double scale, double angle, GraphRecord* graph,
                     GraphRecord* blendGraph, int transparent, int reverseX, int reverseY, int) {
  const SoftwareRendererOps* software;
  MemImg* target;
  if (SoftwareDraw(&software, &target)) {
    software->DrawMemImgRotated(target, graph->memImg, x, y, (float)angle, (float)scale, (float)scale, transparent,
                                reverseX, reverseY, BlendImage(blendGraph));
  }
  return 0;
}

// Strip order P1, P2, P4, P3: two textured triangles in whole source pixels.
int DrawGraphToQuad(const int32_t* strip, GraphRecord* graph, GraphRecord* blendGraph, int transparent, int) {
  const SoftwareRendererOps* software;
  MemImg* target;
  if (!SoftwareDraw(&software, &target)) return 0;
  const int w = graph->width, h = graph->height;
  const MemImgVertex p1{strip[0], strip[1], 0, 0}, p2{strip[2], strip[3], w, 0};
  const MemImgVertex p4{strip[4], strip[5], 0, h}, p3{strip[6], strip[7], w, h};
  const MemImgVertex first[3] = {p1, p2, p4}, second[3] = {p2, p4, p3};
  software->DrawMemImgTriangle(target, graph->memImg, first, transparent, BlendImage(blendGraph), 0);
  software->DrawMemImgTriangle(target, graph->memImg, second, transparent, BlendImage(blendGraph), 0);
  return 0;
}

// The kernels place whole pixels: the corners are truncated.
int DrawGraphToQuadFloat(const float* strip, GraphRecord* graph, GraphRecord* blendGraph, int transparent,
                         int extraFlag) {
  const int32_t points[8] = {(int)strip[0], (int)strip[1], (int)strip[2], (int)strip[3],
                             (int)strip[4], (int)strip[5], (int)strip[6], (int)strip[7]};
  return DrawGraphToQuad(points, graph, blendGraph, transparent, extraFlag);
}

// ---- Primitives ----

int DrawFilledRectangle(int x1, int y1, int x2, int y2, uint32_t color) {
  const PixelRect rect{x1, y1, x2, y2};
  return SoftwareDraw([&](const SoftwareRendererOps& sw, MemImg* target) { sw.DrawFillBox(target, &rect, color); });
}

int DrawLine(int x1, int y1, int x2, int y2, uint32_t color) {
  return SoftwareDraw(
      [&](const SoftwareRendererOps& sw, MemImg* target) { sw.DrawMemImgLine(target, x1, y1, x2, y2, color); });
}

// Four lines, each carrying the colour and the blend parameter.
int DrawRectangleOutline(int x1, int y1, int x2, int y2, uint32_t color) {
  const int32_t p = FrontView().draw->blendParam;
  const MemImgLineRecord lines[4] = {{x1, y1, x2 - 1, y1, color, p},
                                     {x2 - 1, y1, x2 - 1, y2 - 1, color, p},
                                     {x2 - 1, y2 - 1, x1, y2 - 1, color, p},
                                     {x1, y2 - 1, x1, y1, color, p}};
  return SoftwareDraw([&](const SoftwareRendererOps& sw, MemImg* target) { sw.DrawMemImgLineList(target, lines, 4); });
}

// Two solid triangles (P1, P2, P4) and (P3, P4, P2) of the corners truncated.
int DrawThickLine(const float* corners, uint32_t color, int) {
  int32_t c[8];
  for (int i = 0; i < 8; ++i) c[i] = (int32_t)corners[i];
  const MemImgVertex p1{c[0], c[1], 0, 0}, p2{c[2], c[3], 0, 0}, p3{c[4], c[5], 0, 0}, p4{c[6], c[7], 0, 0};
  const MemImgVertex first[3] = {p1, p2, p4}, second[3] = {p3, p4, p2};
  MemImg* blend = nullptr;
  if (const int32_t blendGraph = FrontView().draw->blendGraph; blendGraph > 0) {
    const GraphRecord* graph = GetGraphRecord(blendGraph, 1);
    blend = graph ? graph->memImg : nullptr;
  }
  return SoftwareDraw([&](const SoftwareRendererOps& sw, MemImg* target) {
    sw.DrawMemImgTriangle(target, nullptr, first, 0, blend, color);
    sw.DrawMemImgTriangle(target, nullptr, second, 0, blend, color);
  });
}

int DrawCircle(int x, int y, int radius, uint32_t color, int fill, int, int) {
  return SoftwareDraw(
      [&](const SoftwareRendererOps& sw, MemImg* target) { sw.DrawMemImgCircle(target, x, y, radius, color, fill); });
}

// A ring as one line per span of each row of the draw area.
int DrawCircleThick(int x, int y, int radius, uint32_t color, int thickness) {
  const PixelRect& a = FrontView().draw->drawArea;
  const size_t bytes = (size_t)(a.bottom > 0 ? a.bottom : 0) * sizeof(CircleSpan);
  if (g_RingSpanBytes < bytes) {
    void* grown = RZ_REALLOC(g_RingSpans, bytes);
    if (!grown) return -1;
    g_RingSpans = static_cast<CircleSpan*>(grown);
    g_RingSpanBytes = bytes;
  }
  if (bytes == 0) return 0;
  std::memset(g_RingSpans, 0, bytes);
  BuildCircleEdgeList(x, y, radius, thickness, g_RingSpans);
  ForEachRingSpan(g_RingSpans, a.top, a.bottom,
                  [&](int row, int left, int right) { DrawLine(left, row, right + 1, row, color); });
  return 0;
}

// ---- Draw state ----

// The draw bright, 0x00RRGGBB.
int UpdateDrawColorPacked(uint32_t rgb) {
  if (const SoftwareRendererOps* software = SoftwareRenderer()) software->SetDrawBright(rgb);
  return 0;
}

int UpdateDrawColor(int r, int g, int b) {
  return UpdateDrawColorPacked((uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b);
}

int SetDrawTarget(int32_t, int, int, GraphRecord* newGraph, GraphRecord*, void*, void*) {
  if (const SoftwareRendererOps* software = SoftwareRenderer()) {
    software->SetDrawImage(newGraph ? newGraph->memImg : GetSoftwareScreenImage());
  }
  return 0;
}

// Mode 1 blends along a ramp of position values[0] and width values[1].
int SetBlendGraph(GraphRecord* graph, int mode, const int32_t* values) {
  const SoftwareRendererOps* software = SoftwareRenderer();
  if (!software) return 0;
  if (graph && mode == 1) software->MakeBlendGraphRampTable(values[0], values[1]);
  software->SetBlendImage(graph && graph->image ? graph->image->memImg : nullptr);
  return 0;
}

// The colour layout of a memory image: the screen's, or a graph's.
const ColorData* ImageColorData(const SoftwareRendererOps& software, const GraphRecord* graph) {
  if (graph && graph->image) {
    const int index = graph->image->colorFormatIndex;
    return software.GetColorData(index >= 53, index == 52 || index == 54, 0);
  }
  return software.GetColorData(ScreenColorBits() != 16, 0, 0);
}

// Fills the rectangle (null: all) of the draw target with the background colour.
int ClearDrawScreen(const PixelRect* rect) {
  const DrawState& s = *FrontView().draw;
  const SoftwareRendererOps* software = SoftwareRenderer();
  GraphRecord* graph = s.drawTarget[0] >= 0 ? GetGraphRecord(s.drawTarget[0], 0) : nullptr;
  MemImg* image = graph ? graph->memImg : GetSoftwareScreenImage();
  const ColorData* color = software ? ImageColorData(*software, graph) : nullptr;
  if (!image || !color) return 0;
  const uint32_t value = MakeColorValueByColorData(color, s.backgroundColor[0], s.backgroundColor[1],
                                                   s.backgroundColor[2], s.backgroundColor[3]);
  software->FillBox(image, rect, value);
  return 0;
}

// ---- The draw target's pixels ----

// The draw target's memory image: a graph's, or the screen's.
MemImg* TargetImage(const GraphRecord* graph) { return graph ? graph->memImg : GetSoftwareScreenImage(); }

// The pixel as the screen stores it; all ones where there is none.
uint32_t GetPixel(int x, int y) {
  const GraphRecord* graph = GetGraphRecord(FrontView().draw->drawTarget[0], 0);
  MemImg* image = TargetImage(graph);
  const SoftwareRendererOps* software = SoftwareRenderer();
  MemImgInfo info{};
  if (!image || !software || software->GetImageInfo(image, &info) < 0 || !info.pixels || x >= info.width ||
      y >= info.height) {
    return 0xFFFFFFFFu;
  }
  const uint8_t* row = info.pixels + (size_t)info.pitch * (size_t)y;
  switch (ScreenColorBits()) {
    case 16:
      return *reinterpret_cast<const uint16_t*>(row + 2 * (size_t)x);
    case 32:
      return *reinterpret_cast<const uint32_t*>(row + 4 * (size_t)x);
    default:
      return 0xFFFFFFFFu;
  }
}

// The image describes the rectangle in place: the lock copies nothing.
int LockDrawScreen(const PixelRect* rect, BaseImage* image, int32_t, GraphRecord* graph, int, int, int, int) {
  MemImg* memImg = TargetImage(graph);
  const SoftwareRendererOps* software = SoftwareRenderer();
  MemImgInfo info{};
  if (!memImg || !software || software->GetImageInfo(memImg, &info) < 0) return -1;
  const ColorData* color = software->GetColorData(info.pixelType == 1, info.alpha, info.palette ? 1 : 0);
  if (!color) return -1;
  const int pixelBytes = color->PixelBytes ? color->PixelBytes : 1;
  image->Color = *color;
  image->Pitch = info.pitch;
  image->Pixels = info.pixels + (size_t)rect->top * (size_t)info.pitch + (size_t)rect->left * (size_t)pixelBytes;
  image->Width = rect->right - rect->left;
  image->Height = rect->bottom - rect->top;
  image->MipMapCount = 0;
  return 0;
}

// ---- Start and end ----

// Without a device, the start only sets up the vertical-blank waiter the
// presents wait on; its failure does not stop the renderer.
int Initialize() {
  SetUpVBlankWaiter();
  MeasureVBlankPeriod();
  return 0;
}

int Reinitialize(int changeSize, int width, int height, int colorBits, int refreshRate) {
  ReleaseVBlankWaiter();
  if (changeSize == 1) StoreScreenMode(width, height, colorBits, refreshRate);
  if (SetUpVBlankWaiter() < 0) return -1;
  MeasureVBlankPeriod();
  return 0;
}

int Terminate() {
  ReleaseVBlankWaiter();
  return 0;
}

GraphicsBackEndOps MakeOps() {
  GraphicsBackEndOps o{};
  o.name = "software";
  o.Initialize = Initialize;
  o.Reinitialize = Reinitialize;
  o.Terminate = Terminate;
  o.AfterSetDrawTarget = ArmFlipTimerOnFront;
  o.DrawGraphAtPoint = DrawGraphAtPoint;
  o.DrawGraphStretched = DrawGraphStretched;
  o.DrawGraphRotated = DrawGraphRotated;
  o.DrawGraphToQuad = DrawGraphToQuad;
  o.DrawGraphToQuadFloat = DrawGraphToQuadFloat;
  o.DrawFilledRectangle = DrawFilledRectangle;
  o.DrawRectangleOutline = DrawRectangleOutline;
  o.DrawLine = DrawLine;
  o.DrawThickLine = DrawThickLine;
  o.DrawCircle = DrawCircle;
  o.DrawCircleThick = DrawCircleThick;
  o.UpdateDrawColor = UpdateDrawColor;
  o.UpdateDrawColorPacked = UpdateDrawColorPacked;
  o.SetDrawTarget = SetDrawTarget;
  o.SetBlendGraph = SetBlendGraph;
  o.ClearDrawScreen = ClearDrawScreen;
  o.GetPixel = GetPixel;
  o.LockDrawScreen = LockDrawScreen;
  o.Present = [] { return PresentSoftwareScreen(); };
  o.DrawMemoryText = DrawMemoryText;
  o.SetMemoryDrawArea = SetMemoryDrawArea;
  o.SetMemoryBlendMode = SetMemoryBlendMode;
  o.SetMemoryColorType = SetMemoryColorType;
  o.InitializeMemoryBlendTables = InitializeMemoryBlendTables;
  o.GetMemoryColorData = GetMemoryColorData;
  o.GetMemoryImageInfo = GetMemoryImageInfo;
  o.ReleaseMemoryImage = ReleaseMemoryImage;
  o.CreateScreenImages = CreateScreenImages;
  o.CreateGraphImage = CreateGraphImage;
  o.MakeGraphView = MakeGraphView;
  o.FillGraphRect = FillGraphRect;
  o.CopyFrameToGraph = CopyFrameToGraph;
  o.ReleaseGraphTextures = ReleaseGraphImage;
  o.FillGraph = FillGraph;
  o.CopyGraphRect = CopyGraphRect;
  o.BltBmpOrBaseImageToGraph3 = BltBmpOrBaseImageToGraph3;
  return o;
}

}  // namespace

MemImg* SoftwareTargetImage() {
  const int32_t target = FrontView().draw->drawTarget[0];
  if (target >= 0) {
    const GraphRecord* graph = GetGraphRecord(target, 1);
    return graph ? graph->memImg : nullptr;
  }
  return GetSoftwareScreenImage();
}

int FreeCircleSpanBuffer() {
  RZ_FREE(g_RingSpans);
  g_RingSpans = nullptr;
  g_RingSpanBytes = 0;
  return 0;
}

const GraphicsBackEndOps* GetSoftwareBackEndOps() {
  static const GraphicsBackEndOps ops = MakeOps();
  return &ops;
}

}  // namespace ReRaz
