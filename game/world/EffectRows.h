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

}  // namespace Trelvo
