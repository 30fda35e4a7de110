// The Live2D core library's 36 entry points, in lookup order: the plain name,
// the decorated name, and the separators of the two "not found" log lines
// (T = one TAB, B = one blank). The engine looks them up from this list, and
// tools/live2d_stand_in.py makes the test stand-ins of the library from it.
#pragma once

// X(number, plain name, decorated name, plain-message separator, decorated-message separator)
#define RZ_LIVE2D_CORE_ENTRIES(X)                                                        \
  X(1, csmGetVersion, "_csmGetVersion@0", "", "TTTTT")                                   \
  X(2, csmGetLatestMocVersion, "_csmGetLatestMocVersion@0", "TTT", "TTT")                \
  X(3, csmGetMocVersion, "_csmGetMocVersion@8", "TTTT", "TTTT")                          \
  X(4, csmGetLogFunction, "_csmGetLogFunction@0", "TTTT", "TTTT")                        \
  X(5, csmSetLogFunction, "_csmSetLogFunction@4", "TTTT", "TTTT")                        \
  X(6, csmReviveMocInPlace, "_csmReviveMocInPlace@8", "TTT", "TTTT")                     \
  X(7, csmGetSizeofModel, "_csmGetSizeofModel@4", "TTTT", "TTTT")                        \
  X(8, csmInitializeModelInPlace, "_csmInitializeModelInPlace@12", "TT", "TT")           \
  X(9, csmUpdateModel, "_csmUpdateModel@4", "TTTTT", "TTTTT")                            \
  X(10, csmReadCanvasInfo, "_csmReadCanvasInfo@16", "TTTT", "TTTT")                      \
  X(11, csmGetParameterCount, "_csmGetParameterCount@4", "TTT", "TTT")                   \
  X(12, csmGetParameterIds, "_csmGetParameterIds@4", "BTTT", "TTTT")                     \
  X(13, csmGetParameterMinimumValues, "_csmGetParameterMinimumValues@4", "T", "T")       \
  X(14, csmGetParameterMaximumValues, "_csmGetParameterMaximumValues@4", "T", "T")       \
  X(15, csmGetParameterDefaultValues, "_csmGetParameterDefaultValues@4", "T", "T")       \
  X(16, csmGetParameterValues, "_csmGetParameterValues@4", "TTT", "TTT")                 \
  X(17, csmGetPartCount, "_csmGetPartCount@4", "TTTT", "TTTTT")                          \
  X(18, csmGetPartIds, "_csmGetPartIds@4", "TTTTT", "TTTTT")                             \
  X(19, csmGetPartOpacities, "_csmGetPartOpacities@4", "TTT", "TTTT")                    \
  X(20, csmGetPartParentPartIndices, "_csmGetPartParentPartIndices@4", "BT", "TT")       \
  X(21, csmGetDrawableCount, "_csmGetDrawableCount@4", "TTT", "TTTT")                    \
  X(22, csmGetDrawableIds, "_csmGetDrawableIds@4", "TTTT", "TTTT")                       \
  X(23, csmGetDrawableConstantFlags, "_csmGetDrawableConstantFlags@4", "BT", "TT")       \
  X(24, csmGetDrawableDynamicFlags, "_csmGetDrawableDynamicFlags@4", "TT", "TT")         \
  X(25, csmGetDrawableTextureIndices, "_csmGetDrawableTextureIndices@4", "T", "T")       \
  X(26, csmGetDrawableDrawOrders, "_csmGetDrawableDrawOrders@4", "TT", "TT")             \
  X(27, csmGetDrawableRenderOrders, "_csmGetDrawableRenderOrders@4", "TT", "TT")         \
  X(28, csmGetDrawableOpacities, "_csmGetDrawableOpacities@4", "TT", "TTT")              \
  X(29, csmGetDrawableMaskCounts, "_csmGetDrawableMaskCounts@4", "BTT", "TT")            \
  X(30, csmGetDrawableMasks, "_csmGetDrawableMasks@4", "TTT", "TTTT")                    \
  X(31, csmGetDrawableVertexCounts, "_csmGetDrawableVertexCounts@4", "TT", "TT")         \
  X(32, csmGetDrawableVertexPositions, "_csmGetDrawableVertexPositions@4", "T", "T")     \
  X(33, csmGetDrawableVertexUvs, "_csmGetDrawableVertexUvs@4", "TT", "TTT")              \
  X(34, csmGetDrawableIndexCounts, "_csmGetDrawableIndexCounts@4", "TT", "TT")           \
  X(35, csmGetDrawableIndices, "_csmGetDrawableIndices@4", "BTTT", "TTT")                \
  X(36, csmResetDrawableDynamicFlags, "_csmResetDrawableDynamicFlags@4", "T", "T")
