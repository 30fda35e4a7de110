// A recording fake of the graphics back ends: two hardware tables (Direct3D 11
// and Direct3D 9, the latter's entries prefixed "d3d9.") and a software
// renderer (entries prefixed "sw.") whose every operation appends
// "Name(arguments)" to one call log. Results are 0 unless a behaviour is set
// for the entry. The software fake keeps real pixel buffers so that the
// software paths can be checked too.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsState.h"

namespace ReRaz {
inline bool operator==(const PixelRect& a, const PixelRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& out, const PixelRect& r) {
  return out << "[" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "]";
}
}  // namespace ReRaz

namespace rzfake {

struct FakeState {
  std::vector<std::string> calls;
  // Entry name (with its prefix) -> what it returns; absent: 0.
  std::map<std::string, std::function<int()>> behaviours;
  // Written into the front-end's caps when a hardware fake starts.
  ReRaz::GraphicsDeviceCaps caps;
  // Window services.
  void* window = nullptr;
  int active = 1;
  int runState = 2;
};
FakeState& Fake();

void SetResult(const std::string& entry, int result);
void ClearCalls();
// The calls the action makes.
std::vector<std::string> Record(const std::function<void()>& action);
// The calls from the first one starting with prefix, or all.
std::vector<std::string> CallsSince(const std::string& prefix);
// 1 when every entry of expected appears in calls in that order.
bool ContainsInOrder(const std::vector<std::string>& calls, const std::vector<std::string>& expected);

const ReRaz::GraphicsBackEndOps* FakeD3D11();
const ReRaz::GraphicsBackEndOps* FakeD3D9();
const ReRaz::SoftwareRendererOps* FakeSoftware();
const ReRaz::GraphicsWindowServices* FakeWindow();

// Installs the fakes (D3D11 starting by default), with the default caps:
// 2048 textures, no power-of-two need, 4 render targets.
void InstallFakes();
void RemoveFakes();

// Brings the handle manager and graphics up with the fakes; the call log is
// cleared afterwards.
void StartGraphicsWithFakes();
void StopGraphics();

// A 32-bit ARGB base image of w x h whose pixel (x, y) is
// (255, x * 255 / (w - 1), y * 255 / (h - 1), (x + y) & 255).
ReRaz::BaseImage MakeGradient(int width, int height);
uint32_t GradientPixel(int width, int height, int x, int y);

}  // namespace rzfake
