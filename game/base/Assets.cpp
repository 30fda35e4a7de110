/*
 * Loads the game's PNG sheets, cuts them into cells and stores the resulting graph handles in two
 * global tables, gImages and gHud. Sheets are cut either by cell sizes given in the code or by
 * measuring the loaded image and dividing it. Both loaders first mark their table as empty, so
 * entries that nothing fills stay at -1. LoadHudImages also prepares the rolling counters, which
 * keep pointers into gHud for their digits.
 */
#include "Assets.h"

#include <initializer_list>
#include <cstdio>
#include <cstring>

#include "Counters.h"
#include "EnginePort.h"

namespace Trelvo {

// As globals both tables start at 0; -1 for no image appears only once their loader has run
// FillNone.
GameImages gImages;
HudImages gHud;

namespace {

// One HUD counter: its digit sheet, spacing and height, alignment, minimum
// digits and the value it shows from the start (-1: none, 0 digits shown).
struct CounterSetup {
  RollCounterRecord* record;
  // Row of gHud.hnb that supplies the digits, 0 or 1.
  int sheet;
  int spacing, height, align, minimum, preset;
};

}  // namespace

// The array must hold columns x rows handles, 15 for a sheet of 3 x 5.
void LoadDivSheet(const char* path, int32_t* handles, int columns, int rows, int width, int height) {
  eng::LoadDivGraphFromFile(path, columns * rows, columns, rows, width, height, handles);
}

int32_t SplitSpriteSheet(int32_t graph, int32_t, int32_t* handles, int32_t columns, int32_t rows) {
  int32_t width = 0, height = 0;
  if (graph == -1 || eng::QueryGraphSize(graph, &width, &height) != 0 || columns < 1) return -1;
  // Whole-pixel division: a width of 193 over 19 columns gives cells of 10, and the last 3 pixels
  // belong to no cell.
  const int32_t cellWidth = width / columns, cellHeight = height / rows;
  for (int32_t row = 0; row < rows; ++row) {
    for (int32_t column = 0; column < columns; ++column) {
      // Cells are numbered row by row: with 19 columns, row 1 and column 2 land in handles[21].
      handles[row * columns + column] =
          eng::CreateSubRectGraph(column * cellWidth, row * cellHeight, cellWidth, cellHeight, graph);
    }
  }
  // Takes over the sheet's handle and releases it after the last cell is cut, so the caller must
  // not use it again.
  eng::DeleteEngineHandle(graph);
  return 1;
}

int32_t LoadSpriteSheet(const char* prefix, int32_t number, int32_t* handles, int32_t columns, int32_t rows) {
  char path[128];
  // "ktp/hnb" with number 1 gives sys/ktp/hnb0001.png.
  std::snprintf(path, sizeof path, "sys/%s%04d.png", prefix, number);
  return SplitSpriteSheet(eng::LoadGraphFromFile(path), 0, handles, columns, rows);
}

void LoadGameImages() {
  // The quarter masks loaded with the fonts are kept rather than loaded
  // again: a second load would lose the first handles and name a missing
  // file twice.
  int32_t quart[4];
  std::memcpy(quart, gImages.quart, sizeof quart);
  FillNone(gImages);
  LoadDivSheet("sys/oo/kizu0001.png", gImages.hitMarks1, 3, 1, 10, 10);
  LoadDivSheet("sys/oo/kizu0002.png", gImages.hitMarks2, 2, 1, 10, 10);
  LoadDivSheet("sys/oo/gun0001.png", gImages.gun, 1, 1, 23, 10);
  for (int face : {1, 3, 5}) {
    char path[32];
    std::snprintf(path, sizeof path, "sys/oo/face%04d.png", face);
    // The file number is also the row, so face0003.png fills faces[3] and the rows in between stay
    // at -1.
    LoadDivSheet(path, gImages.faces[face], 8, 1, 22, 32);
  }
  LoadDivSheet("sys/oo/eye0003.png", gImages.eyes[3], 3, 1, 6, 2);
  LoadDivSheet("sys/oo/houc0001.png", gImages.tools, 6, 1, 10, 28);
  for (int sheet : {1, 3, 5}) {
    char path[32];
    std::snprintf(path, sizeof path, "sys/oo/blt%04d.png", sheet);
    LoadDivSheet(path, gImages.throws[sheet], 3, 5, 12, 12);
  }
  LoadDivSheet("sys/oo/blt0002.png", gImages.throws[2], 3, 5, 10, 10);
  LoadDivSheet("sys/oo/fun0001.png", gImages.poop, 3, 1, 6, 6);
  // FillNone wiped the masks along with the rest; this puts the saved handles back.
  std::memcpy(gImages.quart, quart, sizeof quart);
  LoadDivSheet("sys/ii/doubl.png", gImages.doubl, 2, 2, 24, 24);
  LoadDivSheet("sys/ktp/here.png", gImages.here, 2, 1, 34, 34);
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
}

void LoadHudImages() {
  FillNone(gHud);
  // This sheet has 15 cells in a row of 17, so the last two handles of hnb[0] stay at -1.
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
    // A pointer into the global table, not a copy, so loading gHud again changes the counter's
    // digits without touching the record.
    record.digits = gHud.hnb[setup.sheet];
    record.spacing = setup.spacing;
    record.height = setup.height;
    record.align = setup.align;
    record.minimumDigits = setup.minimum;
    record.value = 0;
    record.digitsShown = 0;
    if (setup.preset >= 0) {
      // The minimum is taken out during the call so that digitsShown follows from the preset
      // number alone, then put back for later RollCounter calls. The wheels stand at their final
      // positions at once, so 20 does not roll in from 0.
      const int32_t minimum = record.minimumDigits;
      record.minimumDigits = 0;
      SetRollCounterAtOnce(&record, setup.preset);
      record.minimumDigits = minimum;
    }
  }
}

}  // namespace Trelvo
