// The built-in rows of the effect table (debris and effects by creation type)
// and the table they are copied into at start-up, with its images.
#pragma once

#include <cstdint>

namespace Trelvo {

constexpr int kEffectRows = 1000;
constexpr int kEffectColumns = 15;
constexpr int kEffectImagesPerRow = 22;
extern const int32_t kBuiltInEffectRows[][kEffectColumns];
extern const int kBuiltInEffectRowCount;
extern int32_t EffectTable[kEffectRows][kEffectColumns];
extern int32_t EffectImages[kEffectRows][kEffectImagesPerRow];

// The effect table from its built-in rows, and the effect images
// (EffectTable.cpp: the rows' file is built alone by the data tool too).
void LoadEffectTable();

}  // namespace Trelvo
