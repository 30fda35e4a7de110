// The two Live2D shader archives kept in the program as writable text
// blobs (Live2DShaders.cmake makes them), decoded in place on first use.
#include "Live2D/RzLive2D.h"
#include "RzLive2DShaderArchiveL2D11.h"
#include "RzLive2DShaderArchiveL2D9.h"

namespace ReRaz {

namespace {

// The terminator is not part of the text.
Live2DStoredArchive g_D3D11 = {kLive2DShaderArchiveL2D11, sizeof kLive2DShaderArchiveL2D11 - 1, 0};
Live2DStoredArchive g_D3D9 = {kLive2DShaderArchiveL2D9, sizeof kLive2DShaderArchiveL2D9 - 1, 0};

}  // namespace

Live2DStoredArchive* GetLive2DStoredArchive(int backEnd) {
  return backEnd == 2 ? &g_D3D11 : backEnd == 1 ? &g_D3D9 : nullptr;
}

}  // namespace ReRaz
