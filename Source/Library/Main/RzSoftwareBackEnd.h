// The parts of the software renderer's table (RzSoftwareBackEnd.cpp) kept in
// files of their own.
#pragma once

#include "RzGraphicsDispatch.h"

namespace ReRaz {

// Draws a text of a font without a glyph-cache graph into the target's image; 0.
int DrawMemoryText(const MemoryTextDraw* text);

}  // namespace ReRaz
