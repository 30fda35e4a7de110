// A caller's compiled shader as the Direct3D 9 renderer checks it: the token
// stream and the constant table. A table that is accepted lies inside the
// comment that holds it and inside the code; every entry is read.
#include <cstdint>
#include <cstdlib>

#include "Graphics/RzShaderCode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int kind = 0; kind < 2; ++kind) (void)ReRaz::IsShaderTokenStream(data, size, kind);
  ReRaz::ShaderConstantTable table;
  if (ReRaz::ReadShaderConstantTable(data, size, &table) < 0) {
    if (table.entries || table.count) std::abort();
    return 0;
  }
  if (!table.count) {
    if (table.entries) std::abort();
    return 0;
  }
  const size_t end = (size_t)(table.entries - data) + (size_t)table.count * ReRaz::kShaderConstantInfoSize;
  const uint32_t comment =
      (uint32_t)data[4] | (uint32_t)data[5] << 8 | (uint32_t)data[6] << 16 | (uint32_t)data[7] << 24;
  if (end > size || end > 8 + (size_t)((comment >> 16) & 0x7FFF) * 4) std::abort();
  // Touch every byte of every entry: the sanitizer sees any read past the input.
  volatile uint8_t sum = 0;
  for (size_t i = 0; i < (size_t)table.count * ReRaz::kShaderConstantInfoSize; ++i) sum = sum + table.entries[i];
  return 0;
}
