// Releasing COM-style objects held in pointers, for every Windows module:
// the pointer is cleared after the release, and a null one is left alone.
#pragma once

namespace ReRaz {

// Through the given call (the Direct3D 11 call layer's counted releases).
template <class T, class Release>
void ReleaseAndClear(T*& object, Release release) {
  if (object) release(object);
  object = nullptr;
}

// Through the object's own Release.
template <class T>
void ReleaseAndClear(T*& object) {
  ReleaseAndClear(object, [](T* o) { o->Release(); });
}

}  // namespace ReRaz
