// The layered shader-constant bank (see RzShaderConstantBank.h).
#include "D3D9/RzShaderConstantBank.h"

#include <cstring>

namespace ReRaz {

namespace {

// Keeps several layers of values per register, the number of the layer that currently wins it, and
// a copy of what the sink last accepted. Setting or resetting a range adjusts the winners register
// by register, while a new use mask rebuilds them from the layers' range lists. Runs leave through
// Send, which updates deviceImage only after the sink took them, so Gather can fall back on it
// where no layer wins. Initialize has to come first: a zeroed winner table would name layer 0, not
// this marker.
constexpr uint8_t kNoWinner = 255;
// Float and integer registers are four 32-bit values, bools one.
constexpr int kRegisterCounts[kShaderConstantKindCount] = {256, 16, 16, 224, 16, 16};
constexpr int kRegisterSizes[kShaderConstantKindCount] = {16, 16, 4, 16, 16, 4};

// The end is tested as a subtraction, so first + count cannot overflow here. With 16 registers,
// first 10 and count 6 pass and count 7 fails; an empty run at first 16 still passes.
bool ValidRun(int kind, int first, int count) {
  return kind >= 0 && kind < kShaderConstantKindCount && first >= 0 && count >= 0 &&
         count <= kRegisterCounts[kind] - first;
}

int Send(ShaderConstantBank* bank, int kind, int first, const uint8_t* values, int count, bool always) {
  if (count <= 0) return 0;
  // A sink without a send function counts as a failure. Returning before the copy keeps the image
  // equal to what the device received.
  if (!bank->sink.send || bank->sink.send(kind, first, values, count, always) < 0) return -1;
  const int size = kRegisterSizes[kind];
  // The source is packed at the kind's size while image slots are 16 bytes apart: the third bool
  // is read from byte 8 and stored in slot first + 2.
  for (int i = 0; i < count; ++i) std::memcpy(bank->deviceImage[kind][first + i], values + (size_t)i * size, size);
  return 0;
}

// The values of a run as the winners hold them; a register without a winner
// keeps the device's value.
void Gather(const ShaderConstantBank* bank, int kind, int first, int count, uint8_t* out) {
  const int size = kRegisterSizes[kind];
  for (int i = 0; i < count; ++i) {
    const int r = first + i;
    const uint8_t w = bank->winner[kind][r];
    const uint8_t* source = w == kNoWinner ? bank->deviceImage[kind][r] : bank->layers[kind][w].values[r];
    std::memcpy(out + (size_t)i * size, source, size);
  }
}

int SendGathered(ShaderConstantBank* bank, int kind, int first, int count, bool always) {
  // Sized for 256 registers of 16 bytes, so a run fits only if the caller has checked it with
  // ValidRun.
  uint8_t run[kShaderConstantMaxRegisters * 16];
  Gather(bank, kind, first, count, run);
  return Send(bank, kind, first, run, count, always);
}

}  // namespace

int ShaderConstantRegisterCount(int kind) {
  return kind >= 0 && kind < kShaderConstantKindCount ? kRegisterCounts[kind] : 0;
}

int ShaderConstantRegisterSize(int kind) {
  return kind >= 0 && kind < kShaderConstantKindCount ? kRegisterSizes[kind] : 0;
}

int Graphics_D3D9_ShaderConstant_Initialize(ShaderConstantBank* bank) {
  // The memset below wipes the whole bank, so the installed sink is put aside and restored.
  const ShaderConstantSink sink = bank->sink;
  std::memset(bank, 0, sizeof *bank);
  bank->sink = sink;
  std::memset(bank->winner, kNoWinner, sizeof bank->winner);
  for (int k = 0; k < kShaderConstantKindCount; ++k) {
    for (ShaderConstantLayer& layer : bank->layers[k]) {
      layer.registerCount = kRegisterCounts[k];
      layer.registerSize = kRegisterSizes[k];
    }
  }
  return 0;
}

// Builds the new list in out and copies it back only at the end, so a -1 leaves the caller's list
// unchanged. The extra slot takes the one range that may go past the limit before the test sees
// it. The bank's own lists stay well below it, as 256 registers hold at most 128 ranges that do
// not touch.
int Graphics_D3D9_ShaderConstant_MarkUseArea(ShaderConstantRangeList* list, int add, int first, int count) {
  if (count <= 0) return 0;
  const int end = first + count;
  using Range = ShaderConstantRangeList::Range;
  Range out[kShaderConstantMaxRanges + 1];
  int n = 0;
  if (add) {
    // Everything before, the merge of all that overlaps or touches, everything after.
    int a = first, b = end;
    bool placed = false;
    for (int i = 0; i < list->count; ++i) {
      const Range r = list->ranges[i];
      // Strict comparisons send touching ranges to the merge. Adding [4, 6) to [0, 4) and [8, 12)
      // widens the first to [0, 6) and leaves the second alone.
      if (r.end < a) {
        out[n++] = r;
      } else if (r.first > b) {
        if (!placed) out[n++] = Range{(uint16_t)a, (uint16_t)b}, placed = true;
        out[n++] = r;
      } else {
        if (r.first < a) a = r.first;
        if (r.end > b) b = r.end;
      }
      if (n > kShaderConstantMaxRanges - 1) return -1;
    }
    if (!placed) out[n++] = Range{(uint16_t)a, (uint16_t)b};
  } else {
    for (int i = 0; i < list->count; ++i) {
      const Range r = list->ranges[i];
      if (r.end <= first || r.first >= end) {
        out[n++] = r;
      } else {
        // Both tests can hold for one range: removing [3, 5) from [0, 10) leaves [0, 3) and [5,
        // 10).
        if (r.first < first) out[n++] = Range{r.first, (uint16_t)first};
        if (r.end > end) out[n++] = Range{(uint16_t)end, r.end};
      }
      if (n > kShaderConstantMaxRanges) return -1;
    }
  }
  std::memcpy(list->ranges, out, sizeof(Range) * n);
  list->count = n;
  return 0;
}

int Graphics_D3D9_ShaderConstant_Set(ShaderConstantBank* bank, int kind, int layer, int first, const void* values,
                                     int count, int recordRange) {
  if (!ValidRun(kind, first, count) || layer < 0 || layer >= kShaderConstantLayers) return -1;
  ShaderConstantLayer& l = bank->layers[kind][layer];
  // SetUseMask reads only these lists, so values stored without recording do not take part when it
  // rebuilds the winners.
  if (recordRange) Graphics_D3D9_ShaderConstant_MarkUseArea(&l.used, 1, first, count);
  const int size = kRegisterSizes[kind];
  for (int i = 0; i < count; ++i) std::memcpy(l.values[first + i], static_cast<const uint8_t*>(values) + (size_t)i * size, size);
  const bool active = bank->layerActive[layer] != 0;
  bool partlyOwned = false;
  for (int r = first; r < first + count; ++r) {
    bank->setFlags[kind][layer][r] = 1;
    if (!active) continue;
    uint8_t& w = bank->winner[kind][r];
    // An inactive layer stores its values but claims nothing. An active one takes a register from
    // no winner, itself or a lower layer.
    if (w == kNoWinner || w <= layer) {
      w = (uint8_t)layer;
    } else {
      partlyOwned = true;
    }
  }
  if (!active) return 0;
  // Constant uploads ignore the device's answer.
  if (partlyOwned) {
    // Registers of a higher layer lie inside the run, so it is sent with their values. If layer 1
    // sets 0 to 3 while layer 2 holds 2, register 2 goes out with layer 2's value.
    SendGathered(bank, kind, first, count, false);
  } else {
    Send(bank, kind, first, static_cast<const uint8_t*>(values), count, false);
  }
  return 0;
}

int Graphics_D3D9_ShaderConstant_ResetUseArea(ShaderConstantBank* bank, int kind, int layer, int first, int count) {
  if (!ValidRun(kind, first, count) || layer < 0 || layer >= kShaderConstantLayers) return -1;
  Graphics_D3D9_ShaderConstant_MarkUseArea(&bank->layers[kind][layer].used, 0, first, count);
  bool handedDown = false;
  for (int r = first; r < first + count; ++r) {
    // Only the claim is dropped; the layer's stored values stay. If no lower layer has its flag
    // set, the register ends without a winner and the device keeps its value.
    bank->setFlags[kind][layer][r] = 0;
    uint8_t& w = bank->winner[kind][r];
    if (w != layer) continue;
    w = kNoWinner;
    for (int lower = layer - 1; lower >= 0; --lower) {
      if (bank->setFlags[kind][lower][r]) {
        w = (uint8_t)lower;
        handedDown = true;
        break;
      }
    }
  }
  if (handedDown) SendGathered(bank, kind, first, count, false);
  return 0;
}

int Graphics_D3D9_ShaderConstant_SetUseMask(ShaderConstantBank* bank, uint32_t mask) {
  // Tested before anything changes, so after a -1 the same mask can be tried again.
  if (!bank->sink.deviceReady || !bank->sink.deviceReady()) return -1;
  if (mask == bank->useMask) return 0;
  bank->useMask = mask;
  for (int l = 0; l < kShaderConstantLayers; ++l) bank->layerActive[l] = (mask >> l) & 1;
  uint8_t fresh[kShaderConstantKindCount][kShaderConstantMaxRegisters];
  std::memset(fresh, kNoWinner, sizeof fresh);
  for (int k = 0; k < kShaderConstantKindCount; ++k) {
    // Layers run upwards and overwrite each other, so the highest wins: with mask 5, a register
    // listed by layers 0 and 2 ends with 2.
    for (int l = 0; l < kShaderConstantLayers; ++l) {
      if (!bank->layerActive[l]) continue;
      const ShaderConstantRangeList& list = bank->layers[k][l].used;
      for (int i = 0; i < list.count; ++i) {
        for (int r = list.ranges[i].first; r < list.ranges[i].end; ++r) fresh[k][r] = (uint8_t)l;
      }
    }
  }
  // Runs of registers whose new winner is a layer other than the old one.
  bool changed[kShaderConstantKindCount][kShaderConstantMaxRegisters + 1];
  for (int k = 0; k < kShaderConstantKindCount; ++k) {
    for (int r = 0; r < kRegisterCounts[k]; ++r) changed[k][r] = fresh[k][r] != kNoWinner && fresh[k][r] != bank->winner[k][r];
    // A false entry past the last register lets the loop below close a run that reaches the end.
    changed[k][kRegisterCounts[k]] = false;
  }
  // Must precede the sends, because Gather reads bank->winner.
  std::memcpy(bank->winner, fresh, sizeof fresh);
  for (int k = 0; k < kShaderConstantKindCount; ++k) {
    int start = -1;
    for (int r = 0; r <= kRegisterCounts[k]; ++r) {
      if (changed[k][r] && start < 0) start = r;
      if (!changed[k][r] && start >= 0) {
        SendGathered(bank, k, start, r - start, true);
        start = -1;
      }
    }
  }
  return 0;
}

int Graphics_D3D9_ShaderConstant_Upload(ShaderConstantBank* bank, int kind, int first, const void* values,
                                        int count) {
  if (!ValidRun(kind, first, count)) return 0;
  // Neither path changes layers or winners, so values given here last on the device only until a
  // later run covers them.
  if (!values) return SendGathered(bank, kind, first, count, false);
  return Send(bank, kind, first, static_cast<const uint8_t*>(values), count, false);
}

int Graphics_D3D9_ShaderConstant_UploadDeviceImage(ShaderConstantBank* bank) {
  for (int k = 0; k < kShaderConstantKindCount; ++k) {
    uint8_t run[kShaderConstantMaxRegisters * 16];
    const int size = kRegisterSizes[k];
    // Closes the gaps between the 16-byte slots, since Send expects packed values: 16 bools become
    // 64 bytes.
    for (int r = 0; r < kRegisterCounts[k]; ++r) std::memcpy(run + (size_t)r * size, bank->deviceImage[k][r], size);
    if (Send(bank, k, 0, run, kRegisterCounts[k], false) < 0) return -1;
  }
  return 0;
}

}  // namespace ReRaz
