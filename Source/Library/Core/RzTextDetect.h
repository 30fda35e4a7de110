// Guessing the character code of a text without a byte-order mark: how
// plausible the text is when read in a candidate code.
#pragma once

#include "Core/RzBase.h"

namespace ReRaz {

// Walks text (ending with a zero unit of code, aligned to its unit size) and
// returns the number of plausible characters; flawless (when given) gets 1
// when no implausible position was met. An unknown code gives 0 and 1.
int ScoreTextInCharCode(const void* text, CharCodeId code, int* flawless);

}  // namespace ReRaz
