// The body-part and leg-part tables: the geometry every unit is drawn and
// jointed from (bands of the body picture, thigh and shin of the leg picture),
// their pictures, and the leg pose table of hip-to-foot reaches and joint
// angles per leg frame. Filled once at start-up by the asset loader; read by
// spawning, the attachment points and the unit drawing.
#include <cstdio>
#include <cstring>

#include "Assets.h"
#include "BodyRows.h"
#include "EnginePort.h"
#include "World.h"

namespace Trelvo {

int32_t BodyPartTable[kBodyRows][kPartColumns];
int32_t BodyPartPictures[kBodyRows];
int32_t LegPartTable[kBodyRows][kPartColumns];
int32_t LegPartPictures[kBodyRows];
float LegPoseTable[kBodyRows][kLegPoseValues];

// Share of the full leg length between hip and foot in leg frames 0..31; the
// frames with angles are those of the leading factors above 0.
const float LegReachFactors[32] = {1.0f,  0.998f, 0.995f, 0.988f, 0.98f, 0.968f, 0.955f, 0.938f,
                                   0.92f, 0.898f, 0.875f, 0.848f, 0.82f, 0.788f, 0.755f, 0.718f,
                                   0.68f, 0.638f, 0.595f, 0.548f, 0.5f,  0.45f,  0.4f,   0.35f,
                                   0.3f,  0.25f,  0.2f,   0.15f,  0.1f,  0.05f,  0.001f, -1.0f};

namespace {

constexpr int kLegFramesWithAngles = 31;

// The picture of a table row, -1 when it does not load or has no size.
int32_t LoadRowPicture(const char* prefix, int32_t row) {
  char path[64];
  std::snprintf(path, sizeof path, "sys/%s%04d.png", prefix, row);
  const int32_t picture = eng::LoadGraphFromFile(path);
  if (picture == -1) return -1;
  int32_t w = 0, h = 0;
  if (eng::QueryGraphSize(picture, &w, &h) == -1) return -1;
  return picture;
}

}  // namespace

void LoadBodyPartTable() {
  std::memset(BodyPartTable, 0, sizeof BodyPartTable);
  for (const BodyRow& b : kBuiltInBodyRows) {
    for (int16_t r : b.rows) {
      if (r <= 0) break;
      int32_t* c = BodyPartTable[r];
      c[0] = r;
      c[1] = b.c1, c[2] = b.c2, c[3] = b.c3, c[5] = b.c5, c[7] = b.c7, c[8] = b.c8;
      c[9] = b.c9, c[10] = b.c10, c[11] = b.c11, c[12] = b.c12, c[13] = b.c13;
    }
  }
  for (int32_t& picture : BodyPartPictures) picture = -1;
  int32_t i = 0;
  while (i < kBodyRows) {
    int32_t* c = BodyPartTable[i];
    if (c[0] < 1 || c[0] > 999) {
      ++i;
      continue;
    }
    const int32_t picture = LoadRowPicture("oo/bod", i);
    if (picture == -1) {
      ++i;
      continue;
    }
    // Anchors become heights above the chest anchor c9.
    const int32_t v = c[9];
    c[3] -= v, c[4] -= v, c[5] -= v;
    c[9] = v - c[2];
    BodyPartPictures[i] = picture;
    const int32_t n = c[10];
    if (n == 0) {
      ++i;
      continue;
    }
    const int32_t count = n > 0 ? n : -n;
    int32_t pieces[64];
    if (count > 64 || SplitSpriteSheet(picture, 0, pieces, n > 0 ? 1 : count, n > 0 ? count : 1) == -1) {
      ++i;
      continue;
    }
    for (int32_t k = 0; k < count && i + k < kBodyRows; ++k) {
      BodyPartPictures[i + k] = pieces[k];
      if (k > 0) std::memcpy(&BodyPartTable[i + k][1], &c[1], sizeof(int32_t) * (kPartColumns - 1));
    }
    i += count;
  }
}

void LoadLegPartTable() {
  std::memset(LegPartTable, 0, sizeof LegPartTable);
  std::memset(LegPoseTable, 0, sizeof LegPoseTable);
  for (int32_t& picture : LegPartPictures) picture = -1;
  for (const LegRow& l : kBuiltInLegRows) {
    for (int16_t r : l.rows) {
      if (r <= 0) break;
      int32_t* c = LegPartTable[r];
      c[0] = r;
      c[1] = l.l1, c[2] = l.l2, c[8] = l.l8, c[11] = l.l11, c[12] = l.l12;
    }
  }
  for (int32_t r = 0; r < kBodyRows; ++r) {
    int32_t* l = LegPartTable[r];
    if (l[0] < 1 || l[0] > 999) continue;
    const float a = (float)(l[11] - l[2]) - 0.5f * (float)l[8];
    const float b = (float)l[12] - 0.5f * (float)l[8];
    for (int k = 0; k < kLegFramesWithAngles; ++k) {
      SolveTwoBoneIk(LegReachFactors[k], a, b, &LegPoseTable[r][32 + k], &LegPoseTable[r][64 + k]);
    }
    LegPartPictures[r] = LoadRowPicture("oo/leg", r);
    l[11] -= l[2];  // from now on the height of the thigh piece
    const int32_t length = (l[11] - l[8]) + l[12];
    for (int k = 0; k < 32; ++k) LegPoseTable[r][k] = (float)length * LegReachFactors[k];
  }
}

}  // namespace Trelvo
