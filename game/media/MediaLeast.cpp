// The least of the background-media feature until its module lands: it keeps
// the settings the shell gives it, shows nothing and holds no media.
#include "Media.h"

namespace Trelvo {

SivveltSetup gSivvelt;

void InitSivvelt() {}
void UpdateSivveltPlayer(int32_t, int32_t, int32_t, float, float) {}
void UpdateSivveltPanel(int32_t, int32_t, int32_t) {}
void AddSivveltFolder(const char*) {}
void SaveSivveltSettings() {}
int32_t SivveltShowsPicture() { return 0; }
int32_t SivveltHasMedia() { return 0; }

}  // namespace Trelvo
