// Stage files over arbitrary bytes: the input is a list of 8-byte patches
// (file selector, 24-bit offset, 32-bit value) applied to an empty map file
// (-2) and placement file (0), with a first byte that may cut either file
// short. The stage is installed and then runs 120 frames of placed objects,
// cells, object update, map contact and drawing. After loading, the tile
// numbers, drawn-cell bounds and repeat counts are within their ranges.
#include <cstdint>
#include <cstdlib>

#include "Assets.h"
#include "StageFormat.h"
#include "WorldFuzzFake.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Trelvo;
  if (size < 1) return 0;
  rzfuzz::InstallFakeEngine();
  ResetShellGlobals();
  ResetWorldState();
  gVisibleCellSpanBase = 101;
  LoadTileTable();
  LoadMapObjectTable();
  LoadEffectTable();
  ClearStage();
  SurfaceLayer(1, -2, 0);
  StageWriter stage;
  for (size_t at = 1; at + 8 <= size; at += 8) {
    const uint8_t* p = data + at;
    std::vector<uint8_t>& file = (p[0] & 1) ? stage.obj : stage.map;
    const size_t offset = ((size_t)p[1] | (size_t)p[2] << 8 | (size_t)p[3] << 16) % file.size();
    for (size_t i = 0; i < 4 && offset + i < file.size(); ++i) file[offset + i] = p[4 + i];
  }
  // The first byte's low bits cut a file short.
  if (data[0] & 1) stage.map.resize((size_t)data[0] * 613);
  if (data[0] & 2) stage.obj.resize((size_t)data[0] * 2371);
  rzfuzz::MapFile() = stage.map;
  rzfuzz::ObjFile() = stage.obj;
  LoadStage(1, 1, data[0] & 4 ? 0 : 5);
  for (const auto& row : gTileGrid) {
    for (int16_t t : row) Check(t <= 1999);
  }
  Check(gCellBounds.left >= 1 && gCellBounds.left <= 862 && gCellBounds.right >= 1 && gCellBounds.right <= 862);
  Check(gCellBounds.top >= 1 && gCellBounds.top <= 94 && gCellBounds.bottom >= 1 && gCellBounds.bottom <= 94);
  for (int record = 1; record < kPlacedRecords; ++record) {
    const PlacedObject& p = gPlaced[record];
    if (p.serial == 0) continue;
    Check(p.repeatsAcross >= 0 && p.repeatsAcross <= 864 && p.repeatsDown >= 0 && p.repeatsDown <= 96);
  }
  UpdateCamera(gPlaced[1].x, gPlaced[1].y, 6.5f, -1);
  gScrollStep = 1.5f;
  for (int frame = 0; frame < 120; ++frame) {
    gFrameCount = frame;
    gHalfFrame = frame & 1;
    gDrawnFrame = 1;
    UpdateCameraOffset(-1.1f, 0, 0.01f);
    UpdateCamera(-9999, -9999, -1, -9);
    for (int record = 1; record < kPlacedRecords; ++record) UpdatePlacedObjects(record);
    UpdateAnimPhases();
    gVisibleCellSpan = (int32_t)(gVisibleCellSpanBase / gDSPs);
    SurfaceLayer(3, -1, 0);
    QueueCellBreak(-1);
    UpdateObjects();
    for (int slot = 1; slot < kPoolSlots; ++slot) UpdateAttachPoints(&ObjectPool[slot]);
    for (int slot = 1; slot < kPoolSlots; ++slot) TouchMap(&ObjectPool[slot]);
    ImpactShake(0, 0, 0);
    DrawStage(1, 1);
    DrawStage(2, 5);
    SurfaceLayer(0, -1, 0);
    DrawStage(6, 8);
    DrawStage(9, 10);
  }
  return 0;
}
