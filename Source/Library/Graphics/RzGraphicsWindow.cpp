// The window layer's services as the graphics front-end sees them.
#include "Graphics/RzGraphicsNeighbours.h"

namespace ReRaz {

namespace {
// Holds the caller's pointer, not a copy, so the table must stay alive while it is set. It is null
// until SetGraphicsWindowServices runs. The wrappers below test both the table and their own
// entry, so a partly filled table works and a missing entry gives a fixed default or no action.
const GraphicsWindowServices* g_Services = nullptr;
}

void SetGraphicsWindowServices(const GraphicsWindowServices* services) { g_Services = services; }
const GraphicsWindowServices* GetGraphicsWindowServices() { return g_Services; }

void* GetGraphicsMainWindow() {
  return g_Services && g_Services->GetMainWindow ? g_Services->GetMainWindow() : nullptr;
}

// Unlike the other queries this defaults to 1, so without a window layer the window counts as
// active.
int IsGraphicsWindowActive() { return g_Services && g_Services->IsWindowActive ? g_Services->IsWindowActive() : 1; }

void WaitGraphicsWindowActive() {
  if (g_Services && g_Services->WaitWhileWindowInactive) g_Services->WaitWhileWindowInactive();
}

int GetEngineRunState() { return g_Services && g_Services->GetEngineRunState ? g_Services->GetEngineRunState() : 0; }

int IsGraphicsFullScreen() { return g_Services && g_Services->IsFullScreen ? g_Services->IsFullScreen() : 0; }

void ApplyGraphicsWindowStyle(int flag) {
  if (g_Services && g_Services->ApplyWindowStyle) g_Services->ApplyWindowStyle(flag);
}

void PumpGraphicsWindowMessages() {
  if (g_Services && g_Services->PumpWindowMessages) g_Services->PumpWindowMessages();
}

void UpdateGraphicsDragAcceptFiles() {
  if (g_Services && g_Services->UpdateDragAcceptFiles) g_Services->UpdateDragAcceptFiles();
}

}  // namespace ReRaz
