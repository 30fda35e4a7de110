#include "Assets.h"

#include <initializer_list>
#include <cstdio>
#include <cstring>

#include "Counters.h"
#include "EffectRows.h"
#include "EnginePort.h"
#include "GameFaults.h"
#include "GlyphText.h"
#include "ShellState.h"
#include "SoundFx.h"
#include "World.h"

namespace Trelvo {

GameImages gImages;
HudImages gHud;

namespace {

template <typename T>
void FillNone(T& table) {
  int32_t* entries = reinterpret_cast<int32_t*>(&table);
  for (size_t i = 0; i < sizeof table / sizeof(int32_t); ++i) entries[i] = -1;
}

void Div(const char* path, int32_t* handles, int columns, int rows, int width, int height) {
  eng::LoadDivGraphFromFile(path, columns * rows, columns, rows, width, height, handles);
}

// One HUD counter: its digit sheet, spacing and height, alignment, minimum
// digits and the value it shows from the start (-1: none, 0 digits shown).
struct CounterSetup {
  RollCounterRecord* record;
  int sheet;
  int spacing, height, align, minimum, preset;
};

}  // namespace

int32_t SplitSpriteSheet(int32_t graph, int32_t, int32_t* handles, int32_t columns, int32_t rows) {
  int32_t width = 0, height = 0;
  if (graph == -1 || eng::QueryGraphSize(graph, &width, &height) != 0 || columns < 1) return -1;
  const int32_t cellWidth = width / columns, cellHeight = height / rows;
  for (int32_t row = 0; row < rows; ++row) {
    for (int32_t column = 0; column < columns; ++column) {
      handles[row * columns + column] =
          eng::CreateSubRectGraph(column * cellWidth, row * cellHeight, cellWidth, cellHeight, graph);
    }
  }
  eng::DeleteEngineHandle(graph);
  return 1;
}

int32_t LoadSpriteSheet(const char* prefix, int32_t number, int32_t* handles, int32_t columns, int32_t rows) {
  char path[128];
  std::snprintf(path, sizeof path, "sys/%s%04d.png", prefix, number);
  return SplitSpriteSheet(eng::LoadGraphFromFile(path), 0, handles, columns, rows);
}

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
  Div("sys/ii/quart.png", gImages.quart, 2, 2, 24, 24);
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

void LoadEffectTable() {
  std::memset(EffectTable, 0, sizeof EffectTable);
  FillNone(EffectImages);
  for (int i = 0; i < kBuiltInEffectRowCount; ++i) {
    const int32_t row = kBuiltInEffectRows[i][0];
    if (row >= 0 && row < kEffectRows) std::memcpy(EffectTable[row], kBuiltInEffectRows[i], sizeof EffectTable[row]);
  }
  for (int row = 1; row < kEffectRows; ++row) {
    if (EffectTable[row][0] != row) continue;
    int32_t& layout = EffectTable[row][2];
    if (layout == 1) {
      char path[64];
      std::snprintf(path, sizeof path, "sys/oo/efc/efc%04d.png", row);
      EffectImages[row][0] = eng::LoadGraphFromFile(path);
    } else if (layout < 0 && -layout <= kEffectImagesPerRow) {
      layout = -layout;
      LoadSpriteSheet("oo/efc/efc", row, EffectImages[row], layout, 1);
    } else if (layout > 1 && layout <= kEffectImagesPerRow) {
      LoadSpriteSheet("oo/efc/efc", row, EffectImages[row], 1, layout);
    }
  }
}

void LoadImagesAndSounds() {
  // The quarter masks loaded with the fonts are kept rather than loaded
  // again: a second load would lose the first handles and name a missing
  // file twice.
  int32_t quart[4];
  std::memcpy(quart, gImages.quart, sizeof quart);
  FillNone(gImages);
  Div("sys/oo/kizu0001.png", gImages.hitMarks1, 3, 1, 10, 10);
  Div("sys/oo/kizu0002.png", gImages.hitMarks2, 2, 1, 10, 10);
  Div("sys/oo/gun0001.png", gImages.gun, 1, 1, 23, 10);
  for (int face : {1, 3, 5}) {
    char path[32];
    std::snprintf(path, sizeof path, "sys/oo/face%04d.png", face);
    Div(path, gImages.faces[face], 8, 1, 22, 32);
  }
  Div("sys/oo/eye0003.png", gImages.eyes[3], 3, 1, 6, 2);
  Div("sys/oo/houc0001.png", gImages.tools, 6, 1, 10, 28);
  for (int sheet : {1, 3, 5}) {
    char path[32];
    std::snprintf(path, sizeof path, "sys/oo/blt%04d.png", sheet);
    Div(path, gImages.throws[sheet], 3, 5, 12, 12);
  }
  Div("sys/oo/blt0002.png", gImages.throws[2], 3, 5, 10, 10);
  Div("sys/oo/fun0001.png", gImages.poop, 3, 1, 6, 6);
  std::memcpy(gImages.quart, quart, sizeof quart);
  Div("sys/ii/doubl.png", gImages.doubl, 2, 2, 24, 24);
  Div("sys/ktp/here.png", gImages.here, 2, 1, 34, 34);
  gImages.blackBoard = eng::LoadGraphFromFile("sys/ktp/BlkBrd.png");
  gImages.light00 = eng::LoadGraphFromFile("sys/ktp/light00.png");
  gImages.light01 = eng::LoadGraphFromFile("sys/ktp/light01.png");
  for (int page = 0; page < 8; ++page) {
    char path[32];
    std::snprintf(path, sizeof path, "sys/ktp/GB%02d.png", page);
    gImages.guide[page] = eng::LoadGraphFromFile(path);
  }
  gImages.guideArrow = eng::LoadGraphFromFile("sys/ktp/GBarw.png");
  gImages.guideBox = eng::LoadGraphFromFile("sys/ktp/GBbox.png");
  {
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

void LoadHudImages() {
  FillNone(gHud);
  LoadSpriteSheet("ktp/hnb", 0, gHud.hnb[0], 15, 1);
  LoadSpriteSheet("ktp/hnb", 1, gHud.hnb[1], 17, 1);
  LoadSpriteSheet("ktp/inc", 0, gHud.inc, 19, 2);
  LoadSpriteSheet("ktp/mpb", 0, gHud.mpb, 11, 1);
  LoadSpriteSheet("ktp/slt", 0, gHud.slt, 1, 6);
  LoadSpriteSheet("ktp/rnk", 0, gHud.rnk, 11, 2);
  LoadSpriteSheet("ktp/nam", 0, gHud.nam, 10, 4);
  LoadSpriteSheet("ktp/ctr", 0, gHud.ctr, 1, 6);
  LoadSpriteSheet("ktp/sanso", 0, gHud.sanso, 1, 4);
  LoadSpriteSheet("ktp/unk", 0, gHud.unk, 5, 1);
  LoadSpriteSheet("ktp/life", 0, gHud.life, 3, 1);
  LoadSpriteSheet("ktp/pen", 0, gHud.pen, 3, 1);
  LoadSpriteSheet("ktp/ruiseki", 0, gHud.ruiseki, 10, 10);
  LoadSpriteSheet("ktp/rnkline", 0, gHud.rnkline, 1, 2);
  gHud.nazo = eng::LoadGraphFromFile("sys/ktp/nazo.png");

  // Alignment 0 left, 1 centred, 2 right; preset -1: starts with no digits.
  const CounterSetup setups[] = {
      {&gScoreRoll, 0, 63, 60, 0, 3, -1},   {&gHiScoreRoll, 1, 33, 40, 0, 1, -1},
      {&gAirRoll, 0, 63, 60, 2, 1, -1},     {&gDistRoll, 1, 33, 40, 2, 1, -1},
      {&gCreditRoll, 1, 33, 40, 0, 2, -1},  {&gEntryRoll, 1, 33, 40, 1, 2, 20},
      {&gContinueRoll, 0, 63, 50, 1, 2, 10},
  };
  for (const CounterSetup& setup : setups) {
    RollCounterRecord& record = *setup.record;
    for (int32_t& wheel : record.wheels) wheel = 0;
    record.direction = 1;
    record.digits = gHud.hnb[setup.sheet];
    record.spacing = setup.spacing;
    record.height = setup.height;
    record.align = setup.align;
    record.minimumDigits = setup.minimum;
    record.value = 0;
    record.digitsShown = 0;
    if (setup.preset >= 0) {
      const int32_t minimum = record.minimumDigits;
      record.minimumDigits = 0;
      SetRollCounterAtOnce(&record, setup.preset);
      record.minimumDigits = minimum;
    }
  }
}

}  // namespace Trelvo
