// The front-end's own graphics records. Front-end code only: a renderer
// reads them through FrontView() and changes them through the notices
// (RzGraphicsView.h), so no back-end folder includes this header and a
// renderer that names a record does not compile.
#pragma once

#include "Graphics/RzGraphicsRecordTypes.h"

namespace ReRaz {

extern DrawState g_DrawState;
extern DrawSettingsAside g_DrawAside;
extern CameraState g_Camera;
extern ScreenSettings g_Screen;
extern GraphicsSystemState g_Graphics;
extern MaskState g_Mask;

}  // namespace ReRaz
