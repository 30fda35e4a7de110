// Chains of alternatives: rows {name, open, close, ops} tried in order by
// TryChain, which keeps each attempt and its outcome in the chain's record
// (read back by tests and tools, as the image decoders' refusal is); the
// winning row is kept and its ops are called directly afterwards. Used by the
// sound output choice, the movie players and the sound converters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ReRaz {

// What became of one row's attempt; a row's open returns one of them.
#define RZ_CHAIN_OUTCOMES(X)     \
  X(Opened, "opened")            \
  X(NotEnabled, "not enabled")   \
  X(NotThisKind, "not this kind") \
  X(Failed, "failed")

enum class ChainOutcome : uint8_t {
#define RZ_CHAIN_OUTCOME_ENUM(name, text) name,
  RZ_CHAIN_OUTCOMES(RZ_CHAIN_OUTCOME_ENUM)
#undef RZ_CHAIN_OUTCOME_ENUM
};

inline const char* ChainOutcomeName(ChainOutcome outcome) {
  switch (outcome) {
#define RZ_CHAIN_OUTCOME_NAME(name, text) \
  case ChainOutcome::name: return text;
    RZ_CHAIN_OUTCOMES(RZ_CHAIN_OUTCOME_NAME)
#undef RZ_CHAIN_OUTCOME_NAME
  }
  return "?";
}

// 0 (an open that succeeded) is Opened, anything else Failed.
inline ChainOutcome ChainResult(int result) { return result == 0 ? ChainOutcome::Opened : ChainOutcome::Failed; }

// The attempts of a chain's last run, in the order tried.
struct ChainRecord {
  struct Attempt {
    const char* name;
    ChainOutcome outcome;
  };
  static constexpr int kCapacity = 8;  // more than any chain has rows
  int count = 0;
  Attempt attempts[kCapacity] = {};
};

// Open returns the outcome of the attempt and leaves nothing behind unless it
// opened; close ends what the winner opened (null: nothing to end).
template <class Ops, class Open, class Close>
struct ChainRow {
  const char* name;
  Open open;
  Close close;
  const Ops* ops;
};

// Tries the rows in order with the arguments and returns the first that
// opened, or null. afterRefusal runs after each row that did not open (the
// converters rewind their stream there).
template <class Row, size_t N, class AfterRefusal, class... Args>
const Row* TryChainThen(const Row (&rows)[N], ChainRecord* record, AfterRefusal&& afterRefusal, Args&&... args) {
  record->count = 0;
  for (const Row& row : rows) {
    const ChainOutcome outcome = row.open(args...);
    if (record->count < ChainRecord::kCapacity) record->attempts[record->count++] = {row.name, outcome};
    if (outcome == ChainOutcome::Opened) return &row;
    afterRefusal(row, outcome);
  }
  return nullptr;
}

template <class Row, size_t N, class... Args>
const Row* TryChain(const Row (&rows)[N], ChainRecord* record, Args&&... args) {
  return TryChainThen(rows, record, [](const Row&, ChainOutcome) {}, args...);
}

}  // namespace ReRaz
