// The host build's display: one fixed 1920 x 1080 monitor, so that the
// screen-geometry code runs the same way as on Windows. No window exists, so
// the refresh timer is never armed.
#include <cstdlib>

#include "Graphics/RzDisplay.h"
#include "Core/RzLog.h"
#include "Core/RzString.h"

namespace ReRaz {

// Describes one fixed monitor through a table that lives on the heap. SetupDisplayInfo builds the
// entry and its mode list and publishes them in g_DisplayTable, and FreeDisplayInfo releases both.
// Call FreeDisplayInfo before a second setup, because setup replaces the table without freeing the
// old one.
DisplayTable g_DisplayTable;

namespace {
constexpr DisplayModeInfo kModes[] = {
    {640, 480, 16, 60}, {640, 480, 32, 60}, {800, 600, 32, 60}, {1280, 720, 32, 60}, {1920, 1080, 32, 60},
};
}

int SetupDisplayInfo() {
  AddLogFormatUtf16(u"ディスプレイ情報のセットアップ開始");
  auto* entries = static_cast<DisplayEntry*>(std::calloc(1, sizeof(DisplayEntry)));
  auto* modes = static_cast<DisplayModeInfo*>(std::calloc(1, sizeof kModes));
  // Either allocation may have failed alone. Freeing both is fine, since free accepts null.
  if (!entries || !modes) {
    std::free(entries);
    std::free(modes);
    AddLogFormatUtf16(u"[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました");
    return -1;
  }
  DisplayEntry& entry = entries[0];
  entry.primary = 1;
  entry.right = entry.width = entry.desktopWidth = 1920;
  entry.bottom = entry.height = entry.desktopHeight = 1080;
  entry.colorBits = 32;
  entry.refreshRate = 60;
  CopyWideStringSized(entry.deviceName, sizeof entry.deviceName, RZ_W("DISPLAY"));
  for (size_t i = 0; i < sizeof kModes / sizeof kModes[0]; ++i) modes[i] = kModes[i];
  entry.modes = modes;
  entry.modeCount = (int32_t)(sizeof kModes / sizeof kModes[0]);
  // Published only once the entry is complete, so a failed setup leaves the previous table in
  // place.
  g_DisplayTable = DisplayTable{entries, 1, 0};
  AddLogFormatUtf16(u"ディスプレイ情報のセットアップ完了");
  return 0;
}

void FreeDisplayInfo() {
  if (!g_DisplayTable.entries) return;
  // The mode lists go first, as their pointers are held in the entries.
  for (int32_t i = 0; i < g_DisplayTable.count; ++i) std::free(g_DisplayTable.entries[i].modes);
  std::free(g_DisplayTable.entries);
  // Clearing the table makes a second call return at the test above.
  g_DisplayTable = DisplayTable{};
}

namespace GraphicsPlatform {

void EnsureWinApi() {}

void GetScreenMetrics(int32_t* width, int32_t* height, int32_t* colorBits, int32_t* refreshRate) {
  if (width) *width = 1920;
  if (height) *height = 1080;
  if (colorBits) *colorBits = 32;
  if (refreshRate) *refreshRate = 60;
}

void ArmFlipTimer(void*) {}
void KillFlipTimer(void*) {}
int LogicalProcessorCount() { return 2; }

}  // namespace GraphicsPlatform

}  // namespace ReRaz
