// Every text of the pause menu and its help screens, English and Japanese
// (UTF-8), as tables. The menu draws them (PauseMenu.cpp); the data tool
// (tools/make_synthetic_data) walks them with ForEachMenuText to put every
// character they use into the game's font file. Plain data, no engine.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace Trelvo {

// One text in both languages. Neither pointer may be null, since ForEachMenuText hands both to its
// visitor unchecked.
struct MenuText {
  const char* english;
  const char* japanese;
};

// Main page rows 0..8.
inline constexpr MenuText kMainRows[9] = {
    {"RESUME", "再開"},         {"RESTART", "最初から"},       {"GUIDE BOOK", "攻略本"},
    {"SOUND", "サウンド"},       {"WINDOW", "ウィンドウ"},       {"CONTROLS", "ボタン割り当て"},
    {"SIVVELTORA", "しべるとら"}, {"OTHER", "その他"},          {"SAVE & QUIT", "セーブして終了"},
};
// Spelled the same in both languages, but kept as a pair so that it is handled like the other
// texts.
inline constexpr MenuText kOk = {"OK", "OK"};
// A printf format, as are the other texts holding %d: both languages must take the same arguments
// in the same order. %% prints one percent sign, so 70 gives "SE VOL   < 70% >".
inline constexpr MenuText kSeVolRow = {"SE VOL   < %d%% >", "SE 音量   < %d%% >"};
inline constexpr MenuText kBgmVolRow = {"BGM VOL  < %d%% >", "BGM 音量  < %d%% >"};
inline constexpr MenuText kVibrationRow = {"VIBRATION  < %d%% >", "振動  < %d%% >"};
// Holds no placeholder: each column names its own language, so picking the column already shows
// the current setting.
inline constexpr MenuText kLanguageRow = {"LANGUAGE  < ENG >", "言語  < JPN >"};
inline constexpr MenuText kArcadeStyleRows[2] = {{"CONSOLE", "コンソール"},
                                                 {"ARCADE(DEPRECATED)", "アーケード(非推奨)"}};
// Ordered from strong to none; the shake rows below keep the same order, so an index means the
// same strength in both.
inline constexpr MenuText kCamZoomRows[3] = {{"CAMERA ZOOMING :STRONG", "カメラ拡大演出:強"},
                                             {"CAMERA ZOOMING :WEAK", "カメラ拡大演出:弱"},
                                             {"CAMERA ZOOMING :NONE", "カメラ拡大演出:無"}};
inline constexpr MenuText kCamShakeRows[3] = {{"CAMERA VIBRATION :STRONG", "カメラゆれ演出:強"},
                                              {"CAMERA VIBRATION :WEAK", "カメラゆれ演出:弱"},
                                              {"CAMERA VIBRATION :NONE", "カメラゆれ演出:無"}};
// gWindowMode below 2, and 2.
inline constexpr MenuText kWindowModeRows[2] = {{"Windowed", "ウィンドウ"}, {"Fullscreen", "フルスクリーン"}};
// Off comes first, matching gSivveltOn, where 0 is off.
inline constexpr MenuText kSivveltOnRows[2] = {{"DEACTIVATED", "停止中"}, {"ACTIVATED", "実行中"}};
inline constexpr MenuText kAddFolder = {"ADD FOLDER", "フォルダの追加"};
inline constexpr MenuText kSivveltSeVolRow = {"GAME SE VOL OVERRIDE  < %d%% >", "音楽再生中ゲームSE音量   < %d%% >"};
inline constexpr MenuText kSivveltBgmVolRow = {"GAME BGM VOL OVERRIDE  < %d%% >",
                                               "音楽再生中ゲームBGM音量  < %d%% >"};
inline constexpr MenuText kOpacityRow = {"GAME TRANSPARENCY  < %d%% >", "映像再生中ゲーム画面濃度  < %d%% >"};
// Here index 0 is the ON text, the reverse of kSivveltOnRows.
inline constexpr MenuText kBubbleRows[2] = {{"BUBBLE ON", "映像再生中泡あり"}, {"BUBBLE OFF", "映像再生中泡なし"}};
inline constexpr MenuText kHowToUse = {"HOW TO USE", "使い方"};
// CODE entry: first digit, digits so far plus the next, the whole number.
inline constexpr MenuText kCodeFirst = {"CODE < %d >", "コード < %d >"};
// Takes two numbers, the digits so far and then the one being chosen: 12 and 3 give "CODE 12 < 3
// >". Plain %d shows no leading zeros.
inline constexpr MenuText kCodeMore = {"CODE %d < %d >", "コード %d < %d >"};
inline constexpr MenuText kCodeDone = {"CODE %d", "コード %d"};
inline constexpr MenuText kVersion = {"VER.%d", "VER.%d"};
// Fills the %d of kVersion, giving "VER.407".
inline constexpr int32_t kVersionNumber = 407;
// Not a MenuText, because it is the same in both languages; ForEachMenuText therefore visits it by
// itself.
inline constexpr const char* kMarker = ">";

