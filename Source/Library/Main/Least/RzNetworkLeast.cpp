// The least of the network layer that shutdown, the message pump and the
// window procedure need: the layer never starts, so socket messages only get
// default processing. Replaced by the network module.
#include "RzLeast.h"

#include "../RzWinApi.h"

namespace ReRaz {

int TerminateNetwork() { return 0; }
int ProcessNetworkMessages(int) { return 0; }

intptr_t HandleSocketNotification(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return WinAPI_DefWindowProc(static_cast<HWND>(window), message, wParam, lParam);
}

}  // namespace ReRaz
