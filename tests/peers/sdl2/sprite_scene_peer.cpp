// The sprite scene (tests/graphics/SpriteScene.h) drawn through the peer
// library's renderer, for scripts/bench/sprite-peer.sh: Direct3D 11 with its
// batching on, or its software renderer ("software" on the command line).
// Built by that script against the peer-sdl2 prefix of
// scripts/bench/build-bench-deps.sh, never by the project's build.
//   sprite_scene_peer.exe unscaled|rotated [frames] [cpu | software] [bits32]
// "cpu" clips drawing to one pixel (the peer drops sprites outside its
// viewport before they reach the device, so the viewport cannot shrink).
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include "SpriteScene.h"

namespace {

constexpr double kDegreesPerRadian = 57.295779513082321;  // the peer turns by degrees

bool Pump() {
  SDL_Event event;
  while (SDL_PollEvent(&event))
    if (event.type == SDL_QUIT) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace rztest;
  Options o;
  if (!ParseOptions(argc, argv, &o)) return 2;
  SDL_SetMainReady();
  SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("sprite scene peer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                                        kHeight, 0);
  // The named renderer or none: no silent fall-back to another.
  const char* wanted = o.software ? "software" : "direct3d11";
  int index = -1;
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
    SDL_RendererInfo driver{};
    if (SDL_GetRenderDriverInfo(i, &driver) == 0 && !std::strcmp(driver.name, wanted)) index = i;
  }
  SDL_Renderer* renderer = window && index >= 0 ? SDL_CreateRenderer(window, index, 0) : nullptr;
  if (!renderer) {
    std::fprintf(stderr, "no %s renderer: %s\n", wanted, SDL_GetError());
    return 1;
  }
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, kTexture,
                                           kTexture);
  const std::vector<uint32_t> pixels = TexturePixels();
  SDL_UpdateTexture(texture, nullptr, pixels.data(), kTexture * 4);
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
  if (o.cpuBound) {
    const SDL_Rect pixel{0, 0, 1, 1};
    SDL_RenderSetClipRect(renderer, &pixel);
  }

  auto clear = [&] {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
  };
  auto draw = [&](int frame) {
    for (int n = 0; n < kSprites; ++n) {
      const Sprite s = SpriteAt(n, frame);
      if (o.kind == Kind::kRotated) {
        const float size = (float)(kTexture * s.scale);
        const SDL_FRect rect{(float)s.x - size * 0.5f, (float)s.y - size * 0.5f, size, size};
        SDL_RenderCopyExF(renderer, texture, nullptr, &rect, s.angle * kDegreesPerRadian, nullptr, SDL_FLIP_NONE);
      } else {
        const SDL_Rect rect{s.x, s.y, kTexture, kTexture};
        SDL_RenderCopy(renderer, texture, nullptr, &rect);
      }
    }
    SDL_RenderFlush(renderer);
  };
  auto present = [&] { SDL_RenderPresent(renderer); };
  const Totals t = RunFrames(o, clear, draw, present, Pump);
  Report("peer", o, t);
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return t.frames == o.frames ? 0 : 1;
}
