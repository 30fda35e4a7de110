// Placeholders for the loaders of the chain that are not written yet (BMP,
// JPEG, TGA, DDS, TIFF, the engine's raw formats, the platform imaging
// component) and for the Windows DIB forms. Each loader refuses every image
// so that the chain goes on; the file is removed as the real ones land.
#include "RzImageDecode.h"

namespace ReRaz {

int LoadBmpImage(LoaderStream*, BaseImage*, int) { return -1; }
int LoadJpegImage(LoaderStream*, BaseImage*, int) { return -1; }
int LoadTgaImage(LoaderStream*, BaseImage*, int) { return -1; }
int LoadDdsImage(LoaderStream*, BaseImage*, int) { return -1; }
int LoadTiffImage(LoaderStream*, BaseImage*, int) { return -1; }
int LoadBgraImage(LoaderStream*, BaseImage*, int) { return -1; }
int LoadDbimImage(LoaderStream*, BaseImage*, int) { return -1; }
int LoadImageThroughWic(LoaderStream*, BaseImage*, int) { return -1; }
int CreateWicImagingFactory() { return 0; }
int ReleaseWicImagingFactory() { return 0; }
int ConvertBaseImageToDIB(BaseImage*, void*, void**, int, int) { return -1; }
void* CreateDIBGraph(const void*, const void*, int, ColorData*) { return nullptr; }

}  // namespace ReRaz
