// The names of the game's sound files: the effects of sys/se by id and the
// music parts of sys/se/jj by part. The sound module loads them (SoundFx.cpp);
// the data tool (tools/make_synthetic_data) writes a file for each. Plain data.
#pragma once

namespace Trelvo {

struct EffectFile {
  int id;
  const char* name;
};
// The effect files of sys/se by id; ids without a file (27 among them) stay
// silent.
inline constexpr EffectFile kEffectFiles[] = {
    {9, "lasr_start.wav"},    {10, "lasr_loop.wav"},       {11, "lasr_tip.wav"},       {12, "shoot03.wav"},
    {13, "unkoshot.wav"},     {14, "buu1.wav"},            {15, "houchou1.wav"},       {16, "zeninage1.wav"},
    {17, "houchou2.wav"},     {18, "shsha1.wav"},          {19, "shsha2.wav"},         {20, "lasr_loop_enem.wav"},
    {21, "stp1.wav"},         {22, "jump.wav"},            {23, "chin1.wav"},          {25, "bbl1.wav"},
    {26, "bbl2.wav"},         {28, "fuusha.wav"},          {33, "credit.wav"},         {34, "POup.wav"},
    {35, "HPup.wav"},         {36, "MPup.wav"},            {37, "ONEup.wav"},          {40, "eat_eat1.wav"},
    {41, "eat_eat2.wav"},     {42, "eat_eat3.wav"},        {43, "push.wav"},           {46, "mizu_gaba1.wav"},
    {47, "mizu_gaba2.wav"},   {48, "mizu_gaba3.wav"},      {49, "mizu_pocha.wav"},     {50, "sanso100.wav"},
    {51, "expld_ware2.wav"},  {54, "expld_exp1_2.wav"},    {55, "expld_exp1.wav"},     {56, "expld_exp2.wav"},
    {57, "expld_exp3.wav"},   {59, "gun.wav"},             {60, "copy/fire_only.wav"}, {61, "goro01.wav"},
    {62, "pop.wav"},          {63, "don1.wav"},            {64, "don2.wav"},           {65, "expld_hiyoko1.wav"},
    {66, "expld_hiyoko2.wav"}, {67, "expld_hiyoko3.wav"},  {68, "don3.wav"},           {69, "hajiki.wav"},
    {70, "reel.wav"},         {71, "talk1.wav"},           {72, "pulse1.wav"},         {73, "pulse2.wav"},
    {74, "pulse3.wav"},       {75, "pulse4.wav"},          {76, "tele.wav"},           {79, "start01.wav"},
    {80, "gun_start.wav"},    {81, "copy/fire_start.wav"}, {84, "fishshot.wav"},       {85, "flip1.wav"},
    {86, "flip2.wav"},        {87, "homing.wav"},          {88, "noMP.wav"},           {89, "bonus.wav"},
    {90, "talk2.wav"},        {91, "copy/voice_e1.wav"},   {92, "copy/voice_e2.wav"},  {93, "copy/voice_e3.wav"},
    {94, "copy/voice_e4.wav"},
};

struct MusicFile {
  int part;
  const char* name;
};
inline constexpr MusicFile kMusicFiles[] = {
    {0, "101_130_p9.wav"},      {1, "112_143_p8_lo1.wav"},  {2, "122_141_p8_lo1.wav"},  {3, "222_141_p8_lo1.wav"},
    {4, "322_141_p8_lo1.wav"},  {5, "422_141_p8_lo1.wav"},  {6, "523_143_p8_lo1.wav"},  {7, "623_143_p8_lo1.wav"},
    {8, "723_143_p5_lo4.wav"},  {10, "a22_141_p8_lo1.wav"}, {11, "b22_141_p8_lo1.wav"}, {21, "A23_143_p8_lo1.wav"},
    {22, "B23_143_p8_lo1.wav"},
};
}  // namespace Trelvo