// CONTROLS rows 1..16: label and pad slot.
struct ControlRow {
  const char* label;
  int32_t slot;
};
// Entry i belongs to row i + 1. The slots do not follow the row order, so the slot must be read
// from the entry: row 5, "X", has slot 14, and row 9, "BACK", has slot 5. Each slot from 0 to 15
// appears exactly once.
inline constexpr ControlRow kControlRows[16] = {
    {"UP", 0},  {"DOWN", 1},  {"LEFT", 2}, {"RIGHT", 3}, {"X", 14},  {"Y", 15},  {"A", 12},   {"B", 13},
    {"BACK", 5}, {"START", 4}, {"LB", 8},  {"RB", 9},    {"LT", 10}, {"RT", 11}, {"LTB", 6}, {"RTB", 7},
};

// Action names by PadAssignment value 0..9, padded to their drawn lengths.
inline constexpr const char* kPadActionNames[10] = {"UP    ",    "DOWN  ", "LEFT  ", "RIGHT ", "<      >",
                                                    "< MENU >", "< A    >", "< B    >", "< COIN >", "< START >"};

// Key names by engine key code; codes not listed draw nothing.
struct KeyName {
  int32_t code;
  const char* name;
};
// Codes rise but have gaps, so a name must be found by comparing codes, not by indexing: code 13
// is absent and code 14, "BACK", sits at index 12. Mouse buttons share the number range with the
// keys, as 212 to 218. Each code is listed once.
inline constexpr KeyName kKeyNames[] = {
    {1, "ESCAPE"},       {2, "1"},          {3, "2"},          {4, "3"},           {5, "4"},
    {6, "5"},            {7, "6"},          {8, "7"},          {9, "8"},           {10, "9"},
    {11, "0"},           {12, "MINUS"},     {14, "BACK"},      {15, "TAB"},        {16, "Q"},
    {17, "W"},           {18, "E"},         {19, "R"},         {20, "T"},          {21, "Y"},
    {22, "U"},           {23, "I"},         {24, "O"},         {25, "P"},          {26, "LBRACKET"},
    {27, "RBRACKET"},    {28, "RETURN"},    {29, "LCONTROL"},  {30, "A"},          {31, "S"},
    {32, "D"},           {33, "F"},         {34, "G"},         {35, "H"},          {36, "J"},
    {37, "K"},           {38, "L"},         {39, "SEMICOLON"}, {42, "LSHIFT"},     {43, "BACKSLASH"},
    {44, "Z"},           {45, "X"},         {46, "C"},         {47, "V"},          {48, "B"},
    {49, "N"},           {50, "M"},         {51, "COMMA"},     {52, "PERIOD"},     {53, "SLASH"},
    {54, "RSHIFT"},      {55, "MULTIPLY"},  {56, "LALT"},      {57, "SPACE"},      {58, "CAPSLOCK"},
    {59, "F1"},          {60, "F2"},        {61, "F3"},        {62, "F4"},         {63, "F5"},
    {64, "F6"},          {65, "F7"},        {66, "F8"},        {67, "F9"},         {68, "F10"},
    {69, "NUMLOCK"},     {70, "SCROLL"},    {71, "NUMPAD7"},   {72, "NUMPAD8"},    {73, "NUMPAD9"},
    {74, "SUBTRACT"},    {75, "NUMPAD4"},   {76, "NUMPAD5"},   {77, "NUMPAD6"},    {78, "ADD"},
    {79, "NUMPAD1"},     {80, "NUMPAD2"},   {81, "NUMPAD3"},   {82, "NUMPAD0"},    {83, "DECIMAL"},
    {87, "F11"},         {88, "F12"},       {112, "KANA"},     {121, "CONVERT"},   {123, "NOCONVERT"},
    {125, "YEN"},        {144, "PREVTRACK"}, {145, "AT"},      {146, "COLON"},     {148, "KANJI"},
    {156, "NUMPADENTER"}, {157, "RCONTROL"}, {181, "DIVIDE"},  {183, "SYSRQ"},     {184, "RALT"},
    {197, "PAUSE"},      {199, "HOME"},     {201, "PGUP"},     {207, "END"},       {209, "PGDN"},
    {210, "INSERT"},     {211, "DELETE"},   {212, "MOUSE L"},  {213, "MOUSE R"},   {214, "MOUSE M"},
    {215, "MOUSE 4"},    {216, "MOUSE 5"},  {217, "MOUSE 6"},  {218, "MOUSE 7"},   {219, "LWIN"},
    {220, "RWIN"},       {221, "APPS"},
};

