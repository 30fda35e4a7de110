// Placeholder until default_font_gen writes the real data.
#pragma once

#include <cstdint>

static const char kDefaultFontSheet[] = "";
static const uint8_t kDefaultFontEmptyImage[] = {0};
