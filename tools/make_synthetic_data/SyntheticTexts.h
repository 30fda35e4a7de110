// The glyph text lines of the generated data set ("sys/tt/nb0.dat" and
// "mp0.dat") and the glyph codes their characters take in the glyph sheet
// ("sys/tt/TTIMLST1.png"). Lines below 300 that have an English form at
// line + 300 are Japanese; every other line is English and shows in both
// languages. Written by the data tool; the shell's data test reads them back.
#pragma once

#include <cstdint>

namespace Trelvo {

struct GlyphLine {
  int32_t line;
  const char* text;  // UTF-8
};

// clang-format off
inline constexpr GlyphLine kGlyphLines[] = {
    // Title: logo, prompt, choices (short: they sit between their arrows) and
    // hint, title bar, console-style keys (short: they end the ranking's rows
    // below them, 400 units right of the centre).
    {151, "トレルヴォ2"},        {451, "TRELVO 2"},
    {152, "INSERT COIN"},        {153, "PRESS START"},
    {155, "EASY"},               {156, "HARD"},
    {160, "ハイスコア"},          {460, "HI-SCORE"},
    {170, "RED"},                {171, "BLUE"},               {172, "GREEN"},
    {183, "UP/DOWN: DIVER   LEFT/RIGHT: MODE"},
    {185, "STAGE"},
    {200, "INSERT: PLAY"},       {220, "DELETE: MENU"},
    {227, "DEFEATED ENEMIES"},
    // Corner display and banner.
    {180, "クレジット"},          {480, "CREDIT"},
    {228, "秒"},                 {229, "SEC"},
    {182, "X"},
    {320, "WARNING"},
    // Stage banners: the name (Japanese 311 + stage, English 611 + stage)
    // over "STAGE n".
    {301, "STAGE 1"},            {302, "STAGE 2"},            {303, "STAGE 3"},
    {304, "STAGE 4"},            {305, "STAGE 5"},
    {311, "入り江"},              {312, "沈没船"},              {313, "深海"},
    {314, "海溝"},               {315, "最後の潜水"},
    {611, "THE COVE"},           {612, "THE WRECK"},          {613, "THE DEEP"},
    {614, "THE TRENCH"},         {615, "FINAL DIVE"},
    // Boss banners (English 621.., Japanese 300 less).
    {321, "キングクラブ"},        {621, "KING CRAB"},
    {322, "潜むもの"},            {622, "THE LURKER"},
    {323, "鉄のサメ"},            {623, "IRON SHARK"},
    {324, "海の魔女"},            {624, "SEA WITCH"},
    {325, "深海の王"},            {625, "ABYSS LORD"},
    {326, "双子のウツボ"},        {626, "TWIN EELS"},
    {327, "大渦"},               {627, "MAELSTROM"},
    // Pop-up messages.
    {231, "NO CONTINUE BONUS"},  {240, "HARD MODE BONUS"},    {241, "PUSHING AHEAD!"},
    {242, "KEEP HOLDING!"},      {243, "EXTRA LIFE!"},        {244, "FULL HEALTH BONUS"},
    {245, "GUARD DOWN!"},        {246, "BOSS DEFEATED!"},     {247, "TREASURE FOUND!"},
    {248, "BOSS DEFEATED!"},     {250, "BOSS DEFEATED!"},     {251, "BOSS DEFEATED!"},
    {252, "BOSS DEFEATED!"},     {253, "BOSS DEFEATED!"},
    {260, "DOUBLE KILL"},        {261, "TRIPLE KILL"},        {262, "MULTI KILL"},
    {263, "DOUBLE CATCH"},       {264, "TRIPLE CATCH"},       {265, "MULTI CATCH"},
    {280, "QUICK KILL BONUS"},   {281, "SPEED BONUS"},        {285, "ONE MISS BONUS"},
    {286, "NO MISS BONUS"},      {287, "TRICK SHOT!"},        {288, "COIN TOSS!"},
    {289, "PARRY!"},             {290, "FINAL FORM!"},        {291, "MISS!"},
    {292, "TIME +3 SEC"},        {293, "GO!"},
    // Continue, stage clear and results.
    {225, "RESULTS"},            {226, "CONTINUE?"},
    {350, "STAGE CLEAR!"},       {352, "TIME"},               {354, "MISSES"},
    {365, "BEST SCORE"},         {367, "CREDITS"},            {368, "MODE"},
    {369, "EASY"},               {370, "HARD"},               {381, "YOUR RECORD"},
};
// clang-format on

// Glyph codes of the sheet for the characters of the English lines: digits
// 0..9 and letters 16..41 as the drawing code expects, the minus 12, the
// arrow 48, the separators 76 and 79, and a few signs in codes whose advance
// suits them. -1: not a sheet character. Other characters (Japanese) take
// codes from kFirstWideGlyph on, in the order the lines first use them.
inline constexpr int32_t kFirstWideGlyph = 340;
inline int32_t NarrowGlyphCode(uint32_t c) {
  if (c >= '0' && c <= '9') return (int32_t)(c - '0');
  if (c >= 'A' && c <= 'Z') return 16 + (int32_t)(c - 'A');
  switch (c) {
    case ' ': return 11;
    case '-': return 12;
    case '!': return 13;
    case '?': return 14;
    case '/': return 15;
    case '+': return 42;
    case '&': return 43;
    case '>': return 48;
    case ':': return 76;
    case '.': return 79;
    default: return -1;
  }
}

}  // namespace Trelvo
