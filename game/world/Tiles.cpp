// The tile table with its images and animation phases, and the drawing of the
// stage: background colour, edge-fill bands, placed objects and tiles, layer
// by layer with optional parallax. Loaded by the start-up assets; drawn by
// the frame drawing into the render layers.
#include <cstring>

#include "Assets.h"
#include "EnginePort.h"
#include "ShellState.h"
#include "World.h"

namespace Trelvo {

// Indexed by tile number, with columns as in TileField; the columns past kUnderlay stay 0. After
// loading, one sheet covers consecutive rows, and the rows after its first hold only the fields
// from kBreakKind on, unless tile 0 or a failed load leaves them as they were.
int32_t TileTable[kTileRows][kTileColumns];
int32_t gTileImages[kTileRows];
// Indexed by animation speed, then frame count. Row 0 and columns 0 and 20 are never stepped and
// stay 0.
int32_t gAnimPhase[4][21];
int32_t gVisibleCellSpanBase, gVisibleCellSpan;
float gParallaxCamX, gParallaxCamY;
VisibleRange gVisibleRange;

namespace {

// The order must match the columns of kBuiltInTiles, and kBreakKind must stay the first field that
// a sheet's later rows share.
enum TileField { kNumber, kColumns, kRows, kAnimSpeed, kBreakKind, kHalfW, kHalfH, kPass, kCellValue, kReplacement,
                 kUnderlay };

// number, sheet columns, rows, animation speed, break kind, half width, half
// height (0: from the image), draw pass, cell value, replacement, underlay.
constexpr int32_t kBuiltInTiles[][kTileColumns] = {
    {10, 10, 1, 0, 0, 0, 0, 0, 0, 0, 0},    // scenery
    {20, 2, 1, 0, 4, 0, 0, 2, -2, 0, 0},    // solid front rock
    {22, 2, 1, 0, 4, 0, 0, 0, 0, 0, 0},
    {25, 2, 1, 0, 4, 0, 0, 2, -2, 20, 0},   // cracks into tile 20
    {27, 4, 1, 0, 0, 0, 0, 2, -2, 0, 0},    // unbreakable wall
    {50, 2, 6, 0, 4, 0, 0, 0, 1, 0, 0},
    {100, 10, 10, 0, 4, 0, 0, 0, 2, 22, 0},  // single-piece cells
    {500, 2, 6, 0, 4, 0, 0, 2, -2, -1, 0},
    {550, 2, 6, 0, 2, 0, 10, 2, -2, -1, 0},  // falls downward, 10 px half height
    {600, 2, 8, 0, 4, 0, 0, 1, 0, -2, 0},
    {620, 2, 8, 0, 4, 0, 0, 3, -2, -1, 0},
    {640, 2, 5, 0, 4, 0, 0, 0, 0, -1, 0},
    {660, 2, 8, 0, 4, 0, 0, 0, 0, -2, 0},
    {700, 2, 6, 0, 4, 0, 0, 2, -2, -1, 0},
};

// Both ends are inclusive; if low exceeds high, the result is high.
int32_t ClampInto(int32_t v, int32_t low, int32_t high) {
  if (v <= low) v = low;
  if (v >= high) v = high;
  return v;
}

// Float to int, truncating, held within int32 (file-driven coordinates).
int SaturatingTrunc(double v) {
  // The largest float below 2^31, since floats there lie 128 apart.
  if (v >= 2147483520.0) return 2147483520;
  if (v <= -2147483520.0) return -2147483520;
  return (int)v;
}

// Cells are 12 px wide and the sprite sits on the cell's centre, so column 3 gives x = 42. The
// image and the row for the half sizes are separate because an animation frame keeps the sizes of
// its first row.
void DrawTileAt(int32_t row, int32_t column, int32_t image, int32_t sizeRow) {
  DrawWorldSprite((float)(12 * column + 6), (float)(12 * row + 6), (float)TileTable[sizeRow][kHalfW],
                  (float)TileTable[sizeRow][kHalfH], 1.01f, 0, image, 0);
}

}  // namespace

// Fills a table from built-in rows and loads each sheet row's images; shared
// with the map-object table, which copies fields from `firstCopied` on and
// sizes its rows in cells.
void LoadSheetTable(int32_t (*table)[kTileColumns], int32_t* images, const int32_t (*rows)[kTileColumns],
                    int rowCount, const char* prefix, int firstCopied, void (*sized)(int32_t* row, int32_t image)) {
  // The table arrives as a pointer, so its size is spelled out; both arrays must have kTileRows
  // entries.
  std::memset(table, 0, sizeof(int32_t) * kTileRows * kTileColumns);
  for (int i = 0; i < rowCount; ++i) {
    const int32_t number = rows[i][0];
    // Copies the whole row; a later entry with the same number replaces an earlier one.
    if (number >= 0 && number < kTileRows) std::memcpy(table[number], rows[i], sizeof table[number]);
  }
  for (int t = 0; t < kTileRows; ++t) images[t] = -1;
  int t = 0;
  while (t < kTileRows) {
    int32_t* row = table[t];
    if (row[kColumns] < 1 || row[kNumber] < 1 || row[kNumber] > 1999 || row[kRows] < 1) {
      ++t;
      continue;
    }
    const int32_t count = row[kColumns] * row[kRows];
    int32_t sheet[400];
    for (int32_t& h : sheet) h = -1;
    // The count is tested first, so a sheet larger than the array is never loaded. On failure the
    // row keeps its fields but its images stay -1.
    if (count > 400 || LoadSpriteSheet(prefix, t, sheet, row[kColumns], row[kRows]) < 0) {
      ++t;
      continue;
    }
    // Must run before the copy loop, so that the sizes it fills in reach the sheet's other rows.
    sized(row, sheet[0]);
    // Tile 50 has 2 columns and 6 rows, so its 12 images go to entries 50 to 61.
    for (int k = 0; k < count && t + k < kTileRows; ++k) {
      images[t + k] = sheet[k];
      if (k > 0) std::memcpy(&table[t + k][firstCopied], &row[firstCopied], sizeof(int32_t) * (kTileColumns - firstCopied));
    }
    // Skips the rows just filled, so none of them is taken as the start of another sheet.
    t += count;
  }
}

void LoadTileTable() {
  LoadSheetTable(TileTable, gTileImages, kBuiltInTiles, (int)(sizeof kBuiltInTiles / sizeof kBuiltInTiles[0]), "mm/m",
                 kBreakKind, [](int32_t* row, int32_t image) {
                   int32_t w = 0, h = 0;
                   eng::QueryGraphSize(image, &w, &h);
                   // A size given in the table wins: tile 550 keeps its half height of 10, while a
                   // width of 0 becomes half the image's, rounded down.
                   if (row[kHalfW] < 1) row[kHalfW] = w / 2;
                   if (row[kHalfH] < 1) row[kHalfH] = h / 2;
                 });
}

void UpdateAnimPhases() {
  static constexpr int32_t kDivisors[4] = {1, 7, 14, 28};  // frames per step by speed
  for (int s = 1; s <= 3; ++s) {
    // At frame 30, speed 2 with 4 frames gives 30 / 14 = 2, then 2 % 4 = 2.
    for (int n = 1; n <= 19; ++n) gAnimPhase[s][n] = (gFrameCount / kDivisors[s]) % n;
  }
}

void DrawStage(int32_t first, int32_t last) {
  const bool mediaBehind = gPanelShow >= 1;
  if (first == 1 && !mediaBehind && gEdgeFills[0][0] > 0) {
    eng::DrawRectangle(0, 0, 2000, 2000,
                       eng::MakeScreenColorValue(gEdgeFills[0][1], gEdgeFills[0][2], gEdgeFills[0][3]), 1);
  }
  for (int32_t layer = first; layer <= last; ++layer) {
    if (layer < 1 || layer > 11) continue;
    if (!(mediaBehind && layer == 1)) DrawEdgeFills(layer);
    // Layers with stronger parallax show fewer cells: a span of 40 at parallax 0.25 reaches 32
    // cells each way.
    const float f = (float)gVisibleCellSpan / (gLayerParallax[layer] + 1.0f);
    // gVisibleRange is rewritten for each layer and must be set before DrawTileLayer, which takes
    // its loop limits from it.
    gVisibleRange.firstRow = ClampInto((int32_t)((float)gCamCellY - f), gCellBounds.top, gCellBounds.bottom);
    gVisibleRange.lastRow = ClampInto((int32_t)((float)gCamCellY + f), gCellBounds.top, gCellBounds.bottom);
    gVisibleRange.firstColumn = ClampInto((int32_t)((float)gCamCellX - f), gCellBounds.left, gCellBounds.right);
    gVisibleRange.lastColumn = ClampInto((int32_t)((float)gCamCellX + f), gCellBounds.left, gCellBounds.right);
    if (!(mediaBehind && layer == 1)) {
      for (int32_t record = 1; record < kPlacedRecords; ++record) {
        // A free record has class 0 and layers start at 1, so free records are never drawn.
        // Objects come before the tiles, which therefore cover them within a layer.
        if (PlacedObjectClass(record) == layer) DrawPlacedObject(record);
      }
    }
    if (!(mediaBehind && layer <= 5)) DrawTileLayer(layer);
  }
  // Runs after the layers, so the edge fills above used the values of an earlier call. A negative
  // anchor means the plain camera position; otherwise the distance to the anchor shrinks by the
  // weight: camera 500, anchor 300, weight 0.25 gives 450.
  if (last == 10 && gParallaxOn != 0) {
    gParallaxCamX = gParallaxAnchorX < 0
                        ? gCamX
                        : (gCamX - (float)gParallaxAnchorX) * (1 - gAnchorWeightX) + (float)gParallaxAnchorX;
    gParallaxCamY = gParallaxAnchorY < 0
                        ? gCamY
                        : (gCamY - (float)gParallaxAnchorY) * (1 - gAnchorWeightY) + (float)gParallaxAnchorY;
  }
}

void DrawEdgeFills(int32_t layer) {
  if (layer < 1 || layer > 11) return;
  // Four groups of five values: top, bottom, left and right. Each starts with the edge's world
  // position, where below 1 means no band, followed by three colour values.
  const int32_t* e = gEdgeFills[layer];
  const float p = (float)gParallaxOn, g = gLayerParallax[layer];
  auto mapY = [&](int32_t y) {
    // Parallax pushes the edge away from the camera before scaling: y 100, camera 60 and factor
    // 0.5 give 120. With parallax off, y stays as it is.
    return SaturatingTrunc((((double)y - gParallaxCamY) * g * p + y) * gDSPs + gCamOffY);
  };
  auto mapX = [&](int32_t x) {
    return SaturatingTrunc((((double)x - gParallaxCamX) * g * p + x) * gDSPs + gCamOffX);
  };
  auto colour = [&](int at) { return eng::MakeScreenColorValue(e[at + 1], e[at + 2], e[at + 3]); };
  if (e[0] >= 1) eng::DrawRectangle(0, 0, 2000, mapY(e[0]), colour(0), 1);
  if (e[5] >= 1) eng::DrawRectangle(0, mapY(e[5]), 2000, 2000, colour(5), 1);
  if (e[10] >= 1) eng::DrawRectangle(0, 0, mapX(e[10]), 2000, colour(10), 1);
  if (e[15] >= 1) eng::DrawRectangle(mapX(e[15]), 0, 2000, 2000, colour(15), 1);
}

void DrawTileLayer(int32_t layer) {
  int32_t firstPass;
  if (layer == 5) {
    firstPass = 0;
  } else if (layer == 7) {
    firstPass = 2;
  } else {
    return;
  }
  const VisibleRange v = gVisibleRange;
  // Layer 5 draws passes 0 and 1, layer 7 passes 2 and 3.
  for (int32_t pass = firstPass; pass <= firstPass + 1; ++pass) {
    for (int32_t r = v.firstRow; r <= v.lastRow; ++r) {
      for (int32_t c = v.firstColumn; c <= v.lastColumn; ++c) {
        const int32_t t = gTileGrid[r][c];
        if (t < 1) continue;
        int32_t u = TileTable[t][kUnderlay];
        // -1 stands for the stage's back tile; 0 and -2 fail the next test and draw nothing
        // beneath.
        if (u == -1) u = gBackTile;
        // The underlay follows its own pass, so this comes before the tile's pass test. Tile 500
        // is in pass 2, yet a back tile of pass 0 is drawn with layer 5. In a shared pass the
        // underlay goes first and lies beneath.
        if (u >= 1 && u < kTileRows && TileTable[u][kPass] == pass) DrawTileAt(r, c, gTileImages[u], u);
        if (TileTable[t][kPass] != pass) continue;
        const int32_t speed = TileTable[t][kAnimSpeed];
        int32_t image = gTileImages[t];
        if (speed > 0 && speed <= 3) {
          const int32_t frames = TileTable[t][kColumns];
          // The limits match the phases that UpdateAnimPhases fills; other frame counts show the
          // first image.
          const int32_t frame = frames >= 1 && frames <= 19 ? gAnimPhase[speed][frames] : 0;
          image = t + frame < kTileRows ? gTileImages[t + frame] : -1;
        }
        DrawTileAt(r, c, image, t);
      }
    }
  }
}

void ResetTileState() {
  std::memset(TileTable, 0, sizeof TileTable);
  for (int32_t& image : gTileImages) image = -1;
  std::memset(gAnimPhase, 0, sizeof gAnimPhase);
  gParallaxCamX = gParallaxCamY = 0;
  gVisibleRange = {};
}

namespace {
// Runs the reset during static initialisation, so the images start at -1 instead of the zero that
// globals begin with.
const bool gTilesReady = (ResetTileState(), true);
}  // namespace

}  // namespace Trelvo