// The help screen of the background-media feature: the graph its lines are
// drawn into at scale 1 (the game font's text must fit it), line offset and
// texts.
inline constexpr int kHelpGraphWidth = 500, kHelpGraphHeight = 300;
struct HelpLine {
  // Distance down from the top of the help graph, which is 300 high, so a line must start far
  // enough above that for its text to fit.
  int32_t y;
  MenuText text;
};
// Offsets grow by 22 within a paragraph and by 38 where a new one starts, as from 38 to 60 and
// then to 98. Sentences are broken by hand across entries, so a longer wording has to be split
// again to stay within the graph's width of 500. The last line starts at 246, which leaves 54
// below it.
inline constexpr HelpLine kSivveltHelp[10] = {
    {0, {"\"SIVVELTORA\"", "「しべるとら」"}},
    {38, {"is a function that allows you to display images or other files as the",
          "ゲームの背景に画像などを表示する機能です"}},
    {60, {" background in a game. Below are the basic usage instructions:", "以下は最低限の使用方法です"}},
    {98, {"1.Change from \"DEACTIVATED\" to \"ACTIVATED\"", "1.「停止中」を「実行中」に変更"}},
    {120, {"2.Use \"ADD FOLDER\" to select a file such as image or music.",
           "2.「フォルダの追加」で画像や音楽などのファイルを選ぶ"}},
    {142, {"3.Instead of the file you just selected, all files within the same folder",
           "3.そのファイルではなくファイルのあるフォルダ内の全てのファイルが"}},
    {164, {"   will be played randomly.", "  再生対象となり、次々とランダムに再生されます"}},
    {202, {"The control panel for \"Sivveltora\" can only be operated by a mouse.",
           "「しべるとら」の操作盤はマウスでのみ操作できます"}},
    {224, {"You can probably use file formats like jpg, mp3, mp4, and others.",
           "「jpg」「mp3」「mp4」他を使用できると思います"}},
    {246, {"I recommend trying it out in practice since explaining the usage is difficult.",
           "詳しい使い方の説明は大変なので色々試してお使いください"}},
};

// Calls visit(text) for every text above.
template <typename Visit>
void ForEachMenuText(Visit visit) {
  // Captures visit by reference, so one visitor object sees all the texts and can gather state
  // across calls. That object is the function's own copy; a caller that wants the result back
  // should have the visitor refer to storage outside itself.
  auto both = [&](const MenuText& t) {
    visit(t.english);
    visit(t.japanese);
  };
  // Each table is named by hand here. A new one that is not added would leave its characters out
  // of what the data tool collects for the font file.
  for (const MenuText& t : kMainRows) both(t);
  // Single texts are listed by address, which lets one loop cover them without copying.
  for (const MenuText* t : {&kOk, &kSeVolRow, &kBgmVolRow, &kVibrationRow, &kLanguageRow, &kAddFolder,
                            &kSivveltSeVolRow, &kSivveltBgmVolRow, &kOpacityRow, &kHowToUse, &kCodeFirst,
                            &kCodeMore, &kCodeDone, &kVersion})
    both(*t);
  for (const MenuText& t : kArcadeStyleRows) both(t);
  for (const MenuText& t : kCamZoomRows) both(t);
  for (const MenuText& t : kCamShakeRows) both(t);
  for (const MenuText& t : kWindowModeRows) both(t);
  for (const MenuText& t : kSivveltOnRows) both(t);
  for (const MenuText& t : kBubbleRows) both(t);
  // From here on, tables with one spelling for both languages pass each string once. The same
  // string can still come more than once, as "START" and "OK" do, so a visitor must accept
  // repeats.
  for (const ControlRow& row : kControlRows) visit(row.label);
  for (const char* name : kPadActionNames) visit(name);
  // Formats are visited unfilled, with %d still in them. The digits that end up in their place
  // reach the visitor through the key names "0" to "9".
  for (const KeyName& key : kKeyNames) visit(key.name);
  for (const HelpLine& line : kSivveltHelp) both(line.text);
  visit(kMarker);
}

}  // namespace Trelvo
