// The graphics front-end's state as the renderers see it: one read-only view
// of the draw state, the camera, the screen settings and the graphics system,
// and the few notices by which a renderer changes any of it. A renderer reads
// front-end state through FrontView() only and writes it through the notices
// only; the front-end owns the records behind the view (RzGraphicsRecords.h,
// which no back end includes). A notice that only sets records is
// RzGraphicsView.cpp's; one that goes on into a front-end module is defined
// there. Tests may show a back end records of their own instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Graphics/RzGraphicsRecordTypes.h"

namespace ReRaz {

struct GraphicsFrontView {
  const DrawState* draw;              // targets, draw area, blend, colours, fog, depth, material
  const CameraState* camera;          // the 3D transform chain and the texture transform
  const ScreenSettings* screen;       // size, colour bits, refresh rate, fitted rectangle
  const DrawSettingsAside* settings;  // the settings that outlive a draw-state reset
  const GraphicsSystemState* system;  // start, end and mode change of the graphics system
};

namespace detail {
extern const GraphicsFrontView* g_FrontView;
}  // namespace detail

// The view every back end reads: the front-end's own records unless a test
// set another. Inline: renderers read it per vertex.
inline const GraphicsFrontView& FrontView() { return *detail::g_FrontView; }
// Tests: records of their own in place of the front-end's (null: the front-end's).
void SetGraphicsFrontViewOverride(const GraphicsFrontView* view);

// ---- Notices: the renderers' only changes to front-end state ----

// The renderer's draw set-up took in the draw state: it is clean again.
void NoticeDrawStateApplied();
// Something the draw set-up depends on changed on the renderer's side: the
// next draw sets up again.
void NoticeDrawStateStale();
// True once for each change of the material the view shows (the renderer
// sends it when true).
bool TakeMaterialChange();
// A model mesh's material overrides the material adjustment the view shows.
void NoticeMaterialOverride(const float (&typeParams)[4]);
// The renderer set a material of its own: TakeMaterialChange answers true.
void NoticeMaterialChanged();
// The renderer replaced the texture transform: the view's is not sent.
void NoticeTextureTransformReplaced();
// The renderer's state replaced the front-end's 3D bracket: the next 3D draw
// opens it again.
void Notice3DBracketEnded();
// A model draw takes the device: the 3D bracket is opened first when it is
// not (the model's matrices build on it), then ends with the world unsent.
void NoticeModelDrawTakesDevice();
// Under a mask a model draw covers the whole draw area: the mask is prepared
// for it once and its rectangle stays pending until drawing starts or ends.
void NoticeMaskRectPending();
// The renderer lost its device: it is made again at the screen's mode.
void NoticeDeviceRemoved();
// The lights must be sent again (the renderer's device was made anew).
void NoticeLightsChanged();
// The renderer holds the texture transform the view shows.
void NoticeTextureTransformSent();
// The renderer applied the draw area the view shows.
void NoticeDrawAreaApplied();
// The renderer draws for a while with a draw area of its own (the software
// text's work rectangle): the view shows area, and the front-end's draws made
// meanwhile clip to it, until the renderer sends the area it kept.
void NoticeDrawAreaReplaced(const PixelRect& area);
// The renderer cannot use the selected blend graph: no blend graph is selected.
void NoticeBlendGraphDropped();
// The renderer refused the target of a render-target slot: a slot above 0
// goes back to unused, slot 0 keeps its target; surface and level become 0.
void NoticeRenderTargetSlotRefused(int slot);
// Texture address modes the front-end left unset (0) become clamp (3), the
// renderers' default.
void NoticeDefaultTextureAddressModes();
// The renderer issued one draw call to its device: the frame's draw-call
// count, which the flip hands on as the previous frame's.
void NoticeDrawCallIssued();
// The screen mode a renderer was re-made in (also the software path's).
void StoreScreenMode(int width, int height, int colorBits, int refreshRate);
// A front-end scratch buffer (0..2) of at least size bytes, or null when it
// cannot grow (the smaller buffer stays).
void* ReserveGraphicsWorkBufferMemory(int index, size_t size);

}  // namespace ReRaz
