// The engine's one random-number generator (MT19937), shared by the program.
#pragma once

#include <cstdint>

namespace ReRaz {

struct MtRandomState {
  uint32_t state[624];
  uint32_t outputs[624];  // tempered values of the current state
  int32_t index;          // next output; 624 means exhausted
  int32_t seeded;
};

void SeedMtRandom(uint32_t seed);
int32_t NextMtRandom();
void RegenerateMtBlock();
// An integer from 0 to n inclusive; n must not be below -1 (-1 gives 0).
int32_t GetRandomUpTo(int32_t n);
// The whole state, so that a caller can take numbers and leave the sequence
// as it found it.
MtRandomState SaveMtRandom();
void RestoreMtRandom(const MtRandomState& saved);

}  // namespace ReRaz
