// Soft image handles (RzSoftImage.cpp), for start-up, shutdown and the
// screen-mode change.
#pragma once

namespace ReRaz {

// 0, or -1 when the type is registered already or cannot be.
int InitializeSoftImageHandle();
int DeleteAllSoftImage();
// 0, or -1 when the type is not registered by this module.
int TerminateSoftImageHandle();

}  // namespace ReRaz
