// What both hardware renderers do with their built-in shader code: unpack a
// blob held in the program (the engine's base64 block of an LZ stream),
// index a code table (16-bit sizes, then the codes back to back), and number
// the combinations of light types that the lighting variants are chosen by.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ReRaz {

struct ShaderCodeEntry {
  const void* code;  // null for an empty slot
  uint32_t size;
};

// A new block (engine allocator) with the blob's contents, or null when memory
// runs out or the blob is damaged; *size receives its length.
uint8_t* UnpackShaderBlob(const char* text, size_t textLength, size_t* size);
// Points the entries into a code table of `slots` entries; false when the
// table's sizes run past its end.
bool IndexShaderCodeTable(const uint8_t* block, size_t size, ShaderCodeEntry* entries, int slots);

// Light types 0 (none) and 1-3 (point, spot, directional): the variant
// number of each non-increasing tuple, in lexicographic order.
struct LightVariantTables {
  int16_t six[4096];  // (a, b, c, d, e, f) in base 4
  uint8_t sixTuple[84][6];
  int16_t three[64];  // (a, b, c) in base 4
  uint8_t threeTuple[20][3];
  int16_t threeClass[27];  // classes 0 none, 1 point or spot, 2 directional, in base 3
  uint8_t threeClassTuple[10][3];
};
void BuildLightVariantTables(LightVariantTables* tables);

}  // namespace ReRaz
