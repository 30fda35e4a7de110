// The blend-mode table and the texture-stage programs with which the
// fixed-function pipeline of Direct3D 9 emulates the engine's blend modes.
// The 336 built-in programs are generated once from the rules below: the
// programs without a blend graph from the blend type and the three switches,
// those with a blend graph from one declarative row per group of switches.
#include <cstring>

#include "D3D9/Windows/RzD3D9State.h"

namespace ReRaz {

// Factors and operations are the D3DBLEND / D3DBLENDOP numbers; -1: not set.
#define ROW(src, dest, op, srcA, destA, opA, type, enable, separate, test) \
  D3D9BlendModeRow { src, dest, op, srcA, destA, opA, type, enable, separate, test }
// The array index is the blend mode number, so a row's position matters and a new row in the
// middle would renumber those after it. Row 1 has factors 5 and 6, source alpha and inverse source
// alpha, with operation 1, add: source x alpha + destination x (1 - alpha). Row 16 keeps source
// alpha but uses operation 3, reverse subtract: destination - source x alpha. The seventh column
// runs from 0 to 6, the same range as the blend types of the stage programs below.
const D3D9BlendModeRow D3D9BlendModeTable[kD3D9BlendModeRows] = {
    ROW(-1, -1, 1, -1, -1, 1, 0, 0, 0, 1),  // 0 no blending
    ROW(5, 6, 1, 5, 6, 1, 0, 1, 0, 1),      // 1 alpha
    ROW(5, 2, 1, 5, 2, 1, 0, 1, 0, 1),      // 2 additive
    ROW(10, 1, 1, 8, 1, 1, 0, 1, 0, 1),     // 3 subtractive, emulated
    ROW(1, 3, 1, 1, 5, 1, 0, 1, 0, 0),      // 4 multiplying
    ROW(5, 2, 1, 5, 2, 1, 0, 1, 0, 1),      // 5
    ROW(-1, -1, 1, -1, -1, 1, 0, 0, 0, 1),  // 6
    ROW(-1, -1, 1, -1, -1, 1, 0, 0, 0, 1),  // 7
    ROW(1, 2, 1, 1, 2, 1, 0, 1, 0, 0),      // 8 destination kept
    ROW(10, 1, 1, 8, 1, 1, 0, 1, 0, 0),     // 9 inverted destination
    ROW(5, 6, 1, 5, 6, 1, 2, 1, 0, 1),      // 10 inverted colour, alpha
    ROW(1, 3, 1, 1, 5, 1, 1, 1, 0, 1),      // 11 multiplying, transparent kept white
    ROW(5, 6, 1, 5, 6, 1, 3, 1, 0, 1),      // 12 x4, alpha
    ROW(5, 2, 1, 5, 2, 1, 3, 1, 0, 1),      // 13 x4, additive
    ROW(2, 1, 1, 2, 1, 1, 0, 1, 0, 0),      // 14 copy
    ROW(2, 6, 1, 2, 6, 1, 0, 1, 0, 0),      // 15
    ROW(5, 2, 3, 5, 2, 3, 0, 1, 0, 1),      // 16 subtractive, native
    ROW(2, 6, 1, 2, 6, 1, 4, 1, 0, 1),      // 17 premultiplied alpha
    ROW(2, 2, 1, 2, 2, 1, 4, 1, 0, 1),      // 18 premultiplied additive
    ROW(2, 2, 3, 2, 2, 3, 4, 1, 0, 1),      // 19 premultiplied subtractive
    ROW(2, 6, 1, 2, 6, 1, 5, 1, 0, 1),      // 20
    ROW(2, 6, 1, 2, 6, 1, 6, 1, 0, 1),      // 21
    ROW(2, 2, 1, 2, 2, 1, 6, 1, 0, 1),      // 22
    ROW(1, 1, 1, 1, 1, 1, 0, 1, 0, 0),      // 23
    ROW(2, 6, 1, 2, 6, 1, 0, 1, 0, 0),      // 24
    ROW(2, 2, 1, 1, 2, 1, 0, 1, 0, 0),      // 25
    ROW(9, 6, 1, 1, 2, 1, 0, 1, 1, 0),      // 26
    ROW(1, 4, 1, 1, 6, 1, 0, 1, 1, 0),      // 27
    ROW(5, 6, 1, 2, 6, 1, 0, 1, 1, 0),      // 28
    ROW(5, 2, 1, 2, 2, 1, 0, 1, 1, 0),      // 29
    ROW(9, 6, 1, 6, 6, 1, 0, 1, 1, 0),      // 30
    ROW(2, 4, 1, 4, 4, 1, 0, 1, 1, 0),      // 31
    ROW(5, 6, 1, 5, 6, 1, 0, 1, 0, 0),      // 32 caller-defined (factors from the draw mode)
    ROW(1, 2, 1, 2, 1, 1, 0, 1, 1, 0),      // 33
    ROW(1, 2, 1, 8, 1, 1, 0, 1, 1, 0),      // 34
    ROW(1, 2, 1, 1, 5, 1, 0, 1, 1, 0),      // 35
    ROW(1, 5, 1, 8, 1, 1, 0, 1, 1, 0),      // 36
    ROW(1, 5, 1, 1, 5, 1, 0, 1, 1, 0),      // 37
};
#undef ROW

namespace {

// One operation: D3DTOP and its two arguments (kD3D9Leave: not given).
struct Op {
  uint16_t op, arg1, arg2;
};

// Short argument names keep the rows of kGraphRows on one line. Cu is the running result of the
// stage before, which is how a program chains its stages.
constexpr uint16_t T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, Cu = D3DTA_CURRENT, F = D3DTA_TFACTOR, S = D3DTA_SPECULAR;
// The complement bit makes the stage read 1 - x, so an argument of 0.25 enters the operation as
// 0.75.
constexpr uint16_t Inv(uint16_t a) { return (uint16_t)(a | D3DTA_COMPLEMENT); }
// Alpha replication feeds the argument's alpha to all the colour channels; the premultiplied kinds
// use it to scale colour by the diffuse alpha.
constexpr uint16_t Rep(uint16_t a) { return (uint16_t)(a | D3DTA_ALPHAREPLICATE); }
// SELECTARG1 reads only its first argument, so the second stays at kD3D9Leave.
constexpr Op Sel(uint16_t a) { return Op{D3DTOP_SELECTARG1, a, kD3D9Leave}; }
constexpr Op Mod(uint16_t a, uint16_t b) { return Op{D3DTOP_MODULATE, a, b}; }
// The product is multiplied by four and clamped at 1: 0.5 x 0.25 gives 0.5, and 0.5 x 0.5 already
// reaches 1.
constexpr Op Mod4(uint16_t a, uint16_t b) { return Op{D3DTOP_MODULATE4X, a, b}; }
constexpr Op Add(uint16_t a, uint16_t b) { return Op{D3DTOP_ADD, a, b}; }
constexpr Op Sub(uint16_t a, uint16_t b) { return Op{D3DTOP_SUBTRACT, a, b}; }
// Blends by the texture factor's alpha f: a x f + b x (1 - f). With f = 1 only a is left, with f =
// 0 only b.
constexpr Op Bfa(uint16_t a, uint16_t b) { return Op{D3DTOP_BLENDFACTORALPHA, a, b}; }

// One stage: texture coordinate set, alpha operation, colour operation.
struct Stage {
  // The coordinate set is independent of the stage's position in the program. Rows use sets 0 and
  // 1 in either order, and stages that sample no texture still name one.
  int8_t coord;
  // Alpha comes before colour in the braces of each table entry. Swapping the two still compiles,
  // because both are Op.
  Op alpha, color;
};

// Turns a compact table entry into the record the programs store. The empty braces zero the fields
// not assigned here, and the null texture means that a program carries operations only, no texture
// of its own.
D3D9StageRecord Record(const Stage& s) {
  D3D9StageRecord r{};
  r.texture = nullptr;
  r.texCoordIndex = s.coord;
  r.resultToTemp = 0;
  r.alphaOp = s.alpha.op, r.alphaArg1 = s.alpha.arg1, r.alphaArg2 = s.alpha.arg2;
  r.colorOp = s.color.op, r.colorArg1 = s.color.arg1, r.colorArg2 = s.color.arg2;
  return r;
}

// A set of (A, B, M) combinations: "ABM" digits separated by spaces, or "all".
constexpr uint16_t Combos(const char* text) {
  // A, B and M have 2 x 2 x 3 = 12 combinations, so "all" is the twelve low bits. The test looks
  // at the first letter alone.
  if (text[0] == 'a') return 0xFFF;
  uint16_t mask = 0;
  for (int i = 0; text[i];) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    // Each group must be exactly three digits, A and B 0 or 1 and M 0 to 2. Nothing is checked
    // here, and another digit would set the bit of a different combination.
    const int a = text[i] - '0', b = text[i + 1] - '0', m = text[i + 2] - '0';
    // The bit number is (A x 2 + B) x 3 + M. "101" gives (2 + 0) x 3 + 1 = 7, so bit 7 is set. The
    // Programs constructor takes the number apart with the same weights, so both must change
    // together.
    mask = (uint16_t)(mask | 1u << ((a * 2 + b) * 3 + m));
    i += 3;
  }
  return mask;
}

// One row of the blend-graph programs: blend type, blend-graph kind g
// (1-3), the combinations it serves, and its stages.
struct GraphRow {
  int type, g;
  // Rows with the same type and kind should not share a combination: the constructor copies rows
  // in table order, and a later one would overwrite the stages of an earlier one.
  uint16_t combos;
  // Must match the number of stages written in the braces. A smaller count drops the last stages,
  // a larger one adds zeroed ones.
  int count;
  // Six is the longest program in the table, type 6 with kind 1 and B set. Stages left out of the
  // braces are zero.
  Stage stages[6];
};

// The stage that starts every blend-graph mode 1 program (mode 2 in the table's numbering).
#define C0TF Stage{0, Add(T, F), Sel(D)}
// To read a row, follow Cu through its stages. For type 0, kind 2, "101": the first stage makes
// alpha = texture + factor and colour = diffuse; the second multiplies alpha by the specular
// alpha; the third multiplies alpha by its texture's alpha and sets colour = texture x diffuse.
// The subtract, modulate, add run of types 3 and 6 computes (X - Y) x factor + Y, a blend from Y
// to X. Type 1 has no row, so its blend-graph programs keep a stage count of 0.
const GraphRow kGraphRows[] = {
    // ---- type 0 ----
    {0, 1, Combos("000 001 002"), 2, {{0, Sel(T), Sel(T)}, {1, Bfa(Cu, T), Bfa(Cu, T)}}},
    {0, 1, Combos("010 011 012 100 101 102 110 111 112"), 3,
     {{0, Sel(T), Sel(T)}, {1, Bfa(Cu, T), Bfa(Cu, T)}, {0, Mod(Cu, D), Mod(Cu, D)}}},
    {0, 2, Combos("000"), 2, {{0, Mod(T, F), Sel(D)}, {1, Mod(Cu, D), Sel(T)}}},
    {0, 2, Combos("001"), 3, {C0TF, {1, Mod(S, Cu), Sel(Cu)}, {1, Mod(T, Cu), Sel(T)}}},
    {0, 2, Combos("002"), 2, {C0TF, {1, Mod(T, Cu), Sel(T)}}},
    {0, 2, Combos("010"), 2, {C0TF, {1, Mod(D, Cu), Sel(T)}}},
    {0, 2, Combos("011"), 4, {C0TF, {1, Mod(S, Cu), Sel(Cu)}, {1, Mod(T, Cu), Sel(T)}, {0, Mod(D, Cu), Sel(Cu)}}},
    {0, 2, Combos("012"), 3, {C0TF, {1, Mod(T, Cu), Sel(T)}, {1, Mod(D, Cu), Sel(Cu)}}},
    {0, 2, Combos("100"), 2, {C0TF, {1, Mod(Cu, D), Mod(T, D)}}},
    {0, 2, Combos("101"), 3, {C0TF, {1, Mod(S, Cu), Sel(Cu)}, {1, Mod(T, Cu), Mod(T, D)}}},
    {0, 2, Combos("102"), 2, {C0TF, {1, Mod(T, Cu), Mod(T, D)}}},
    {0, 2, Combos("110"), 2, {C0TF, {1, Mod(D, Cu), Mod(T, D)}}},
    {0, 2, Combos("111"), 4, {C0TF, {1, Mod(S, Cu), Sel(Cu)}, {1, Mod(T, Cu), Mod(T, D)}, {0, Mod(D, Cu), Sel(Cu)}}},
    {0, 2, Combos("112"), 3, {C0TF, {1, Mod(T, Cu), Mod(T, D)}, {1, Mod(D, Cu), Sel(Cu)}}},
    {0, 3, Combos("000 001 002"), 2, {{1, Sel(T), Sel(T)}, {0, Mod(Cu, T), Sel(Cu)}}},
    {0, 3, Combos("010 011 012 100 101 102 110 111 112"), 3,
     {{1, Sel(T), Sel(T)}, {0, Mod(Cu, T), Sel(Cu)}, {0, Mod(Cu, D), Mod(Cu, D)}}},
    // ---- type 1: no programs with a blend graph ----
    // ---- type 2 ----
    {2, 1, Combos("all"), 3, {{0, Sel(T), Sel(T)}, {1, Bfa(Cu, T), Bfa(Cu, T)}, {0, Mod(Cu, D), Mod(Inv(Cu), D)}}},
    {2, 2, Combos("000 010"), 2, {C0TF, {1, Mod(D, Cu), Sel(Inv(T))}}},
    {2, 2, Combos("001"), 3, {C0TF, {1, Mod(S, Cu), Sel(Cu)}, {1, Mod(T, Cu), Sel(Inv(T))}}},
    {2, 2, Combos("002"), 2, {C0TF, {1, Mod(T, Cu), Sel(Inv(T))}}},
    {2, 2, Combos("011"), 4,
     {C0TF, {1, Mod(S, Cu), Sel(Cu)}, {1, Mod(T, Cu), Sel(Inv(T))}, {0, Mod(D, Cu), Sel(Cu)}}},
    {2, 2, Combos("012"), 3, {C0TF, {1, Mod(T, Cu), Sel(Inv(T))}, {1, Mod(D, Cu), Sel(Cu)}}},
    {2, 2, Combos("100"), 2, {C0TF, {1, Mod(Cu, D), Mod(Inv(T), D)}}},
    {2, 2, Combos("101"), 3, {C0TF, {1, Mod(S, Cu), Sel(Cu)}, {1, Mod(T, Cu), Mod(Inv(T), D)}}},
    {2, 2, Combos("102"), 2, {C0TF, {1, Mod(T, Cu), Mod(Inv(T), D)}}},
    {2, 2, Combos("110"), 2, {C0TF, {1, Mod(D, Cu), Mod(Inv(T), D)}}},
    {2, 2, Combos("111"), 4,
     {C0TF, {1, Mod(S, Cu), Sel(Cu)}, {1, Mod(T, Cu), Mod(Inv(T), D)}, {0, Mod(D, Cu), Sel(Cu)}}},
    {2, 2, Combos("112"), 3, {C0TF, {1, Mod(T, Cu), Mod(Inv(T), D)}, {1, Mod(D, Cu), Sel(Cu)}}},
    {2, 3, Combos("all"), 3, {{0, Sel(T), Sel(T)}, {1, Mod(Cu, T), Sel(Cu)}, {0, Mod(Cu, D), Mod(Inv(Cu), D)}}},
    // ---- type 3 ----
    {3, 1, Combos("all"), 5,
     {{1, Sel(T), Sel(T)},
      {0, Sub(Cu, T), Sub(Cu, T)},
      {0, Mod(Cu, F), Mod(Cu, F)},
      {0, Add(Cu, T), Add(Cu, T)},
      {0, Mod(Cu, D), Mod4(Cu, D)}}},
    {3, 2, Combos("000 100"), 2, {C0TF, {1, Mod(Cu, D), Mod4(T, D)}}},
    {3, 2, Combos("001 101"), 3, {C0TF, {1, Mod(S, Cu), Sel(Cu)}, {1, Mod(T, Cu), Mod4(T, D)}}},
    {3, 2, Combos("002 102"), 2, {C0TF, {1, Mod(T, Cu), Mod4(T, D)}}},
    {3, 2, Combos("010 110"), 2, {C0TF, {1, Mod(D, Cu), Mod4(T, D)}}},
    {3, 2, Combos("011 111"), 4,
     {C0TF, {1, Mod(S, Cu), Sel(Cu)}, {1, Mod(T, Cu), Mod4(T, D)}, {0, Mod(D, Cu), Sel(Cu)}}},
    {3, 2, Combos("012 112"), 3, {C0TF, {1, Mod(T, Cu), Mod4(T, D)}, {1, Mod(D, Cu), Sel(Cu)}}},
    {3, 3, Combos("000 001 002"), 2, {{0, Sel(T), Sel(T)}, {1, Mod(Cu, T), Mod4(Cu, D)}}},
    {3, 3, Combos("010 011 012 100 101 102 110 111 112"), 3,
     {{0, Sel(T), Sel(T)}, {1, Mod(Cu, T), Sel(Cu)}, {0, Mod(Cu, D), Mod4(Cu, D)}}},
    // ---- type 4 ----
    {4, 1, Combos("000 001 002"), 2, {{0, Sel(T), Sel(T)}, {1, Bfa(Cu, T), Bfa(Cu, T)}}},
    {4, 1, Combos("010 011 012"), 3,
     {{0, Sel(T), Sel(T)}, {1, Bfa(Cu, T), Bfa(Cu, T)}, {0, Mod(Cu, D), Mod(Cu, Rep(D))}}},
    {4, 1, Combos("100 101 102"), 3, {{0, Sel(T), Sel(T)}, {1, Bfa(Cu, T), Bfa(Cu, T)}, {0, Mod(Cu, D), Mod(Cu, D)}}},
    {4, 1, Combos("110 111 112"), 4,
     {{0, Sel(T), Sel(T)}, {1, Bfa(Cu, T), Bfa(Cu, T)}, {0, Mod(Cu, D), Mod(Cu, D)}, {0, Sel(Cu), Mod(Cu, Rep(D))}}},
    {4, 2, Combos("000"), 2, {{0, Mod(T, F), Sel(D)}, {1, Mod(Cu, D), Sel(T)}}},
    {4, 2, Combos("001"), 3, {C0TF, {1, Mod(S, Cu), Sel(Cu)}, {1, Mod(T, Cu), Sel(T)}}},
    {4, 2, Combos("002"), 2, {C0TF, {1, Mod(T, Cu), Sel(T)}}},
    {4, 2, Combos("010"), 2, {C0TF, {1, Mod(D, Cu), Mod(T, Rep(D))}}},
    {4, 2, Combos("011"), 4,
     {C0TF, {1, Mod(S, Cu), Sel(Cu)}, {1, Mod(T, Cu), Mod(T, Rep(D))}, {0, Mod(D, Cu), Sel(Cu)}}},
    {4, 2, Combos("012"), 3, {C0TF, {1, Mod(T, Cu), Mod(T, Rep(D))}, {1, Mod(D, Cu), Sel(Cu)}}},
    {4, 2, Combos("100"), 2, {C0TF, {1, Mod(Cu, D), Mod(T, D)}}},
    {4, 2, Combos("101"), 3, {C0TF, {1, Mod(S, Cu), Sel(Cu)}, {1, Mod(T, Cu), Mod(T, D)}}},
    {4, 2, Combos("102"), 2, {C0TF, {1, Mod(T, Cu), Mod(T, D)}}},
    {4, 2, Combos("110"), 3, {C0TF, {1, Mod(D, Cu), Mod(T, D)}, {0, Sel(Cu), Mod(Cu, Rep(D))}}},
    {4, 2, Combos("111"), 4,
     {C0TF, {1, Mod(S, Cu), Sel(Cu)}, {1, Mod(T, Cu), Mod(T, D)}, {0, Mod(D, Cu), Mod(Cu, Rep(D))}}},
    {4, 2, Combos("112"), 3, {C0TF, {1, Mod(T, Cu), Mod(T, D)}, {1, Mod(D, Cu), Mod(Cu, Rep(D))}}},
    {4, 3, Combos("000 001 002"), 2, {{1, Sel(T), Sel(T)}, {0, Mod(Cu, T), Sel(Cu)}}},
    {4, 3, Combos("010 011 012 110 111 112"), 3,
     {{1, Sel(T), Mod(T, Rep(D))}, {0, Mod(Cu, T), Sel(Cu)}, {0, Mod(Cu, D), Mod(Cu, D)}}},
    {4, 3, Combos("100 101 102"), 3, {{1, Sel(T), Sel(T)}, {0, Mod(Cu, T), Sel(Cu)}, {0, Mod(Cu, D), Mod(Cu, D)}}},
    // ---- type 5 ----
    {5, 1, Combos("000 001 002 100 101 102"), 3,
     {{0, Sel(T), Sel(T)}, {1, Bfa(Cu, T), Bfa(Cu, T)}, {0, Mod(Cu, D), Mod(Inv(Cu), D)}}},
    {5, 1, Combos("010 011 012"), 3,
     {{0, Sel(T), Sel(T)}, {1, Bfa(Cu, T), Bfa(Cu, T)}, {0, Mod(Cu, D), Mod(Inv(Cu), Rep(D))}}},
    {5, 1, Combos("110 111 112"), 4,
     {{0, Sel(T), Sel(T)},
      {1, Bfa(Cu, T), Bfa(Cu, T)},
      {0, Mod(Cu, D), Mod(Inv(Cu), D)},
      {0, Sel(Cu), Mod(Cu, Rep(D))}}},
    {5, 2, Combos("000"), 2, {C0TF, {1, Mod(D, Cu), Sel(Inv(T))}}},
    {5, 2, Combos("001"), 3, {C0TF, {1, Mod(S, Cu), Sel(Cu)}, {1, Mod(T, Cu), Sel(Inv(T))}}},
    {5, 2, Combos("002"), 2, {C0TF, {1, Mod(T, Cu), Sel(Inv(T))}}},
    {5, 2, Combos("010"), 2, {C0TF, {1, Mod(D, Cu), Mod(Inv(T), Rep(D))}}},
    {5, 2, Combos("011"), 4,
     {C0TF, {1, Mod(S, Cu), Sel(Cu)}, {1, Mod(T, Cu), Mod(Inv(T), Rep(D))}, {0, Mod(D, Cu), Sel(Cu)}}},
    {5, 2, Combos("012"), 3, {C0TF, {1, Mod(T, Cu), Mod(Inv(T), Rep(D))}, {1, Mod(D, Cu), Sel(Cu)}}},
    {5, 2, Combos("100"), 2, {C0TF, {1, Mod(Cu, D), Mod(Inv(T), D)}}},
    {5, 2, Combos("101"), 3, {C0TF, {1, Mod(S, Cu), Sel(Cu)}, {1, Mod(T, Cu), Mod(Inv(T), D)}}},
    {5, 2, Combos("102"), 2, {C0TF, {1, Mod(T, Cu), Mod(Inv(T), D)}}},
    {5, 2, Combos("110"), 3, {C0TF, {1, Mod(D, Cu), Mod(Inv(T), D)}, {0, Sel(Cu), Mod(Cu, Rep(D))}}},
    {5, 2, Combos("111"), 4,
     {C0TF, {1, Mod(S, Cu), Sel(Cu)}, {1, Mod(T, Cu), Mod(Inv(T), D)}, {0, Mod(D, Cu), Mod(Cu, Rep(D))}}},
    {5, 2, Combos("112"), 3, {C0TF, {1, Mod(T, Cu), Mod(Inv(T), D)}, {1, Mod(D, Cu), Mod(Cu, Rep(D))}}},
    {5, 3, Combos("000 001 002 100 101 102"), 3,
     {{0, Sel(T), Sel(T)}, {1, Mod(Cu, T), Sel(Cu)}, {0, Mod(Cu, D), Mod(Inv(Cu), D)}}},
    {5, 3, Combos("010 011 012 110 111 112"), 4,
     {{0, Sel(T), Sel(T)}, {1, Mod(Cu, T), Sel(Cu)}, {0, Mod(Cu, D), Mod(Inv(Cu), D)}, {0, Sel(Cu), Mod(Cu, Rep(D))}}},
    // ---- type 6 ----
    {6, 1, Combos("000 001 002 100 101 102"), 5,
     {{1, Sel(T), Sel(T)},
      {0, Sub(Cu, T), Sub(Cu, T)},
      {0, Mod(Cu, F), Mod(Cu, F)},
      {0, Add(Cu, T), Add(Cu, T)},
      {0, Mod(Cu, D), Mod4(Cu, D)}}},
    {6, 1, Combos("010 011 012 110 111 112"), 6,
     {{1, Sel(T), Sel(T)},
      {0, Sub(Cu, T), Sub(Cu, T)},
      {0, Mod(Cu, F), Mod(Cu, F)},
      {0, Add(Cu, T), Add(Cu, T)},
      {0, Mod(Cu, D), Mod4(Cu, D)},
      {0, Sel(Cu), Mod(Cu, Rep(D))}}},
    {6, 2, Combos("000 100"), 2, {C0TF, {1, Mod(Cu, D), Mod4(T, D)}}},
    {6, 2, Combos("001 101"), 3, {C0TF, {1, Mod(S, Cu), Sel(Cu)}, {1, Mod(T, Cu), Mod4(T, D)}}},
    {6, 2, Combos("002 102"), 2, {C0TF, {1, Mod(T, Cu), Mod4(T, D)}}},
    {6, 2, Combos("010 110"), 3, {C0TF, {1, Mod(D, Cu), Mod4(T, D)}, {0, Sel(Cu), Mod(Cu, Rep(D))}}},
    {6, 2, Combos("011 111"), 4,
     {C0TF, {1, Mod(S, Cu), Sel(Cu)}, {1, Mod(T, Cu), Mod4(T, D)}, {0, Mod(D, Cu), Mod(Cu, Rep(D))}}},
    {6, 2, Combos("012 112"), 3, {C0TF, {1, Mod(T, Cu), Mod4(T, D)}, {1, Mod(D, Cu), Mod(Cu, Rep(D))}}},
    {6, 3, Combos("000 001 002"), 2, {{0, Sel(T), Sel(T)}, {1, Mod(Cu, T), Mod4(Cu, D)}}},
    {6, 3, Combos("010 011 012 110 111 112"), 4,
     {{0, Sel(T), Sel(T)}, {1, Mod(Cu, T), Sel(Cu)}, {0, Mod(Cu, D), Mod4(Cu, D)}, {0, Sel(Cu), Mod(Cu, Rep(D))}}},
    {6, 3, Combos("100 101 102"), 3,
     {{0, Sel(T), Sel(T)}, {1, Mod(Cu, T), Sel(Cu)}, {0, Mod(Cu, D), Mod4(Cu, D)}}},
};
#undef C0TF

// The program of one blend type without a blend graph.
void BuildPlainProgram(int type, int a, int b, int m, D3D9StageProgram* p) {
  // Alpha: the diffuse alpha without texture alpha, else the texture's (times the diffuse's with B).
  const Op alpha = m == 0 ? Op{D3DTOP_SELECTARG2, T, D} : b ? Mod(T, D) : Sel(T);
  Op color{};
  const bool inverted = type == 2 || type == 5;
  // Types 2 and 5 use 1 - texture in the colour operation. The alpha operation above reads the
  // plain texture, so inversion does not touch transparency.
  const uint16_t tex = inverted ? Inv(T) : T;
  switch (type) {
    // The x4 types multiply by the diffuse colour whatever A says; A has no effect on them here.
    case 3: case 6:
      color = Mod4(T, D);
      break;
    case 4: case 5:
      // With A the colour is texture x diffuse colour; with B alone it is texture x diffuse alpha;
      // with neither it is the texture. When both are set a two-argument operation cannot take all
      // three factors, so the diffuse alpha is left to the extra stage at the end.
      color = a ? Mod(tex, D) : b ? Mod(tex, Rep(D)) : Sel(tex);
      break;
    default:
      // For types 0, 1 and 2 only A changes the colour. B acts on their alpha alone.
      color = a ? Mod(tex, D) : Sel(tex);
      break;
  }
  // The first stage is written in place and the optional ones are appended through count. Type 1
  // never premultiplies, so a plain program has at most two stages.
  p->count = 1;
  p->stages[0] = Record(Stage{0, alpha, color});
  // Kind 1 blends toward the texture factor by the current alpha.
  if (type == 1) {
    // The colour becomes current x alpha + factor x (1 - alpha), while alpha passes through. With
    // colour 0.8, alpha 0.25 and a factor of 1 that is 0.2 + 0.75 = 0.95, so transparent texels
    // move toward the factor colour.
    p->stages[p->count++] = Record(Stage{1, Sel(Cu), Op{D3DTOP_BLENDCURRENTALPHA, Cu, F}});
  }
  // The premultiplied kinds scale by the diffuse alpha in a stage of their own.
  const bool premultiply = (type == 4 || type == 5) ? a && b : type == 6 && b;
  // Types 4 and 5 need this stage only with A and B together, since B alone was folded into the
  // first stage. Type 6 needs it whenever B is set. For texture 0.8, diffuse 0.5 and diffuse alpha
  // 0.5, type 4 gives 0.4 in the first stage and 0.2 here.
  if (premultiply) p->stages[p->count++] = Record(Stage{0, Sel(Cu), Mod(Cu, Rep(D))});
}

// Holds the whole program set, filled by its constructor in two passes: the plain programs by
// rule, then the blend-graph ones by copying rows.
struct Programs {
  D3D9StageProgram all[kD3D9StagePrograms];
  Programs() {
    // Zeroing first gives a combination that no row serves a count of 0 and null textures instead
    // of leftover memory.
    std::memset(all, 0, sizeof all);
    // Blend-graph kind 0 stands for no blend graph. These loops fill 7 x 12 = 84 of the 336
    // programs; the other 252 slots belong to kinds 1 to 3.
    for (int type = 0; type < 7; ++type)
      for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
          for (int m = 0; m < 3; ++m) BuildPlainProgram(type, a, b, m, &all[D3D9StageProgramIndex(type, 0, a, b, m)]);
    for (const GraphRow& row : kGraphRows) {
      for (int combo = 0; combo < 12; ++combo) {
        if (!(row.combos & (1u << combo))) continue;
        // Undoes the packing of Combos: combination 7 gives A = 7 / 6 = 1, B = (7 / 3) % 2 = 0 and
        // M = 7 % 3 = 1, the "101" of the table.
        const int a = combo / 6, b = (combo / 3) % 2, m = combo % 3;
        D3D9StageProgram& p = all[D3D9StageProgramIndex(row.type, row.g, a, b, m)];
        p.count = row.count;
        // One row is copied into each combination it serves, so programs do not share stage
        // storage. Stages past count stay zero.
        for (int i = 0; i < row.count; ++i) p.stages[i] = Record(row.stages[i]);
      }
    }
  }
};

}  // namespace

// Returns a reference into storage that lives as long as the program, so callers may keep it.
const D3D9StageProgram& Graphics_D3D9_GetStageProgram(int index) {
  // Built on the first call and kept; later calls only index the array. The language runs this
  // initialisation once.
  static const Programs programs;
  // An index out of range yields entry 0, so the caller gets a valid reference, not an error.
  return programs.all[index >= 0 && index < kD3D9StagePrograms ? index : 0];
}

}  // namespace ReRaz
