// Back-end operation tables declared once as X-macro rows, and their check at
// install. Used by the graphics dispatch (RzGraphicsDispatch.h) for the
// hardware renderers and the software renderer; any other family of back ends
// declares its table the same way.
//
// A row is X(Need, Answer, Result, Name, (parameters), (arguments)):
//   - Need is Required, Device, Memory, Optional or Shader. Device: required of a back
//     end with a device (the hardware renderers); one without (the software
//     renderer, installed with `device` false) leaves it null and it answers
//     R(), as it has no device to ask. Memory: the reverse, required of the
//     back end without a device, answering R() in the others, which never
//     hold a memory image. Shader: left null when the back end has
//     none; its caller serves a null member as it serves a back end without
//     pixel shaders, so it is the one caller that tests it;
//   - Answer is what an Optional member a back end leaves null answers (the
//     answer the front-end documents for a back end without that operation;
//     void rows give 0 and answer nothing); Required rows leave it empty.
//
// Installing a table (RZ_BACKEND_INSTALL_ROW inside a function that has
// `table`, the back end's copy, `missing(const char*)` and, for Device rows,
// `bool device` in scope) names every
// absent Required member through `missing` and fills every absent Optional
// member with a function that gives its answer, so callers of an installed
// table never test a member for null.
#pragma once

namespace ReRaz {
// R() of a result type however it is written (void* and const T* included).
template <class R>
R BackEndNothing() {
  return R();
}
// A provider's table, made by Make on its first use.
template <class Table, Table (*Make)()>
const Table* TableMadeOnce() {
  static const Table table = Make();
  return &table;
}
}  // namespace ReRaz

#define RZ_BACKEND_MEMBER(Need, Answer, R, Name, Params, Args) R(*Name) Params;

#define RZ_BACKEND_INSTALL_ROW(Need, Answer, R, Name, Params, Args) RZ_BACKEND_INSTALL_##Need(Answer, R, Name, Params)
#define RZ_BACKEND_INSTALL_Required(Answer, R, Name, Params) \
  if (!table.Name) missing(#Name);
#define RZ_BACKEND_INSTALL_Device(Answer, R, Name, Params)                \
  if (!table.Name) {                                                      \
    if (device)                                                           \
      missing(#Name);                                                     \
    else                                                                  \
      table.Name = [] Params -> R { return ReRaz::BackEndNothing<R>(); }; \
  }
#define RZ_BACKEND_INSTALL_Memory(Answer, R, Name, Params)                \
  if (!table.Name) {                                                      \
    if (!device)                                                          \
      missing(#Name);                                                     \
    else                                                                  \
      table.Name = [] Params -> R { return ReRaz::BackEndNothing<R>(); }; \
  }
#define RZ_BACKEND_INSTALL_Optional(Answer, R, Name, Params) \
  if (!table.Name) table.Name = [] Params -> R { return static_cast<R>(Answer); };
#define RZ_BACKEND_INSTALL_Shader(Answer, R, Name, Params)

// 1 for a row a hardware renderer must fill, 0 for one it may leave out (for
// tests that walk a table).
#define RZ_BACKEND_IS_REQUIRED(Need) RZ_BACKEND_IS_REQUIRED_##Need
#define RZ_BACKEND_IS_REQUIRED_Required 1
#define RZ_BACKEND_IS_REQUIRED_Device 1
#define RZ_BACKEND_IS_REQUIRED_Memory 0
#define RZ_BACKEND_IS_REQUIRED_Optional 0
#define RZ_BACKEND_IS_REQUIRED_Shader 0
