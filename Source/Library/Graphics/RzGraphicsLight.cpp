// The engine's light table and its push to the renderer: enabled lights get
// the hardware indices in the order directional, spot, point.
#include <cmath>

#include "Graphics/RzGraphicsRecords.h"
#include "Graphics/RzGraphicsState.h"
#include "Graphics/RzGraphicsView.h"
#include "Core/RzHandle.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"

namespace ReRaz {

namespace {

// Lights live in a slot table and are reached through handles that GetLightRecord checks before a
// record is touched. Creating, deleting or switching a light changes only the table and raises
// lightsChanged and stateDirty in the shared draw state. ApplyLightsToDevice later walks the
// table, packs the enabled lights into consecutive hardware indices and sends those that need it.
// It also rebuilds the index-to-slot list that GetLightHardwareOrderSlot reads, so that list
// describes the last push, not later edits.
constexpr int kMaxHardwareOrder = 256;

struct LightTable {
  LightRecord* slots[kMaxLights];
  int32_t count;
  int32_t slotMark;  // one past the highest slot used since the table was last empty
  int32_t checkCounter;
  int32_t hardwareCount;
  // -1 means no index was in use, so the switch-off loop then has nothing to do.
  int32_t lastHardwareIndex = -1;
  int32_t hardwareOrder[kMaxHardwareOrder];
  int32_t hardwareOrderCount;
  int32_t forceResend;
  int32_t defaultLight = -1;
};
LightTable g_Lights;

int32_t SlotOf(int32_t light) { return light & kHandleIndexMask; }

}  // namespace

// Turns a handle into its record, or null. A negative value, another handle type, a slot out of
// range, an empty slot or a differing check number all fail, so callers can pass -1 straight in.
LightRecord* GetLightRecord(int32_t light) {
  if (light < 0 || ((light & kHandleTypeMask) >> kHandleTypeShift) != kLightHandleType) return nullptr;
  const int32_t slot = SlotOf(light);
  if (slot >= kMaxLights) return nullptr;
  LightRecord* record = g_Lights.slots[slot];
  if (!record || (int32_t)(record->checkNumber << kHandleCheckShift) != (light & kHandleCheckMask)) return nullptr;
  return record;
}

int32_t AllocateLightRecord() {
  int32_t slot = -1;
  // Slots freed below the mark are refilled only once the mark has reached kMaxLights. Until then
  // a new light sits above the older ones, which keeps lights of one type in creation order on the
  // hardware.
  if (g_Lights.slotMark < kMaxLights) {
    slot = g_Lights.slotMark;
  } else {
    for (int32_t i = 0; i < kMaxLights; ++i) {
      if (!g_Lights.slots[i]) {
        slot = i;
        break;
      }
    }
  }
  // A full table refuses the light rather than overwrite one.
  if (slot < 0) return -1;
  // Zeroed memory leaves params.type at 0, which matches no pass in ApplyLightsToDevice, so the
  // light is not sent until its creator sets a type.
  auto* record = static_cast<LightRecord*>(RZ_CALLOC(sizeof(LightRecord)));
  if (!record) {
    AddLogFormatUtf16(u"ライト用のメモリの確保に失敗しました");
    return -1;
  }
  // Refilling a freed slot leaves the mark alone.
  if (slot == g_Lights.slotMark) ++g_Lights.slotMark;
  LightParams& p = record->params;
  for (int i = 0; i < 4; ++i) {
    p.diffuse[i] = 1.0f;
    p.specular[i] = 1.0f;
    p.ambient[i] = 0.33f;
  }
  p.range = 2000.0f;
  p.falloff = 1.0f;
  p.attenuation0 = 0.1f;
  p.theta = 2.0f;
  p.phi = 2.0f;
  record->hardwareIndex = -1;
  // Check numbers run from 0 to 254: the first light gets 1, and after 254 comes 0. A refilled
  // slot thus gets a new number, and the old handle stops matching.
  if (++g_Lights.checkCounter >= 255) g_Lights.checkCounter = 0;
  record->checkNumber = (uint32_t)g_Lights.checkCounter;
  record->handle = kLightHandleType << kHandleTypeShift | (int32_t)record->checkNumber << kHandleCheckShift | slot;
  g_Lights.slots[slot] = record;
  ++g_Lights.count;
  record->enabled = 1;
  record->changed = 1;
  g_DrawState.lightsChanged = 1;
  g_DrawState.stateDirty = 1;
  return record->handle;
}

int32_t CreateDirectionalLight(Vec3F direction) {
  const int32_t light = AllocateLightRecord();
  LightRecord* record = GetLightRecord(light);
  if (!record) return -1;
  record->params.type = 3;
  const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
  // A zero vector is stored as it is, avoiding a division by zero. For example, (1, -1, 1) has
  // length 1.732 and becomes about (0.577, -0.577, 0.577).
  if (length > 0.0f) {
    direction.x /= length;
    direction.y /= length;
    direction.z /= length;
  }
  record->params.direction[0] = direction.x;
  record->params.direction[1] = direction.y;
  record->params.direction[2] = direction.z;
  return light;
}

int DeleteLight(int32_t light) {
  LightRecord* record = GetLightRecord(light);
  if (!record) return -1;
  const int32_t slot = SlotOf(light);
  --g_Lights.count;
  if (slot == g_Lights.slotMark - 1 && g_Lights.count == 0) g_Lights.slotMark = 0;
  RZ_FREE(record);
  g_Lights.slots[slot] = nullptr;
  g_DrawState.lightsChanged = 1;
  g_DrawState.stateDirty = 1;
  return 0;
}

int DeleteAllLights() {
  // Deleting the last light may reset slotMark to 0, which simply ends the loop.
  for (int32_t slot = 0; slot < g_Lights.slotMark; ++slot) {
    const LightRecord* record = g_Lights.slots[slot];
    if (record && record->handle != g_Lights.defaultLight) DeleteLight(record->handle);
  }
  return 0;
}

int SetLightEnable(int32_t light, int flag) {
  LightRecord* record = GetLightRecord(light);
  if (!record) return -1;
  record->enabled = flag != 0;
  // A disabled light keeps this flag through pushes, so enabling it again sends it even if its old
  // index still fits.
  record->changed = 1;
  g_DrawState.lightsChanged = 1;
  g_DrawState.stateDirty = 1;
  return 0;
}

int32_t CreateDefaultLight() {
  g_Lights.defaultLight = CreateDirectionalLight(Vec3F{1.0f, -1.0f, 1.0f});
  return g_Lights.defaultLight;
}

int32_t GetDefaultLight() { return g_Lights.defaultLight; }

void ForceLightsResend() {
  g_Lights.forceResend = 1;
  g_DrawState.lightsChanged = 1;
}

void NoticeLightsChanged() { ForceLightsResend(); }

int DeleteDefaultLight() {
  if (g_Lights.defaultLight != -1) DeleteLight(g_Lights.defaultLight);
  g_Lights.defaultLight = -1;
  return 0;
}

int GetLightCount() { return g_Lights.count; }

int GetLightHardwareOrderSlot(int hardwareIndex) {
  if (hardwareIndex < 0 || hardwareIndex >= g_Lights.hardwareOrderCount) return -1;
  return g_Lights.hardwareOrder[hardwareIndex];
}

int ApplyLightsToDevice() {
  DrawState& s = g_DrawState;
  Graphics_Hardware_DeviceState_SetLighting(s.lightingOff == 0 ? 1 : 0);
  // The lighting switch above is sent on every call; the table is walked only after a change.
  if (!s.lightsChanged && !g_Lights.forceResend) return 0;
  const int32_t previousLast = g_Lights.lastHardwareIndex;
  g_Lights.lastHardwareIndex = -1;
  g_Lights.hardwareCount = 0;
  g_Lights.hardwareOrderCount = 0;
  static const int32_t kTypeOrder[3] = {3, 2, 1};  // directional, spot, point
  for (const int32_t type : kTypeOrder) {
    int32_t seen = 0;
    // Counting occupied slots ends the walk early: with two lights in slots 0 and 3, it stops
    // after slot 3.
    for (int32_t slot = 0; slot < kMaxLights && seen < g_Lights.count; ++slot) {
      LightRecord* record = g_Lights.slots[slot];
      if (!record) continue;
      ++seen;
      if (!record->enabled || record->params.type != type) continue;
      const int32_t index = g_Lights.hardwareCount;
      if (g_Lights.hardwareOrderCount < kMaxHardwareOrder) g_Lights.hardwareOrder[g_Lights.hardwareOrderCount++] = slot;
      // A shifted index needs a resend even with unchanged parameters: deleting the light at index
      // 0 moves the next one from 1 to 0.
      if (record->hardwareIndex != index || record->changed || g_Lights.forceResend) {
        record->hardwareIndex = index;
        record->changed = 0;
        Graphics_Hardware_Light_SetParam(index, &record->params);
        Graphics_Hardware_Light_SetEnable(index, 1);
      }
      g_Lights.lastHardwareIndex = index;
      ++g_Lights.hardwareCount;
    }
  }
  // Switches off indices the previous push used and this one did not. Going from three lights to
  // two, previousLast is 2 and the new last is 1, so index 2 is disabled.
  for (int32_t index = g_Lights.lastHardwareIndex + 1; index <= previousLast; ++index) {
    Graphics_Hardware_Light_SetEnable(index, 0);
  }
  s.lightsChanged = 0;
  g_Lights.forceResend = 0;
  s.stateDirty = 1;
  Graphics_Hardware_RefreshLightShaderState();
  return 0;
}

}  // namespace ReRaz
