// The game's bursts built from effect and debris objects: explosions (flash,
// shake, fire, smoke, chips and a short slow motion near the player), debris
// bursts, water splashes and the splash and bubbles of an object crossing the
// water surface. Called by the shot, debris and unit behaviours and the
// shell's surface wave.
#include <cmath>
#include <initializer_list>

#include "EnginePort.h"
#include "ShellState.h"
#include "World.h"

namespace Trelvo {

namespace {

float Random(int32_t n) { return (float)eng::GetRandomUpTo(n); }

// The inline spawn: from `first` on (the search offset added where the
// range's first slot is meant), owner the scratch record.
GameObject& SpawnFrom(int32_t first, int32_t category, int32_t row, float x, float y) {
  SpawnIntoRange(first, category == kCategoryEffect ? kEffectLast : kDebrisLast, category, row, x, y, -1);
  gNextSpawnOffset = 10;
  return ObjectPool[gLastSpawned];
}

GameObject& Effect(int32_t row, float x, float y) {
  return SpawnFrom(kEffectFirst + gNextSpawnOffset, kCategoryEffect, row, x, y);
}

// One to three chips: a fresh draw after each piece decides whether another follows.
void Chips(float x, float y) {
  int32_t made = 0;
  do {
    SpawnFrom(kDebrisFirst + gNextSpawnOffset, kCategoryDebris, 15, x, y);
    made += 1;
  } while (made < 1 + eng::GetRandomUpTo(2));
}

void Scale(GameObject& o, float factor) { o.scaleX *= factor; }
void ScaleSize(GameObject& o, float factor) { o.size = (int32_t)((float)o.size * factor); }

}  // namespace

void SpawnExplosion(int32_t x, int32_t y, float strength, float shake, int32_t noFlash) {
  const float s = strength < 1 ? strength : 1.0f;
  const float fx = (float)x, fy = (float)y;
  const int32_t d = (int32_t)std::hypot(fx - gCamX, fy - gCamY);
  if (noFlash == 0) {
    const int32_t r = 3 + eng::GetRandomUpTo(4), g = 2 + eng::GetRandomUpTo(4), b = 1 + eng::GetRandomUpTo(4);
    ScreenFlash(r, g, b, d, 1, 250, 40);
  }
  ScreenShake((0.5f + Random(4) * 0.1f) * shake, d);
  GameObject& fire = Effect(21, fx, fy);
  Scale(fire, s);
  fire.scaleRate = 0.01f;
  Scale(SpawnFrom(1110, kCategoryEffect, 18, fx, fy), s);
  Chips(fx, fy);
  GameObject& glow = Effect(5, fx, fy);
  Scale(glow, s);
  glow.scaleRate = -0.01f;
  glow.opacity = 150;
  if (s >= 0.45f) {
    // Strong blasts near the player slow the game for a moment.
    const int32_t e = (int32_t)std::hypot(fx - gPLYx, fy - gPLYy);
    static constexpr int32_t kReach[5] = {20, 25, 30, 40, 50};
    static constexpr int32_t kSpeed[5] = {65, 75, 85, 90, 95};
    for (int i = 0; i < 5; ++i) {
      if (e < kReach[i]) {
        FFSlow = kSpeed[i];
        gFFSlowHold = 1;
        break;
      }
    }
    GameObject& dust = SpawnFrom(810, kCategoryDebris, 93, fx, fy);
    Scale(dust, s);
    ScaleSize(dust, 0.33f);
    static constexpr float kPuffs[4][2] = {{-7, -7}, {7, 7}, {-7, 7}, {7, -7}};
    for (const auto& p : kPuffs) {
      gSpawnPoint1X = fx + p[0];
      gSpawnPoint1Y = fy + p[1];
      Scale(SpawnFrom(1110, kCategoryEffect, 81, gSpawnPoint1X, gSpawnPoint1Y), s);
    }
  } else {
    GameObject& dust = SpawnFrom(810, kCategoryDebris, 93, fx, fy);
    Scale(dust, 0.45f);
    ScaleSize(dust, 0.33f);
    dust.opacity = (int32_t)((float)dust.opacity * 0.7f);
    Scale(SpawnFrom(1110, kCategoryEffect, 81, fx, fy), s * 1.25f);
  }
}

void SpawnDebrisBurst(int32_t x, int32_t y, float strength) {
  const float fx = (float)x, fy = (float)y;
  Chips(fx, fy);
  GameObject& dust = SpawnFrom(kDebrisFirst + gNextSpawnOffset, kCategoryDebris, 93, fx, fy);
  Scale(dust, (strength < 1 ? strength : 1.0f) * 0.5f);
  ScaleSize(dust, 0.33f);
  dust.opacity = (int32_t)((float)dust.opacity * 0.8f);
}

void SpawnEffectCluster(float x, float y, float size, float velX, int32_t withRing) {
  if (withRing != 0) {
    GameObject& ring = Effect(56, x, y);
    ring.scaleX = (size + 1) * 0.4f * 0.5f;
    ring.scaleY = (size + 1) * 0.3f * 0.5f;
    ring.velX = velX * 0.5f;
  }
  GameObject& wave = Effect(55, x, y);
  wave.scaleX = 3.0f;
  wave.scaleY = size * 0.2f;
  wave.velX = velX;
  wave.animPeriod = 2;
  for (float side : {-5.0f, 5.0f}) {
    GameObject& spray = SpawnFrom(1110, kCategoryEffect, 55, x, y);
    spray.scaleX = 1.5f;
    spray.scaleY = size * 0.15f;
    spray.velX = velX + side;
    spray.scaleRate = 0.15f;
  }
}

void SpawnImpactEffects(GameObject* object, float size, int32_t force) {
  GameObject& o = *object;
  const int32_t w = o.waterTicks;
  if (w == 2 || w == -2 || force != 0) {
    SpawnEffectCluster(o.centreX, o.centreY, size, o.velX, 1);
    if (force != 0) return;
  }
  if (w == 2) {
    gSpawnPoint1X = o.centreX;
    gSpawnPoint1Y = (float)gSURF;
    SpawnEffect(&o, 50, 1);
  }
  if (w == 2 || w == 8 || w == 15) {
    if (o.kind != 62) {
      SpawnEffect(&o, 50, 0);
    } else {
      const float n = (float)o.side;
      gSpawnPoint1X = o.velX + o.centreX + std::cos(o.bodyAngle) * 5 * n;
      gSpawnPoint1Y = o.velY + o.centreY + std::sin(o.bodyAngle) * 5 * n;
      SpawnEffect(&o, 50, 1);
    }
  }
}

}  // namespace Trelvo
