// A chain's record of attempts as one line ("name: outcome, ..."), as the
// tests of the output choice and the movie players compare it.
#pragma once

#include <string>

#include "Core/RzChain.h"

namespace rztest {

inline std::string AttemptsText(const ReRaz::ChainRecord& record) {
  std::string text;
  for (int i = 0; i < record.count; ++i) {
    if (i) text += ", ";
    text += std::string(record.attempts[i].name) + ": " + ReRaz::ChainOutcomeName(record.attempts[i].outcome);
  }
  return text;
}

}  // namespace rztest
