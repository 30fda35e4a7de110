// Start-up's loading order across the base and the world (StartupLoad.h).
#include "StartupLoad.h"

#include "Assets.h"
#include "EffectRows.h"
#include "EnginePort.h"
#include "GameFaults.h"
#include "GlyphText.h"
#include "ShellState.h"
#include "SoundFx.h"
#include "World.h"

namespace Trelvo {

// Loads what the game needs before its first frame, in two calls that start-up makes one after the
// other. The text half comes first: it creates the font before setting that font's line height,
// and clears the stage before loading stage 1. The second half adds images, world tables, HUD
// sheets and music.
void LoadTextAndFonts() {
  gGameFont = eng::CreateFontFromDataFile("sys/tt/Balmwhirtttf.dft", 0);
  gColWhite = (int32_t)eng::MakeScreenColorValue(255, 255, 255);
  gColBlack = (int32_t)eng::MakeScreenColorValue(0, 0, 0);
  gColRed = (int32_t)eng::MakeScreenColorValue(255, 0, 0);
  gColBlue = (int32_t)eng::MakeScreenColorValue(0, 0, 255);
  gColYellow = (int32_t)eng::MakeScreenColorValue(255, 255, 0);
  gColOrange = (int32_t)eng::MakeScreenColorValue(255, 127, 0);
  gTextColour = (int32_t)eng::MakeScreenColorValue(219, 163, 88);
  gColTeal = (int32_t)eng::MakeScreenColorValue(5, 153, 173);
  gColSky = (int32_t)eng::MakeScreenColorValue(80, 80, 60);
  SetupLayers();
  LoadDivSheet("sys/ii/quart.png", gImages.quart, 2, 2, 24, 24);
  eng::SetFontLineHeight(40, gGameFont);
  eng::SetFontLineHeight(40, gGameFont);
  // Cells visible across the 1200-pixel view at zoom 1.
  gVisibleCellSpanBase = (int32_t)(1000 * 1.2) / 12 + 1;
  ClearStage();
  LoadStage(1, -1, -1);
  LoadGlyphs();
  LoadGlyphTextTables();
  PlaySoundEffect(-1, 200, 0, 1, 1.0f, 20);
  eng::SetDefaultFontSize(23);
}

void LoadImagesAndSounds() {
  LoadGameImages();
  {
    // Lives until the closing brace, so it covers the five tables but not the game images before
    // them or the HUD images and music after; a new load belongs inside only if its rows may lack
    // an image.
    const OptionalData rowsMayHaveNoImage;
    LoadTileTable();
    LoadMapObjectTable();
    LoadBodyPartTable();
    LoadLegPartTable();
    LoadEffectTable();
  }
  LoadHudImages();
  LoadMusic();
}

}  // namespace Trelvo
