// What both hardware renderers do with their built-in shader code: unpack a
// blob held in the program (the engine's base64 block of an LZ stream),
// index a code table (16-bit sizes, then the codes back to back), and number
// the combinations of light types that the lighting variants are chosen by.
// Also the check of a caller's compiled token-stream shader and the reading
// of its constant table, before the Direct3D 9 renderer hands it on.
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

// A caller's token-stream shader: whole tokens, the version token of a vertex
// (kind 0, 0xFFFE....) or pixel (kind 1, 0xFFFF....) shader, and an end token
// (0x0000FFFF) inside the size, so that the device reads nothing past it.
bool IsShaderTokenStream(const void* code, size_t size, int kind);

// The constant table a compiled shader carries when the token after the
// version is a comment: the 32-bit count at byte 24 and the 20-byte entries
// from byte 40 (name offset, register set, index, count, reserved, type
// offset, default offset).
constexpr size_t kShaderConstantInfoSize = 20;
struct ShaderConstantTable {
  const uint8_t* entries;  // inside the code; null when there is no table
  uint32_t count;
};
// 0 with the table (empty without a comment); -1 when the comment or the
// entries it claims do not lie inside the first `size` bytes.
int ReadShaderConstantTable(const void* code, size_t size, ShaderConstantTable* table);

}  // namespace ReRaz
