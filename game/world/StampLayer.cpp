// The stamped mark layer: a band of 10 x 6 small screens round the camera
// into which finished objects are painted for good and out of which broken
// cells cut holes; columns that fall behind wrap to the other side, wiped.
// Created by the game reset, wrapped once a frame of play, drawn by the frame
// drawing; stamped by the object update and the cells.
#include "EnginePort.h"
#include "World.h"

namespace Trelvo {

int32_t gSurfaceTiles[10][6];
int32_t gSurfaceRowY[10];
int32_t gSurfaceColX[6];

namespace {

constexpr int kTile = 60;
constexpr int kBandW = 360, kBandH = 600;

struct StampLayerState {
  int32_t scratch;
  int32_t active;
  int32_t wrapMarks[6];
  int32_t countdown;
  StampReport report;
};
StampLayerState gS;

struct Placement {
  int32_t row, column;
  float fx, fy;
};

// The tile under a world point and the point's place in it; false outside.
bool Locate(float x, float y, Placement* out) {
  float ly = y - (float)gSurfaceRowY[0];
  if (y < (float)gSurfaceRowY[0]) ly += kBandH;
  float lx = x - (float)gSurfaceColX[0];
  if (x < (float)gSurfaceColX[0]) lx += kBandW;
  const float rf = ly / kTile, cf = lx / kTile;
  // Far outside the band: no tile (also keeps the truncation in range).
  if (!(rf > -1 && rf < 10 && cf > -1 && cf < 6)) return false;
  const int32_t r = (int32_t)rf, c = (int32_t)cf;
  if (r < 0 || c < 0 || r >= 10 || c >= 6) return false;
  *out = {r, c, lx - (float)(kTile * c), ly - (float)(kTile * r)};
  return true;
}

// Neighbour copies of a point within `reach` of its tile's edges.
void Neighbours(const Placement& at, int32_t reach, StampCopy copies[3]) {
  for (int i = 0; i < 3; ++i) copies[i] = {0, 0, 0, 0, 0};
  StampCopy& v = copies[0];
  StampCopy& h = copies[1];
  if (at.fy - (float)reach < 0) {
    v = {1, at.row == 0 ? 9 : at.row - 1, at.column, at.fx, at.fy + kTile};
  } else if (at.fy + (float)reach > kTile) {
    v = {1, at.row == 9 ? 0 : at.row + 1, at.column, at.fx, at.fy - kTile};
  }
  if (at.fx - (float)reach < 0) {
    h = {1, at.row, at.column == 0 ? 5 : at.column - 1, at.fx + kTile, at.fy};
  } else if (at.fx + (float)reach > kTile) {
    h = {1, at.row, at.column == 5 ? 0 : at.column + 1, at.fx - kTile, at.fy};
  }
  if (v.inUse && h.inUse) copies[2] = {1, v.row, h.column, h.insideX, v.insideY};
}

void Release(int32_t* handle) {
  if (*handle != -1) eng::DeleteEngineHandle(*handle);
  *handle = -1;
}

// Cuts the 20 x 30 window round (fx, fy) out of one tile's marks.
void CutHole(int32_t tile, float fx, float fy) {
  if (tile == -1) return;
  eng::SetDrawTarget(gS.scratch);
  eng::ClearDrawTarget();
  const int32_t a = (int32_t)(fy * 12 / kTile), b = (int32_t)(fx * 12 / kTile);
  const uint32_t black = eng::MakeScreenColorValue(0, 0, 0);
  if (a - 3 > 0) eng::DrawRectangle(0, 0, 12, a - 3, black, 1);
  if (a + 3 < 12) eng::DrawRectangle(0, a + 3, 12, 12, black, 1);
  if (b - 2 > 0) eng::DrawRectangle(0, 0, b - 2, 12, black, 1);
  if (b + 2 < 12) eng::DrawRectangle(b + 2, 0, 12, 12, black, 1);
  eng::SetDrawTarget(-2);
  eng::ApplyGraphBlend(tile, gS.scratch, 255, 33, 0, 0, 0, 0);
}

}  // namespace

void SurfaceLayer(int32_t command, int32_t, int32_t) {
  if (command == 1) {
    gS.active = 1;
    for (int i = 0; i < 10; ++i) {
      for (int j = 0; j < 6; ++j) {
        Release(&gSurfaceTiles[i][j]);
        gSurfaceTiles[i][j] = eng::CreateDrawableGraph(kTile, kTile, 1);
      }
      gSurfaceRowY[i] = kTile * i;
    }
    for (int j = 0; j < 6; ++j) gSurfaceColX[j] = kTile * j;
    Release(&gS.scratch);
    gS.scratch = eng::CreateDrawableGraph(12, 12, 1);
    eng::SetDrawTarget(-2);
    for (int32_t& mark : gS.wrapMarks) mark = -1;
  } else if (command == 3) {
    if (!gS.active) return;
    for (int j = 0; j < 6; ++j) {
      bool moved = false;
      while (gSurfaceColX[j] < gCamXi - 240) {
        gSurfaceColX[j] += kBandW;
        moved = true;
      }
      while (gSurfaceColX[j] > gCamXi + 180) {
        gSurfaceColX[j] -= kBandW;
        moved = true;
      }
      if (moved) {
        gS.wrapMarks[j] = 4;
        gS.countdown = 9;
      }
    }
    if (gS.countdown == 9) {
      for (int j = 0; j < 6; ++j) {
        if (gS.wrapMarks[j] != 4) continue;
        for (int i = 0; i < 10; ++i) {
          if (gSurfaceTiles[i][j] == -1) continue;
          eng::SetDrawTarget(gSurfaceTiles[i][j]);
          eng::ClearDrawTarget();
        }
        gS.wrapMarks[j] = -1;
      }
      eng::SetDrawTarget(-2);
    }
    if (gS.countdown >= 0) gS.countdown -= 1;
  } else if (command == 0) {
    for (int i = 0; i < 10; ++i) {
      for (int j = 0; j < 6; ++j) {
        const float x = (float)gSurfaceColX[j], y = (float)gSurfaceRowY[i];
        const bool inView = gViewRadius <= 0 || (gViewLeft <= x + kTile && x <= gViewRight && gViewTop <= y + kTile &&
                                                 y <= gViewBottom);
        if (inView && gSurfaceTiles[i][j] != -1) DrawWorldSprite(x, y, 0, 0, 1.0f, 0, gSurfaceTiles[i][j], 0);
      }
    }
  }
}

int32_t StampSurface(int32_t, float x, float y, int32_t size) {
  Placement at;
  gS.report.x = x;
  gS.report.y = y;
  if (!Locate(x, y, &at)) {
    for (StampCopy& copy : gS.report.copies) copy.inUse = 0;
    return 0;
  }
  gS.report.row = at.row;
  gS.report.column = at.column;
  gS.report.insideX = at.fx;
  gS.report.insideY = at.fy;
  Neighbours(at, (int32_t)((float)size * 1.5f), gS.report.copies);
  gDirectDraw = 1.0f;
  gDirectOffX = at.fx - x;
  gDirectOffY = at.fy - y;
  eng::SetDrawTarget(gSurfaceTiles[at.row][at.column]);
  return 1;
}

void StampSurfaceCell(float x, float y) {
  Placement at;
  if (!Locate(x, y, &at)) return;
  StampCopy copies[3];
  Neighbours(at, 15, copies);
  CutHole(gSurfaceTiles[at.row][at.column], at.fx, at.fy);
  for (const StampCopy& copy : copies) {
    if (copy.inUse) CutHole(gSurfaceTiles[copy.row][copy.column], copy.insideX, copy.insideY);
  }
  eng::SetDrawTarget(-2);
}

const StampReport& LastStampReport() { return gS.report; }

int32_t SurfaceTile(int32_t row, int32_t column) {
  return row >= 0 && row < 10 && column >= 0 && column < 6 ? gSurfaceTiles[row][column] : -1;
}

void ResetStampLayerState() {
  gS = {};
  gS.scratch = -1;
  gS.countdown = -1;
  for (int32_t& mark : gS.wrapMarks) mark = -1;
  for (auto& row : gSurfaceTiles) {
    for (int32_t& tile : row) tile = -1;
  }
  for (int i = 0; i < 10; ++i) gSurfaceRowY[i] = kTile * i;
  for (int j = 0; j < 6; ++j) gSurfaceColX[j] = kTile * j;
}

namespace {
const bool gStampReady = (ResetStampLayerState(), true);
}  // namespace

}  // namespace Trelvo
