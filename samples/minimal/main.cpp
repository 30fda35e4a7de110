// The engine's smallest program: exercises the base services and exits.
#include <cstdio>

#include "RzBase.h"
#include "RzMath.h"
#include "RzRandom.h"

int main() {
  using namespace ReRaz;
  SetNarrowCharCode(65001);
  SeedMtRandom(4357);
  int rolls[6] = {};
  for (int i = 0; i < 6000; ++i) rolls[GetRandomUpTo(5)]++;
  Mat44D projection;
  SetProjectionScreenSize(640, 480);
  BuildPerspectiveMatrixD(&projection, 3.14159265358979 / 2, 1.0, 100.0, -1);
  std::printf("RIvodaz minimal program: narrow code %d, wide code %d\n", GetNarrowCharCode(),
              GetWideCharCode());
  std::printf("6000 dice: %d %d %d %d %d %d\n", rolls[0], rolls[1], rolls[2], rolls[3], rolls[4],
              rolls[5]);
  std::printf("perspective m00 %.3f m11 %.3f\n", projection.m[0][0], projection.m[1][1]);
  return 0;
}
