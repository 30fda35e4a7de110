// The game's image tables and their loading: sprite sheets and single
// images, the HUD sheets and counters. Start-up's loader calls these between
// the world's table loads; the tables are read by the HUD, the menu and the
// world.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Trelvo {

// Sheets of LoadGameImages and LoadHudImages (-1 where not loaded).
struct GameImages {
  int32_t hitMarks1[3], hitMarks2[2];
  int32_t gun[1];
  int32_t faces[6][8];  // rows 1, 3 and 5 (character types) are loaded
  int32_t eyes[6][3];   // row 3 is loaded
  int32_t tools[6];
  int32_t throws[6][15];  // blt0001..blt0005 by their number
  int32_t poop[3];
  int32_t quart[4], doubl[4];
  int32_t here[2];
  int32_t blackBoard, light00, light01;
  int32_t guide[8], guideArrow, guideBox;
};
extern GameImages gImages;

struct HudImages {
  int32_t hnb[2][17];
  int32_t inc[38];
  int32_t mpb[11];
  int32_t slt[6];
  int32_t rnk[22];
  int32_t nam[40];
  int32_t ctr[6];
  int32_t sanso[4];
  int32_t unk[5];
  int32_t life[3];
  int32_t pen[3];
  int32_t ruiseki[100];
  int32_t rnkline[2];
  int32_t nazo;
};
extern HudImages gHud;

// "sys/<prefix><number as 4 digits>.png" cut into columns x rows cells, row
// by row; -1 when the image does not load (handles untouched), else 1.
int32_t LoadSpriteSheet(const char* prefix, int32_t number, int32_t* handles, int32_t columns, int32_t rows);
// The same cutting of a loaded graph, whose own handle is released.
int32_t SplitSpriteSheet(int32_t graph, int32_t ignored, int32_t* handles, int32_t columns, int32_t rows);

// "path" cut into columns x rows cells of width x height.
void LoadDivSheet(const char* path, int32_t* handles, int columns, int rows, int width, int height);
// Every handle of a table of handles set to -1 (none).
template <typename T>
void FillNone(T& table) {
  int32_t* entries = reinterpret_cast<int32_t*>(&table);
  for (size_t i = 0; i < sizeof table / sizeof(int32_t); ++i) entries[i] = -1;
}

// The sprite sheets and single images of gImages; the quarter masks the font
// loading made are kept.
void LoadGameImages();
void LoadHudImages();

}  // namespace Trelvo
