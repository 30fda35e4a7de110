// Built-in shader code shared by the hardware renderers (see RzShaderCode.h).
#include "Graphics/RzShaderCode.h"

#include "Core/RzBase.h"
#include "Core/RzCodec.h"
#include "Core/RzMemory.h"

namespace ReRaz {

namespace {

// Where a compiled shader's constant table keeps its count and its entries.
constexpr size_t kConstantCountAt = 24;
constexpr size_t kConstantEntriesAt = 40;

uint32_t ReadU32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

}  // namespace

// Each decoder runs twice, first without an output buffer to learn the size and then into a block
// of that size. A second result that differs from the first counts as damage and gives null. The
// caller owns the returned block, and *size is written only on success.
uint8_t* UnpackShaderBlob(const char* text, size_t textLength, size_t* size) {
  const int64_t lzSize = DecodeBase64Block(text, textLength, nullptr, 0);
  if (lzSize <= 0) return nullptr;
  auto* lz = static_cast<uint8_t*>(RZ_ALLOC((size_t)lzSize));
  if (!lz) return nullptr;
  uint8_t* block = nullptr;
  if (DecodeBase64Block(text, textLength, lz, (size_t)lzSize) == lzSize) {
    const int64_t unpacked = DecodeEngineLz(lz, (size_t)lzSize, nullptr, 0);
    if (unpacked > 0) {
      block = static_cast<uint8_t*>(RZ_ALLOC((size_t)unpacked));
      if (block && DecodeEngineLz(lz, (size_t)lzSize, block, (size_t)unpacked) != unpacked) {
        RZ_FREE(block);
        block = nullptr;
      }
      if (block) *size = (size_t)unpacked;
    }
  }
  RZ_FREE(lz);
  return block;
}

bool IndexShaderCodeTable(const uint8_t* block, size_t size, ShaderCodeEntry* entries, int slots) {
  // The head holds two bytes per slot, and the first code starts right after it.
  const size_t head = (size_t)slots * 2;
  if (size < head) return false;
  size_t offset = head;
  for (int i = 0; i < slots; ++i) {
    const uint32_t bytes = (uint32_t)block[i * 2] | (uint32_t)block[i * 2 + 1] << 8;
    // Comparing with the bytes left avoids an overflowing sum; offset never passes size, so the
    // subtraction cannot wrap. With two slots of sizes 0 and 8 in a 12 byte table, the first entry
    // is null and the second starts at offset 4.
    if (bytes > size - offset) return false;
    entries[i].code = bytes ? block + offset : nullptr;
    entries[i].size = bytes;
    offset += bytes;
  }
  return true;
}

void BuildLightVariantTables(LightVariantTables* t) {
  int n = 0;
  for (int a = 0; a <= 3; ++a)
    for (int b = 0; b <= a; ++b)
      for (int c = 0; c <= b; ++c)
        for (int d = 0; d <= c; ++d)
          for (int e = 0; e <= d; ++e)
            for (int f = 0; f <= e; ++f) {
              // Only non-increasing tuples get a number, so a lookup has to sort its light types
              // in descending order first. For example (1, 1, 0, 0, 0, 0) has index 1024 + 256 =
              // 1280 and holds variant 2.
              t->six[((((a * 4 + b) * 4 + c) * 4 + d) * 4 + e) * 4 + f] = (int16_t)n;
              const uint8_t tuple[6] = {(uint8_t)a, (uint8_t)b, (uint8_t)c, (uint8_t)d, (uint8_t)e, (uint8_t)f};
              CopyBytes(t->sixTuple[n++], tuple, 6);
            }
  n = 0;
  for (int a = 0; a <= 3; ++a)
    for (int b = 0; b <= a; ++b)
      for (int c = 0; c <= b; ++c) {
        t->three[(a * 4 + b) * 4 + c] = (int16_t)n;
        t->threeTuple[n][0] = (uint8_t)a, t->threeTuple[n][1] = (uint8_t)b, t->threeTuple[n][2] = (uint8_t)c;
        ++n;
      }
  n = 0;
  // The recorded light type of a class: directional (3) for class 2.
  auto type = [](int cls) { return (uint8_t)(cls == 2 ? 3 : cls); };
  for (int a = 0; a <= 2; ++a)
    for (int b = 0; b <= a; ++b)
      for (int c = 0; c <= b; ++c) {
        // Classes (2, 1, 0) have index (2 * 3 + 1) * 3 + 0 = 21 and variant 5, whose recorded
        // tuple is (3, 1, 0).
        t->threeClass[(a * 3 + b) * 3 + c] = (int16_t)n;
        t->threeClassTuple[n][0] = type(a), t->threeClassTuple[n][1] = type(b), t->threeClassTuple[n][2] = type(c);
        ++n;
      }
}

bool IsShaderTokenStream(const void* code, size_t size, int kind) {
  if (!code || size < 8 || size % 4 != 0) return false;
  const auto* bytes = static_cast<const uint8_t*>(code);
  const uint32_t version = ReadU32(bytes);
  // Only the upper half, which tells vertex from pixel shaders, is compared; the version number in
  // the lower half is left open.
  if ((version >> 16) != (kind == 0 ? 0xFFFEu : 0xFFFFu)) return false;
  for (size_t at = 4; at + 4 <= size; at += 4) {
    if (ReadU32(bytes + at) == 0x0000FFFFu) return true;
  }
  return false;
}

int ReadShaderConstantTable(const void* code, size_t size, ShaderConstantTable* table) {
  *table = ShaderConstantTable{nullptr, 0};
  const auto* bytes = static_cast<const uint8_t*>(code);
  if (!bytes || size < 8) return 0;
  const uint32_t comment = ReadU32(bytes + 4);
  // Code without a leading comment is no error: the table stays empty and the result is 0.
  if ((comment & 0xFFFFu) != 0xFFFEu) return 0;
  // The comment's length in tokens follows its opcode; the table must lie in it.
  const size_t commentEnd = 8 + (size_t)((comment >> 16) & 0x7FFFu) * 4;
  if (commentEnd > size || commentEnd < kConstantEntriesAt) return -1;
  const uint32_t count = ReadU32(bytes + kConstantCountAt);
  // Dividing the space avoids overflow from a huge count. A comment of 27 tokens ends at byte 8 +
  // 108 = 116, which leaves room for (116 - 40) / 20 = 3 entries.
  if (count > (commentEnd - kConstantEntriesAt) / kShaderConstantInfoSize) return -1;
  table->entries = count ? bytes + kConstantEntriesAt : nullptr;
  table->count = count;
  return 0;
}

}  // namespace ReRaz
