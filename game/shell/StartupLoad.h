// Start-up's loading, in the order the game has always loaded: the game font,
// colours, layers, the first stage, glyph text and sound effects; then the
// images, the world's tables, the effect table with its images, the HUD
// sheets and counters, and the music. Nothing is loaded during play but
// stages. Called by start-up and by the tests and benchmarks that draw the
// shell as the game does.
#pragma once

namespace Trelvo {

void LoadTextAndFonts();
void LoadImagesAndSounds();

}  // namespace Trelvo
