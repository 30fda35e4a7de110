// The pieces every 2D draw shares: the graph-draw prologue, the draw bracket
// (2D mode, blend-mode-3 emulation, the mask calls) and the colour product
// table. The public draw functions are declared in RzGraphics.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Graphics/RzCircleStep.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Graphics/RzGraphicsState.h"
#include "Graphics/RzMask.h"

namespace ReRaz {

// The graph of DrawVertexArray2D that means "untextured".
constexpr int32_t kNoGraph = -5;

// floor(p * c / 255) for p, c in 0..255.
uint8_t ScaleColorByte(int p, int c);

// What the prologue hands on: the graph, the selected blend graph (or null),
// whether the graph is a hardware renderer's and the table that draws it.
struct GraphDrawTarget {
  GraphRecord* graph;
  GraphRecord* blend;
  int hardware;
  const GraphicsBackEndOps* ops;
};

// Runs the prologue of a graph draw. Returns 1 to go on; 0 with *result set
// when the draw ends here (empty draw area: 0; invalid graph: -1).
int BeginGraphDraw(int32_t graph, int checkInitialized, GraphDrawTarget* out, int* result);

// A rectangle of a graph for the draws made while it lives, named by
// kGraphPartHandle: the record CreateSubRectGraph would make for it (same
// rectangle, tile entries and derived memory image) without the handle's
// allocation, image reference and free. Up to four tiles on the stack.
class GraphPart {
 public:
  GraphPart(int x, int y, int width, int height, int32_t graph);
  ~GraphPart();
  GraphPart(const GraphPart&) = delete;
  GraphPart& operator=(const GraphPart&) = delete;
  // False when the rectangle lies outside the graph (or the graph is invalid).
  bool Valid() const { return record_ != nullptr; }
  int32_t Handle() const { return kGraphPartHandle; }

 private:
  GraphRecord* record_ = nullptr;
  GraphRecord* previous_ = nullptr;
  bool onHeap_ = false;
  GraphRecord inline_;
};

// A part's record as a run last built it, kept by the caller with what it
// draws (a glyph's cell): drawn again from the same graph, image and
// rectangle, the run hands the renderer this record instead of rebuilding
// it (the record depends on nothing else). Only one-tile parts are kept, so
// the record ends after its first tile entry.
struct GraphPartMemo {
  static constexpr size_t kBytes = offsetof(GraphRecord, drawEntries) + sizeof(GraphTileDrawEntry);
  int32_t graph;  // -1: nothing kept
  const GraphImageInfo* image;
  int32_t x, y, width, height;
  alignas(GraphRecord) unsigned char record[kBytes];
  GraphRecord* Record() { return reinterpret_cast<GraphRecord*>(record); }
};

// Rectangles of one graph drawn stretched one after another (a text's glyphs
// from its font's cache): the draw prologue, the bracket and the choice of
// renderer run once, and each rectangle's record is rebuilt in place with no
// handle; every draw makes the renderer call DrawGraphPartStretchedFloat makes. Where the
// bracket has work per draw (a mask, blend mode 3 emulated), a blend graph is
// selected or the graph is no texture, each draw takes that general path.
// The graph must stay as it is while the run lives.
class GraphPartRun {
 public:
  GraphPartRun() = default;  // draws nothing until Begin
  GraphPartRun(const GraphPartRun&) = delete;
  GraphPartRun& operator=(const GraphPartRun&) = delete;
  void Begin(int32_t graph, int transparent);
  // As DrawGraphPartStretchedFloat(x1, y1, x2, y2, srcX, srcY, w, h, graph, transparent);
  // memo (may be null) keeps the part's record for the next draw of it.
  int DrawStretchedFloat(float x1, float y1, float x2, float y2, int srcX, int srcY, int w, int h,
                         GraphPartMemo* memo);

 private:
  int32_t graph_ = -1;
  int transparent_ = 0;
  const GraphRecord* source_ = nullptr;  // null: every draw takes the general path
  bool recordHead_ = false;              // record_'s head zeroed (at the first record built)
  GraphRecord record_;                   // never zeroed whole
};

// The bracket around one renderer call. rect is only computed when needed.
template <typename RectFn, typename Call>
int RunDrawBracket(int hardwareDraw, RectFn rectFn, Call call);

void ClipRectToDrawArea(PixelRect* rect);
int BeginBlendMode3Emulation(const PixelRect* rect);
int EndBlendMode3Emulation(const PixelRect* rect);

// The draws of a graph's image use the integer flag of the entry point.
int DrawGraphStretchedCore(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                           int32_t graph, int transparent, int integerFlag);

// ---- Template body ----
template <typename RectFn, typename Call>
int RunDrawBracket(int hardwareDraw, RectFn rectFn, Call call) {
  if (IsHardwareInUse()) BeginDraw2D();
  const int emulate = g_DrawState.blendMode == kDrawBlendSubtract && !GraphicsCaps().blendOperations && hardwareDraw;
  if (!emulate && !g_Mask.inEffect) return call();
  PixelRect rect = rectFn();
  ClipRectToDrawArea(&rect);
  if (g_Mask.inEffect) PrepareMaskForDrawRect(&rect);
  int result;
  if (emulate) {
    BeginBlendMode3Emulation(&rect);
    result = call();
    EndBlendMode3Emulation(&rect);
  } else {
    result = call();
  }
  if (g_Mask.inEffect) ApplyMaskToDrawRect(&rect);
  return result;
}

}  // namespace ReRaz
