// Host stand-ins for the Windows side of the images: no GDI and no imaging
// component, so the platform paths refuse.
#include "Image/RzImageDecode.h"

namespace ReRaz {

int RenderDibToRgb24(const void*, const void*, BaseImage*) { return -1; }
void* CreateDIBGraph(const void*, const void*, int, ColorData*) { return nullptr; }
int LoadImageThroughWic(LoaderStream*, BaseImage*, int) { return RefuseImage(ImageRefusal::NotThisFormat); }
int CreateWicImagingFactory() {
  WicLastFlag = 1;
  return 0;
}
int ReleaseWicImagingFactory() { return 0; }

}  // namespace ReRaz
